#include "qel7d/state.h"

#include "qel7d/faceplate/faceplate.h"
#include "qel7d/params.h"

namespace qel7d {

ondrel::editor::EditorState state(std::unique_ptr<ondrel_bridge::link::EngineLink> link) {
    // Until the controls have their real bindings, each one is inert.
    std::vector<ondrel_model::binding::BoxedBinding> bindings;
    for (std::size_t i = 0; i < faceplate::LAYOUT.controls.size(); ++i)
        bindings.push_back(std::make_unique<ondrel_model::binding::FnBinding>(
            std::vector<ondrel_model::param::ParamIndex>{}, [](const auto&, auto&) {},
            [](const auto&) { return ondrel_core::widget::WidgetState{}; }));
    return ondrel::editor::EditorState(faceplate::LAYOUT, PARAMS, std::move(bindings), std::move(link));
}

}  // namespace qel7d
