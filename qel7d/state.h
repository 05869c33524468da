#pragma once
#include <memory>

#include "ondrel-bridge/engine_link.h"
#include "ondrel/editor_state.h"

// The instrument's editor state, built on the editor end of the link: the 395 parameters, the
// faceplate's size and its page groups.
namespace qel7d {

ondrel::editor::EditorState state(std::unique_ptr<ondrel_bridge::link::EngineLink> link);

}  // namespace qel7d
