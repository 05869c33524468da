/*
 * Tests StereoPhaser: the wet-lifting mix law, parameter clamping as seen through phase_inc, the
 * stage coefficients at zero depth, skip() setting the sweep directly, recovery after a NaN input,
 * and follow() copying a sweep across sample rates. Each test drives phasers at 48 kHz (one at 96
 * kHz) with input() or silence. It compares stage coefficients against allpass_coef of a sweep
 * frequency built from triangle() and the SPREAD_L and SPREAD_R tables.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "base/floats.h"
#include "korvane-dsp/fx/kernel.h"
#include "qel7d/engine/qel_core_dsp/phaser.h"

namespace {

using namespace qel7d_engine::qel_core_dsp::phaser;
using base::floats::NaN;

// Compile-time check that StereoPhaser meets the FrameKernel concept, so a change to its frame
// interface fails the build rather than a test.
static_assert(korvane_dsp::fx::kernel::FrameKernel<StereoPhaser>);

// Rate is fixed at 0.5, which the skip and follow tests see as a phase increment of 0.5 / sample
// rate per frame.
PhaserParams params(float mix, bool on = true, float depth = 0.7f, float stereo = 1.0f) {
    return {.rate = 0.5f, .depth = depth, .feedback = 0.5f, .mix = mix, .stereo = stereo, .on = on};
}

// Deterministic input of a slow and a faster sine; its magnitude never exceeds 0.7.
float input(int i) { return 0.5f * std::sin(0.05f * i) + 0.2f * std::sin(0.7f * i); }

TEST(StereoPhaser, MixLawLiftsTheWetMidRange) {
    for (float m : {0.0f, 0.25f, 0.5f, 1.0f}) {
        SCOPED_TRACE(m);
        StereoPhaser wet_only(48000.0f), mixed(48000.0f);
        wet_only.set_params(params(1.0f));
        mixed.set_params(params(m));
        for (int i = 0; i < 2000; ++i) {
            const float x = input(i);
            const Frame y = wet_only.process(x, -x);
            const Frame o = mixed.process(x, -x);
            // Expected left output is dry·(1 − m) + wet·m·(1 + 1.5·m·(1 − m)); the lift term
            // vanishes at m = 0 and m = 1 and peaks mid-range, e.g. m = 0.5 gives wet gain 0.6875
            // (checked below).
            ASSERT_NEAR(o.l, x * (1.0f - m) + y.l * m * (1.0f + 1.5f * m * (1.0f - m)), 1e-6f);
            // At mix 0 the right channel must be exactly the dry input, not just close.
            if (m == 0.0f) {
                ASSERT_EQ(o.r, -x);
            }
        }
    }
    EXPECT_EQ(0.5f * (1.0f + 1.5f * 0.5f * 0.5f), 0.6875f);
}

TEST(StereoPhaser, ParametersAreClamped) {
    struct Case {
        float rate, depth, fb, stereo, inc;
    };
    // Rates 0, 50 and NaN give increments 0.05/48000 and 10/48000, so rate is held to 0.05..10 and
    // NaN takes the low end; the other out-of-range fields only must not disturb that.
    for (const Case c :
         {Case{0.0f, -1.0f, -5.0f, -1.0f, 0.05f / 48000.0f}, Case{50.0f, 3.0f, 5.0f, 2.0f, 10.0f / 48000.0f},
          Case{NaN, 0.5f, 0.0f, 0.5f, 0.05f / 48000.0f}}) {
        StereoPhaser p(48000.0f);
        p.set_params({.rate = c.rate, .depth = c.depth, .feedback = c.fb, .mix = 1.0f, .stereo = c.stereo, .on = true});
        EXPECT_EQ(p.phase_inc(), c.inc);
    }
}

TEST(StereoPhaser, DepthZeroSitsAtSixHundredHertzTimesTheSpreads) {
    StereoPhaser p(48000.0f);
    p.set_params(params(1.0f, true, 0.0f));
    for (int i = 0; i < 5000; ++i) p.process(input(i), input(i));
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(p.left().stage(k).a, allpass_coef(600.0f * StereoPhaser::SPREAD_L[k], 48000.0f));
        EXPECT_FLOAT_EQ(p.right().stage(k).a, allpass_coef(600.0f * StereoPhaser::SPREAD_R[k], 48000.0f));
    }
}

TEST(StereoPhaser, SkipSetsTheSweepDirectlyForBothStereoOffsets) {
    for (float stereo : {0.0f, 1.0f}) {
        SCOPED_TRACE(stereo);
        StereoPhaser p(48000.0f);
        p.set_params(params(1.0f, true, 1.0f, stereo));
        p.skip(12345);
        // Expected phase in double from the float increment: 12345 · 0.5 / 48000 ≈ 128.59 cycles,
        // so fmod leaves ≈ 0.1286.
        const double expect_phase = std::fmod(12345.0 * static_cast<double>(0.5f / 48000.0f), 1.0);
        EXPECT_FLOAT_EQ(p.phase(), static_cast<float>(expect_phase));
        const float ph = p.phase();
        // The right sweep runs half a cycle times stereo ahead of the left.
        const float pr = std::fmod(ph + 0.5f * stereo, 1.0f);
        // At depth 1 the sweep spans 600·2^±2, i.e. 150 Hz at triangle −1 to 2400 Hz at triangle
        // +1.
        const float fl = 600.0f * std::exp2(triangle(ph) * 2.0f);
        const float fr = 600.0f * std::exp2(triangle(pr) * 2.0f);
        EXPECT_FLOAT_EQ(p.left().stage(0).a, allpass_coef(fl * StereoPhaser::SPREAD_L[0], 48000.0f));
        EXPECT_FLOAT_EQ(p.right().stage(0).a, allpass_coef(fr * StereoPhaser::SPREAD_R[0], 48000.0f));
        // Zero ramp shows skip() wrote the coefficients directly instead of gliding to them.
        EXPECT_EQ(p.left().ramp(), 0u);
    }
    EXPECT_EQ(triangle(0.0f), -1.0f);
    EXPECT_EQ(triangle(0.5f), 1.0f);
    EXPECT_EQ(triangle(0.25f), 0.0f);
}

// A bad frame passes on the dry side but leaves nothing in the loop, so silence still settles it.
TEST(StereoPhaser, SilenceAfterANanFrameQuiesces) {
    StereoPhaser p(48000.0f);
    p.set_params(params(1.0f));
    for (int i = 0; i < 100; ++i) p.process(input(i), input(i));
    EXPECT_FALSE(p.quiescent());
    const Frame bad = p.process(NaN, 0.1f);
    EXPECT_TRUE(std::isnan(bad.l));
    // The NaN does not reach the filter memory: the stage's stored value reads 0.
    EXPECT_EQ(p.left().last(), 0.0f);
    for (int i = 0; i < 100; ++i) p.process(input(i), input(i));
    // 20000 silent frames, about 0.42 s, must bring every state below 1e-5 and report quiescent.
    for (int i = 0; i < 20000; ++i) p.process(0.0f, 0.0f);
    EXPECT_LT(p.state_abs_max(), 1e-5f);
    EXPECT_TRUE(p.quiescent());
}

TEST(StereoPhaser, FollowCopiesTheSweepAndStartsClean) {
    StereoPhaser base(48000.0f), over(96000.0f);
    base.set_params(params(0.6f));
    over.set_params(params(0.6f));
    for (int i = 0; i < 777; ++i) base.process(input(i), input(i));
    // over runs at 96 kHz, so it copies phase and wet level from base but keeps its own increment
    // and starts with zero filter state.
    over.follow(base);
    EXPECT_EQ(over.phase(), base.phase());
    EXPECT_EQ(over.wet().level(), base.wet().level());
    EXPECT_EQ(over.phase_inc(), 0.5f / 96000.0f);
    EXPECT_EQ(over.state_abs_max(), 0.0f);
    // Default depth 0.7 scales the exponent, and the coefficient is computed at over's own rate.
    const float fl = 600.0f * std::exp2(triangle(base.phase()) * 2.0f * 0.7f);
    EXPECT_FLOAT_EQ(over.left().stage(0).a, allpass_coef(fl * StereoPhaser::SPREAD_L[0], 96000.0f));
}

}  // namespace
