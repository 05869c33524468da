#pragma once
#include "qel7d/engine/qel_dsp/poly_oscillator.h"

// Constants of the bank's control and audio stages, which both compute pitches and pan gains.
namespace qel7d_engine::bank {

inline constexpr float NOTE0_HZ = 8.175799f;  // MIDI note 0, Hz
inline constexpr float PI = 3.14159274f;
inline constexpr float SQRT2 = 1.41421354f;
// The shaper of a sine without impurities: what phase modulation runs on.
inline constexpr qel_dsp::poly::oscillator::SineCoeffs PURE_SINE{};

}  // namespace qel7d_engine::bank
