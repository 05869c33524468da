#include "qel7d/matrix.h"

#include <cmath>

#include <fmt/format.h>

#include "base/invariant.h"
#include "qel7d/layers.h"
#include "qel7d/messages.h"

namespace qel7d::matrix {

namespace ep = qel7d_engine::params;

ParamIndex depth(std::uint32_t layer, std::uint32_t slot) {
    const ep::ParamId id = ep::ParamId::slot_depth(slot);
    if (id.is_none()) base::stop(messages::SLOT_DEPTHS);
    return controls::patch(layer, id);
}

bool active(std::span<const float> values, std::uint32_t layer, std::uint32_t slot) {
    return values[route(layer, slot, On)] >= 0.5f && values[route(layer, slot, Source)] > 0.0f &&
           values[route(layer, slot, Dest)] > 0.0f;
}

std::uint32_t active_count(std::span<const float> values, std::uint32_t layer) {
    controls::check_index(route(layer, ROUTE_SLOTS - 1, Dest), values.size());
    std::uint32_t n = 0;
    for (std::uint32_t slot = 0; slot < ROUTE_SLOTS; ++slot) n += active(values, layer, slot) ? 1 : 0;
    return n;
}

std::string describe(std::span<const float> values, std::uint32_t layer) {
    const std::uint32_t n = active_count(values, layer);
    return fmt::format(fmt::runtime(messages::MATRIX_SUMMARY), layer + 1, n, n == 1 ? "" : "s");
}

BoxedBinding button(std::uint32_t layer) {
    using ondrel_model::model::Model;
    auto panel = std::make_unique<ondrel_model::binding::PanelButton>(
        std::span<const ParamIndex>(WATCHED).subspan(48 * layer, 48),
        [layer](const Model& model) { return active_count(model.values(), layer) >= 1; });
    return std::make_unique<ondrel_model::binding::Described>(
        [layer](const Model& model) { return std::optional<std::string>(describe(model.values(), layer)); },
        std::move(panel));
}

void pick_source(Edit& edit, std::uint32_t layer, std::uint32_t slot, float source) {
    const ParamIndex src = route(layer, slot, Source);
    const ParamIndex on = route(layer, slot, On);
    const float before = edit.model().value(src);
    if (before != 0.0f) {  // a NaN counts as a source
        layers::set(edit, src, source);
        return;
    }
    const float was_on = edit.model().value(on);
    layers::set(edit, src, source);
    if (source != 0.0f && was_on < 0.5f) layers::set(edit, on, 1.0f);
}

void clear(Edit& edit, std::uint32_t layer, std::uint32_t slot) {
    edit.group([&](Edit& e) {
        for (std::uint32_t f = On; f <= ScaleCurve; ++f) layers::set(e, route(layer, slot, static_cast<Field>(f)), 0.0f);
        layers::set(e, depth(layer, slot), 0.0f);
    });
}

}  // namespace qel7d::matrix
