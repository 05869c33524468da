#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "ondrel/tests/fixture.h"
#include "qel7d/layers.h"
#include "qel7d/matrix.h"
#include "qel7d/params.h"
#include "qel7d/state.h"

namespace {

using ondrel::editor::EditorState;

struct Assembly : ::testing::Test {
    ondrel_test::FakeLink::Log log;
    EditorState state = qel7d::state(std::make_unique<ondrel_test::FakeLink>(log));
};

TEST_F(Assembly, FaceplateParametersAndBindings) {
    EXPECT_EQ(state.model().specs().size(), 395u);
    EXPECT_EQ(state.layout().controls.size(), 240u);
    EXPECT_EQ(state.controller().size(), 240u);
    ASSERT_TRUE(state.presets.app.has_value());
    EXPECT_EQ(state.presets.app->product, "qel-7d");
    EXPECT_EQ(state.presets.app->version, "0.1.4");
}

TEST_F(Assembly, ThemeDiffersInTheAccentOnly) {
    ondrel::theme::Theme expected;
    EXPECT_NE(state.theme, expected);
    expected.accent = {31, 156, 255, 150};
    EXPECT_EQ(state.theme, expected);
}

TEST_F(Assembly, TipsOnlyForLayerAndGlobalControls) {
    EXPECT_EQ(state.describe(14), "L1 Osc 1 Wave  Saw");
    EXPECT_EQ(state.describe(216), "Quality  Standard");
    for (const ondrel_core::layout::ControlId c : {85, 96, 103, 195, 196, 175})
        EXPECT_EQ(state.describe(c), std::nullopt) << c;
    EXPECT_EQ(state.describe(12), "Mod Matrix, Layer 1  3 slots active");
}

TEST_F(Assembly, MatrixPagesAreRegistered) {
    for (const ondrel_core::layout::ControlId c : {12, 101}) {
        const auto* factory = state.panel_factory(c);
        ASSERT_NE(factory, nullptr) << c;
        EXPECT_EQ((*factory)(state)->rect(), qel7d::matrix::rect(state.layout()));
    }
    EXPECT_EQ(state.panel_factory(4), nullptr);
}

// Showing a layer page, also by restored UI pairs, makes it the edited layer.
TEST_F(Assembly, LayerPagesSetTheEditedLayer) {
    ASSERT_TRUE(static_cast<bool>(state.hooks.page_shown));
    qel7d::layers::EditLayer cell;
    state.hooks.page_shown = qel7d::layers::follow_pages(cell);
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
    state.restore_ui_state({{"page.main", "2"}, {"preset.name", "Glass"}});
    ASSERT_EQ(state.pages()[0], 2);
    state.restore_ui_state({{"page.main", "3"},
                            {"page.main", "-1"},
                            {"page.layer", "1"},
                            {"layer", "2"},
                            {"matrix.row", "17"},
                            {"preset.name", "Glass"}});
    EXPECT_EQ(state.pages()[0], 2);
    EXPECT_EQ(state.presets.name, "Glass");
}

// A stored matrix slot whose values lie outside their labels: each field is brought into range (a
// NaN to its default), every other value is kept, and the link hears the same values.
TEST_F(Assembly, OutOfRangeMatrixValuesLoadInRange) {
    namespace mx = qel7d::matrix;
    std::vector<std::pair<ondrel_model::param::ParamIndex, float>> stored;
    for (ondrel_model::param::ParamIndex i = 0; i < 395; ++i) stored.emplace_back(i, qel7d::PARAMS[i].default_value);
    stored[mx::route(0, 4, mx::Source)].second = 99.0f;
    stored[mx::route(0, 4, mx::Dest)].second = -3.0f;
    stored[mx::route(0, 4, mx::Curve)].second = std::numeric_limits<float>::quiet_NaN();
    stored[mx::route(0, 4, mx::On)].second = 7.0f;
    stored[mx::depth(0, 4)].second = 0.5f;
    stored[19].second = 2000.0f;
    state.handle_host(ondrel_model::controller::host::Snapshot{stored});
    const auto v = state.values();
    EXPECT_EQ(v[mx::route(0, 4, mx::Source)], 12.0f);
    EXPECT_EQ(v[mx::route(0, 4, mx::Dest)], 0.0f);
    EXPECT_EQ(v[mx::route(0, 4, mx::Curve)], 0.0f);
    EXPECT_EQ(v[mx::route(0, 4, mx::On)], 1.0f);
    EXPECT_EQ(v[mx::depth(0, 4)], 0.5f);
    EXPECT_EQ(v[19], 2000.0f);
    ASSERT_FALSE(log.loads.empty());
    EXPECT_EQ(log.loads.back(), std::vector<float>(v.begin(), v.end()));
    // The page opens on them.
    auto page = qel7d::matrix::panel(state, 0);
    EXPECT_EQ(page->rows().size(), 16u);
}

}  // namespace
