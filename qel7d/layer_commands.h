#pragma once
#include <cstdint>
#include <string>

#include "ondrel-model/model.h"
#include "ondrel/editor/editor_state.h"
#include "ondrel/panels/confirm.h"
#include "qel7d/layers.h"

// The faceplate's two layer-wide commands, each behind a confirmation and each one undo step:
// Copy Layer (Layer 1 onto Layer 2, keeping Layer 2's level, mute and pan, detuning it 6 cents and
// switching it on) and Reset Layer (every parameter of one layer back to its default). Editor
// thread only.
namespace qel7d::layer_commands {

inline constexpr ondrel_core::layout::ControlId COPY_LAYER = 4;
inline constexpr ondrel_core::layout::ControlId RESET_LAYER = 5;

// Registers the two confirmation dialogs as the panels of the copy and reset buttons.
void install(ondrel::editor::EditorState& state, layers::EditLayer cell);
void copy_layer(ondrel_model::model::Edit& edit);
void reset_layer(ondrel_model::model::Edit& edit, std::uint32_t layer);
// A 260 × 74 Confirm centred on the faceplate.
ondrel::panel::BoxedPanel confirm(const ondrel_core::layout::Layout& layout, std::string message, std::string action,
                                  ondrel::dialog::Confirm::OnConfirm on_confirm);

}  // namespace qel7d::layer_commands
