#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "qel7d/ids.h"

// When a control is drawn dimmed because the setting it makes has no effect in the current patch.
// A dimmed control stays fully operable. Rules are built once with the bindings (label positions
// are looked up then) and read only the stored values; main thread.
namespace qel7d::controls {

struct DimRule {
    using Predicate = std::function<bool(std::span<const float>)>;

    std::vector<ParamIndex> inputs;  // the parameters the predicate reads, in this order
    Predicate predicate;

    // Stops when `values` does not reach every input.
    bool holds(std::span<const float> values) const;
    // "DimRule { inputs: [377], .. }": the inputs only.
    std::string debug_text() const;
};

// "Layer 2" is off.
DimRule layer2_off();
// "Layer 2" or "Split" is off.
DimRule split_off();
// Per layer (0 or 1): Cross Mod is "Sync".
DimRule sync_slave(std::uint32_t layer);
// Filter Mode is "Notch".
DimRule filter_notch(std::uint32_t layer);
// Voice is not "Solo".
DimRule legato_poly(std::uint32_t layer);
// Cross Mod is not "FM".
DimRule unless_fm(std::uint32_t layer);
// LFO 1 runs free.
DimRule free_run(std::uint32_t layer);
// Both oscillators run free.
DimRule stack_phase(std::uint32_t layer);

}  // namespace qel7d::controls
