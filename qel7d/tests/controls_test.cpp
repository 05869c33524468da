/*
 * Checks the 240 bindings that controls_for makes against a reference table of rows: each row's
 * first watched parameter, its tip and its dimming rule. The table holds rows 0-98 and 189-239 by
 * hand, and all_rows derives the Layer 2 page from the Layer 1 rows, so the whole list lines up
 * one to one with the bindings and the faceplate controls. The fixture attaches every binding to
 * its control before any test runs. Further tests cover which parameters no control binds, radio
 * items, how many holders the shared edit-layer cell gains, and what a Rocker refuses on attach.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qel7d/bindings.h"
#include "qel7d/controls.h"
#include "qel7d/dim_rule.h"
#include "qel7d/matrix.h"
#include "qel7d/messages.h"
#include "qel7d/params.h"
#include "qel7d/value_text.h"

namespace {

using namespace qel7d::controls;
using ondrel_model::model::Model;
using ondrel_model::Origin;
using qel7d::PARAMS;
using qel7d::faceplate::CONTROLS;
using qel7d::faceplate::LAYOUT;
namespace msg = qel7d::messages;

// Marks a row whose binding must watch no parameter.
constexpr ParamIndex NONE = ondrel_model::param::NO_ID;

// What a row's tip is: none, the parameter's "name  value", or a fixed or computed text.
enum class Tip { None, Value, Fixed, Summary };

// One expected row; row must equal its position in all_rows, which the main test asserts.
struct Row {
    std::uint32_t row;
    ParamIndex param;  // the first watched parameter, NONE for none
    Tip tip;
    std::string_view text;  // Fixed: the text
    const char* rule;       // the dimming rule's name, or nullptr
};

// Rows 0-98 and 189-239 as the binding table gives them; the Layer 2 page is derived from the
// Layer 1 rows by the offsets below.
const std::vector<Row> TABLE = {
    {0, NONE, Tip::None, {}, nullptr},
    {1, NONE, Tip::Fixed, "Browse presets", nullptr},
    {2, NONE, Tip::Fixed, "Save preset", nullptr},
    {3, NONE, Tip::Fixed, "Save preset as\u2026", nullptr},
    {4, NONE, Tip::Fixed, "Copy Layer 1 onto Layer 2", nullptr},
    {5, NONE, Tip::Fixed, "Reset the layer to the factory sound", nullptr},
    {6, NONE, Tip::None, {}, nullptr},
    {7, NONE, Tip::None, {}, nullptr},
    {8, NONE, Tip::None, {}, nullptr},
    {9, 377, Tip::None, {}, nullptr},
    {10, NONE, Tip::None, {}, nullptr},
    {11, NONE, Tip::None, {}, nullptr},
    {12, 185, Tip::Summary, {}, nullptr},
    {13, NONE, Tip::Fixed, "Random: a new sound on Layer 1; Layer 2 and FX stay", nullptr},
    {14, 0, Tip::Value, {}, nullptr},
    {15, 3, Tip::Value, {}, nullptr},
    {16, 1, Tip::Value, {}, nullptr},
    {17, 2, Tip::Value, {}, nullptr},
    {18, 5, Tip::Value, {}, nullptr},
    {19, 6, Tip::Value, {}, "sync_slave"},
    {20, 7, Tip::Value, {}, nullptr},
    {21, 10, Tip::Value, {}, nullptr},
    {22, 8, Tip::Value, {}, nullptr},
    {23, 9, Tip::Value, {}, nullptr},
    {24, 12, Tip::Value, {}, nullptr},
    {25, 13, Tip::Value, {}, nullptr},
    {26, 4, Tip::Value, {}, nullptr},
    {27, 11, Tip::Value, {}, nullptr},
    {28, 14, Tip::Value, {}, nullptr},
    {29, 17, Tip::Value, {}, nullptr},
    {30, 18, Tip::Value, {}, nullptr},
    {31, 22, Tip::Value, {}, nullptr},
    {32, 22, Tip::Value, {}, nullptr},
    {33, 22, Tip::Value, {}, nullptr},
    {34, 22, Tip::Value, {}, nullptr},
    {35, 23, Tip::Value, {}, "filter_notch"},
    {36, 24, Tip::Value, {}, nullptr},
    {37, 19, Tip::Value, {}, nullptr},
    {38, 26, Tip::Value, {}, nullptr},
    {39, 25, Tip::Value, {}, nullptr},
    {40, 20, Tip::Value, {}, nullptr},
    {41, 21, Tip::Value, {}, nullptr},
    {42, 42, Tip::Value, {}, nullptr},
    {43, 43, Tip::Value, {}, nullptr},
    {44, 44, Tip::Value, {}, nullptr},
    {45, 45, Tip::Value, {}, "free_run"},
    {46, 46, Tip::Value, {}, "free_run"},
    {47, 47, Tip::Value, {}, nullptr},
    {48, 48, Tip::Value, {}, nullptr},
    {49, 49, Tip::Value, {}, nullptr},
    {50, 50, Tip::Value, {}, nullptr},
    {51, 27, Tip::Value, {}, nullptr},
    {52, 28, Tip::Value, {}, nullptr},
    {53, 29, Tip::Value, {}, nullptr},
    {54, 30, Tip::Value, {}, nullptr},
    {55, 31, Tip::Value, {}, nullptr},
    {56, 32, Tip::Value, {}, nullptr},
    {57, 33, Tip::Value, {}, nullptr},
    {58, 34, Tip::Value, {}, nullptr},
    {59, 35, Tip::Value, {}, nullptr},
    {60, 36, Tip::Value, {}, nullptr},
    {61, 51, Tip::Value, {}, nullptr},
    {62, 51, Tip::Value, {}, nullptr},
    {63, 51, Tip::Value, {}, nullptr},
    {64, 51, Tip::Value, {}, nullptr},
    {65, 51, Tip::Value, {}, nullptr},
    {66, 51, Tip::Value, {}, nullptr},
    {67, 52, Tip::Value, {}, nullptr},
    {68, 53, Tip::Value, {}, "legato_poly"},
    {69, 54, Tip::Value, {}, nullptr},
    {70, 55, Tip::Value, {}, nullptr},
    {71, 56, Tip::Value, {}, nullptr},
    {72, 57, Tip::Value, {}, "stack_phase"},
    {73, 58, Tip::Value, {}, nullptr},
    {74, 58, Tip::Value, {}, nullptr},
    {75, 58, Tip::Value, {}, nullptr},
    {76, 15, Tip::Value, {}, nullptr},
    {77, 15, Tip::Value, {}, nullptr},
    {78, 15, Tip::Value, {}, nullptr},
    {79, 15, Tip::Value, {}, nullptr},
    {80, 15, Tip::Value, {}, nullptr},
    {81, 16, Tip::Value, {}, "unless_fm"},
    {82, 38, Tip::Value, {}, nullptr},
    {83, 40, Tip::Value, {}, nullptr},
    {84, 41, Tip::Value, {}, nullptr},
    {85, 381, Tip::None, {}, nullptr},
    {86, 383, Tip::None, {}, nullptr},
    {87, 383, Tip::None, {}, nullptr},
    {88, 383, Tip::None, {}, nullptr},
    {89, 383, Tip::None, {}, nullptr},
    {90, 383, Tip::None, {}, nullptr},
    {91, 384, Tip::None, {}, nullptr},
    {92, 384, Tip::None, {}, nullptr},
    {93, 384, Tip::None, {}, nullptr},
    {94, 384, Tip::None, {}, nullptr},
    {95, 382, Tip::None, {}, nullptr},
    {96, 385, Tip::None, {}, nullptr},
    {97, 386, Tip::None, {}, nullptr},
    {98, 387, Tip::None, {}, nullptr},
    {189, NONE, Tip::None, {}, nullptr},
    {190, 377, Tip::None, {}, "layer2_off"},
    {191, NONE, Tip::None, {}, nullptr},
    {192, NONE, Tip::None, {}, nullptr},
    {193, NONE, Tip::None, {}, nullptr},
    {194, NONE, Tip::None, {}, nullptr},
    {195, 379, Tip::None, {}, "split_off"},
    {196, 378, Tip::None, {}, "layer2_off"},
    {197, 38, Tip::Value, {}, nullptr},
    {198, 40, Tip::Value, {}, nullptr},
    {199, 41, Tip::Value, {}, nullptr},
    {200, 39, Tip::Value, {}, nullptr},
    {201, 113, Tip::Value, {}, "layer2_off"},
    {202, 115, Tip::Value, {}, "layer2_off"},
    {203, 116, Tip::Value, {}, "layer2_off"},
    {204, 114, Tip::Value, {}, "layer2_off"},
    {205, 177, Tip::Value, {}, nullptr},
    {206, 178, Tip::Value, {}, nullptr},
    {207, 179, Tip::Value, {}, nullptr},
    {208, 180, Tip::Value, {}, nullptr},
    {209, 181, Tip::Value, {}, nullptr},
    {210, 182, Tip::Value, {}, nullptr},
    {211, 183, Tip::Value, {}, nullptr},
    {212, 184, Tip::Value, {}, nullptr},
    {213, 151, Tip::Value, {}, nullptr},
    {214, 152, Tip::Value, {}, nullptr},
    {215, 153, Tip::Value, {}, nullptr},
    {216, 155, Tip::Value, {}, nullptr},
    {217, 155, Tip::Value, {}, nullptr},
    {218, 154, Tip::Value, {}, nullptr},
    {219, 160, Tip::Value, {}, nullptr},
    {220, 161, Tip::Value, {}, nullptr},
    {221, 162, Tip::Value, {}, nullptr},
    {222, 163, Tip::Value, {}, nullptr},
    {223, 165, Tip::Value, {}, nullptr},
    {224, 164, Tip::Value, {}, nullptr},
    {225, 156, Tip::Value, {}, nullptr},
    {226, 157, Tip::Value, {}, nullptr},
    {227, 158, Tip::Value, {}, nullptr},
    {228, 159, Tip::Value, {}, nullptr},
    {229, 166, Tip::Value, {}, nullptr},
    {230, 167, Tip::Value, {}, nullptr},
    {231, 170, Tip::Value, {}, nullptr},
    {232, 168, Tip::Value, {}, nullptr},
    {233, 169, Tip::Value, {}, nullptr},
    {234, 171, Tip::Value, {}, nullptr},
    {235, 172, Tip::Value, {}, nullptr},
    {236, 173, Tip::Value, {}, nullptr},
    {237, 174, Tip::Value, {}, nullptr},
    {238, 175, Tip::Value, {}, nullptr},
    {239, 176, Tip::Value, {}, nullptr},
};

// The Layer 2 page: rows 99-102 and 104-188 repeat rows 10-13 and 14-98 for layer 1 (layer ids +75,
// arpeggiator ids +7, matrix ids the Layer 2 half); row 103 is the LFO 2 link.
std::vector<Row> all_rows() {
    std::vector<Row> rows;
    for (const Row& r : TABLE) {
        // TABLE is in row order, so stopping at the first row above 98 copies exactly rows 0-98.
        if (r.row > 98) break;
        rows.push_back(r);
    }
    rows.push_back({99, NONE, Tip::None, {}, nullptr});
    rows.push_back({100, NONE, Tip::None, {}, nullptr});
    // The Layer 2 summary watches id 185 + 96 = 281 and is described for layer 1.
    rows.push_back({101, 185 + 96, Tip::Summary, {}, nullptr});
    rows.push_back({102, NONE, Tip::Fixed, "Random: a new sound on Layer 2; Layer 1 and FX stay", nullptr});
    rows.push_back({103, 380, Tip::None, {}, nullptr});
    for (const Row& r : TABLE) {
        // Only rows 14-98 are mirrored; rows 99-103 are pushed by hand above.
        if (r.row < 14 || r.row > 98) continue;
        Row l2 = r;
        // Row 14 becomes 104 and row 98 becomes 188, filling the page without gaps after row 103.
        l2.row = r.row + 90;
        // Ids below 75 move by 75 and the rest by 7: row 82 with id 38 becomes row 172 with id
        // 113, and row 85 with id 381 becomes row 175 with id 388.
        l2.param = r.param < 75 ? r.param + 75 : r.param + 7;
        rows.push_back(l2);
    }
    // Rows 189-239 come last and unchanged; this relies on TABLE keeping them after row 98.
    for (const Row& r : TABLE)
        if (r.row >= 189) rows.push_back(r);
    return rows;
}

// Builds the rule a row names for the given layer; layer2_off and split_off ignore the layer, and
// an unknown name makes at() throw std::out_of_range.
DimRule rule_named(const std::string& name, std::uint32_t layer) {
    static const std::map<std::string, std::function<DimRule(std::uint32_t)>> RULES = {
        {"layer2_off", [](std::uint32_t) { return layer2_off(); }},
        {"split_off", [](std::uint32_t) { return split_off(); }},
        {"sync_slave", sync_slave},
        {"filter_notch", filter_notch},
        {"legato_poly", legato_poly},
        {"unless_fm", unless_fm},
        {"free_run", free_run},
        {"stack_phase", stack_phase},
    };
    return RULES.at(name)(layer);
}

// Writes one value through an edit opened with host origin, as automation would.
void set(Model& model, ParamIndex id, float v) {
    auto edit = model.edit(Origin::Host);
    edit.set(id, v);
}

// Fresh bindings and a model at default values for each test, with all bindings sharing the one
// edit-layer cell.
struct ControlsTest : ::testing::Test {
    qel7d::layers::EditLayer cell;
    // cell is declared first, so it is constructed before controls_for uses it here.
    std::array<BoxedBinding, 240> bindings = controls_for(cell).into_array();
    Model model{PARAMS};

    void SetUp() override {
        for (std::size_t i = 0; i < bindings.size(); ++i) {
            ASSERT_NE(bindings[i], nullptr) << i;
            // attach returns refusal text or nothing; the message, which dereferences that text,
            // is only built when the assertion fails.
            const auto refused = bindings[i]->attach(CONTROLS[i], PARAMS, LAYOUT);
            ASSERT_FALSE(refused.has_value()) << CONTROLS[i].key << ": " << *refused;
        }
    }
};

TEST_F(ControlsTest, EveryRowHasItsParameterTipAndRule) {
    const std::vector<Row> rows = all_rows();
    // 240 rows must come out, the same count as the bindings array.
    ASSERT_EQ(rows.size(), 240u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        const Binding& b = *bindings[i];
        SCOPED_TRACE(CONTROLS[i].key);
        // A row out of place here means TABLE or all_rows lost its order.
        ASSERT_EQ(r.row, i);
        const auto params = b.params();
        if (r.param == NONE) {
            EXPECT_TRUE(params.empty());
        } else {
            ASSERT_FALSE(params.empty());
            // Only the first watched id is compared; a binding may watch more, such as its rule's
            // inputs.
            EXPECT_EQ(params[0], r.param);
        }
        const auto tip = b.describe(model);
        switch (r.tip) {
            case Tip::None: EXPECT_EQ(tip, std::nullopt); break;
            case Tip::Fixed: EXPECT_EQ(tip, std::string(r.text)); break;
            // Row 12 summarises layer 0 and row 101 layer 1.
            case Tip::Summary: EXPECT_EQ(tip, qel7d::matrix::describe(model.values(), i == 12 ? 0 : 1)); break;
            case Tip::Value:
                // Value tips exist only for ids up to 184, the range whose names and display text
                // the expected string uses.
                ASSERT_LE(r.param, 184u);
                // The expected tip is the parameter name, two spaces, then the value's display
                // text.
                EXPECT_EQ(tip, std::string(PARAMS[r.param].name) + "  " + display_text(model.values(), r.param));
                break;
        }
        // Tips exactly for the layer and global parameters (ids up to 184).
        if (r.param != NONE && r.param > 184 && r.tip != Tip::Summary) {
            // Parameters above 184 give no tip unless the row is a matrix summary.
            EXPECT_EQ(tip, std::nullopt);
        }
        if (!r.rule) {
            // A row without a rule must not be dimmed, checked at default values only.
            EXPECT_EQ(b.display(model).dimmed, 0);
            continue;
        }
        // The rule's inputs are watched, and the control dims exactly while the rule holds.
        const DimRule rule = rule_named(r.rule, i >= 99 && i < 189 ? 1 : 0);
        // Every input the rule reads has to be among the binding's watched parameters.
        for (const ParamIndex in : rule.inputs)
            EXPECT_NE(std::find(params.begin(), params.end(), in), params.end()) << in;
        Model m{PARAMS};
        bool seen[2] = {false, false};
        // The 36 combinations count in base 6 over the inputs: combination 13 sets the first input
        // to 1 and the second to 2; a third input would always get 0, and a single input sees 0-5
        // six times over.
        for (int combo = 0; combo < 36; ++combo) {
            int c = combo;
            for (const ParamIndex in : rule.inputs) {
                set(m, in, static_cast<float>(c % 6));
                c /= 6;
            }
            const bool holds = rule.holds(m.values());
            // seen is indexed by the bool, so both a holding and a failing case must turn up among
            // the combinations.
            seen[holds] = true;
            EXPECT_EQ(b.display(m).dimmed, holds ? 1 : 0) << combo;
        }
        // Without this, a rule that never or always holds at values 0-5 would pass unnoticed.
        EXPECT_TRUE(seen[0] && seen[1]);
    }
}

TEST_F(ControlsTest, ParameterControlsByKind) {
    // Every parameter of ids 0-184 that a control binds is bound by a control of a fitting kind;
    // the parameters no control binds are the amp gates, the bend range and the slot depths.
    std::vector<int> bound(PARAMS.size(), 0);
    // Counts how many bindings watch each id; a binding watching an id twice counts twice.
    for (const auto& b : bindings)
        for (const ParamIndex p : b->params()) ++bound[p];
    std::vector<ParamIndex> unbound;
    for (ParamIndex p = 0; p < 185; ++p)
        if (bound[p] == 0) unbound.push_back(p);
    // The expected list is pushed out of order and sorted, because unbound is built in ascending
    // order.
    std::vector<ParamIndex> expected = {37, 112, 150};
    for (ParamIndex p = 59; p <= 74; ++p) expected.push_back(p);
    for (ParamIndex p = 134; p <= 149; ++p) expected.push_back(p);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(unbound, expected);
}

TEST_F(ControlsTest, RadioItemsTakeTheirPositions) {
    // Rows 31-34 share "L1 Filter Mode"; the item at the stored value is lit.
    set(model, 22, 2.0f);
    // With the mode at 2, rows 31, 32, 33 and 34 stand for values 0, 1, 2 and 3, so only row 33
    // shows 1.
    for (std::size_t row = 31; row <= 34; ++row)
        EXPECT_EQ(bindings[row]->display(model).value, row == 33 ? 1.0f : 0.0f) << row;
    set(model, 155, 1.0f);  // Quality "High"
    // The two Quality rows both watch id 155; value 1 lights the second, row 217.
    EXPECT_EQ(bindings[216]->display(model).value, 0.0f);
    EXPECT_EQ(bindings[217]->display(model).value, 1.0f);
}

// Making the controls adds four holders to the cell, and destroying them at the end of the block
// gives all four back.
TEST_F(ControlsTest, OnlyTheLayerTabsAndRandomButtonsShareTheCell) {
    qel7d::layers::EditLayer fresh;
    const std::size_t before = fresh.holders();
    {
        auto c = controls_for(fresh);
        EXPECT_EQ(fresh.holders(), before + 4);
    }
    EXPECT_EQ(fresh.holders(), before);
}

TEST(ControlsAttach, RockerRefusesWhatItCannotDrive) {
    using ondrel_core::layout::ControlKind;
    // A copy of row 30's control, so its kind can be changed below without touching CONTROLS.
    ondrel_model::binding::Control rocker_row = CONTROLS[30];
    Rocker ok(18);
    EXPECT_EQ(ok.attach(rocker_row, PARAMS, LAYOUT), std::nullopt);
    EXPECT_EQ(Rocker(400).attach(rocker_row, PARAMS, LAYOUT),
              "is bound to param 400 but the param table has only 395 entries");
    EXPECT_EQ(Rocker(22).attach(rocker_row, PARAMS, LAYOUT),
              "uses Rocker on param \"L1 Filter Mode\", which hasn't two positions. Use a radio group");
    EXPECT_EQ(Rocker(19).attach(rocker_row, PARAMS, LAYOUT),
              "uses Rocker on param \"L1 Cutoff\", which hasn't two positions. Use a radio group");
    ondrel_model::binding::Control button = rocker_row;
    button.kind = ControlKind::of(ControlKind::Tag::Button);
    // The control's kind is checked as well as the parameter: a Button control is refused by
    // Rocker.
    EXPECT_EQ(ok.attach(button, PARAMS, LAYOUT), "is a button but is bound with Rocker, which drives toggles");
    // A toggle parameter has two positions, so Rocker takes it.
    EXPECT_EQ(Rocker(6).attach(rocker_row, PARAMS, LAYOUT), std::nullopt);  // a toggle parameter
}

}  // namespace
