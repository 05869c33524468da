/*
 * Tests PolyOscillator, an eight-lane oscillator, by comparing its lane outputs and advanced
 * phases with the scalar references in reference.h, bit for bit where the references mirror the
 * kernels. Each test writes the public phase, inc and sine arrays directly, runs one of process,
 * process_parts, process_avx2, process_pm or process_sync, and checks the result lane by lane.
 * Random inputs come from lanes_in::Gen with a fixed seed, which SCOPED_TRACE prints so a failing
 * trial can be replayed. Other tests check exact edge values, the sine shaper's harmonic profile,
 * the drift walk, fade targets, aliasing against a naive waveform, and increments beyond the
 * limit.
 */
#include "qel7d/engine/qel_dsp/poly_oscillator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "korvane-dsp/cpu_features.h"
#include "korvane-dsp/xorshift.h"
#include "qel7d/engine/qel_dsp/tests/lane_inputs.h"
#include "qel7d/engine/qel_dsp/tests/reference.h"
#include "qel7d/engine/qel_dsp/tests/spectrum.h"
#include "qel7d/engine/qel_dsp/voice_filter.h"

namespace {

using namespace qel7d_engine::qel_dsp::poly::oscillator;

using lanes_in::filled;
using lanes_in::WAVES;

// Each of the 4000 trials gives every lane a random increment, pulse width, phase and sine shaper,
// and the wave cycles through the four WAVES with trial % 4.
TEST(PolyOscillatorTest, ProcessMatchesScalarReferenceBitForBit) {
    lanes_in::Gen gen;
    SCOPED_TRACE(testing::Message() << "seed " << lanes_in::SEED);
    for (int trial = 0; trial < 4000; ++trial) {
        PolyOscillator o;
        Lane8 pw;
        for (std::size_t i = 0; i < 8; ++i) {
            o.inc[i] = gen.inc();
            pw[i] = gen.pw();
            o.phase[i] = gen.phase(o.inc[i], pw[i]);
            // The shaper coefficients come from the lane's own profile at a random frequency from
            // 20 Hz to 12 kHz, so the reference must read them back through coeffs_of.
            o.sine.set(i, o.profiles[i].at(gen.uniform(20.0f, 12000.0f)));
        }
        const Wave wave = WAVES[trial % 4];
        // The copy holds the state before the call, because process advances o.phase and the
        // reference needs the old phase.
        const PolyOscillator before = o;
        Lane8 out;
        o.process(wave, pw, out);
        for (std::size_t i = 0; i < 8; ++i) {
            const float want = ref::wave_value(wave, before.phase[i], before.inc[i], pw[i], ref::coeffs_of(before, i));
            ASSERT_TRUE(ref::same_bits(out[i], want))
                << "trial " << trial << " lane " << i << " wave " << int(wave) << " phase " << before.phase[i]
                << " inc " << before.inc[i] << " pw " << pw[i] << ": " << out[i] << " vs " << want;
            // The new phase must be exactly ref::advance: the increment limited to MAX_INC, then
            // one wrap by subtraction.
            ASSERT_TRUE(ref::same_bits(o.phase[i], ref::advance(before.phase[i], before.inc[i])));
        }
        // The split form renders the same samples.
        PolyOscillator again = before;
        // Starting again from the same snapshot lets the split render be compared sample for
        // sample with the combined one.
        Lane8 out2, base, corr;
        again.process_parts(wave, pw, out2, base, corr);
        for (std::size_t i = 0; i < 8; ++i) {
            ASSERT_TRUE(ref::same_bits(out2[i], out[i]));
            if (wave == Wave::Pulse) {
                // For pulse lanes the base part must have a magnitude of exactly 1.
                ASSERT_EQ(std::fabs(base[i]), 1.0f);
            }
        }
    }
}

// The AVX2 form gives process()'s outputs and phases bit for bit, for both halves and for each half
// alone (the other half untouched), at the discontinuities and past the increment limit (NaN and
// infinite increments included), sample after sample.
TEST(PolyOscillatorTest, Avx2ProcessGivesProcessBits) {
    // The test is skipped at runtime rather than failed on processors without AVX2.
    if (!korvane_dsp::cpu::has_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
    lanes_in::Gen gen;
    SCOPED_TRACE(testing::Message() << "seed " << lanes_in::SEED);
    // These lanes are used only when gen.pick(30) returns 0. They cover a NaN, an infinite
    // increment, an increment of 0.7 and one exactly at the limit.
    const float odd[] = {NAN, INFINITY, 0.7f, MAX_INC};
    const qel7d_engine::qel_dsp::Halves halves[] = {qel7d_engine::qel_dsp::BOTH_HALVES, qel7d_engine::qel_dsp::LOW_HALF,
                                                    qel7d_engine::qel_dsp::HIGH_HALF};
    for (int trial = 0; trial < 1200; ++trial) {
        PolyOscillator a;
        Lane8 pw, out_a, out_b;
        for (std::size_t i = 0; i < 8; ++i) {
            a.inc[i] = gen.pick(30) == 0 ? odd[gen.pick(4)] : gen.inc();
            pw[i] = gen.pw();
            // std::fmin returns the other operand when one is NaN, so a NaN increment draws its
            // phase as if it were MAX_INC.
            a.phase[i] = gen.phase(std::fmin(a.inc[i], MAX_INC), pw[i]);
            a.sine.set(i, a.profiles[i].at(gen.uniform(20.0f, 12000.0f)));
            // Both output buffers start with the same random values, so lanes outside a half that
            // is processed alone must keep them in both paths.
            out_a[i] = out_b[i] = gen.uniform(-1.0f, 1.0f);
        }
        const Wave wave = WAVES[trial % 4];
        // The wave index changes every trial and the halves index every four trials, so every
        // twelve trials pair each wave with each halves choice.
        const auto hs = halves[(trial / 4) % 3];
        PolyOscillator b = a;
        // Six samples in a row check that the phase state carried between calls stays identical as
        // well.
        for (int n = 0; n < 6; ++n) {
            a.process(wave, pw, out_a, hs);
            b.process_avx2(wave, pw, out_b, hs);
            for (std::size_t i = 0; i < 8; ++i) {
                ASSERT_TRUE(ref::same_bits(out_a[i], out_b[i]) && ref::same_bits(a.phase[i], b.phase[i]))
                    << "trial " << trial << " sample " << n << " lane " << i << " wave " << int(wave);
            }
        }
    }
}

// All eight lanes get phase, inc and pw. want is the expected output of lane 5 alone.
struct EdgeCase {
    const char* name;
    Wave wave;
    float phase, inc, pw, want;
};

TEST(PolyOscillatorTest, ValuesAtTheDiscontinuities) {
    const float inc = 0.01f;
    // For example, for the saw at its wrap, the naive value of -1 plus jump(0) = blep4(0) = 1
    // gives 0. For the triangle corner, blamp4(0) = 7/30 is scaled by 8 * inc. With inc 0, dist
    // divides by 1e-12, so it clamps to ±2 and no correction is applied.
    const EdgeCase cases[] = {
        {"saw at its wrap", Wave::Saw, 0.0f, inc, 0.5f, 0.0f},
        {"saw at half cycle", Wave::Saw, 0.5f, inc, 0.5f, 0.0f},
        {"pulse 0.5 high", Wave::Pulse, 0.25f, inc, 0.5f, 1.0f},
        {"pulse 0.5 low", Wave::Pulse, 0.75f, inc, 0.5f, -1.0f},
        {"pulse 0.25 high", Wave::Pulse, 0.125f, inc, 0.25f, 1.5f},
        {"pulse 0.25 low", Wave::Pulse, 0.6f, inc, 0.25f, -0.5f},
        {"pulse rising edge", Wave::Pulse, 0.0f, inc, 0.25f, 0.5f},
        {"pulse falling edge", Wave::Pulse, 0.25f, inc, 0.25f, 0.5f},
        {"triangle corner", Wave::Triangle, 0.0f, inc, 0.5f, -1.0f + 8.0f * inc * 7.0f / 30.0f},
        {"triangle top", Wave::Triangle, 0.5f, inc, 0.5f, 1.0f - 8.0f * inc * 7.0f / 30.0f},
        {"still saw off the wrap", Wave::Saw, 0.3f, 0.0f, 0.5f, -0.4f},
        {"still pulse off the edges", Wave::Pulse, 0.3f, 0.0f, 0.5f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PolyOscillator o;
        o.phase.fill(c.phase);
        o.inc.fill(c.inc);
        Lane8 out;
        o.process(c.wave, filled(c.pw), out);
        EXPECT_NEAR(out[5], c.want, 1e-6f);
        // None of the cases crosses 1, so the phase advances by plain addition, and a zero
        // increment leaves it unchanged.
        EXPECT_EQ(o.phase[5], c.inc == 0.0f ? c.phase : c.phase + c.inc);
    }
}

TEST(PolyOscillatorTest, PureSineFollowsSin) {
    PolyOscillator o;
    // Default SineCoeffs must give a pure sine, because the output is compared with std::sin to
    // within 1e-6 over 1000 phases.
    for (std::size_t i = 0; i < 8; ++i) o.sine.set(i, SineCoeffs{});
    float worst = 0.0f;
    for (int k = 0; k < 1000; ++k) {
        const float phi = static_cast<float>(k) / 1000.0f;
        o.phase.fill(phi);
        Lane8 out;
        o.process(Wave::Sine, filled(0.5f), out);
        worst = std::max(worst, std::fabs(out[2] - static_cast<float>(std::sin(2.0 * std::numbers::pi * phi))));
    }
    EXPECT_LT(worst, 1e-6f);
}

TEST(SineProfileTest, GoldenProfileAndShaper) {
    // These are golden values for a fixed seed and lane 0, so any change in how profiles are drawn
    // from the seed shows up here.
    const SineProfile p = SineProfile::of(0xD1F70001u, 0);
    EXPECT_NEAR(p.h2, 0.004572f, 5e-7f);
    EXPECT_NEAR(p.h3, 0.019146f, 5e-7f);
    EXPECT_NEAR(p.h5, -0.004632f, 5e-7f);
    EXPECT_EQ(p.dc, 0.002f);
    // Shaper at 110 Hz: the harmonics unscaled.
    const SineCoeffs c = p.at(110.0f);
    // The identities cos 2θ = 1 - 2s², sin 3θ = 3s - 4s³ and sin 5θ = 5s - 20s³ + 16s⁵ turn the
    // harmonic sum into a polynomial in s = sin θ.
    EXPECT_EQ(c.c0, p.h2 + p.dc);
    EXPECT_EQ(c.c1, 1.0f + 3.0f * p.h3 + 5.0f * p.h5);
    EXPECT_EQ(c.c2, -2.0f * p.h2);
    EXPECT_EQ(c.c3, -4.0f * p.h3 - 20.0f * p.h5);
    EXPECT_EQ(c.c5, 16.0f * p.h5);
    // The harmonic sum it encodes.
    for (float th : {0.3f, 1.1f, 2.5f, 4.0f}) {
        const float s = std::sin(th);
        const float y = c.c0 + c.c1 * s + c.c2 * s * s + c.c3 * s * s * s + c.c5 * s * s * s * s * s;
        EXPECT_NEAR(y, s + p.h2 * std::cos(2 * th) + p.h3 * std::sin(3 * th) + p.h5 * std::sin(5 * th) + p.dc, 1e-6f);
    }
}

TEST(SineProfileTest, HarmonicsFadeAndScaleWithFrequency) {
    const SineProfile p = SineProfile::of(1234u, 3);
    // The 5th harmonic's fade factor is clamp((20000 - 5f) / 4000, 0, 1). It is 1 at 3200 Hz and 0
    // at 4000 Hz.
    EXPECT_EQ(p.at(4000.0f).c5, 0.0f);  // 5th at 20 kHz
    EXPECT_NE(p.at(3199.0f).c5, 0.0f);
    const float k3200 = 1.0f + 0.06f * std::log2(3200.0f / 110.0f);
    EXPECT_FLOAT_EQ(p.at(3200.0f).c5, 16.0f * p.h5 * k3200);  // not faded yet
    // At 6666.7 Hz both the 3rd harmonic (3f > 20 kHz) and the 5th are faded out, so c3 = -4 h3 K
    // fade3 - 20 h5 K fade5 is 0.
    const SineCoeffs c3 = p.at(6666.7f);                      // 3rd gone: c3 = -20 a5 = 0
    EXPECT_EQ(c3.c3, 0.0f);
    EXPECT_EQ(p.at(10000.0f).c2, 0.0f);  // 2nd gone
    EXPECT_NE(p.at(7999.0f).c2, 0.0f);
    // K = 1 at or below 1 Hz, clamped to 0.6 and 1.4 far away.
    EXPECT_EQ(p.at(1.0f).c2, -2.0f * p.h2);
    EXPECT_EQ(p.at(0.01f).c2, -2.0f * p.h2);
    EXPECT_FLOAT_EQ(p.at(0.5f * 110.0f / 1024.0f).c2, -2.0f * p.h2);
    // At 1.05 Hz, log2(1.05 / 110) ≈ -6.71, so K ≈ 0.597, which is clamped up to 0.6.
    EXPECT_FLOAT_EQ(p.at(1.05f).c2, -2.0f * p.h2 * 0.6f);
    // At 14080 Hz every harmonic lies above 20 kHz, so only dc is left in c0 whatever K becomes.
    EXPECT_FLOAT_EQ(p.at(110.0f * 128.0f).c0, p.dc);  // every harmonic faded out
    const float k5333 = 1.0f + 0.06f * std::log2(5333.3f / 110.0f);
    EXPECT_FLOAT_EQ(p.at(5333.3f).c3,
                    -4.0f * p.h3 * k5333 -
                        20.0f * p.h5 * k5333 * std::clamp((20000.0f - 5.0f * 5333.3f) / 4000.0f, 0.0f, 1.0f));
}

TEST(SineProfileTest, NoThirtyTwoBitSeedReachesTheZeroState) {
    // mix_seed(seed, lane) = 0  <=>  seed = -(lane * K2 + 1) * K1^-1 (mod 2^64); it must not fit
    // in 32 bits for any lane 0..7.
    const std::uint64_t k1 = 0x9E3779B97F4A7C15ull, k2 = 0x632BE59BD9B4E019ull;
    std::uint64_t inv = k1;  // Newton: inv = inv * (2 - k1 * inv), doubling correct bits
    // For odd k1, k1 * k1 ≡ 1 (mod 8), so the start has 3 correct bits, and six doublings reach
    // 192 ≥ 64.
    for (int i = 0; i < 6; ++i) inv *= 2 - k1 * inv;
    ASSERT_EQ(k1 * inv, 1u);
    for (std::uint64_t lane = 0; lane < 8; ++lane) {
        // Unsigned arithmetic wraps modulo 2^64, so 0 - x is the negation that the comment's
        // formula needs.
        const std::uint64_t seed = (0 - (lane * k2 + 1)) * inv;
        EXPECT_EQ(korvane_dsp::xorshift::mix_seed(seed, lane), 0u);
        EXPECT_GT(seed, 0xFFFFFFFFull) << "lane " << lane;
    }
}

TEST(PolyOscillatorTest, DefaultIsTheDefaultSeed) {
    PolyOscillator a;
    PolyOscillator b;
    b.set_drift_seed(0x12345678u);
    // Setting another seed and then DEFAULT_SEED must restore exactly what the default constructor
    // builds.
    b.set_drift_seed(PolyOscillator::DEFAULT_SEED);
    for (std::size_t i = 0; i < 8; ++i) {
        // Each lane's drift walk starts at the seed plus its lane index.
        EXPECT_EQ(a.drift_lanes[i].state, PolyOscillator::DEFAULT_SEED + i);
        EXPECT_EQ(a.profiles[i].h3, b.profiles[i].h3);
        EXPECT_EQ(a.sine.c3[i], b.sine.c3[i]);
        const SineCoeffs c = a.profiles[i].at(110.0f);
        EXPECT_EQ(a.sine.c1[i], c.c1);
        EXPECT_EQ(a.phase[i], 0.0f);
        EXPECT_EQ(a.inc[i], 0.0f);
    }
    // Seeds are forced odd; lanes differ.
    PolyOscillator even;
    // The even seed must produce the same profiles as the default seed, which is how forcing the
    // seed odd is checked.
    even.set_drift_seed(0xD1F70000u);
    EXPECT_EQ(even.profiles[4].h2, a.profiles[4].h2);
    EXPECT_NE(a.profiles[0].h2, a.profiles[1].h2);
}

TEST(PolyOscillatorTest, DriftWalksOnEverySecondTick) {
    PolyOscillator o;
    // A depth of 0 must leave the divider at 0. The later step shows that a zero depth never
    // advances it.
    o.tick_drift(0.0f);
    EXPECT_EQ(o.drift_divider, 0);
    o.tick_drift(2.0f);
    EXPECT_EQ(o.drift, filled(0.0f));
    EXPECT_EQ(o.drift_divider, 1);
    o.tick_drift(2.0f);
    EXPECT_EQ(o.drift_divider, 0);
    for (std::size_t i = 0; i < 8; ++i) {
        // The drift state takes one 32-bit linear congruential step. Unsigned overflow wraps
        // modulo 2^32.
        const std::uint32_t st = (PolyOscillator::DEFAULT_SEED + i) * 1664525u + 1013904223u;
        // The state read as a signed integer and scaled by 2^-31 gives r in [-1, 1).
        const float r = static_cast<float>(static_cast<std::int32_t>(st)) * 0x1p-31f;
        const float value = std::clamp(0.0f + 0.005f * r, -1.0f, 1.0f);
        EXPECT_EQ(o.drift_lanes[i].state, st);
        EXPECT_EQ(o.drift_lanes[i].value, value);
        // Drift is the walk value times the depth (2 here) times 0.125.
        EXPECT_EQ(o.drift[i], (value * 2.0f) * 0.125f);
    }
    // Depth 0 clears the output, keeps walk and divider.
    const auto walk = o.drift_lanes[3];
    // A depth of 1 moves the divider to 1 without walking. The following depth-0 tick must then
    // clear drift while leaving the divider and walk state as they were.
    o.tick_drift(1.0f);
    o.tick_drift(0.0f);
    EXPECT_EQ(o.drift, filled(0.0f));
    EXPECT_EQ(o.drift_divider, 1);
    EXPECT_EQ(o.drift_lanes[3].state, walk.state);
}

TEST(PolyOscillatorTest, FadeTargetsFollowTheRule) {
    // At 96 kHz the rule gives amount 0 and gain 1 at 10 kHz, amount 0.5 at 14 kHz, and amount 1
    // at 18 kHz.
    EXPECT_EQ(fade_target(10000.0f / 96000.0f, 96000.0f).amount, 0.0f);
    EXPECT_EQ(fade_target(10000.0f / 96000.0f, 96000.0f).gain, 1.0f);
    EXPECT_NEAR(fade_target(14000.0f / 96000.0f, 96000.0f).amount, 0.5f, 1e-5f);
    EXPECT_EQ(fade_target(18000.0f / 96000.0f, 96000.0f).amount, 1.0f);
    EXPECT_NEAR(fade_target(0.35f, 10000.0f).amount, 0.5f, 1e-6f);
    EXPECT_NEAR(fade_target(0.25f, 80000.0f).gain, 0.657f, 5e-4f);
    EXPECT_NEAR(fade_target(0.45f, 10000.0f).gain, 0.238f, 5e-4f);
    // A zero increment keeps unit gain even at an enormous sample rate.
    EXPECT_EQ(fade_target(0.0f, 1e9f).gain, 1.0f);
}

// ---- band-limiting ----

constexpr std::size_t N = 4096;
constexpr std::size_t M = 151;  // fundamental bin: inc = 151 / 4096, about 1.77 kHz at 48 kHz

// Renders lane 0 from phase 0 at increment M/N. All eight lanes run the same input.
std::vector<float> render_plain(Wave w, float pw) {
    PolyOscillator o;
    o.inc.fill(static_cast<float>(M) / N);
    o.phase.fill(0.0f);
    std::vector<float> x(N);
    Lane8 out;
    for (std::size_t n = 0; n < N; ++n) {
        o.process(w, filled(pw), out);
        x[n] = out[0];
    }
    return x;
}
std::vector<float> render_naive(Wave w, float pw) {
    std::vector<float> x(N);
    for (std::size_t n = 0; n < N; ++n) {
        // An exact integer phase (n * M) % N avoids float drift and repeats with period N. Because
        // M is odd, it visits N distinct phases.
        const float phi = static_cast<float>((n * M) % N) / N;
        x[n] = ref::naive(w, phi, pw, ref::PURE);
    }
    return x;
}

TEST(PolyOscillatorTest, BandLimitedWavesAliasFarLessThanNaive) {
    struct Case {
        const char* name;
        Wave w;
        float pw;
        double margin_db;
    };
    const Case cases[] = {{"saw", Wave::Saw, 0.5f, 20.0},
                          {"pulse", Wave::Pulse, 0.3f, 20.0},
                          {"triangle", Wave::Triangle, 0.5f, 15.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [bl, nv, bl_low, nv_low] =
            spectrum::compare(c.name, render_plain(c.w, c.pw), render_naive(c.w, c.pw), M);
        // The band-limited render must beat the naive one by the margin on the first figure, and
        // by the margin plus 10 dB on the *_low figure.
        EXPECT_LT(bl, nv - c.margin_db);
        EXPECT_LT(bl_low, nv_low - c.margin_db - 10.0);
    }
}

}  // namespace

// Increments at and past half the rate, written straight into the oscillator: every path keeps
// its phases in [0, 1) and its output bounded.
TEST(PolyOscillatorTest, IncrementsPastTheLimitStayBounded) {
    // increment(f, rate) returns f / rate below the limit, MAX_INC at or above it, and 0 for a NaN
    // frequency.
    EXPECT_EQ(increment(1000.0f, 96000.0f), 1000.0f / 96000.0f);
    EXPECT_EQ(increment(96000.0f, 96000.0f), MAX_INC);
    EXPECT_EQ(increment(NAN, 96000.0f), 0.0f);
    // These increments are written straight into inc, skipping increment(), so the kernels' own
    // limiting is what keeps them bounded.
    for (float inc : {0.5f, 0.99f, 1.0f, 1.7f, 3.0f, 1e6f}) {
        for (std::size_t path = 0; path < 3; ++path) {
            for (Wave w : WAVES) {
                SCOPED_TRACE(testing::Message()
                             << "inc " << inc << " path " << path << " wave " << static_cast<int>(w));
                PolyOscillator a, b;
                a.inc.fill(inc);
                // b runs at 0.7 times a's increment, so the paired paths see two different rates.
                b.inc.fill(inc * 0.7f);
                const Lane8 pw = filled(0.3f);
                Lane8 out_a{}, out_b{};
                float peak = 0.0f;
                for (int k = 0; k < 2000; ++k) {
                    if (path == 0) a.process(w, pw, out_a);
                    if (path == 1) a.process_pm(b, 0.8f, w, w, pw, pw, out_a, out_b);
                    if (path == 2) a.process_sync(b, w, w, pw, pw, out_a, out_b);
                    for (std::size_t i = 0; i < 8; ++i)
                        peak = std::max({peak, std::fabs(out_a[i]), std::fabs(out_b[i])});
                }
                // The peak is taken over all 2000 samples, both outputs and all eight lanes.
                EXPECT_LE(peak, 4.0f);
                for (std::size_t i = 0; i < 8; ++i) {
                    EXPECT_TRUE(a.phase[i] >= 0.0f && a.phase[i] < 1.0f) << a.phase[i];
                    EXPECT_TRUE(b.phase[i] >= 0.0f && b.phase[i] < 1.0f) << b.phase[i];
                }
            }
        }
    }
}
