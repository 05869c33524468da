/*
 * Tests the 2:1 rate pair built on the shared PROTOTYPE taps. SteepDecimatorF32 takes two inputs
 * per call and returns one output, and SteepInterpolatorF32 takes one input and returns a pair at
 * doubled gain. The checks cover tap-by-tap impulse walks, settling at DC, bit-exact agreement
 * with scalar_dot, block processing against single calls, closeness to a double-precision FIR,
 * stop-band suppression, clear(), and the prototype's frequency response. mixed_input feeds the
 * bit-exact checks with signed zeros, denormals and large values.
 */
#include "korvane-dsp/steep.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "base/floats.h"
#include "korvane-dsp/cpu_features.h"

namespace {

using korvane_dsp::steep::PROTOTYPE;
using korvane_dsp::steep::PROTOTYPE_TAPS;
using korvane_dsp::steep::SteepDecimatorF32;
using korvane_dsp::steep::SteepInterpolatorF32;

// The impulse tests read taps 0 to 84, 43 even and 42 odd, so N is taken to be 85.
constexpr std::size_t N = PROTOTYPE_TAPS;

using base::same_bits;

// Magnitude of the prototype's response at f (cycles per sample at the higher rate), in dB.
double response_db(double f) {
    // This is the discrete-time Fourier sum of the taps. At f = 0 it is the tap sum, so a unit-sum
    // prototype reads 0 dB. 0.25 is the lower rate's Nyquist frequency and 0.5 the higher rate's.
    std::complex<double> sum = 0.0;
    for (std::size_t k = 0; k < N; ++k)
        sum += double(PROTOTYPE[k]) * std::polar(1.0, -2.0 * std::numbers::pi * f * double(k));
    return 20.0 * std::log10(std::abs(sum));
}

// Scalar model of the vector dot product: chunks of four round-robin into `accs` accumulators,
// accumulators added left to right, lanes summed (l0 + l1) + (l2 + l3), remainder added last.
float scalar_dot(const float* taps, const float* x, std::size_t n, std::size_t accs) {
    // For example, with n = 85 and 3 accumulators there are 21 chunks. Chunk c goes to accumulator
    // c % 3, and tap 84 is the remainder.
    const std::size_t chunks = n / 4;
    std::vector<std::array<float, 4>> acc(accs);
    for (std::size_t c = 0; c < chunks; ++c) {
        for (std::size_t l = 0; l < 4; ++l) {
            const float p = taps[4 * c + l] * x[4 * c + l];
            // The first pass stores each product instead of adding it to a zeroed slot. Because
            // 0.0 + -0.0 is +0.0, adding would lose a -0.0 product.
            acc[c % accs][l] = c < accs ? p : acc[c % accs][l] + p;
        }
    }
    std::array<float, 4> total = acc[0];
    // Accumulators fold into the first from left to right: (a0 + a1) + a2.
    for (std::size_t a = 1; a < accs; ++a)
        for (std::size_t l = 0; l < 4; ++l) total[l] = total[l] + acc[a][l];
    float y = (total[0] + total[1]) + (total[2] + total[3]);
    // With 43 taps and 2 accumulators, 10 chunks of four leave 3 taps for this loop; with 42 taps,
    // 2 are left.
    for (std::size_t i = 4 * chunks; i < n; ++i) y = y + taps[i] * x[i];
    return y;
}

// Inputs for the bit-exact comparisons: noise in [-1, 1] with signed zeros, denormals and large
// values mixed in.
std::vector<float> mixed_input(std::uint32_t seed, std::size_t n) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> uni(-1.0f, 1.0f);
    // -1e-40 is a float denormal. 1e20 and -3e15 dwarf the unit noise, so the order of summing
    // visibly changes the result.
    const float specials[] = {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), -1e-40f, 1e20f, -3e15f, 1.0f};
    std::vector<float> v(n);
    // About one value in 13 is replaced by a special, chosen by a second draw from the seven-entry
    // table.
    for (std::size_t i = 0; i < n; ++i) v[i] = (rng() % 13 == 0) ? specials[rng() % 7] : uni(rng);
    return v;
}

TEST(SteepDecimator, ImpulseWalksThroughEachPhase) {
    {
        SCOPED_TRACE("impulse as x1: even taps");
        SteepDecimatorF32 d;
        // An impulse in x1 is the newest input, so the first output is tap 0. Each later call
        // shifts by two samples, so call k sees tap 2k, up to tap 84 at k = 42.
        EXPECT_EQ(d.process(0.0f, 1.0f), PROTOTYPE[0]);
        for (std::size_t k = 1; k < 43; ++k) EXPECT_EQ(d.process(0.0f, 0.0f), PROTOTYPE[2 * k]) << k;
        EXPECT_EQ(d.process(0.0f, 0.0f), 0.0f);  // 43rd call after it
    }
    {
        SCOPED_TRACE("impulse as x0: odd taps");
        SteepDecimatorF32 d;
        // As x0 the impulse is one sample older, so it meets taps 1, 3, ..., 83, and the 42nd
        // later call is past the window.
        EXPECT_EQ(d.process(1.0f, 0.0f), PROTOTYPE[1]);
        for (std::size_t k = 1; k < 42; ++k) EXPECT_EQ(d.process(0.0f, 0.0f), PROTOTYPE[2 * k + 1]) << k;
        EXPECT_EQ(d.process(0.0f, 0.0f), 0.0f);
    }
}

TEST(SteepDecimator, DcSettlesAtTapSum) {
    SteepDecimatorF32 d;
    float y = 0.0f;
    // 60 calls feed 120 ones, more than the window holds, so the output is the sum of all taps.
    for (int i = 0; i < 60; ++i) y = d.process(1.0f, 1.0f);
    EXPECT_NEAR(y, 0.99999998, 2e-7);
}

TEST(SteepDecimator, OutputIsExactlyZeroOnceNoiseLeavesWindow) {
    SteepDecimatorF32 d;
    const auto noise = mixed_input(7, 400);
    for (std::size_t i = 0; i < noise.size(); i += 2) d.process(noise[i], noise[i + 1]);
    // The call above took the last non-zero input as x1; 42 more calls still see it.
    for (int q = 1; q <= 42; ++q) d.process(0.0f, 0.0f);
    // The output must be exactly zero, not merely small, once every tap sees zero input.
    for (int q = 43; q < 60; ++q) EXPECT_EQ(d.process(0.0f, 0.0f), 0.0f) << q;
}

TEST(SteepDecimator, VectorSumMatchesScalarModelBitForBit) {
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        const auto x = mixed_input(seed, 2 * 300);
        SteepDecimatorF32 d;
        std::vector<float> newest_first;  // newest input at index 0
        for (std::size_t i = 0; i < x.size(); i += 2) {
            // x[i] goes in before x[i + 1], which leaves x1 at index 0 as the newest, matching the
            // impulse test above.
            newest_first.insert(newest_first.begin(), x[i]);
            newest_first.insert(newest_first.begin(), x[i + 1]);
            std::vector<float> window(newest_first.begin(), newest_first.begin() + std::min(newest_first.size(), N));
            // In the first calls the history is shorter than N, and the zero padding stands for
            // the filter's initial zero state.
            window.resize(N, 0.0f);
            // Three accumulators over 85 taps model the order in which the decimator's vector sum
            // adds; same_bits then demands identical bits.
            const float want = scalar_dot(PROTOTYPE.data(), window.data(), N, 3);
            const float got = d.process(x[i], x[i + 1]);
            ASSERT_TRUE(same_bits(got, want)) << "call " << i / 2 << ": " << got << " vs " << want;
        }
    }
}

// Blocks of any length, one pass or several, in either instruction set, give what one call per
// output gives, and leave the same state behind (the calls after them agree too).
TEST(SteepDecimator, BlockIsOneCallPerOutput) {
    const auto x = mixed_input(4, 2 * 600);
    for (bool wide : {false, true}) {
        // The wide path runs only when the CPU reports AVX2; otherwise that pass is skipped.
        if (wide && !korvane_dsp::cpu::has_avx2()) continue;
        SCOPED_TRACE(wide);
        SteepDecimatorF32 one, block;
        block.wide = wide;
        std::size_t at = 0;
        // The lengths include 0 and sizes on either side of 32 and 64. They total 313 outputs, or
        // 626 inputs, within the 1200 generated.
        for (std::size_t len : {0u, 1u, 2u, 31u, 32u, 33u, 1u, 100u, 7u, 64u, 42u}) {
            SCOPED_TRACE(len);
            std::vector<float> got(len);
            block.process_block(x.data() + 2 * at, got.data(), len);
            for (std::size_t k = 0; k < len; ++k, ++at) {
                const float want = one.process(x[2 * at], x[2 * at + 1]);
                ASSERT_TRUE(same_bits(got[k], want)) << "output " << at;
            }
            // Copies are compared so the main loop continues from untouched state. 90 calls push
            // 180 samples through the 85-tap history, so any difference left by the block would
            // show.
            SteepDecimatorF32 a = one, b = block;
            for (std::size_t k = 0; k < 90; ++k)
                ASSERT_TRUE(same_bits(a.process(x[2 * k], 0.5f), b.process(x[2 * k], 0.5f)));
        }
    }
}

TEST(SteepDecimator, MatchesDoublePrecisionFir) {
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    std::vector<float> x(4000);
    for (auto& v : x) v = float(uni(rng));
    SteepDecimatorF32 d;
    double worst = 0.0;
    for (std::size_t m = 0; 2 * m + 1 < x.size(); ++m) {
        const std::size_t newest = 2 * m + 1;
        double ref = 0.0;
        // Output m ends at input 2m + 1. The k <= newest bound drops samples before the start,
        // matching the zero initial history.
        for (std::size_t k = 0; k < N && k <= newest; ++k) ref += double(PROTOTYPE[k]) * double(x[newest - k]);
        worst = std::max(worst, std::abs(double(d.process(x[2 * m], x[2 * m + 1])) - ref));
    }
    EXPECT_LT(worst, 1e-6) << "seed 42";
}

TEST(SteepDecimator, SineAboveLowerNyquistIsSuppressed) {
    // Full-scale sine at 0.3 fs; it would alias to 0.4 of the lower rate.
    SteepDecimatorF32 d;
    double peak = 0.0;
    for (int m = 0; m < 2000; ++m) {
        const double w = 2.0 * std::numbers::pi * 0.3;
        const float y = d.process(float(std::sin(w * (2 * m))), float(std::sin(w * (2 * m + 1))));
        // The first 100 outputs are skipped so the transient while the window fills is not
        // counted. The peak is measured against a full scale of 1.
        if (m >= 100) peak = std::max(peak, double(std::abs(y)));
    }
    EXPECT_LT(20.0 * std::log10(peak), -82.0);
}

TEST(SteepDecimator, ClearRestoresFreshState) {
    const auto x = mixed_input(9, 200);
    SteepDecimatorF32 fresh, used;
    // 37 calls leave non-zero history, which clear() must wipe completely for the outputs to match
    // bit for bit.
    for (int i = 0; i < 37; ++i) used.process(0.7f, -0.3f);
    used.clear();
    for (std::size_t i = 0; i < x.size(); i += 2)
        ASSERT_TRUE(same_bits(used.process(x[i], x[i + 1]), fresh.process(x[i], x[i + 1]))) << i;
}

TEST(SteepPrototype, ResponseFromTaps) {
    // Stop band: the worst point from the lower rate's Nyquist frequency up, on a fine grid.
    double worst_stop = -1e9;
    // The grid runs from 0.25 to 0.5 in steps of 0.00005, the whole band the decimator must
    // suppress.
    for (int i = 0; i <= 5000; ++i) worst_stop = std::max(worst_stop, response_db(0.25 + 0.25 * i / 5000.0));
    EXPECT_LT(worst_stop, -81.5);
    double pass_dev = 0.0;
    // The passband from 0 to 0.19 must stay within 0.01 dB of unity.
    for (int i = 0; i <= 190; ++i) pass_dev = std::max(pass_dev, std::abs(response_db(0.19 * i / 190.0)));
    EXPECT_LT(pass_dev, 0.01);
    EXPECT_NEAR(response_db(0.196), -0.1, 0.05);
    EXPECT_NEAR(response_db(0.206), -1.0, 0.1);
    // These points pin the transition band. For example, -3 dB at 0.213 of the higher rate is
    // 0.426 of the lower rate.
    EXPECT_NEAR(response_db(0.213), -3.0, 0.2);
    EXPECT_NEAR(response_db(0.247), -60.0, 2.0);
}

TEST(SteepInterpolator, ImpulseGivesDoubledPhases) {
    SteepInterpolatorF32 up;
    auto p = up.process(1.0f);
    // y0 takes the even taps and y1 the odd taps, each doubled to make up for the inserted zeros.
    EXPECT_EQ(p.y0, 2.0f * PROTOTYPE[0]);
    EXPECT_EQ(p.y1, 2.0f * PROTOTYPE[1]);
    for (std::size_t k = 1; k < 43; ++k) {
        p = up.process(0.0f);
        EXPECT_EQ(p.y0, 2.0f * PROTOTYPE[2 * k]) << k;
        // At k = 42, y0 still reaches tap 84, but y1 would need tap 85, which lies outside the 85
        // taps, so it is 0.
        EXPECT_EQ(p.y1, 2 * k + 1 < N ? 2.0f * PROTOTYPE[2 * k + 1] : 0.0f) << k;
    }
    p = up.process(0.0f);
    EXPECT_EQ(p.y0, 0.0f);
    EXPECT_EQ(p.y1, 0.0f);
}

TEST(SteepInterpolator, DcSettlesAtDoubledPhaseSums) {
    SteepInterpolatorF32 up;
    SteepInterpolatorF32::Pair p{};
    for (int i = 0; i < 60; ++i) p = up.process(1.0f);
    // Each phase settles at twice its own tap subset's sum. The two differ slightly, but their
    // mean is close to the full tap sum.
    EXPECT_NEAR(p.y0, 1.0000085, 1e-6);
    EXPECT_NEAR(p.y1, 0.9999914, 1e-6);
}

TEST(SteepInterpolator, VectorSumMatchesScalarModelBitForBit) {
    // These are the doubled taps split by phase: 43 even and 42 odd. Both are applied to the same
    // 43 newest inputs.
    std::array<float, 43> even{};
    std::array<float, 42> odd{};
    for (std::size_t k = 0; k < 43; ++k) even[k] = 2.0f * PROTOTYPE[2 * k];
    for (std::size_t k = 0; k < 42; ++k) odd[k] = 2.0f * PROTOTYPE[2 * k + 1];
    const auto x = mixed_input(5, 400);
    SteepInterpolatorF32 up;
    std::vector<float> newest_first;
    for (std::size_t i = 0; i < x.size(); ++i) {
        SCOPED_TRACE(i);
        newest_first.insert(newest_first.begin(), x[i]);
        std::vector<float> window(newest_first.begin(),
                                  newest_first.begin() + std::min<std::size_t>(newest_first.size(), 43));
        window.resize(43, 0.0f);
        const auto p = up.process(x[i]);
        // Two accumulators here, against three in the decimator, model the interpolator's own
        // summing order.
        ASSERT_TRUE(same_bits(p.y0, scalar_dot(even.data(), window.data(), 43, 2)));
        ASSERT_TRUE(same_bits(p.y1, scalar_dot(odd.data(), window.data(), 42, 2)));
    }
}

TEST(SteepInterpolator, MatchesDoublePrecisionZeroStuffedFir) {
    std::mt19937 rng(43);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    std::vector<float> x(2000);
    for (auto& v : x) v = float(uni(rng));
    // Zero-stuffed input at the higher rate: x[m] at 2m, 0 at 2m + 1.
    auto stuffed = [&](long i) { return (i >= 0 && i % 2 == 0) ? double(x[std::size_t(i / 2)]) : 0.0; };
    SteepInterpolatorF32 up;
    double worst = 0.0;
    for (std::size_t m = 0; m < x.size(); ++m) {
        const auto p = up.process(x[m]);
        // y0 is the output at 2m (just after x[m] arrives); y1 the one at 2m + 1.
        for (int phase = 0; phase < 2; ++phase) {
            double ref = 0.0;
            for (std::size_t k = 0; k < N; ++k)
                ref += 2.0 * double(PROTOTYPE[k]) * stuffed(long(2 * m + phase) - long(k));
            worst = std::max(worst, std::abs(double(phase == 0 ? p.y0 : p.y1) - ref));
        }
    }
    // The bound is twice the decimator's 1e-6, in line with the doubled taps.
    EXPECT_LT(worst, 2e-6) << "seed 43";
}

TEST(SteepInterpolator, ClearRestoresFreshState) {
    SteepInterpolatorF32 fresh, used;
    // After 31 calls the history is non-zero, and clear() must reset it so both filters agree bit
    // for bit from here on.
    for (int i = 0; i < 31; ++i) used.process(0.9f);
    used.clear();
    const auto x = mixed_input(11, 100);
    for (float v : x) {
        const auto a = used.process(v), b = fresh.process(v);
        ASSERT_TRUE(same_bits(a.y0, b.y0) && same_bits(a.y1, b.y1));
    }
}

}  // namespace
