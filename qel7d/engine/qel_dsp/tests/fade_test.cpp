/*
 * Checks PolyOscillator::fade, which moves each lane's output toward a gain-scaled fundamental of
 * its wave by a per-lane amount. Random trials compare every lane with ref::fade_lane bit for bit.
 * A fixed sweep checks that a full fade at unit gain yields each wave's fundamental, and a half
 * fade lands part way.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "qel7d/engine/qel_dsp/poly_oscillator.h"
#include "qel7d/engine/qel_dsp/tests/lane_inputs.h"
#include "qel7d/engine/qel_dsp/tests/reference.h"

namespace {

using namespace qel7d_engine::qel_dsp::poly::oscillator;

using lanes_in::filled;
using lanes_in::WAVES;

TEST(FadeTest, MatchesScalarReferenceBitForBit) {
    lanes_in::Gen gen;
    SCOPED_TRACE(testing::Message() << "seed " << lanes_in::SEED);
    for (int trial = 0; trial < 2000; ++trial) {
        PolyOscillator o;
        Lane8 pw, out;
        FadeTargets t;
        for (std::size_t i = 0; i < 8; ++i) {
            o.inc[i] = gen.inc();
            pw[i] = gen.pw();
            o.phase[i] = gen.phase(o.inc[i], pw[i]);
            out[i] = gen.uniform(-1.5f, 1.5f);
            t.amount[i] = gen.uniform(0.0f, 1.0f);
            t.gain[i] = gen.uniform(0.2f, 1.0f);
        }
        const Wave w = WAVES[trial % 4];
        const Lane8 before = out;
        o.fade(w, pw, t, out);
        for (std::size_t i = 0; i < 8; ++i) {
            // The reference takes the phase one limited increment back from o.phase, wrapped into
            // [0, 1).
            const float phi = ref::frac(o.phase[i] - ref::limited_inc(o.inc[i]));
            ASSERT_TRUE(ref::same_bits(out[i], ref::fade_lane(w, phi, pw[i], t.amount[i], t.gain[i], before[i])))
                << "trial " << trial << " lane " << i;
        }
    }
}

TEST(FadeTest, FullFadeGivesTheFundamental) {
    PolyOscillator o;
    o.inc.fill(0.3f);
    FadeTargets t;
    t.amount.fill(1.0f);
    t.gain.fill(1.0f);
    for (int k = 0; k < 50; ++k) {
        const float phi = static_cast<float>(k) / 50.0f;
        // The phase sits one 0.3 increment ahead, so stepping back gives phi: at k = 10, phi is
        // 0.2 and the phase 0.5.
        o.phase.fill(ref::frac(phi + 0.3f));
        const double th = 2.0 * std::numbers::pi * phi;
        Lane8 out = filled(0.7f);
        o.fade(Wave::Sine, filled(0.5f), t, out);
        // A sine is its own fundamental, so the output stays exactly 0.7.
        EXPECT_EQ(out[0], 0.7f);
        o.fade(Wave::Saw, filled(0.5f), t, out);
        EXPECT_NEAR(out[1], -2.0 / std::numbers::pi * std::sin(th), 4e-6) << phi;
        o.fade(Wave::Triangle, filled(0.5f), t, out);
        EXPECT_NEAR(out[2], -8.0 / (std::numbers::pi * std::numbers::pi) * std::cos(th), 4e-6);
        o.fade(Wave::Pulse, filled(0.25f), t, out);
        // At width 0.25 the pulse fundamental has amplitude 4/pi x sin(pi/4), about 0.900, and is
        // shifted by pi x width.
        EXPECT_NEAR(out[3],
                    4.0 / std::numbers::pi * std::sin(std::numbers::pi * 0.25) * std::cos(th - std::numbers::pi * 0.25),
                    6e-6);
    }
    // Half amount at gain 0.5 lands half way to half the fundamental.
    t.amount.fill(0.5f);
    t.gain.fill(0.5f);
    o.phase.fill(0.3f + 0.25f);  // phi = 0.25: saw fundamental -2/pi
    Lane8 out = filled(1.0f);
    o.fade(Wave::Saw, filled(0.5f), t, out);
    // The target is 0.5 x -0.6366 = -0.3183; half the way from 1.0 gives 1 + 0.5 x (-1.3183),
    // about 0.3408.
    EXPECT_NEAR(out[4], 1.0f + 0.5f * (0.5f * -0.636619747f - 1.0f), 1e-6f);
}

}  // namespace
