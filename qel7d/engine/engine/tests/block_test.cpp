/*
 * Unit tests for the free functions in block.h. They cover the one-pole ramp coefficient, where
 * sub-blocks are cut at arpeggiator events, the layer gain law, gain ramps snapping to their
 * target, the choice of oversampling factors, and how volume and peaks treat non-finite samples.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "qel7d/engine/engine/block.h"

namespace {

using namespace qel7d_engine::engine;
using qel7d_engine::params::ParamId;
using qel7d_engine::params::Params;

TEST(BlockTest, RampCoefficientHasTenMillisecondTimeConstant) {
    // The expected values match 1 - exp(-1 / (0.01 * rate)). At 44100 Hz that is 1 - exp(-1/441),
    // about 0.002265.
    EXPECT_NEAR(ramp_coefficient(44100.0f), 0.002265f, 1e-6f);
    EXPECT_NEAR(ramp_coefficient(48000.0f), 0.002081f, 1e-6f);
    // Below 100 Hz the time constant would be under one frame: one full step.
    EXPECT_NEAR(ramp_coefficient(50.0f), 1.0f - std::exp(-1.0f), 1e-6f);
}

struct CutCase {
    const char* name;
    std::size_t remaining;
    double event_frames;  // event, in frames after the first frame's centre
    std::size_t expected;
};

TEST(BlockTest, SubBlocksAreCutAtArpeggiatorEvents) {
    // A block holds at most 32 frames. A sub-block ends just before the first frame whose centre
    // lies at or past the event.
    const double b = 1.0 / 32768.0;  // exact in binary, so the table's frame counts are exact
    const double inf = std::numeric_limits<double>::infinity();
    const CutCase cases[] = {
        {"no event", 70, inf, 32},
        {"short tail", 6, inf, 6},
        // The 6th frame's centre (5 frames after the first) is the first to reach the event.
        {"event reached by 6th frame", 32, 4.5, 5},
        {"event exactly on 6th centre", 32, 5.0, 5},
        {"event just past 5th centre", 32, 4.0 + 1e-6, 5},
        {"event beyond the block", 32, 40.0, 32},
        {"event right at the first frame still renders one", 32, 1e-9, 1},
        {"nan event", 32, std::nan(""), 32},
    };
    // u is the beat at the first frame's centre, half a frame after beat 10. Event times are u
    // plus a multiple of b. An event at 4.5 frames is first reached by frame index 5, so 5 frames
    // render before it.
    const double u = 10.0 + 0.5 * b;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sub_block_frames(c.remaining, u, u + c.event_frames * b, b), c.expected);
    }
}

TEST(BlockTest, SeventyFramesWithoutEventsAre32_32_6) {
    std::vector<std::size_t> lengths;
    for (std::size_t s = 0; s < 70;) {
        // With no events, 70 remaining frames give 32, then 38 remaining give 32, then 6.
        const std::size_t n = sub_block_frames(70 - s, 0.0, std::numeric_limits<double>::infinity(), 1e-5);
        lengths.push_back(n);
        s += n;
    }
    EXPECT_EQ(lengths, (std::vector<std::size_t>{32, 32, 6}));
}

TEST(BlockTest, LayerGainsFollowLevelPanAndMute) {
    Params p = Params::defaults();
    p[ParamId::LAYER_PAN] = -1.0f;
    StereoGain g = layer_gains(p);
    // Centred pan gives 1 per side. Full pan gives √2 on one side and 0 on the other. Both scale
    // with level, so level 0.5 at full right gives 0.707. Mute forces exact zeros.
    EXPECT_NEAR(g.left, 1.41421f, 1e-5f);
    EXPECT_NEAR(g.right, 0.0f, 1e-6f);
    p[ParamId::LAYER_PAN] = 0.0f;
    g = layer_gains(p);
    EXPECT_NEAR(g.left, 1.0f, 1e-6f);
    EXPECT_NEAR(g.right, 1.0f, 1e-6f);
    p[ParamId::LAYER_LEVEL] = 0.5f;
    p[ParamId::LAYER_PAN] = 1.0f;
    g = layer_gains(p);
    EXPECT_NEAR(g.left, 0.0f, 1e-6f);
    EXPECT_NEAR(g.right, 0.707107f, 1e-5f);
    p[ParamId::LAYER_MUTE] = 1.0f;
    g = layer_gains(p);
    EXPECT_EQ(g.left, 0.0f);
    EXPECT_EQ(g.right, 0.0f);
}

TEST(BlockTest, MuteRampsDownOverAboutTenMilliseconds) {
    // The GainRamp is initialised with current, target and coefficient. 480 steps at 48 kHz is one
    // 10 ms time constant, leaving e^-1 of the distance.
    GainRamp r{{1.0f, 1.0f}, {0.0f, 0.0f}, ramp_coefficient(48000.0f)};
    for (int i = 0; i < 480; ++i) r.step();  // one time constant
    EXPECT_NEAR(r.current.left, std::exp(-1.0f), 2e-3f);
    for (int i = 0; i < 480 * 14; ++i) r.step();
    EXPECT_EQ(r.current.left, 0.0f);  // snapped, not just close
    EXPECT_EQ(r.current.right, 0.0f);
}

TEST(BlockTest, OversamplingFactors) {
    Params l1 = Params::defaults(), l2 = Params::defaults();
    // Defaults give {2, 2}. FM on a layer raises only that layer to 4. Layer 1's High quality puts
    // both layers at 8, while layer 2's QUALITY is ignored. Sync on layer 1 does not raise its
    // factor.
    EXPECT_EQ(os_factors(l1, l2), (OsFactors{2, 2}));
    l2[ParamId::CROSS_MOD_TYPE] = 2.0f;  // FM
    EXPECT_EQ(os_factors(l1, l2), (OsFactors{2, 4}));
    l1[ParamId::CROSS_MOD_TYPE] = 2.0f;
    EXPECT_EQ(os_factors(l1, l2), (OsFactors{4, 4}));
    l1[ParamId::CROSS_MOD_TYPE] = 1.0f;  // Sync
    l1[ParamId::QUALITY] = 1.0f;         // High wins over everything
    EXPECT_EQ(os_factors(l1, l2), (OsFactors{8, 8}));
    l2[ParamId::QUALITY] = 1.0f;  // layer 2's copy is never read
    l1[ParamId::QUALITY] = 0.0f;
    EXPECT_EQ(os_factors(l1, l2), (OsFactors{2, 4}));
}

TEST(BlockTest, VolumeZeroesNonFiniteProductsAndPeaksSkipNaN) {
    std::vector<float> l{0.5f, -2.0f, std::nanf(""), 3e38f};
    std::vector<float> r{1.0f, std::numeric_limits<float>::infinity(), -0.25f, 0.0f};
    // Every product that is not finite becomes 0: NaN * 2, infinity * 2, and 3e38 * 2, which
    // overflows.
    apply_volume(l, r, 2.0f);
    EXPECT_EQ(l, (std::vector<float>{1.0f, -4.0f, 0.0f, 0.0f}));
    EXPECT_EQ(r, (std::vector<float>{2.0f, 0.0f, -0.5f, 0.0f}));
    const float with_nan[] = {0.1f, std::nanf(""), -0.7f};
    // peak_of skips NaN rather than returning it, and gives 0 for an empty span.
    EXPECT_EQ(peak_of(with_nan), 0.7f);
    EXPECT_EQ(peak_of({}), 0.0f);
}

}  // namespace
