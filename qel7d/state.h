#pragma once
#include <memory>

#include "ondrel-bridge/engine_link.h"
#include "ondrel/editor/editor_state.h"

// The instrument's editor, assembled on the editor end of the link: the faceplate with the binding
// of every control, the edited layer, the live views, the matrix pages, the theme, and the preset
// session with the factory presets, the product's name and version, the randomiser and the user
// store it is given (none: no user presets). Built once per plug-in instance on the host's main
// thread.
namespace qel7d {

inline constexpr ondrel::theme::Rgba ACCENT{31, 156, 255, 150};

ondrel::editor::EditorState state(std::unique_ptr<ondrel_bridge::link::EngineLink> link,
                                  ondrel::editor::SharedPresetStore user_store = {});

}  // namespace qel7d
