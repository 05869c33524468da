#include "korvane-dsp/lanes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using namespace korvane_dsp::lanes;
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float DENORM = std::numeric_limits<float>::denorm_min();

bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

TEST(Lanes, FloorAndFracMatchScalar) {
    const float inputs[] = {0.0f, -0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 0.99999994f, -1e-8f, DENORM,
                            -DENORM, 8388607.5f, -8388607.5f, 1e10f, -1e10f, 123.25f, -123.25f};
    for (float x : inputs) {
        SCOPED_TRACE(x);
        const F4 v = splat(x);
        EXPECT_EQ(floor(v)[0], std::floor(x));
        EXPECT_TRUE(same_bits(frac(v)[2], x - std::floor(x)));
    }
    EXPECT_TRUE(std::isnan(floor(splat(NaN))[1]));
}

TEST(Lanes, MinMaxNanFollowsOperandOrder) {
    EXPECT_EQ(min(splat(NaN), splat(2.0f))[0], 2.0f);
    EXPECT_TRUE(std::isnan(min(splat(2.0f), splat(NaN))[0]));
    EXPECT_EQ(max(splat(NaN), splat(2.0f))[0], 2.0f);
    EXPECT_EQ(clamp(splat(NaN), splat(-1.0f), splat(1.0f))[3], -1.0f);
    EXPECT_EQ(clamp(splat(5.0f), splat(-1.0f), splat(1.0f))[3], 1.0f);
}

TEST(Lanes, HorizontalSumHasFixedOrder) {
    const F4 v = {1e8f, 1.0f, -1e8f, 1.0f};
    EXPECT_EQ(hsum(v), (1e8f + 1.0f) + (-1e8f + 1.0f));
    const L8 w = {F4{1, 2, 3, 4}, F4{5, 6, 7, 8}};
    EXPECT_EQ(hsum(w), 36.0f);
    EXPECT_EQ(abs(splat(-0.0f))[0], 0.0f);
    EXPECT_FALSE(std::signbit(abs(splat(-0.0f))[0]));
}

TEST(Lanes, SelectPicksPerLane) {
    const F4 a = {1, 2, 3, 4}, b = {10, 20, 30, 40};
    const F4 r = select(a > splat(2.5f), a, b);
    EXPECT_EQ(r[0], 10.0f);
    EXPECT_EQ(r[1], 20.0f);
    EXPECT_EQ(r[2], 3.0f);
    EXPECT_EQ(r[3], 4.0f);
}

}  // namespace
