/*
 * Tests process_pm, in which a carrier PolyOscillator's phase is offset by depth times a
 * modulator's output, against ref::pm_lane bit for bit. The cases cover every carrier/modulator
 * wave pair, with both a shared depth and per-lane depths. random_pair builds a PmFixture of
 * random increments, pulse widths, phases and depths. Each test copies the fixture before the call
 * so the reference sees the state before it. Further tests check zero depth against plain process,
 * the 0.25 limit on the residual increment at large depth, and aliasing against a naively
 * modulated waveform.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "qel7d/engine/qel_dsp/poly_oscillator.h"
#include "qel7d/engine/qel_dsp/tests/lane_inputs.h"
#include "qel7d/engine/qel_dsp/tests/reference.h"
#include "qel7d/engine/qel_dsp/tests/spectrum.h"

namespace {

using namespace qel7d_engine::qel_dsp::poly::oscillator;

using lanes_in::filled;
using lanes_in::WAVES;

// The carrier and modulator oscillators, their per-lane pulse widths, and the per-lane modulation
// depth.
struct PmFixture {
    PolyOscillator car, mod;
    Lane8 cpw, mpw, depth;
};

PmFixture random_pair(lanes_in::Gen& gen, bool shared_depth) {
    PmFixture f;
    // The shared depth is 0 when gen.pick(5) returns 0 and otherwise uniform in [-2, 2], so
    // negative depths are covered too.
    const float shared = gen.pick(5) == 0 ? 0.0f : gen.uniform(-2.0f, 2.0f);
    for (std::size_t i = 0; i < 8; ++i) {
        f.car.inc[i] = gen.inc();
        f.mod.inc[i] = gen.inc();
        f.cpw[i] = gen.pw();
        f.mpw[i] = gen.pw();
        f.car.phase[i] = gen.phase(f.car.inc[i], f.cpw[i]);
        f.mod.phase[i] = gen.phase(f.mod.inc[i], f.mpw[i]);
        f.depth[i] = shared_depth ? shared : (gen.pick(5) == 0 ? 0.0f : gen.uniform(-2.0f, 2.0f));
    }
    return f;
}

// Parity picks shared or per-lane depth. The carrier wave changes every 2 trials and the modulator
// wave every 8, so each block of 32 trials covers all 16 pairs in both depth modes.
TEST(PhaseModTest, MatchesScalarReferenceBitForBitForAllPairs) {
    lanes_in::Gen gen;
    SCOPED_TRACE(testing::Message() << "seed " << lanes_in::SEED);
    for (int trial = 0; trial < 6000; ++trial) {
        const bool shared = trial % 2 == 0;
        PmFixture f = random_pair(gen, shared);
        const Wave cw = WAVES[(trial / 2) % 4];
        const Wave mw = WAVES[(trial / 8) % 4];
        const PmFixture before = f;
        Lane8 cout, mout;
        if (shared) {
            // This is the scalar-depth overload. The reference still reads f.depth[i], which
            // equals the shared value in every lane.
            f.car.process_pm(f.mod, f.depth[0], cw, mw, f.cpw, f.mpw, cout, mout);
        } else {
            f.car.process_pm(f.mod, f.depth, cw, mw, f.cpw, f.mpw, cout, mout);
        }
        for (std::size_t i = 0; i < 8; ++i) {
            const ref::PmLane l{before.car.phase[i], before.car.inc[i], f.cpw[i],  before.mod.phase[i],
                                before.mod.inc[i],   f.mpw[i],          f.depth[i]};
            const ref::PmOut r = ref::pm_lane(cw, mw, l);
            ASSERT_TRUE(ref::same_bits(cout[i], r.carrier))
                << "trial " << trial << " lane " << i << " carrier " << int(cw) << " mod " << int(mw) << " pc " << l.pc
                << " dtc " << l.dtc << " pm " << l.pm << " dtm " << l.dtm << " depth " << l.depth << ": " << cout[i]
                << " vs " << r.carrier;
            ASSERT_TRUE(ref::same_bits(mout[i], r.mod));
            // pm_sample_phase exposes the modulated carrier phase q that was sampled this call,
            // and it must lie in [0, 1).
            ASSERT_TRUE(ref::same_bits(f.car.pm_sample_phase(i), r.q));
            ASSERT_TRUE(ref::same_bits(f.car.phase[i], r.pc_next));
            ASSERT_TRUE(ref::same_bits(f.mod.phase[i], r.pm_next));
            ASSERT_GE(r.q, 0.0f);
            ASSERT_LT(r.q, 1.0f);
        }
    }
}

TEST(PhaseModTest, ZeroDepthIsThePlainCarrierAndModulatorOutputIsItsOwn) {
    lanes_in::Gen gen;
    SCOPED_TRACE(testing::Message() << "seed " << lanes_in::SEED);
    for (int trial = 0; trial < 400; ++trial) {
        PmFixture f = random_pair(gen, true);
        for (std::size_t i = 0; i < 8; ++i) {
            // With depth 0, pm_lane's g equals the carrier increment, and the residual increment
            // is min(|g|, 0.25). Capping the increment at 0.25 makes it match what plain process
            // uses.
            f.car.inc[i] = std::min(f.car.inc[i], 0.25f);
            f.car.sine.set(i, SineCoeffs{});  // pure sine, as phase modulation renders it
            f.mod.sine.set(i, SineCoeffs{});
        }
        const Wave cw = WAVES[trial % 4], mw = WAVES[(trial / 4) % 4];
        PolyOscillator plain_c = f.car, plain_m = f.mod;
        Lane8 cout, mout, pc, pm;
        f.car.process_pm(f.mod, 0.0f, cw, mw, f.cpw, f.mpw, cout, mout);
        plain_c.process(cw, f.cpw, pc);
        plain_m.process(mw, f.mpw, pm);
        for (std::size_t i = 0; i < 8; ++i) {
            EXPECT_TRUE(ref::same_bits(mout[i], pm[i]));
            // With depth 0 the only modulator term left is a zero jump correction.
            EXPECT_NEAR(cout[i], pc[i], 1e-6f) << "trial " << trial << " lane " << i;
        }
    }
}

TEST(PhaseModTest, LargeDepthLimitsTheResidualIncrement) {
    // A fast sine modulator at a large depth drives |g| above 0.25: the carrier's own residuals
    // then use 0.25 (checked through the reference, which spells the rule out), and a negative g
    // (the phase running backwards) is handled the same way.
    PolyOscillator car, mod;
    // The phases are spread across lanes so the sine modulator's slope takes both signs.
    car.inc.fill(0.01f);
    mod.inc.fill(0.2f);
    for (std::size_t i = 0; i < 8; ++i) {
        car.phase[i] = 0.1f * static_cast<float>(i);
        mod.phase[i] = 0.125f * static_cast<float>(i);
    }
    const float depth = 1.5f;
    Lane8 cout, mout;
    const PolyOscillator c0 = car, m0 = mod;
    car.process_pm(mod, depth, Wave::Saw, Wave::Sine, filled(0.5f), filled(0.5f), cout, mout);
    int fast = 0, backwards = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        // This is the same g as pm_lane's. For lane 0 the modulator slope is about 2π, so g ≈ 0.01
        // + 1.5 * 6.28 * 0.2 ≈ 1.89. For lane 4 (phase 0.5) it is about -1.87.
        const float g = 0.01f + (depth * ref::pure_slope(Wave::Sine, m0.phase[i])) * 0.2f;
        fast += std::fabs(g) > 0.25f;
        backwards += g < 0.0f;
        const ref::PmOut r =
            ref::pm_lane(Wave::Saw, Wave::Sine, {c0.phase[i], 0.01f, 0.5f, m0.phase[i], 0.2f, 0.5f, depth});
        EXPECT_TRUE(ref::same_bits(cout[i], r.carrier));
    }
    EXPECT_GT(fast, 0);
    EXPECT_GT(backwards, 0);
}

// ---- band-limiting ----

constexpr std::size_t N = 4096;
// 61 is odd, so 61 and 122 are coprime with 4096 and the integer phases repeat exactly with period
// N.
constexpr std::size_t M = 61;  // carrier bin; the modulator runs at twice its frequency

// This is the unfiltered reference. The exact integer phases of carrier and modulator have the
// modulator at twice the rate, with the same pulse widths (0.3 carrier, 0.5 modulator) as the
// band-limited render.
float naive_pm(Wave cw, Wave mw, float depth, std::size_t n) {
    const float pc = static_cast<float>((n * M) % N) / N;
    const float pm = static_cast<float>((n * 2 * M) % N) / N;
    const float v = ref::naive(mw, pm, 0.5f, ref::PURE);
    // The carrier phase is wrapped after adding depth times the modulator value, just as q is in
    // pm_lane.
    return ref::naive(cw, ref::wrap01(pc + depth * v), 0.3f, ref::PURE);
}

TEST(PhaseModTest, BandLimitedAliasFarLessThanNaive) {
    struct Case {
        const char* name;
        Wave c, m;
        float depth;
        double margin_db;
    };
    // Modulator waves with steps (saw, pulse) exercise pm_event. Smooth ones rely only on the
    // slope-limited residual increment.
    const Case cases[] = {{"saw by sine", Wave::Saw, Wave::Sine, 0.2f, 20.0},
                          {"pulse by triangle", Wave::Pulse, Wave::Triangle, 0.15f, 20.0},
                          {"triangle by sine", Wave::Triangle, Wave::Sine, 0.25f, 15.0},
                          {"sine by saw", Wave::Sine, Wave::Saw, 0.2f, 20.0},
                          {"saw by pulse", Wave::Saw, Wave::Pulse, 0.2f, 20.0},
                          {"triangle by saw", Wave::Triangle, Wave::Saw, 0.15f, 20.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PolyOscillator car, mod;
        car.inc.fill(static_cast<float>(M) / N);
        mod.inc.fill(static_cast<float>(2 * M) / N);
        std::vector<float> bl(N), nv(N);
        Lane8 co, mo;
        for (std::size_t n = 0; n < N; ++n) {
            car.process_pm(mod, c.depth, c.c, c.m, filled(0.3f), filled(0.5f), co, mo);
            bl[n] = co[0];
            nv[n] = naive_pm(c.c, c.m, c.depth, n);
        }
        const auto [a_bl, a_nv, l_bl, l_nv] = spectrum::compare(c.name, bl, nv, M);
        EXPECT_LT(a_bl, a_nv - c.margin_db);
        EXPECT_LT(l_bl, l_nv - c.margin_db);
    }
}

}  // namespace
