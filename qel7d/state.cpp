#include "qel7d/state.h"

#include <iterator>
#include <vector>

#include "qel7d/controls.h"
#include "qel7d/faceplate/faceplate.h"
#include "qel7d/layers.h"
#include "qel7d/matrix.h"
#include "qel7d/params.h"

namespace qel7d {

ondrel::editor::EditorState state(std::unique_ptr<ondrel_bridge::link::EngineLink> link) {
    const layers::EditLayer edit_layer;
    auto controls = controls::controls_for(edit_layer).into_array();
    std::vector<ondrel_model::binding::BoxedBinding> bindings(std::make_move_iterator(controls.begin()),
                                                              std::make_move_iterator(controls.end()));
    ondrel::editor::EditorState s(faceplate::LAYOUT, PARAMS, std::move(bindings), std::move(link));
    // Matrix routes, layer setup and arpeggiators have no tip.
    s.set_described_below(GLOBAL_FIRST + 35);
    matrix::install(s);
    // The randomiser, its kind function and the layer commands' confirmations take their share of
    // the edited layer here, after the live views and the matrix pages.
    s.hooks.page_shown = layers::follow_pages(edit_layer);
    s.theme.accent = ACCENT;
    s.presets.app = ondrel_model::preset::AppVersion{"qel-7d", "0.1.4"};
    return s;
}

}  // namespace qel7d
