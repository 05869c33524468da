/*
 * Tests the lane math helpers. Each vector function applied to a splat must give the scalar
 * reference's exact bits on random inputs and at the saturator clamp. Fixed values pin down the
 * residual endpoints, sine accuracy against std::sin, the saturator's peak and ratio, and fast2's
 * overflow and flush-to-zero limits.
 */
#include "qel7d/engine/qel_dsp/voice_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "base/floats.h"
#include "qel7d/engine/qel_dsp/tests/reference.h"

namespace {

using namespace qel7d_engine::qel_dsp;
using korvane_dsp::lanes::splat;

constexpr float INF = std::numeric_limits<float>::infinity();
using base::floats::NaN;

TEST(VoiceMathTest, PolynomialsMatchScalarReferences) {
    constexpr std::uint32_t seed = 0x3A7E0001u;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), two(0.0f, 2.0f), wide(-12.0f, 12.0f);
    for (int k = 0; k < 20000; ++k) {
        // The first three iterations pin the ends: phi is 0, 0.5 and 1, and u is 0, 1 and 2.
        const float phi = k < 3 ? 0.25f * static_cast<float>(k * 2) : unit(rng);
        const float u = k < 3 ? static_cast<float>(k) : two(rng);
        const float v = wide(rng);
        ASSERT_TRUE(ref::same_bits(sine_poly(splat(phi))[1], ref::sine_poly(phi)));
        ASSERT_TRUE(ref::same_bits(blep4(splat(u))[2], ref::blep4(u)));
        ASSERT_TRUE(ref::same_bits(blamp4(splat(u))[3], ref::blamp4(u)));
        ASSERT_TRUE(ref::same_bits(fade_sin(splat(v))[0], ref::fade_sin(v)));
        ASSERT_TRUE(ref::same_bits(saturate(splat(v))[0], ref::sat(v)));
        ASSERT_TRUE(ref::same_bits(saturate_ratio(splat(v))[0], ref::sat_ratio(v)));
        // The scalar fast2 is the reference for the vector one; v x 12 spans about -144 to 144,
        // past both the overflow at 128 and the flush below -126.
        ASSERT_TRUE(ref::same_bits(fast2(splat(v * 12.0f))[2], fast2(v * 12.0f))) << v * 12.0f;
    }
    // The saturator at and beyond its clamp, and on values that are not numbers.
    const float inf = std::numeric_limits<float>::infinity();
    // The clamp itself, one float on either side of it, zeros of both signs, a subnormal, both
    // infinities, NaN and a huge value.
    for (float v : {SAT_LIMIT, -SAT_LIMIT, std::nextafter(SAT_LIMIT, inf), std::nextafter(SAT_LIMIT, 0.0f), 0.0f, -0.0f,
                    1e-40f, inf, -inf, std::numeric_limits<float>::quiet_NaN(), 1e30f}) {
        ASSERT_TRUE(ref::same_bits(saturate(splat(v))[1], ref::sat(v))) << v;
        ASSERT_TRUE(ref::same_bits(saturate_ratio(splat(v))[1], ref::sat_ratio(v))) << v;
    }
}

TEST(VoiceMathTest, ResidualEndpoints) {
    // blep4 runs from 1 at 0 through 1/12 at 1 to 0 at 2; blamp4 runs from 7/30 through 1/120 to
    // 0.
    EXPECT_EQ(blep4(splat(0.0f))[0], 1.0f);
    EXPECT_FLOAT_EQ(blep4(splat(1.0f))[0], 1.0f / 12.0f);
    EXPECT_EQ(blep4(splat(2.0f))[0], 0.0f);
    EXPECT_FLOAT_EQ(blamp4(splat(0.0f))[0], 7.0f / 30.0f);
    EXPECT_FLOAT_EQ(blamp4(splat(1.0f))[0], 1.0f / 120.0f);
    EXPECT_EQ(blamp4(splat(2.0f))[0], 0.0f);
    // Both pieces meet at 1.
    EXPECT_NEAR(blep4(splat(0.9999999f))[0], 1.0f / 12.0f, 1e-6f);
    EXPECT_NEAR(blamp4(splat(0.9999999f))[0], 1.0f / 120.0f, 1e-6f);
}

TEST(VoiceMathTest, SinesFollowTheLibrarySine) {
    float worst_poly = 0.0f, worst_fade = 0.0f;
    // x covers about -3 to 3 in steps of 1/997; sine_poly is checked only on [0, 1), fade_sin over
    // the whole span.
    for (int k = -3000; k < 3000; ++k) {
        const float x = static_cast<float>(k) / 997.0f;
        const float want = static_cast<float>(std::sin(2.0 * std::numbers::pi * x));
        worst_fade = std::max(worst_fade, std::fabs(fade_sin(splat(x))[0] - want));
        if (x >= 0.0f && x < 1.0f) worst_poly = std::max(worst_poly, std::fabs(sine_poly(splat(x))[0] - want));
    }
    EXPECT_LT(worst_poly, 1e-6f);
    EXPECT_LT(worst_fade, 4e-6f);  // the z^9 series at pi/2
}

TEST(VoiceMathTest, SaturatorGoldenValues) {
    EXPECT_NEAR(saturate(splat(SAT_LIMIT))[0], SAT_PEAK, 2e-7f);
    EXPECT_NEAR(saturate(splat(-100.0f))[0], -SAT_PEAK, 2e-7f);
    EXPECT_EQ(saturate_ratio(splat(0.0f))[0], 1.0f);
    // Past the clamp the ratio is the peak over the input, here SAT_PEAK / 10.
    EXPECT_NEAR(saturate_ratio(splat(10.0f))[0], SAT_PEAK / 10.0f, 1e-7f);
    for (float v : {0.1f, 0.5f, 1.0f, 2.0f, 3.0f}) {
        // Below the clamp the saturator follows tanh to within 3e-4, and the ratio is the output
        // over the input.
        EXPECT_NEAR(saturate(splat(v))[0], std::tanh(v), 3e-4f) << v;
        EXPECT_NEAR(saturate_ratio(splat(v))[0], saturate(splat(v))[0] / v, 1e-6f) << v;
    }
    EXPECT_TRUE(std::isnan(saturate(splat(NaN))[0]));
    EXPECT_TRUE(std::isnan(saturate_ratio(splat(NaN))[0]));
    EXPECT_NEAR(saturate(splat(INF))[0], SAT_PEAK, 2e-7f);
}

TEST(VoiceMathTest, Fast2GoldenValuesAndLimits) {
    EXPECT_EQ(fast2(1.0f), 2.0f);
    EXPECT_EQ(fast2(0.0f), 1.0f);
    EXPECT_EQ(fast2(-3.0f), 0.125f);
    // A fractional exponent: 8.175799 times 2^5.75 comes to about 440.
    EXPECT_NEAR(8.175799f * fast2(69.0f / 12.0f), 439.992f, 1e-3f);
    EXPECT_TRUE(std::isnan(fast2(NaN)));
    // An exponent of 128 or more gives infinity; -150 and minus infinity give 0.
    EXPECT_EQ(fast2(128.0f), INF);
    EXPECT_EQ(fast2(INF), INF);
    EXPECT_EQ(fast2(-150.0f), 0.0f);
    EXPECT_EQ(fast2(-INF), 0.0f);
    EXPECT_EQ(fast2(-127.0f), 0.0f);  // exponent field 0: flushed, not denormal
    // -126 gives the smallest normal float exactly.
    EXPECT_EQ(fast2(-126.0f), 0x1p-126f);
    // 127.5 stays finite, as 2^0.5 scaled by 2^127.
    EXPECT_EQ(fast2(127.5f), fast2(0.5f) * 0x1p127f);
    // The vector fast2 gives the scalar bits on every limit; a NaN only has to stay NaN.
    for (float x : {NaN, INF, -INF, 128.0f, 127.99f, -150.0f, -149.5f, -126.5f, 3.3f, -0.0f}) {
        const float v = fast2(splat(x))[1];
        EXPECT_TRUE(ref::same_bits(v, fast2(x)) || (std::isnan(v) && std::isnan(fast2(x)))) << x;
    }
}

}  // namespace
