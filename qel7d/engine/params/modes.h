#pragma once
#include <cstdint>

// The stepped modes of a layer, one enum per concept, shared by the parameter readers and the
// voice kernels that run them. The values are the parameters' label positions.
namespace qel7d_engine::params {

enum class OscWave : std::uint8_t { Sine, Triangle, Saw, Pulse };
enum class CrossModType : std::uint8_t { Off, Sync, Fm, Ring1, Ring2 };
enum class FilterMode : std::uint8_t { Lp, Hp, Bp, Notch };
enum class LfoShape : std::uint8_t { Sine, Tri, SawUp, SawDown, Square, SampleHold };

}  // namespace qel7d_engine::params
