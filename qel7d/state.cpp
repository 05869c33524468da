/*
 * Builds the synth's editor state. The controls for the edited layer become its bindings. The
 * preset parts join the user store, the factory presets, the app name and version, and a
 * randomiser. The live, matrix and layer-command installers then add to the built state. The same
 * edit-layer object feeds the controls, the randomiser's reader, the layer commands and the page
 * hook.
 */
#include "qel7d/state.h"

#include <iterator>
#include <vector>

#include "qel7d/bindings.h"
#include "qel7d/controls.h"
#include "qel7d/faceplate/faceplate.h"
#include "qel7d/factory/factory.h"
#include "qel7d/layer_commands.h"
#include "qel7d/layers.h"
#include "qel7d/live.h"
#include "qel7d/matrix.h"
#include "qel7d/params.h"
#include "qel7d/random/randomizer.h"
#include "qel7d/version.h"

namespace qel7d {

ondrel::editor::EditorState state(std::unique_ptr<ondrel_bridge::link::EngineLink> link,
                                  ondrel::editor::SharedPresetStore user_store) {
    const layers::EditLayer edit_layer;
    auto controls = controls::controls_for(edit_layer).into_array();
    // Move iterators hand each boxed binding over to the vector instead of copying it out of the
    // array.
    std::vector<ondrel_model::binding::BoxedBinding> bindings(std::make_move_iterator(controls.begin()),
                                                              std::make_move_iterator(controls.end()));
    ondrel::editor::Parts presets{
        .store = std::move(user_store),
        .factory = factory::FACTORY,
        .app = ondrel_model::preset::AppVersion{"qel-7d", VERSION},
        // The randomiser reads the edited layer when a sound is asked for, not now.
        .randomiser = random::randomiser([cell = edit_layer] { return cell.get(); }),
        .random_kind = random::random_kind(),
    };
    ondrel::editor::EditorState s(faceplate::LAYOUT, PARAMS, std::move(bindings), std::move(link), std::move(presets));
    s.set_described_below(controls::TIPLESS_FIRST);
    // These installers take the finished state, so they can only run after it is constructed.
    live::install(s);
    matrix::install(s);
    layer_commands::install(s, edit_layer);
    s.hooks.page_shown = layers::follow_pages(edit_layer);
    s.theme.accent = ACCENT;
    return s;
}

}  // namespace qel7d
