#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ondrel-model/param.h"
#include "qel7d/engine/params/params.h"
#include "qel7d/params.h"

// Plug-in parameter ids as the instrument's editor names them: a layer's copy of an engine
// parameter, a global one, the layer setup and the arpeggiators, and the position of a label.
namespace qel7d::controls {

using ondrel_model::param::ParamIndex;
using qel7d_engine::params::ParamId;

// The plug-in id of an engine parameter for layer 0 or 1 (globals give the same id for both).
ParamIndex patch(std::uint32_t layer, ParamId id);
ParamIndex global(ParamId id);
// Any id as 32 bits; stops when it does not fit.
ParamIndex index(std::size_t id);

// k: 0 "Layer 2", 1 "Split", 2 "Split Point", 3 "LFO 2 Link".
constexpr ParamIndex key(std::uint32_t k) noexcept { return SETUP_FIRST + k; }
// k: 0 on, 1 hold, 2 mode, 3 octaves, 4 rate, 5 gate, 6 swing.
constexpr ParamIndex arp(std::uint32_t layer, std::uint32_t k) noexcept { return arp_param_id(layer, k); }

// The index of `label` among the labels of parameter `id` (a stepped parameter's labels, or a
// toggle's two); the first exact match counts. Stops for a label that is not there, a continuous
// parameter, or an id beyond the table.
float position(ParamIndex id, std::string_view label);

// Stops unless `id` indexes a list of `size` entries.
void check_index(std::size_t id, std::size_t size);

}  // namespace qel7d::controls
