/*
 * Tests AdsrCore at 48 kHz in both its linear and exponential modes. They check stage lengths
 * counted in ticks, the sustain-at-one shortcut, linear and exponential release from various
 * levels, Idle's response to the gate, and that a live derive() leaves a running release alone.
 */
#include "qel7d/engine/qel_dsp/adsr.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace qel7d_engine::qel_dsp::adsr;

constexpr float RATE = 48000.0f;

// Every test starts a note here: times converted at RATE, stage forced to Attack.
AdsrCore make(bool exponential, float a, float d, float s, float r) {
    AdsrCore c = AdsrCore::with_rate(RATE);
    c.exponential = exponential;
    c.derive(a, d, s, r);
    c.stage = AdsrStage::Attack;
    return c;
}
// One entry point, so the loops below can run either mode unchanged.
void tick(AdsrCore& c, bool gate) { c.exponential ? c.tick_exponential(gate) : c.tick_linear(gate); }
// Ticks until the stage leaves `stage`; returns the number of ticks taken.
int ticks_in(AdsrCore& c, AdsrStage stage, bool gate, int limit = 1000000) {
    int n = 0;
    // The limit makes a stage that never ends fail the expectation instead of hanging the test.
    while (c.stage == stage && n < limit) {
        tick(c, gate);
        ++n;
    }
    return n;
}

TEST(AdsrTest, LinearAttackDecayAndSustainTimes) {
    AdsrCore c = make(false, 0.01f, 0.02f, 0.0f, 0.1f);
    // 0.01 s at 48000 Hz is 480 ticks, so the linear attack rises 1/480 per tick and lands exactly
    // on 1 at tick 480.
    EXPECT_EQ(c.attack_step, 1.0f / 480.0f);
    EXPECT_EQ(ticks_in(c, AdsrStage::Attack, true), 480);
    EXPECT_EQ(c.level, 1.0f);
    EXPECT_EQ(c.stage, AdsrStage::Decay);
    // Sustain 0: the decay takes D x rate ticks (give or take one from float steps), then sits.
    const int decay = ticks_in(c, AdsrStage::Decay, true);
    EXPECT_NEAR(decay, 960, 1);
    EXPECT_EQ(c.level, 0.0f);
    tick(c, true);
    EXPECT_EQ(c.stage, AdsrStage::Sustain);
    EXPECT_EQ(c.level, 0.0f);
}

TEST(AdsrTest, ExponentialAttackReachesOneOnTime) {
    AdsrCore c = make(true, 0.01f, 0.1f, 0.5f, 0.1f);
    // The exponential attack still ends within one tick of 480 and ends on exactly 1.0.
    EXPECT_NEAR(ticks_in(c, AdsrStage::Attack, true), 480, 1);
    EXPECT_EQ(c.level, 1.0f);
    ticks_in(c, AdsrStage::Decay, true);
    EXPECT_EQ(c.level, 0.5f);
    EXPECT_EQ(c.stage, AdsrStage::Sustain);
}

TEST(AdsrTest, SustainOneEndsTheDecayAtOnce) {
    for (bool e : {false, true}) {
        AdsrCore c = make(e, 0.001f, 0.5f, 1.0f, 0.1f);
        ticks_in(c, AdsrStage::Attack, true);
        // With sustain 1 there is nothing to decay, so one tick after the attack is already
        // Sustain.
        tick(c, true);
        EXPECT_EQ(c.stage, AdsrStage::Sustain) << e;
        EXPECT_EQ(c.level, 1.0f);
    }
}

TEST(AdsrTest, LinearReleaseTakesTheReleaseTimeFromAnyLevel) {
    AdsrCore c = make(false, 0.01f, 0.1f, 0.5f, 0.5f);
    // 240 ticks is half the 480-tick attack, leaving the level near 0.5; it is then set to exactly
    // 0.5 so the release step compares exactly.
    ticks_in(c, AdsrStage::Attack, true, 240);
    EXPECT_NEAR(c.level, 0.5f, 1e-6f);
    c.level = 0.5f;
    tick(c, false);  // release start from the attack
    EXPECT_EQ(c.stage, AdsrStage::Release);
    // Step = starting level / (R x rate) = 0.5 / 24000, so the release lasts R = 0.5 s whatever
    // level it starts from.
    EXPECT_EQ(c.release_step, 0.5f / (0.5f * 48000.0f));
    const int rest = ticks_in(c, AdsrStage::Release, false);
    EXPECT_NEAR(1 + rest, 24000, 3);  // float steps accumulate a tick or two
    EXPECT_EQ(c.level, 0.0f);
    EXPECT_EQ(c.stage, AdsrStage::Idle);
}

TEST(AdsrTest, ExponentialReleaseFallsByFiveTimeConstants) {
    AdsrCore c = make(true, 0.0001f, 0.0001f, 1.0f, 1.0f);
    ticks_in(c, AdsrStage::Attack, true);
    ticks_in(c, AdsrStage::Decay, true);
    ASSERT_EQ(c.level, 1.0f);
    // After R = 1 s the level should be near e^-5, about 0.0067.
    for (int n = 0; n < 48000; ++n) tick(c, false);
    EXPECT_NEAR(c.level, 0.0067f, 0.0002f);
    const int more = ticks_in(c, AdsrStage::Release, false);
    // Reaching the 0.0001 floor takes ln(10000) / 5, about 1.84 s, with a time constant of R / 5.
    EXPECT_NEAR((48000 + more) / RATE, 1.84f, 0.01f);
    EXPECT_EQ(c.level, 0.0f);
    // A level at or below 0.0001 when the gate falls: Idle at once.
    AdsrCore low = make(true, 1.0f, 0.1f, 0.5f, 1.0f);
    low.level = 0.0001f;
    tick(low, false);
    EXPECT_EQ(low.stage, AdsrStage::Idle);
    EXPECT_EQ(low.level, 0.0f);
}

TEST(AdsrTest, IdleAndRestartAndLiveChanges) {
    for (bool e : {false, true}) {
        AdsrCore c = make(e, 0.01f, 0.1f, 0.5f, 0.5f);
        c.stage = AdsrStage::Idle;
        c.level = 0.0f;
        tick(c, true);
        tick(c, false);
        EXPECT_EQ(c.level, 0.0f);
        EXPECT_EQ(c.stage, AdsrStage::Idle);
        // Gate back during release does not restart; a note start continues from the level.
        c.stage = AdsrStage::Attack;
        for (int n = 0; n < 100; ++n) tick(c, true);
        tick(c, false);
        const float released = c.level;
        // Raising the gate again during Release does not restart the note; the level keeps
        // falling.
        tick(c, true);
        EXPECT_EQ(c.stage, AdsrStage::Release);
        EXPECT_LT(c.level, released);
        c.stage = AdsrStage::Attack;
        const float before = c.level;
        // A forced restart climbs from the current level by one small attack step instead of
        // jumping.
        tick(c, true);
        EXPECT_GT(c.level, before);
        EXPECT_LT(c.level - before, 0.05f);
    }
    // A new release time does not change a running linear release.
    AdsrCore c = make(false, 0.001f, 0.1f, 0.5f, 0.5f);
    ticks_in(c, AdsrStage::Attack, true);
    tick(c, false);
    const float step = c.release_step;
    // Rederiving changes the stored release time, but the step computed at release start stays.
    c.derive(0.001f, 0.1f, 0.5f, 2.0f);
    tick(c, false);
    EXPECT_EQ(c.release_step, step);
    EXPECT_EQ(c.release, 2.0f);
}

}  // namespace
