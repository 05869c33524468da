/*
 * Implements the shared edited-layer cell and its helpers. get and set read and write the one
 * shared value through a borrow that can fail. tab and noting wrap a binding in a LayerTab that
 * writes the cell on each press, and follow_pages returns a page hook that holds a copy of the
 * cell. layer_params lists a layer's parameter ids in a fixed order, and set wraps one write in a
 * begin/end gesture.
 */
#include "qel7d/layers.h"

#include "qel7d/params.h"

namespace qel7d::layers {

std::uint32_t EditLayer::get() const {
    const auto value = cell_.try_borrow();
    // A failed borrow reads as layer 0.
    return value ? **value : 0;
}

void EditLayer::set(std::uint32_t layer) const {
    // If the cell is already borrowed, the write is dropped without notice.
    if (auto value = cell_.try_borrow_mut()) **value = layer;
}

BoxedBinding EditLayer::tab(TabButton button, std::uint32_t layer) const {
    return std::make_unique<LayerTab<TabButton>>(layer, *this, std::move(button));
}

BoxedBinding EditLayer::noting(Described button, std::uint32_t layer) const {
    return std::make_unique<LayerTab<Described>>(layer, *this, std::move(button));
}

BoxedBinding key_binding(Described::DescribeFn text) {
    auto button =
        std::make_unique<ondrel_model::binding::PanelButton>(std::span<const ParamIndex>{},
                                                             [](const ondrel_model::model::Model&) { return false; });
    return std::make_unique<Described>(std::move(text), std::move(button));
}

std::array<ParamIndex, LAYER_PARAM_SET> layer_params(std::uint32_t layer) {
    std::array<ParamIndex, LAYER_PARAM_SET> ids{};
    std::size_t n = 0;
    // The ids go in order: layer parameters, then routes slot by slot, then arpeggiator fields. n
    // runs to the sum of the three counts, and that sum must match LAYER_PARAM_SET.
    for (std::uint32_t p = 0; p < LAYER_PARAM_COUNT; ++p) ids[n++] = layer_param_id(layer, p);
    for (std::uint32_t s = 0; s < ROUTE_SLOTS; ++s)
        for (std::uint32_t f = 0; f < ROUTE_FIELDS; ++f) ids[n++] = route_param_id(layer, s, f);
    for (std::uint32_t k = 0; k < ARP_FIELDS; ++k) ids[n++] = arp_param_id(layer, k);
    return ids;
}

std::function<void(ondrel::editor::EditorState&, std::uint16_t, std::uint16_t)> follow_pages(EditLayer cell) {
    return [cell = std::move(cell)](ondrel::editor::EditorState&, std::uint16_t group, std::uint16_t page) {
        // Only pages 0 and 1 of group 0 write the cell, and the page number becomes the layer; any
        // other page leaves the cell unchanged.
        if (group == 0 && page < 2) cell.set(page);
    };
}

void set(Edit& edit, ParamIndex id, float value) {
    edit.begin(id);
    edit.set(id, value);
    edit.end(id);
}

}  // namespace qel7d::layers
