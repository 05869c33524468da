#include <gtest/gtest.h>

#include "ondrel/tests/fixture.h"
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

}  // namespace
