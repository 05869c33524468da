#include "korvane-dsp/lanes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/floats.h"

namespace {

using namespace korvane_dsp::lanes;
using base::floats::NaN;
using base::floats::DENORM;

using base::same_bits;

TEST(Lanes, FloorAndFracMatchScalar) {
    const float inputs[] = {0.0f,   -0.0f,   0.5f,       -0.5f,       1.0f,  -1.0f,  0.99999994f, -1e-8f,
                            DENORM, -DENORM, 8388607.5f, -8388607.5f, 1e10f, -1e10f, 123.25f,     -123.25f};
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

TEST(Lanes, MaskHelpers) {
    EXPECT_FALSE(any(splat(1.0f) < splat(0.0f)));
    EXPECT_TRUE(any(F4{1, 2, -3, 4} < splat(0.0f)));
    const I4 fin = is_finite(F4{1.0f, NaN, std::numeric_limits<float>::infinity(), DENORM});
    EXPECT_EQ(fin[0], -1);
    EXPECT_EQ(fin[1], 0);
    EXPECT_EQ(fin[2], 0);
    EXPECT_EQ(fin[3], -1);
    // sgn(s) = -1 only for s < 0.
    const F4 sb = signed_by(F4{-1.0f, -0.0f, NaN, 2.0f}, splat(3.0f));
    EXPECT_EQ(sb[0], -3.0f);
    EXPECT_EQ(sb[1], 3.0f);
    EXPECT_EQ(sb[2], 3.0f);
    EXPECT_EQ(sb[3], 3.0f);
    const F4 c = clamp_sym(F4{NaN, -9.0f, 9.0f, 0.5f}, splat(2.0f));
    EXPECT_TRUE(std::isnan(c[0]));
    EXPECT_EQ(c[1], -2.0f);
    EXPECT_EQ(c[2], 2.0f);
    EXPECT_EQ(c[3], 0.5f);
    EXPECT_EQ(select(I4{-1, 0, -1, 0}, splat_i(7), splat_i(9))[1], 9);
}

TEST(Lanes, IntegerLanes) {
    const U4 u = U4{0x80000000u, 0xFFFFFFFFu, 1u, 0x7FFFFFFFu};
    const F4 f = to_float_signed(u);
    EXPECT_EQ(f[0], -2147483648.0f);
    EXPECT_EQ(f[1], -1.0f);
    EXPECT_EQ(f[2], 1.0f);
    EXPECT_EQ(f[3], static_cast<float>(0x7FFFFFFF));
    const std::uint64_t words[4] = {0x8000800080008000ull, 0x7FFF7FFF7FFF7FFFull, 0x0001FFFF00020003ull, 0};
    const U2 a = {words[0], words[1]}, b = {words[2], words[3]};
    const I4 s = sum_i16_fields(a, b);
    for (int i = 0; i < 4; ++i) {
        const std::uint64_t w = words[i];
        const std::int32_t want = static_cast<std::int16_t>(w) + static_cast<std::int16_t>(w >> 16) +
                                  static_cast<std::int16_t>(w >> 32) + static_cast<std::int16_t>(w >> 48);
        EXPECT_EQ(s[i], want) << i;
    }
    EXPECT_EQ(s[0], -131072);
    EXPECT_EQ(s[1], 4 * 32767);
    // 64-bit lanes wrap like scalars.
    const U2 m = a * 0x2545F4914F6CDD1Dull;
    EXPECT_EQ(m[1], words[1] * 0x2545F4914F6CDD1Dull);
}

}  // namespace
