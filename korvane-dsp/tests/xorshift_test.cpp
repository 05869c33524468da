/*
 * Checks mix_seed's formula, including its zero-input result, one xorshift64* step worked by hand,
 * the [-1, 1) range of next_bipolar, and that a zero state stops with ZERO_SEED_MESSAGE.
 */
#include "korvane-dsp/xorshift.h"

#include <gtest/gtest.h>

namespace {

using namespace korvane_dsp::xorshift;

TEST(Xorshift, GeneratorAndMixer) {
    // With seed and stream both 0 only the trailing + 1 remains, so the mixer still gives a
    // non-zero state.
    EXPECT_EQ(mix_seed(0, 0), 1u);
    EXPECT_EQ(mix_seed(1, 1), 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull + 1);
    Xorshift64Star g(1);
    // x = 1: x ^= x >> 12 -> 1; x ^= x << 25 -> 0x2000001; x ^= x >> 27 -> 0x2000001.
    EXPECT_EQ(g.next(), 0x2000001ull * 0x2545F4914F6CDD1Dull);
    // The stored state is the shifted value before the output multiply, so the next step starts
    // from 0x2000001.
    EXPECT_EQ(g.state(), 0x2000001ull);
    Xorshift64Star h(0xDEADBEEFull);
    for (int i = 0; i < 1000; ++i) {
        const double u = h.next_bipolar();
        EXPECT_GE(u, -1.0);
        EXPECT_LT(u, 1.0);
    }
}

TEST(Xorshift, ZeroStateStops) {
    try {
        Xorshift64Star g(0);
        FAIL() << "accepted a zero state";
    } catch (const base::Invariant& e) {
        // base::stop surfaces here as a thrown base::Invariant. The two checks pin both the
        // constant and its literal text.
        EXPECT_STREQ(e.what(), ZERO_SEED_MESSAGE);
        EXPECT_STREQ(e.what(), "xorshift needs a non-zero seed");
    }
}

}  // namespace
