/*
 * Tests DynamicsBlock by feeding frames through process and reading its state through accessors
 * such as env, gr_min, drive_fade and wet. They cover the static gain curve with its knee, the
 * steady reduction on a sine, and the clamping and priming done by set_from. They also check the
 * drive fade, that skip matches silence, recovery from a NaN frame, and follow copying running
 * state between blocks at different rates.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "base/floats.h"
#include "qel7d/engine/qel_core_dsp/dynamics.h"

namespace {

using namespace qel7d_engine::qel_core_dsp::dynamics;
using base::floats::NaN;

// Threshold -12 dB, 10 ms attack, 100 ms release, no makeup and full mix; only ratio, drive and on
// vary between tests.
DynamicsParams params(float ratio = 4.0f, float drive = 0.0f, bool on = true) {
    return {.threshold = -12.0f,
            .ratio = ratio,
            .attack = 10.0f,
            .release = 100.0f,
            .makeup = 0.0f,
            .drive = drive,
            .mix = 1.0f,
            .on = on};
}

TEST(DynamicsBlock, GainComputerCurve) {
    struct Case {
        const char* name;
        float level, threshold, slope, gr;
    };
    // Slope 0.75 is 1 - 1/4. The cases fit a quadratic knee 6 dB wide centred on the threshold: at
    // -12 dB the reduction is 0.75·3²/12 = 0.5625 dB, at -9 dB it is 0.75·6²/12 = 2.25 dB, and
    // from there it is linear, so 12 dB over gives 0.75·12 = 9 dB.
    const Case cases[] = {
        {"well below", -30.0f, -12.0f, 0.75f, 0.0f},
        {"knee start", -15.0f, -12.0f, 0.75f, 0.0f},
        {"at threshold: knee middle", -12.0f, -12.0f, 0.75f, -0.75f * 9.0f / 12.0f},
        {"knee end", -9.0f, -12.0f, 0.75f, -0.75f * 3.0f},
        {"12 dB over", 0.0f, -12.0f, 0.75f, -9.0f},
        {"ratio 1", 0.0f, -40.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(DynamicsBlock::gain_reduction(c.level, c.threshold, c.slope) + 0.0f, c.gr);
    }
}

// A unit sine peaks at 0 dBFS, 12 dB over the -12 dB threshold, so ratio 4 reduces it by 9 dB
// statically; the minimum is cleared after one second so only the settled reduction is measured.
TEST(DynamicsBlock, SteadySineSettlesNearNineDecibels) {
    DynamicsBlock d(48000.0f);
    d.set_from(params());
    for (int i = 0; i < 48000; ++i) d.process(std::sin(0.05f * i), std::sin(0.05f * i));
    d.clear_gr_min();
    for (int i = 0; i < 4800; ++i) d.process(std::sin(0.05f * i), std::sin(0.05f * i));
    // The 10 ms detector rides just under the peak, so the reduction sits a little short of 9 dB.
    EXPECT_NEAR(d.gr_min(), -9.0f, 1.0f);
}

// Ratio 1 gives slope 0, so even a sine peaking near +6 dB is never reduced.
TEST(DynamicsBlock, RatioOneNeverReduces) {
    DynamicsBlock d(48000.0f);
    d.set_from(params(1.0f));
    for (int i = 0; i < 4800; ++i) d.process(2.0f * std::sin(0.05f * i), 0.0f);
    EXPECT_EQ(d.gr_min(), 0.0f);
}

// Every value is out of range. The expected values show ratio capped at 20, makeup at 24 dB
// (10^(24/20) ≈ 15.848933), drive at 36 dB and mix at 1. The first set_from snaps the wet level
// instead of gliding it.
TEST(DynamicsBlock, ParametersAreClampedAndPrimed) {
    DynamicsBlock d(48000.0f);
    d.set_from({.threshold = -100.0f,
                .ratio = 50.0f,
                .attack = 1000.0f,
                .release = 1.0f,
                .makeup = 30.0f,
                .drive = 50.0f,
                .mix = 2.0f,
                .on = true});
    EXPECT_EQ(d.makeup(), 15.848933f);
    EXPECT_FLOAT_EQ(d.drive(), db_to_gain(36.0f) - 1.0f);
    EXPECT_FLOAT_EQ(d.slope(), 1.0f - 1.0f / 20.0f);
    EXPECT_EQ(d.wet().level(), 1.0f);
    EXPECT_EQ(d.drive_fade(), 1.0f);  // drive in use from the start
    EXPECT_FLOAT_EQ(db_to_gain(20.0f), 10.0f);
}

// Off at the first parameters means the wet part never goes live, so process returns its input bit
// for bit and records no gain reduction.
TEST(DynamicsBlock, OffAndFadedPassesExactlyAndLeavesTheMinimum) {
    DynamicsBlock d(48000.0f);
    d.set_from(params(4.0f, 0.0f, false));
    EXPECT_FALSE(d.wet().live());
    for (int i = 0; i < 100; ++i) {
        const float x = 3.0f * std::sin(0.1f * i);
        const auto f = d.process(x, -x);
        ASSERT_EQ(f.l, x);
        ASSERT_EQ(f.r, -x);
    }
    EXPECT_EQ(d.gr_min(), 0.0f);
}

// Ratio 1 isolates the drive. The fade takes 480 frames, 10 ms at 48 kHz, each way. After it,
// drive() itself still has to glide to 0 before the output equals the input exactly.
TEST(DynamicsBlock, DriveFadesInAndOutOverTenMilliseconds) {
    DynamicsBlock d(48000.0f);
    d.set_from(params(1.0f, 0.0f));
    d.process(0.1f, 0.1f);
    EXPECT_EQ(d.drive_fade(), 0.0f);
    d.set_from(params(1.0f, 12.0f));
    EXPECT_TRUE(d.drive_on());
    int frames = 0;
    while (d.drive_fade() < 1.0f && frames < 10000) {
        d.process(0.1f, 0.1f);
        ++frames;
    }
    EXPECT_NEAR(frames, 480, 1);
    d.set_from(params(1.0f, 0.0f));
    frames = 0;
    while (d.drive_fade() > 0.0f && frames < 10000) {
        const auto f = d.process(0.1f, 0.1f);
        ASSERT_TRUE(std::isfinite(f.l));
        ++frames;
    }
    EXPECT_NEAR(frames, 480, 1);
    // The plain stage carries the remaining drive until it has gone.
    for (int i = 0; i < 48000; ++i) d.process(0.1f, 0.1f);
    EXPECT_EQ(d.drive(), 0.0f);
    EXPECT_EQ(d.process(0.1f, -0.2f).r, -0.2f);
}

// skip(n) must leave the envelope bit-identical to n frames of silence, so silent blocks can be
// skipped without changing later output.
TEST(DynamicsBlock, SkipDecaysTheEnvelopeAsSilenceWould) {
    DynamicsBlock a(48000.0f), b(48000.0f);
    a.set_from(params());
    b.set_from(params());
    for (int i = 0; i < 500; ++i) {
        a.process(0.8f, 0.8f);
        b.process(0.8f, 0.8f);
    }
    a.skip(300);
    for (int i = 0; i < 300; ++i) b.process(0.0f, 0.0f);
    EXPECT_EQ(a.env(), b.env());
}

// The NaN frame must not reach the envelope. The constant 0.1 on the right keeps the block busy,
// and a single silent frame then makes it quiescent.
TEST(DynamicsBlock, NanFrameKeepsTheEnvelopeAndSilenceQuiesces) {
    DynamicsBlock d(48000.0f);
    d.set_from(params(4.0f, 6.0f));
    for (int i = 0; i < 200; ++i) d.process(0.7f * std::sin(0.05f * i), 0.0f);
    (void)d.process(NaN, NaN);
    EXPECT_TRUE(std::isfinite(d.env()));
    for (int i = 0; i < 200; ++i) d.process(0.7f * std::sin(0.05f * i), 0.1f);
    EXPECT_FALSE(d.quiescent());
    d.process(0.0f, 0.0f);
    EXPECT_TRUE(d.quiescent());
}

// follow copies envelope, wet level and drive fade but not the gain-reduction minimum. The 96 kHz
// block processes each frame twice to stand for one 48 kHz frame, and then lands within 0.01 of
// the base output.
TEST(DynamicsBlock, FollowCopiesTheRunningStateOnly) {
    DynamicsBlock base(48000.0f), over(96000.0f);
    base.set_from(params(4.0f, 6.0f));
    for (int i = 0; i < 300; ++i) base.process(0.9f, 0.9f);
    over.follow(base);
    EXPECT_EQ(over.env(), base.env());
    EXPECT_EQ(over.wet().level(), base.wet().level());
    EXPECT_EQ(over.drive_fade(), base.drive_fade());
    EXPECT_EQ(over.gr_min(), 0.0f);
    // Both continue alike at their own rates (the oversampled one sees each frame twice).
    const auto a = base.process(0.9f, 0.9f);
    over.process(0.9f, 0.9f);
    const auto b = over.process(0.9f, 0.9f);
    EXPECT_NEAR(a.l, b.l, 0.01f);
}

}  // namespace
