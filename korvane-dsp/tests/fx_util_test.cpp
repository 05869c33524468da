/*
 * Tests the two smoothing helpers. Smoothed jumps straight to its first setting and afterwards
 * glides toward each new target through step(); unprime() makes the next setting jump again.
 * WetMix derives its level from the on switch and a mix clamped to [0, 1], with NaN clamped to 0,
 * and it stays live while that level fades out.
 */
#include "korvane-dsp/fx/util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using korvane_dsp::fx::Smoothed;
using korvane_dsp::fx::WetMix;

TEST(Smoothed, JumpsUntilPrimedThenGlides) {
    Smoothed s;
    s.set(0.8f);
    EXPECT_EQ(s.value(), 0.8f);  // first setting applies at once
    s.set(0.2f);
    EXPECT_EQ(s.value(), 0.8f);
    // From 0.8 toward 0.2, step(0.5) lands on 0.5, half the remaining distance.
    s.step(0.5f);
    EXPECT_EQ(s.value(), 0.5f);
    EXPECT_EQ(s.target(), 0.2f);

    s.unprime();
    EXPECT_EQ(s.value(), 0.5f);  // kept until the next setting
    s.set(0.3f);
    EXPECT_EQ(s.value(), 0.3f);

    Smoothed primed(1.0f, true);
    primed.set(3.0f);
    EXPECT_EQ(primed.value(), 1.0f);  // glides from its start value
}

TEST(WetMix, LevelFollowsSwitchAndClampedMix) {
    struct Case {
        bool on;
        float mix;
        float level;
    };
    const Case cases[] = {
        {true, 0.4f, 0.4f}, {false, 0.4f, 0.0f}, {true, 1.5f, 1.0f}, {true, -0.5f, 0.0f}, {true, NAN, 0.0f}};
    for (const Case& c : cases) {
        WetMix m;
        m.set(c.on, c.mix);
        EXPECT_EQ(m.level(), c.level) << c.on << " " << c.mix;
        // Live is expected whenever the switch is on, even at level 0 (the -0.5 and NaN cases),
        // and otherwise only while the level is above 0.
        EXPECT_EQ(m.live(), c.on || c.level > 0.0f);
    }

    WetMix m;
    m.set(true, 1.0f);
    m.set(false, 1.0f);
    m.step(0.5f);
    EXPECT_TRUE(m.live());  // still fading out
    EXPECT_EQ(m.target(), 0.0f);
    m.reset();
    EXPECT_FALSE(m.live());
    // After reset() the helper is unprimed, so this setting applies at once.
    m.set(true, 0.6f);
    EXPECT_EQ(m.level(), 0.6f);  // unprimed again
}

}  // namespace
