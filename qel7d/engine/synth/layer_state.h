#pragma once
#include <algorithm>

#include "qel7d/engine/params/matrix.h"
#include "qel7d/engine/params/params.h"

// One layer's complete patch: its modulation slots and its engine parameter values. The engine
// starts both layers from the factory state. Plain data; constant-evaluable.
namespace qel7d_engine::synth {

struct LayerState {
    matrix::MatrixTable slots{};
    params::Params params{};

    // Every parameter at its default, the default patch in the slots, and each slot depth
    // parameter at its slot's depth (1.0, the vibrato depth, 1.0, then 0).
    static constexpr LayerState factory_default() noexcept {
        LayerState s;
        s.params = params::Params::defaults();
        s.slots = matrix::default_patch();
        for (std::size_t i = 0; i < matrix::SLOT_COUNT; ++i) {
            const params::ParamId id = params::ParamId::slot_depth(i);
            const params::ParamDesc& d = params::desc(id);
            s.params[id] = std::clamp(s.slots[i].depth, d.min, d.max);
        }
        return s;
    }
};

}  // namespace qel7d_engine::synth
