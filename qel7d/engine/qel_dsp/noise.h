#pragma once
#include <array>
#include <cstdint>

#include "qel7d/engine/qel_dsp/halves.h"

// Per-voice noise of a render bank: eight xorshift generators (one per lane) shaped into white or
// pink noise whose level and colour sound the same at every oversampling factor. Designs are
// computed only when the factor changes; the per-sample step is plain vector arithmetic.
// Plain data owned by the bank; audio thread; nothing allocates.
namespace qel7d_engine::qel_dsp::noise {

// One second-order section, transposed direct form II; the leading denominator term is 1.
struct Biquad {
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;

    // Low-pass by the pre-warped bilinear transform; fc = cutoff / the section's sample rate.
    // Designed in double precision, stored as float.
    static Biquad lowpass(double fc, double q) noexcept;
};

struct PinkPole {
    float pole;
    float gain;
};

// The pink filter designed for factor 2: three one-pole sections (pole, gain).
inline constexpr std::array<PinkPole, 3> PINK_POLES = {
    {{0.99765f, 0.0990460f}, {0.963f, 0.2965164f}, {0.57f, 1.0526913f}}};

// The noise design for one oversampling factor.
struct NoiseRate {
    std::uint64_t factor = 2;
    std::array<PinkPole, 3> pink = PINK_POLES;
    std::uint32_t band_limit = 0;      // 1: white noise passes the two sections
    std::array<Biquad, 2> sections{};  // fourth-order Butterworth at 0.95 x the base rate
    float gain = 1.0f;                 // sqrt(factor / 2)

    // factor >= 1 (0 is treated as 1). Factor 2 keeps the table; 1 re-warps it for ratio 0.5;
    // 3 and above re-warp it and band-limit the white noise.
    static NoiseRate at(std::uint64_t factor) noexcept;
};

// Pink table re-warped for rate ratio r (each section keeps its DC gain and its DC-to-quarter-
// base-rate gain ratio).
std::array<PinkPole, 3> rewarp_pink(double r) noexcept;

class PolyNoise {
public:
    // Lane k starts at ((seed * 0x2545F4914F6CDD1D) + (k + 1) * 0x9E3779B1) | 1; design for factor 2.
    explicit PolyNoise(std::uint64_t seed) noexcept;

    // One sample per lane of the given halves; advances their generators (and filter states in
    // use). A half left out is neither written to out8 nor advanced.
    void tick(bool pink, float* out8, Halves hs = {}) noexcept;

    // Replaces the design and zeroes the band-limit states (generators and pink states stay).
    void set_rate(const NoiseRate& rate) noexcept;
    // Zeroes the band-limit and pink states (generators and design stay).
    void clear_filters() noexcept;

    NoiseRate rate;
    alignas(16) std::array<std::uint64_t, 8> state{};
    // Structure of arrays: band[j][lane] is band state j (section 1 s1, s2, section 2 s1, s2);
    // pink_z[j][lane] the state of pink section j.
    alignas(16) std::array<std::array<float, 8>, 4> band{};
    alignas(16) std::array<std::array<float, 8>, 3> pink_z{};
};

}  // namespace qel7d_engine::qel_dsp::noise
