/*
 * Tests the matrix helpers on a bare model with no panels: the parameter ids behind watched routes
 * and depths, counting active slots for a layer's matrix button, picking a source, and clearing a
 * slot. Host edits in the fixture set up each case. The Ui edits under test are checked for their
 * values and for landing as a single undo step.
 */
#include <gtest/gtest.h>

#include "base/invariant.h"
#include "qel7d/faceplate/faceplate.h"
#include "qel7d/matrix.h"
#include "qel7d/params.h"

namespace {

using namespace qel7d::matrix;
using ondrel_model::Origin;
using ondrel_model::model::Model;
using qel7d::PARAMS;

struct Matrix : ::testing::Test {
    Model model{PARAMS};

    void host(ParamIndex id, float v) { model.edit(Origin::Host).set(id, v); }
    std::size_t undo_steps() const { return model.undo_stack().done().size(); }
    // An empty, switched-off slot.
    void empty(std::uint32_t layer, std::uint32_t slot) {
        // On through ScaleCurve are consecutive numbers, so the loop zeroes every route field of
        // the slot.
        for (std::uint32_t f = On; f <= ScaleCurve; ++f) host(route(layer, slot, static_cast<Field>(f)), 0.0f);
    }
};

// Watched ids come three per slot, 6 ids apart, from 185 for layer 1 and 281 for layer 2, which
// makes 48 per layer. Depth ids run from 59 to 74 and from 134 to 149, and slot 16 is out of
// range.
TEST_F(Matrix, WatchedAndDepthIds) {
    EXPECT_EQ(WATCHED[0], 185u);
    EXPECT_EQ(WATCHED[2], 187u);
    EXPECT_EQ(WATCHED[3], 191u);
    EXPECT_EQ(WATCHED[47], 185u + 6 * 15 + 2);
    EXPECT_EQ(WATCHED[48], 281u);
    EXPECT_EQ(WATCHED[95], 281u + 6 * 15 + 2);
    EXPECT_EQ(depth(0, 0), 59u);
    EXPECT_EQ(depth(0, 15), 74u);
    EXPECT_EQ(depth(1, 0), 134u);
    EXPECT_EQ(depth(1, 15), 149u);
    EXPECT_THROW(depth(0, 16), base::Invariant);
}

TEST_F(Matrix, ActiveSlotsCountAndLight) {
    auto button = qel7d::matrix::button(0);
    ASSERT_EQ(button->attach(qel7d::faceplate::CONTROLS[12], PARAMS, qel7d::faceplate::LAYOUT), std::nullopt);
    // The button watches its layer's 48 route ids, 3 for each of the 16 slots.
    EXPECT_EQ(button->params().size(), 48u);
    for (std::uint32_t s = 0; s < 16; ++s) empty(0, s);
    EXPECT_EQ(button->describe(model), "Mod Matrix, Layer 1  0 slots active");
    EXPECT_EQ(button->display(model).value, 0.0f);

    host(route(0, 4, On), 1.0f);
    host(route(0, 4, Source), 2.0f);
    // On and a source are not enough: Dest 0, "—", keeps the slot inactive.
    EXPECT_EQ(active_count(model.values(), 0), 0u);  // Dest "—": inactive
    host(route(0, 4, Dest), 4.0f);
    EXPECT_EQ(button->describe(model), "Mod Matrix, Layer 1  1 slot active");
    EXPECT_EQ(button->display(model).value, 1.0f);
    host(route(0, 9, On), 1.0f);
    host(route(0, 9, Source), 1.0f);
    host(route(0, 9, Dest), 1.0f);
    EXPECT_EQ(describe(model.values(), 0), "Mod Matrix, Layer 1  2 slots active");
    // Switching On off drops slot 9 from the count even though its source and destination stay
    // set.
    host(route(0, 9, On), 0.0f);
    EXPECT_EQ(active_count(model.values(), 0), 1u);
    // Layer 2 counts its own slots.
    EXPECT_EQ(describe(model.values(), 1), "Mod Matrix, Layer 2  3 slots active");  // the default patch
}

TEST_F(Matrix, PickingASourceForAnEmptySlotSwitchesItOn) {
    empty(0, 5);
    model.edit(Origin::Ui).group([&](Edit& e) { pick_source(e, 0, 5, 1.0f); });  // "Env 1"
    EXPECT_EQ(model.value(route(0, 5, Source)), 1.0f);
    EXPECT_EQ(model.value(route(0, 5, On)), 1.0f);
    ASSERT_EQ(undo_steps(), 1u);
    ASSERT_TRUE(model.undo());
    EXPECT_EQ(model.value(route(0, 5, Source)), 0.0f);
    EXPECT_EQ(model.value(route(0, 5, On)), 0.0f);
    ASSERT_TRUE(model.redo());
    EXPECT_EQ(model.value(route(0, 5, On)), 1.0f);

    // A slot that has a source keeps its On value, even when off.
    host(route(0, 5, On), 0.0f);
    model.edit(Origin::Ui).group([&](Edit& e) { pick_source(e, 0, 5, 3.0f); });
    EXPECT_EQ(model.value(route(0, 5, Source)), 3.0f);
    EXPECT_EQ(model.value(route(0, 5, On)), 0.0f);

    // "—" for an empty slot switches nothing on.
    empty(1, 7);
    model.edit(Origin::Ui).group([&](Edit& e) { pick_source(e, 1, 7, 0.0f); });
    EXPECT_EQ(model.value(route(1, 7, On)), 0.0f);
}

TEST_F(Matrix, ClearingIsOneUndoStep) {
    const std::uint32_t slot = 1;  // the default patch's vibrato
    std::vector<float> before;
    for (std::uint32_t f = On; f <= ScaleCurve; ++f)
        before.push_back(model.value(route(0, slot, static_cast<Field>(f))));
    before.push_back(model.value(depth(0, slot)));
    host(route(0, slot, Curve), 4.0f);
    // before is indexed by field, so before[Curve] tracks the value just set. Index 6, after the
    // six route fields, holds the depth.
    before[Curve] = 4.0f;

    // One Ui edit: clear() writes every field and the depth through it, and the test expects a
    // single undo step.
    auto edit = model.edit(Origin::Ui);
    clear(edit, 0, slot);
    for (std::uint32_t f = On; f <= ScaleCurve; ++f)
        EXPECT_EQ(model.value(route(0, slot, static_cast<Field>(f))), 0.0f);
    EXPECT_EQ(model.value(depth(0, slot)), 0.0f);
    ASSERT_EQ(undo_steps(), 1u);
    ASSERT_TRUE(model.undo());
    for (std::uint32_t f = On; f <= ScaleCurve; ++f)
        EXPECT_EQ(model.value(route(0, slot, static_cast<Field>(f))), before[f]) << f;
    EXPECT_EQ(model.value(depth(0, slot)), before[6]);
}

}  // namespace
