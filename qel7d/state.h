#pragma once
#include <memory>

#include "ondrel-bridge/engine_link.h"
#include "ondrel/editor_state.h"

// The instrument's editor state, built on the editor end of the link: the 395 parameters, the
// faceplate's size and its one page group "main" of three pages (layer 1, layer 2, effects).
namespace qel7d {

inline constexpr float FACEPLATE_WIDTH = 1060.0f;
inline constexpr float FACEPLATE_HEIGHT = 586.0f;

ondrel::editor::EditorState state(std::unique_ptr<ondrel_bridge::link::EngineLink> link);

}  // namespace qel7d
