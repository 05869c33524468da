/*
 * Checks the editor state as the instrument assembles it, over a fake link whose log records every
 * load. The checks cover the counts of parameters, controls and bindings, the theme, tip texts,
 * panel and widget factories, and meter sources. They also cover which layer the randomiser edits,
 * the page hook, and how stored UI pairs and host snapshots are brought into range. Each test gets
 * a fresh state from the fixture.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "ondrel/editor/tests/fixture.h"
#include "ondrel/presets/random/rng.h"
#include "ondrel/presets/random_patch.h"
#include "qel7d/layers.h"
#include "qel7d/matrix.h"
#include "qel7d/params.h"
#include "qel7d/state.h"
#include "qel7d/version.h"

namespace {

using ondrel::editor::EditorState;

// log is declared before state so it exists before the fake link that writes into it.
struct Assembly : ::testing::Test {
    ondrel_test::FakeLink::Log log;
    EditorState state = qel7d::state(std::make_unique<ondrel_test::FakeLink>(log));
};

TEST_F(Assembly, FaceplateParametersAndBindings) {
    // 395 parameters and 240 controls, with the controller holding as many bindings as there are
    // controls.
    EXPECT_EQ(state.model().specs().size(), 395u);
    EXPECT_EQ(state.layout().controls.size(), 240u);
    EXPECT_EQ(state.controller().size(), 240u);
    ASSERT_TRUE(state.presets().app().has_value());
    EXPECT_EQ(state.presets().app()->product, "qel-7d");
    EXPECT_EQ(state.presets().app()->version, qel7d::VERSION);
}

TEST_F(Assembly, ThemeDiffersInTheAccentOnly) {
    ondrel::theme::Theme expected;
    EXPECT_NE(state.theme, expected);
    // The theme differs from the default only in its accent: with that set, the two compare equal.
    expected.accent = {31, 156, 255, 150};
    EXPECT_EQ(state.theme, expected);
}

TEST_F(Assembly, TipsOnlyForLayerAndGlobalControls) {
    EXPECT_EQ(state.describe(14), "L1 Osc 1 Wave  Saw");
    EXPECT_EQ(state.describe(216), "Quality  Standard");
    // These controls have no tip at all; describe gives nullopt for them.
    for (const ondrel_core::layout::ControlId c : {85, 96, 103, 195, 196, 175})
        EXPECT_EQ(state.describe(c), std::nullopt) << c;
    // Control 12's tip counts the active slots of layer 1's default patch.
    EXPECT_EQ(state.describe(12), "Mod Matrix, Layer 1  3 slots active");
}

TEST_F(Assembly, MatrixPagesAreRegistered) {
    // Controls 12 and 101 both open a matrix page whose rect matches matrix::rect of the layout.
    for (const ondrel_core::layout::ControlId c : {12, 101}) {
        const auto* factory = state.panel_factory(c);
        ASSERT_NE(factory, nullptr) << c;
        EXPECT_EQ((*factory)(state.panel_setup())->rect(), qel7d::matrix::rect(state.layout()));
    }
    // Controls 4 and 5 have some panel; control 13 has none.
    for (const ondrel_core::layout::ControlId c : {4, 5}) EXPECT_NE(state.panel_factory(c), nullptr) << c;
    EXPECT_EQ(state.panel_factory(13), nullptr);
}

TEST_F(Assembly, LiveViewsAndMeterSources) {
    for (const ondrel_core::layout::ControlId c : {10, 99, 192}) EXPECT_NE(state.widget_factory(c), nullptr) << c;
    EXPECT_EQ(state.widget_factory(11), nullptr);  // a stock level meter
    struct Source {
        ondrel_core::layout::ControlId control;
        std::uint8_t kind;
        std::uint32_t index;
    };
    // Each row gives a control, the meter kind it reads and the index within that kind.
    for (const Source s :
         {Source{11, 1, 0}, {189, 1, 0}, {100, 1, 1}, {190, 1, 1}, {191, 1, 2}, {193, 1, 3}, {194, 0, 0}}) {
        const auto* m = state.live.meter(s.control);
        ASSERT_NE(m, nullptr) << s.control;
        EXPECT_EQ(m->kind, s.kind) << s.control;
        EXPECT_EQ(m->index, s.index) << s.control;
    }
    EXPECT_EQ(state.live.meter(192)->kind, 0);  // the reduction bar is drawn by its own widget
    EXPECT_EQ(state.live.meter_style.segments, 30);
    EXPECT_EQ(state.live.meter_style.floor_db, -60.0f);
}

// The randomiser reads the edited layer when it is called: after the Layer 2 tab, Layer 1 stays.
TEST_F(Assembly, RandomSoundsGoToTheEditedLayer) {
    ASSERT_TRUE(static_cast<bool>(state.presets().randomiser()));
    ASSERT_TRUE(static_cast<bool>(state.presets().random_kind()));
    // A press on control 7, the tab of page 1, makes layer 2 the edited layer before the
    // randomiser is called.
    state.controller().handle_control(state.model(), 7, ondrel_core::gesture::event::Press{});
    const std::vector<float> current(state.values().begin(), state.values().end());
    std::vector<float> defaults;
    for (const auto& p : qel7d::PARAMS) defaults.push_back(p.default_value);
    ondrel::random::Rng rng(42);
    // A fixed seed of 42 makes the patch the same on every run.
    const auto patch = state.presets().randomiser()(rng, current, defaults);
    ASSERT_EQ(patch.values.size(), 395u);
    // Every layer-1 parameter (layer_params(0)) must come back unchanged, while more than 10 of
    // layer 2's must differ.
    for (const auto id : qel7d::layers::layer_params(0)) EXPECT_EQ(patch.values[id], current[id]) << id;
    int changed = 0;
    for (const auto id : qel7d::layers::layer_params(1)) changed += patch.values[id] != current[id];
    EXPECT_GT(changed, 10);
}

// Showing a layer page, also by restored UI pairs, makes it the edited layer.
TEST_F(Assembly, LayerPagesSetTheEditedLayer) {
    ASSERT_TRUE(static_cast<bool>(state.hooks.page_shown));
    // Replaces the hook with one that writes a local cell, so the test can read what the hook was
    // given.
    qel7d::layers::EditLayer cell;
    state.hooks.page_shown = qel7d::layers::follow_pages(cell);
    // Restoring page 1 sets the cell to 1; showing page 2 leaves it, and showing page 0 sets it to
    // 0.
    state.restore_ui_state({{"page.main", "1"}});
    EXPECT_EQ(cell.get(), 1u);
    state.show_page(0, 2);
    EXPECT_EQ(cell.get(), 1u);
    state.show_page(0, 0);
    EXPECT_EQ(cell.get(), 0u);
}

// Stored UI pairs that name a page, a layer or a matrix row that does not exist are ignored; the
// rest of the state is kept.
TEST_F(Assembly, BadUiPairsFallBackToDefaults) {
    // A valid set of pairs first, so the later bad pairs can be seen to leave page 2 in place.
    state.restore_ui_state({{"page.main", "2"}, {"preset.name", "Glass"}});
    ASSERT_EQ(state.pages()[0], 2);
    // Pages 3 and −1 are out of range, and the layer and matrix row pairs name nothing that
    // exists; only preset.name is taken.
    state.restore_ui_state({{"page.main", "3"},
                            {"page.main", "-1"},
                            {"page.layer", "1"},
                            {"layer", "2"},
                            {"matrix.row", "17"},
                            {"preset.name", "Glass"}});
    EXPECT_EQ(state.pages()[0], 2);
    EXPECT_EQ(state.presets().name(), "Glass");
}

// A stored matrix slot whose values lie outside their labels: each field is brought into range (a
// NaN to its default), every other value is kept, and the link hears the same values.
TEST_F(Assembly, OutOfRangeMatrixValuesLoadInRange) {
    namespace mx = qel7d::matrix;
    std::vector<std::pair<ondrel_model::param::ParamIndex, float>> stored;
    // Every parameter starts at its default, so only slot index 4 of layer 0 and parameter 19
    // differ from it.
    for (ondrel_model::param::ParamIndex i = 0; i < 395; ++i) stored.emplace_back(i, qel7d::PARAMS[i].default_value);
    stored[mx::route(0, 4, mx::Source)].second = 99.0f;
    stored[mx::route(0, 4, mx::Dest)].second = -3.0f;
    stored[mx::route(0, 4, mx::Curve)].second = std::numeric_limits<float>::quiet_NaN();
    stored[mx::route(0, 4, mx::On)].second = 7.0f;
    stored[mx::depth(0, 4)].second = 0.5f;
    // Parameter 19 is not a matrix field, and its 2000 must come through as stored.
    stored[19].second = 2000.0f;
    state.handle_host(ondrel_model::controller::host::Snapshot{stored});
    const auto v = state.values();
    // Source 99 becomes 12, Dest −3 becomes 0, a NaN Curve becomes 0, and On 7 becomes 1; depth
    // 0.5 is kept.
    EXPECT_EQ(v[mx::route(0, 4, mx::Source)], 12.0f);
    EXPECT_EQ(v[mx::route(0, 4, mx::Dest)], 0.0f);
    EXPECT_EQ(v[mx::route(0, 4, mx::Curve)], 0.0f);
    EXPECT_EQ(v[mx::route(0, 4, mx::On)], 1.0f);
    EXPECT_EQ(v[mx::depth(0, 4)], 0.5f);
    EXPECT_EQ(v[19], 2000.0f);
    ASSERT_FALSE(log.loads.empty());
    // The link's last load must carry the values as brought into range, not the stored ones.
    EXPECT_EQ(log.loads.back(), std::vector<float>(v.begin(), v.end()));
    // The page opens on them.
    auto page = qel7d::matrix::panel(state.panel_setup(), 0);
    // The page builds all 16 rows over these values.
    EXPECT_EQ(page->rows().size(), 16u);
}

}  // namespace
