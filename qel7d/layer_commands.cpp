/*
 * Carries out the two layer commands as grouped edits and registers the confirmation dialogs that
 * trigger them. Copying pairs the two layers' parameter lists by index. It skips Layer 2's mix
 * placement, then sets Layer 2's detune and switches Layer 2 on. Resetting returns every parameter
 * of one layer to its default. The layer to reset is chosen once, when its dialog opens.
 */
#include "qel7d/layer_commands.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "ondrel/editor/editor_panel.h"
#include "qel7d/ids.h"
#include "qel7d/messages.h"

namespace qel7d::layer_commands {

namespace {

using qel7d_engine::params::ParamId;

// Set on Layer 2's Layer Detune after the copy, whatever Layer 1 or Layer 2 held before.
constexpr float COPY_DETUNE_CENTS = 6.0f;

// What a copy leaves as it was on Layer 2: where the layer sits in the mix.
bool kept_on_copy(ondrel_model::param::ParamIndex target) {
    for (const ParamId id : {ParamId::LAYER_LEVEL, ParamId::LAYER_MUTE, ParamId::LAYER_PAN, ParamId::LAYER_DETUNE}) {
        if (target == controls::patch(1, id)) return true;
    }
    return false;
}

}  // namespace

void copy_layer(ondrel_model::model::Edit& edit) {
    // One group, so the whole copy undoes as a single step.
    edit.group([](ondrel_model::model::Edit& g) {
        const auto from = layers::layer_params(0);
        const auto to = layers::layer_params(1);
        // Assumes layer_params(0) and layer_params(1) list the same parameters in the same order,
        // so from[i] and to[i] are the same control on each layer.
        for (std::size_t i = 0; i < from.size(); ++i) {
            if (kept_on_copy(to[i])) continue;
            // Reads Layer 1 through the group's model, so each source value is read at the moment
            // it is copied.
            layers::set(g, to[i], g.model().value(from[i]));
        }
        layers::set(g, controls::patch(1, ParamId::LAYER_DETUNE), COPY_DETUNE_CENTS);
        // key(0) is the Layer 2 switch, so the copied layer is always switched on.
        layers::set(g, controls::key(0), 1.0f);
    });
}

void reset_layer(ondrel_model::model::Edit& edit, std::uint32_t layer) {
    // One group, so the reset undoes as a single step.
    edit.group([layer](ondrel_model::model::Edit& g) {
        for (const auto p : layers::layer_params(layer)) g.reset(p);
    });
}

ondrel::panel::BoxedPanel confirm(const ondrel_core::layout::Layout& layout, std::string message, std::string action,
                                  ondrel::dialog::Confirm::OnConfirm on_confirm) {
    const float w = layout.width, h = layout.height;
    // Centres the 260 × 74 box and rounds its corner to whole pixels. On an 800 × 500 layout, x =
    // (800 - 260) × 0.5 = 270 and y = (500 - 74) × 0.5 = 213.
    const ondrel::panel::Rect rect{std::round((w - 260.0f) * 0.5f), std::round((h - 74.0f) * 0.5f), 260.0f, 74.0f};
    return std::make_unique<ondrel::dialog::Confirm>(rect, std::move(message), std::move(action),
                                                     std::move(on_confirm));
}

void install(ondrel::editor::EditorState& state, layers::EditLayer cell) {
    state.set_panel(COPY_LAYER, [](const ondrel::editor::PanelSetup& setup) {
        return confirm(setup.layout, std::string(messages::CONFIRM_COPY_LAYER), std::string(messages::ACTION_COPY),
                       ondrel::editor::on_confirm([](ondrel::editor::PanelContext& context) -> ondrel::panel::Reply {
                           context.params.edit([](ondrel_model::model::Edit& e) { copy_layer(e); });
                           return ondrel::panel::reply::Close{};
                       }));
    });
    state.set_panel(RESET_LAYER, [cell = std::move(cell)](const ondrel::editor::PanelSetup& setup) {
        // The shown layer page wins; on the effects page the edited layer counts. Fixed while open.
        const auto pages = setup.pages;
        // A first page of 0 or 1 is taken as the layer shown. Any other page, or none, falls back
        // to the edited layer in cell.
        const std::uint32_t layer = !pages.empty() && pages[0] <= 1 ? pages[0] : cell.get();
        // Shows the layer counting from 1, so layer 0 reads as 1.
        return confirm(setup.layout, fmt::format(fmt::runtime(messages::CONFIRM_RESET_LAYER), layer + 1),
                       std::string(messages::ACTION_RESET),
                       ondrel::editor::on_confirm(
                           [layer](ondrel::editor::PanelContext& context) -> ondrel::panel::Reply {
                               context.params.edit([layer](ondrel_model::model::Edit& e) { reset_layer(e, layer); });
                               return ondrel::panel::reply::Close{};
                           }));
    });
}

}  // namespace qel7d::layer_commands
