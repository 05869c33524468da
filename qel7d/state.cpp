#include "qel7d/state.h"

#include "qel7d/params.h"

namespace qel7d {

ondrel::editor::EditorState state(std::unique_ptr<ondrel_bridge::link::EngineLink> link) {
    return ondrel::editor::EditorState(PARAMS, std::move(link), FACEPLATE_WIDTH, FACEPLATE_HEIGHT, {{"main", 3}});
}

}  // namespace qel7d
