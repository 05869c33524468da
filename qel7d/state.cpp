#include "qel7d/state.h"

#include "qel7d/faceplate/faceplate.h"
#include "qel7d/params.h"

namespace qel7d {

ondrel::editor::EditorState state(std::unique_ptr<ondrel_bridge::link::EngineLink> link) {
    const auto& layout = faceplate::LAYOUT;
    std::vector<ondrel::editor::PageGroupInfo> groups;
    for (const auto& g : layout.page_groups)
        groups.push_back({std::string(g.name), static_cast<std::uint16_t>(g.pages.size())});
    return ondrel::editor::EditorState(PARAMS, std::move(link), layout.width, layout.height, std::move(groups));
}

}  // namespace qel7d
