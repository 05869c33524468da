#pragma once
#include <cstddef>
#include <cstdint>

#include "qel7d/engine/params/matrix.h"
#include "qel7d/engine/params/params.h"

// How the plug-in's route and layer-setup values land in the engine: a route field written into a
// modulation slot, the split key of a stored value. noexcept and allocation-free (audio thread).
namespace qel7d_engine::bridge {

// Field On: enabled at 0.5 and above. Every other field reads the value rounded and clamped to 0 to
// 255 (NaN as 0); a source, destination or scale source out of range stores none, a curve out of
// range "Lin".
void apply_route_field(matrix::MatrixSlot& slot, params::RouteField field, float value) noexcept;

// The rounded value clamped to 0 to 255, then capped at 127.
std::uint8_t split_key_of(float value) noexcept;

}  // namespace qel7d_engine::bridge
