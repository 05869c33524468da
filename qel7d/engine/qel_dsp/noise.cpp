/*
 * Designs and runs the per-lane noise source. Biquad::lowpass and rewarp_pink compute filter
 * designs in double precision, and NoiseRate::at chooses the design for an oversampling factor.
 * PolyNoise::tick then processes each requested four-lane half. It advances the lane generators,
 * turns their scrambled output into floats, and scales them by the rate gain. When the design asks
 * for it, it also band-limits them and pink-filters them, using the per-lane filter states.
 */
#include "qel7d/engine/qel_dsp/noise.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "korvane-dsp/lanes.h"

namespace qel7d_engine::qel_dsp::noise {

namespace {
using namespace korvane_dsp::lanes;
// Multiplier that scrambles each xorshift state into its output and also spreads the seed.
constexpr std::uint64_t OUTPUT_MUL = 0x2545F4914F6CDD1Dull;
}  // namespace

Biquad Biquad::lowpass(double fc, double q) noexcept {
    // Bilinear pre-warp: k = tan(π·fc), so fc must stay below 0.5 of the section's rate.
    const double k = std::tan(std::numbers::pi * fc);
    const double k2 = k * k;
    const double norm = 1.0 / (1.0 + k / q + k2);
    const double b0 = k2 * norm;
    return {static_cast<float>(b0), static_cast<float>(2.0 * b0), static_cast<float>(b0),
            static_cast<float>(2.0 * (k2 - 1.0) * norm), static_cast<float>((1.0 - k / q + k2) * norm)};
}

std::array<PinkPole, 3> rewarp_pink(double r) noexcept {
    // Cosine of the angle that a quarter of the base rate has at ratio r; at r = 1 it is π/4.
    const double c = std::cos(std::numbers::pi / (4.0 * r));
    std::array<PinkPole, 3> out{};
    for (std::size_t j = 0; j < 3; ++j) {
        const double p = PINK_POLES[j].pole;
        const double g = PINK_POLES[j].gain;
        // a = |H(0)|² / |H(π/4)|² of the factor-2 one-pole section with pole p.
        const double a = (p * p - std::numbers::sqrt2 * p + 1.0) / ((1.0 - p) * (1.0 - p));
        const double b = 2.0 * (a - c);
        // Solves (1 − a)q² + 2(a − c)q + (1 − a) = 0 for a pole with the same gain ratio at the
        // new angle; the two roots multiply to 1, so min(root, 1/root) keeps the one inside the
        // unit circle.
        const double root = (-b + std::sqrt(b * b - 4.0 * (1.0 - a) * (1.0 - a))) / (2.0 * (1.0 - a));
        const double pole = std::min(root, 1.0 / root);
        // Gain rescaled so the DC gain g/(1 − p) is unchanged.
        out[j] = {static_cast<float>(pole), static_cast<float>((1.0 - pole) * g / (1.0 - p))};
    }
    return out;
}

NoiseRate NoiseRate::at(std::uint64_t factor) noexcept {
    if (factor == 0) factor = 1;
    NoiseRate n;
    // r = factor/2 and gain = √r, e.g. factor 8 gives r = 4 and gain 2.
    const float r = static_cast<float>(factor) / 2.0f;
    n.factor = factor;
    n.gain = std::sqrt(r);
    if (factor == 2) return n;
    n.pink = rewarp_pink(factor == 1 ? 0.5 : static_cast<double>(r));
    if (factor >= 3) {
        // Cutoff 0.95/factor of the oversampled rate, e.g. 0.2375 at factor 4; the two Q values
        // are the fourth-order Butterworth pair.
        const double fc = 0.95 / static_cast<double>(factor);
        n.band_limit = 1;
        n.sections = {Biquad::lowpass(fc, 0.5411961), Biquad::lowpass(fc, 1.306563)};
    }
    return n;
}

PolyNoise::PolyNoise(std::uint64_t seed) noexcept {
    const std::uint64_t m = seed * OUTPUT_MUL;
    // Lanes differ by multiples of 0x9E3779B1; or-ing in 1 keeps every state non-zero, since
    // xorshift never leaves zero.
    for (std::uint64_t k = 0; k < 8; ++k) state[k] = (m + (k + 1) * 0x9E3779B1ull) | 1u;
}

void PolyNoise::set_rate(const NoiseRate& r) noexcept {
    rate = r;
    for (auto& b : band) b.fill(0.0f);
}

void PolyNoise::clear_filters() noexcept {
    for (auto& b : band) b.fill(0.0f);
    for (auto& z : pink_z) z.fill(0.0f);
}

void PolyNoise::tick(bool pink, float* out8, Halves hs) noexcept {
    for (std::size_t h = hs.begin; h < hs.end; h += 4) {
        // Each half holds four 64-bit states, moved as two vectors of two.
        U2 a, b;
        std::memcpy(&a, state.data() + h, sizeof a);
        std::memcpy(&b, state.data() + h + 2, sizeof b);
        // Xorshift 13, 7, 17 step on both pairs.
        a ^= a << 13;
        a ^= a >> 7;
        a ^= a << 17;
        b ^= b << 13;
        b ^= b >> 7;
        b ^= b << 17;
        std::memcpy(state.data() + h, &a, sizeof a);
        std::memcpy(state.data() + h + 2, &b, sizeof b);
        const I4 sum = sum_i16_fields(a * OUTPUT_MUL, b * OUTPUT_MUL);
        // Scrambled outputs fold into four integer lanes, scaled by 2^−16 and the rate gain.
        F4 x = (to_float(sum) * splat(0x1p-16f)) * splat(rate.gain);

        if (rate.band_limit != 0) {
            for (std::size_t s = 0; s < 2; ++s) {
                const Biquad& q = rate.sections[s];
                float* s1p = band[2 * s].data() + h;
                float* s2p = band[2 * s + 1].data() + h;
                const F4 s1 = load(s1p);
                const F4 s2 = load(s2p);
                // Transposed direct form II per section: y = b0·x + s1, s1 = b1·x − a1·y + s2, s2
                // = b2·x − a2·y; section 2 filters the output of section 1.
                const F4 y = splat(q.b0) * x + s1;
                store(s1p, (splat(q.b1) * x - splat(q.a1) * y) + s2);
                store(s2p, splat(q.b2) * x - splat(q.a2) * y);
                x = y;
            }
        }
        if (pink) {
            F4 acc = splat(0.0f);
            for (std::size_t j = 0; j < 3; ++j) {
                float* zp = pink_z[j].data() + h;
                const F4 z = splat(rate.pink[j].pole) * load(zp) + splat(rate.pink[j].gain) * x;
                store(zp, z);
                acc = j == 0 ? z : acc + z;
            }
            // Three parallel one-poles plus 0.1848 of the input, all scaled by 0.11.
            x = splat(0.11f) * (acc + splat(0.1848f) * x);
        }
        store(out8 + h, x);
    }
}

}  // namespace qel7d_engine::qel_dsp::noise
