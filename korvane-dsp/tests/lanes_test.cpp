/*
 * Checks the lane helpers against scalar arithmetic: floor and frac against std::floor, how min,
 * max and clamp treat NaN, the fixed summing order of hsum, select and the mask helpers, integer
 * lane conversion and 16-bit field sums, and the even and odd lane splits. The last test requires
 * every eight-lane helper to give, lane for lane, the bits of two four-lane calls.
 */
#include "korvane-dsp/lanes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

#include "base/floats.h"

namespace {

using namespace korvane_dsp::lanes;
using base::floats::NaN;
using base::floats::DENORM;

using base::same_bits;

TEST(Lanes, FloorAndFracMatchScalar) {
    // 8388607.5 is the largest float with a fractional part (2^23 - 0.5). 1e10 lies beyond the
    // int32 range, where every float is an integer.
    const float inputs[] = {0.0f,   -0.0f,   0.5f,       -0.5f,       1.0f,  -1.0f,  0.99999994f, -1e-8f,
                            DENORM, -DENORM, 8388607.5f, -8388607.5f, 1e10f, -1e10f, 123.25f,     -123.25f};
    for (float x : inputs) {
        SCOPED_TRACE(x);
        const F4 v = splat(x);
        // splat fills every lane with x, so reading lane 0 here and lane 2 below samples different
        // lanes of one result.
        EXPECT_EQ(floor(v)[0], std::floor(x));
        // frac must equal x - floor(x) exactly. For example, -1e-8 gives -1e-8 + 1, which rounds
        // to 1.0f, so frac can return 1.0.
        EXPECT_TRUE(same_bits(frac(v)[2], x - std::floor(x)));
    }
    EXPECT_TRUE(std::isnan(floor(splat(NaN))[1]));
}

TEST(Lanes, MinMaxNanFollowsOperandOrder) {
    // The results are those of choosing the first operand only when its comparison with the second
    // holds, and the second otherwise. A NaN in the first place therefore yields 2, and a NaN in
    // the second place yields NaN.
    EXPECT_EQ(min(splat(NaN), splat(2.0f))[0], 2.0f);
    EXPECT_TRUE(std::isnan(min(splat(2.0f), splat(NaN))[0]));
    EXPECT_EQ(max(splat(NaN), splat(2.0f))[0], 2.0f);
    // NaN clamps to the lower bound, which fits max against the low bound first and then min
    // against the high bound.
    EXPECT_EQ(clamp(splat(NaN), splat(-1.0f), splat(1.0f))[3], -1.0f);
    EXPECT_EQ(clamp(splat(5.0f), splat(-1.0f), splat(1.0f))[3], 1.0f);
}

TEST(Lanes, HorizontalSumHasFixedOrder) {
    const F4 v = {1e8f, 1.0f, -1e8f, 1.0f};
    // Float spacing near 1e8 is 8, so each +1.0 is lost when paired as (l0 + l1) + (l2 + l3),
    // giving 0. Summing left to right would give 1, so this pins the pairing.
    EXPECT_EQ(hsum(v), (1e8f + 1.0f) + (-1e8f + 1.0f));
    const L8 w = {F4{1, 2, 3, 4}, F4{5, 6, 7, 8}};
    // L8 is two F4 halves, and its hsum covers all eight lanes: 1 + ... + 8 = 36.
    EXPECT_EQ(hsum(w), 36.0f);
    EXPECT_EQ(abs(splat(-0.0f))[0], 0.0f);
    // Since -0.0 == 0.0, only signbit shows that abs cleared the sign bit.
    EXPECT_FALSE(std::signbit(abs(splat(-0.0f))[0]));
}

TEST(Lanes, SelectPicksPerLane) {
    const F4 a = {1, 2, 3, 4}, b = {10, 20, 30, 40};
    // The mask is set in lanes 2 and 3, where a exceeds 2.5. Those lanes take a, and the rest take
    // b.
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
    // True lanes are -1 (all bits set) and false lanes are 0. A denormal counts as finite, but NaN
    // and infinity do not.
    EXPECT_EQ(fin[0], -1);
    EXPECT_EQ(fin[1], 0);
    EXPECT_EQ(fin[2], 0);
    EXPECT_EQ(fin[3], -1);
    // sgn(s) = -1 only for s < 0.
    const F4 sb = signed_by(F4{-1.0f, -0.0f, NaN, 2.0f}, splat(3.0f));
    // A -0.0 or NaN sign source still gives +3, so the sign comes from the s < 0 test, not from
    // the sign bit.
    EXPECT_EQ(sb[0], -3.0f);
    EXPECT_EQ(sb[1], 3.0f);
    EXPECT_EQ(sb[2], 3.0f);
    EXPECT_EQ(sb[3], 3.0f);
    const F4 c = clamp_sym(F4{NaN, -9.0f, 9.0f, 0.5f}, splat(2.0f));
    // Unlike clamp above, clamp_sym passes NaN through unchanged.
    EXPECT_TRUE(std::isnan(c[0]));
    EXPECT_EQ(c[1], -2.0f);
    EXPECT_EQ(c[2], 2.0f);
    EXPECT_EQ(c[3], 0.5f);
    // Where the integer mask is 0 the second value is taken, so lane 1 gets 9.
    EXPECT_EQ(select(I4{-1, 0, -1, 0}, splat_i(7), splat_i(9))[1], 9);
}

TEST(Lanes, IntegerLanes) {
    const U4 u = U4{0x80000000u, 0xFFFFFFFFu, 1u, 0x7FFFFFFFu};
    const F4 f = to_float_signed(u);
    // Each unsigned lane is read as a two's-complement int32: 0x80000000 becomes -2^31 and
    // 0xFFFFFFFF becomes -1.
    EXPECT_EQ(f[0], -2147483648.0f);
    EXPECT_EQ(f[1], -1.0f);
    EXPECT_EQ(f[2], 1.0f);
    EXPECT_EQ(f[3], static_cast<float>(0x7FFFFFFF));
    const std::uint64_t words[4] = {0x8000800080008000ull, 0x7FFF7FFF7FFF7FFFull, 0x0001FFFF00020003ull, 0};
    const U2 a = {words[0], words[1]}, b = {words[2], words[3]};
    // Each result lane is the int32 sum of one 64-bit word's four signed 16-bit fields. Lanes 0
    // and 1 come from a, and lanes 2 and 3 from b. The loop rebuilds each sum with scalar casts.
    const I4 s = sum_i16_fields(a, b);
    for (int i = 0; i < 4; ++i) {
        const std::uint64_t w = words[i];
        const std::int32_t want = static_cast<std::int16_t>(w) + static_cast<std::int16_t>(w >> 16) +
                                  static_cast<std::int16_t>(w >> 32) + static_cast<std::int16_t>(w >> 48);
        EXPECT_EQ(s[i], want) << i;
    }
    // All four fields of word 0 are 0x8000, or -32768, so their sum of -131072 needs more than 16
    // bits.
    EXPECT_EQ(s[0], -131072);
    EXPECT_EQ(s[1], 4 * 32767);
    // 64-bit lanes wrap like scalars.
    const U2 m = a * 0x2545F4914F6CDD1Dull;
    EXPECT_EQ(m[1], words[1] * 0x2545F4914F6CDD1Dull);
}

// The value at place p of the 2 x 8 inputs is p, so each result lane names the place it came from.
TEST(Lanes, SplitsTakeEverySecondValue) {
    const F8 a = {0, 1, 2, 3, 4, 5, 6, 7}, b = {8, 9, 10, 11, 12, 13, 14, 15};
    // The reversed splits take every second value of the sixteen read from the end. Read that way,
    // place 15 comes first, so even_lanes_reversed starts at 15 and odd_lanes_reversed at 14.
    const struct {
        const char* name;
        F8 got;
        float want[8];
    } cases[] = {
        {"even_lanes", even_lanes(a, b), {0, 2, 4, 6, 8, 10, 12, 14}},
        {"odd_lanes", odd_lanes(a, b), {1, 3, 5, 7, 9, 11, 13, 15}},
        {"even_lanes_reversed", even_lanes_reversed(a, b), {15, 13, 11, 9, 7, 5, 3, 1}},
        {"odd_lanes_reversed", odd_lanes_reversed(a, b), {14, 12, 10, 8, 6, 4, 2, 0}},
    };
    for (const auto& c : cases)
        for (int i = 0; i < 8; ++i) EXPECT_EQ(c.got[i], c.want[i]) << c.name << " lane " << i;
}

// Every helper gives each of eight lanes the bits it gives in four lanes, so a kernel written over V
// computes the same at either width; the edge inputs sit in different lanes of the two halves.
TEST(Lanes, EightLanesGiveTheFourLaneBits) {
    const float inf = std::numeric_limits<float>::infinity();
    // The twelve entries hold the edge cases. Each window of eight is cut from them at a rotating
    // start.
    const float in[] = {0.0f, -0.0f, NaN, inf, -inf, DENORM, -DENORM, 8388607.5f, -1e-8f, 2.5f, -3.5f, 1e10f};
    constexpr std::size_t N = std::size(in);
    // Each shift moves every entry to another lane. Lane i of a holds entry i + shift and lane i
    // of b holds entry 3i + shift + 1; these differ by 2i + 1, which is odd, so they are never the
    // same entry mod 12.
    for (std::size_t shift = 0; shift < N; ++shift) {
        float a[8], b[8];
        for (std::size_t i = 0; i < 8; ++i) {
            a[i] = in[(i + shift) % N];
            b[i] = in[(3 * i + shift + 1) % N];
        }
        // load<F8> reads eight floats and plain load reads four, so a and a + 4 are the two halves
        // of x.
        const F8 x = load<F8>(a), y = load<F8>(b);
        const struct {
            const char* name;
            F8 wide;
            F4 lo, hi;
        } cases[] = {
            {"floor", floor(x), floor(load(a)), floor(load(a + 4))},
            {"frac", frac(x), frac(load(a)), frac(load(a + 4))},
            {"min", min(x, y), min(load(a), load(b)), min(load(a + 4), load(b + 4))},
            {"max", max(x, y), max(load(a), load(b)), max(load(a + 4), load(b + 4))},
            {"clamp_sym", clamp_sym(x, splat<F8>(2.0f)), clamp_sym(load(a), splat(2.0f)),
             clamp_sym(load(a + 4), splat(2.0f))},
            {"abs", abs(x), abs(load(a)), abs(load(a + 4))},
            {"signed_by", signed_by(x, y), signed_by(load(a), load(b)), signed_by(load(a + 4), load(b + 4))},
            {"finite", select(is_finite(x), x, splat<F8>(7.0f)), select(is_finite(load(a)), load(a), splat(7.0f)),
             select(is_finite(load(a + 4)), load(a + 4), splat(7.0f))},
            // The splits of sixteen values: each half of the result is the split of eight of them.
            {"even_lanes", even_lanes(x, y), even_lanes(load(a), load(a + 4)), even_lanes(load(b), load(b + 4))},
            {"odd_lanes", odd_lanes(x, y), odd_lanes(load(a), load(a + 4)), odd_lanes(load(b), load(b + 4))},
            {"even_lanes_reversed", even_lanes_reversed(x, y), even_lanes_reversed(load(b), load(b + 4)),
             even_lanes_reversed(load(a), load(a + 4))},
            {"odd_lanes_reversed", odd_lanes_reversed(x, y), odd_lanes_reversed(load(b), load(b + 4)),
             odd_lanes_reversed(load(a), load(a + 4))},
        };
        // For the reversed splits the low half is expected from y's four-lane split and the high
        // half from x's, because reading the sixteen values from the end reaches y first.
        for (const auto& c : cases) {
            for (int i = 0; i < 4; ++i) {
                // The first mismatch stops the test, reporting the helper, shift and lane.
                ASSERT_TRUE(same_bits(c.wide[i], c.lo[i]) && same_bits(c.wide[i + 4], c.hi[i]))
                    << c.name << " shift " << shift << " lane " << i;
            }
        }
    }
}

}  // namespace
