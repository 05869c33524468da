/*
 * Builds the dim rules the control table attaches. Each rule pairs the parameter indices it reads
 * with a predicate over the stored values, and holds checks those indices before running it.
 */
#include "qel7d/dim_rule.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace qel7d::controls {
namespace {

DimRule equals(ParamIndex id, std::string_view label) {
    // The label's position is looked up once, here. The rule then compares exactly, so it matches
    // only a value stored at that very position.
    const float at = position(id, label);
    return {{id}, [id, at](std::span<const float> v) { return v[id] == at; }};
}

DimRule differs(ParamIndex id, std::string_view label) {
    const float at = position(id, label);
    return {{id}, [id, at](std::span<const float> v) { return v[id] != at; }};
}

// A switch counts as on at 0.5 and above.
bool on(std::span<const float> v, ParamIndex id) { return v[id] >= 0.5f; }

}  // namespace

bool DimRule::holds(std::span<const float> values) const {
    for (const ParamIndex id : inputs) check_index(id, values.size());
    // An empty predicate never dims.
    return predicate && predicate(values);
}

std::string DimRule::debug_text() const {
    // Doubled braces print literal braces in fmt.
    return fmt::format("DimRule {{ inputs: [{}], .. }}", fmt::join(inputs, ", "));
}

DimRule layer2_off() {
    return {{key(0)}, [](std::span<const float> v) { return !on(v, key(0)); }};
}

DimRule split_off() {
    // Dims when either switch is below 0.5.
    return {{key(0), key(1)}, [](std::span<const float> v) { return !on(v, key(0)) || !on(v, key(1)); }};
}

DimRule sync_slave(std::uint32_t layer) { return equals(patch(layer, ParamId::CROSS_MOD_TYPE), "Sync"); }

DimRule filter_notch(std::uint32_t layer) { return equals(patch(layer, ParamId::FILTER_MODE), "Notch"); }

DimRule legato_poly(std::uint32_t layer) { return differs(patch(layer, ParamId::VOICE_MODE), "Solo"); }

DimRule unless_fm(std::uint32_t layer) { return differs(patch(layer, ParamId::CROSS_MOD_TYPE), "FM"); }

DimRule free_run(std::uint32_t layer) {
    const ParamIndex id = patch(layer, ParamId::LFO1_FREE_RUN);
    return {{id}, [id](std::span<const float> v) { return on(v, id); }};
}

DimRule stack_phase(std::uint32_t layer) {
    const ParamIndex a = patch(layer, ParamId::OSC1_FREE_RUN);
    const ParamIndex b = patch(layer, ParamId::OSC2_FREE_RUN);
    return {{a, b}, [a, b](std::span<const float> v) { return on(v, a) && on(v, b); }};
}

}  // namespace qel7d::controls
