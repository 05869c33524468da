/*
 * Tests the Copy Layer and Reset Layer commands by driving each one through its confirmation
 * dialog, on an editor state backed by a fake link. The fixture installs the commands against a
 * shared edited-layer cell before every test. confirm() builds a command's panel, checks that it
 * is a Confirm dialog at a fixed rect, presses Enter and returns the message. Each test then
 * checks which values the command wrote and that one undo puts them all back.
 */
#include "qel7d/layer_commands.h"

#include <gtest/gtest.h>

#include "ondrel/editor/tests/fixture.h"
#include "qel7d/ids.h"
#include "qel7d/params.h"
#include "qel7d/state.h"

namespace {

using namespace qel7d;
using ondrel_core::input::Key;
using ondrel_model::param::ParamIndex;
using qel7d_engine::params::ParamId;

// The Enter key event that confirm() sends to accept a dialog.
const ondrel_core::input::RawKind ENTER = ondrel_core::input::raw::Key{Key::named(Key::Enter), {}, true};

struct LayerCommands : ::testing::Test {
    ondrel_test::FakeLink::Log log;
    ondrel::editor::EditorState state = qel7d::state(std::make_unique<ondrel_test::FakeLink>(log));
    ondrel::editor::PanelContext context = state.panel_context();
    // The edited layer the commands read. The Reset cases set it to choose the layer used on the
    // effects page.
    layers::EditLayer cell;

    // Registers the commands on the state before each test, so that panel_factory finds COPY_LAYER
    // and RESET_LAYER.
    void SetUp() override { layer_commands::install(state, cell); }
    void set(ParamIndex p, float v) { state.edit(ondrel::editor::op::set_once(p, v)); }
    float value(ParamIndex p) const { return state.model().value(p); }
    std::string confirm(ondrel_core::layout::ControlId control) {
        auto panel = (*state.panel_factory(control))(state.panel_setup());
        auto* dialog = dynamic_cast<ondrel::dialog::Confirm*>(panel.get());
        EXPECT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->rect(), (ondrel::panel::Rect{400, 256, 260, 74}));
        // Enter must answer Close. The command's edits are already applied by then, because the
        // tests read values right after confirm() returns.
        EXPECT_EQ(panel->input(ENTER, 0, context).debug_text(), "Close");
        return dialog->message();
    }
};

// Copy overwrites Layer 2 with Layer 1 except its level, pan, mute and detune. The detune becomes
// 6 and key(0) turns from 0 to 1.
TEST_F(LayerCommands, CopyKeepsTheMixPlaceDetunesAndSwitchesLayer2OnAsOneStep) {
    const auto l1 = layers::layer_params(0), l2 = layers::layer_params(1);
    const ParamIndex level2 = controls::patch(1, ParamId::LAYER_LEVEL), pan2 = controls::patch(1, ParamId::LAYER_PAN),
                     mute2 = controls::patch(1, ParamId::LAYER_MUTE),
                     detune2 = controls::patch(1, ParamId::LAYER_DETUNE);
    set(controls::patch(0, ParamId::LAYER_DETUNE), 20.0f);
    set(level2, 0.3f);
    set(pan2, -0.5f);
    set(mute2, 1.0f);
    // Layer 1's first parameter, its last route and its arpeggiator differ from Layer 2's.
    for (const std::size_t i : {std::size_t{0}, l1.size() - 8, l1.size() - 7}) {
        // Moves the parameter to the far end of its range from its default: a normalized default
        // above 0.5 goes to 0, anything else to 1. That way its value surely differs from Layer
        // 2's untouched default.
        const auto& spec = PARAMS[l1[i]];
        set(l1[i], spec.denormalize(spec.normalize(spec.default_value) > 0.5f ? 0.0f : 1.0f));
    }
    // Starts at 0, so the later 1.0 shows that the copy switched it on.
    ASSERT_EQ(value(controls::key(0)), 0.0f);
    // Every value before the command, compared with the values after the single undo.
    const std::vector<float> before(state.values().begin(), state.values().end());

    EXPECT_EQ(confirm(layer_commands::COPY_LAYER), "Copy Layer 1 onto Layer 2?");
    for (std::size_t i = 0; i < l1.size(); ++i) {
        // These four keep their own values or take the command's detune, so they are checked on
        // their own below.
        if (l2[i] == level2 || l2[i] == pan2 || l2[i] == mute2 || l2[i] == detune2) continue;
        EXPECT_EQ(value(l2[i]), value(l1[i])) << PARAMS[l2[i]].name;
    }
    EXPECT_EQ(value(level2), 0.3f);
    EXPECT_EQ(value(pan2), -0.5f);
    EXPECT_EQ(value(mute2), 1.0f);
    // Layer 1's detune was set to 20, yet Layer 2 gets 6: the detune is written, not copied.
    EXPECT_EQ(value(detune2), 6.0f);
    EXPECT_EQ(value(controls::key(0)), 1.0f);
    // No gesture is left open once the dialog has closed.
    EXPECT_FALSE(state.model().any_gesture_open());

    // One undo step takes every copied value, the detune and the switch back together.
    ASSERT_TRUE(state.undo());
    EXPECT_EQ(std::vector<float>(state.values().begin(), state.values().end()), before);
}

// Pages 0 and 1 name Layer 1 and Layer 2. Page 2 ignores the page and resets whichever layer the
// cell holds.
TEST_F(LayerCommands, ResetTakesTheShownLayerPageElseTheEditedLayer) {
    struct Case {
        std::uint16_t page;
        std::uint32_t edited;
        const char* message;
        std::uint32_t layer;
    };
    const Case cases[] = {
        {0, 1, "Reset Layer 1 to the factory sound?", 0},
        {1, 0, "Reset Layer 2 to the factory sound?", 1},
        {2, 1, "Reset Layer 2 to the factory sound?", 1},  // the effects page: the edited layer
        {2, 0, "Reset Layer 1 to the factory sound?", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Index 3 of both layers is moved away from its default, so the test can see that only the
        // chosen layer is reset.
        const ParamIndex touched = layers::layer_params(c.layer)[3];
        const ParamIndex other = layers::layer_params(1 - c.layer)[3];
        const auto& spec = PARAMS[touched];
        const float moved = spec.denormalize(spec.normalize(spec.default_value) > 0.5f ? 0.0f : 1.0f);
        set(touched, moved);
        set(other, moved);
        state.show_page(0, c.page);
        cell.set(c.edited);
        EXPECT_EQ(confirm(layer_commands::RESET_LAYER), c.message);
        EXPECT_EQ(value(touched), spec.default_value);
        EXPECT_EQ(value(other), moved);
        // The reset is one undo step: undoing it brings back the moved value.
        ASSERT_TRUE(state.undo());
        EXPECT_EQ(value(touched), moved);
        set(touched, spec.default_value);
        set(other, spec.default_value);
    }
}

}  // namespace
