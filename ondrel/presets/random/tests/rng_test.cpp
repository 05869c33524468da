/*
 * Checks the random presets' generator, seed text and names against fixed expected values. Rng is
 * seeded by a finaliser and stepped by xorshift64*, and its floats, weighted picks, seed draws,
 * two-word names and uniform parameter values are each pinned to exact outputs of known seeds. A
 * change that shifts any draw by one step, or alters a mask, fails here. Seed's five-character
 * text is checked in both directions and against refused inputs, and the word lists are checked
 * for order and distinct counts.
 */
#include "ondrel/presets/random/rng.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>

#include "ondrel/presets/random/names.h"

namespace {

using namespace ondrel::random;
using ondrel_model::param::ParamSpec;

// Golden values worked out from the generator's definition alone (SplitMix64 finaliser, then
// xorshift64* with shifts 12, 25, 27 and multiplier 0x2545F4914F6CDD1D), not taken from this code.
TEST(RngTest, SeedingIsTheSplitMixFinaliser) {
    // The finaliser of 0 + 0x9E3779B97F4A7C15 is SplitMix64's well-known first output for state 0.
    EXPECT_EQ(Rng(0).state(), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(Rng(1234567).state(), 0x599ED017FB08FC85ull);
}

TEST(RngTest, StepsFollowXorshiftStar) {
    struct Case {
        std::uint64_t seed;
        std::array<std::uint64_t, 3> outputs;
    };
    constexpr Case CASES[] = {
        {0, {0x7BBCB40D550682D0ull, 0xDE7FE413D00CC9FDull, 0xB3C638353C668C91ull}},
        {1234567, {0x071F60B8650844DBull, 0xF0245C7FF7458F04ull, 0x5457BDC2CF215DBFull}},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.seed);
        // Two generators built from one seed must stay in lockstep, step for step.
        Rng a(c.seed), b(c.seed);
        for (auto want : c.outputs) {
            EXPECT_EQ(a.next(), want);
            EXPECT_EQ(b.next(), want);  // the same seed gives the same sequence
        }
        // A xorshift state of zero would only ever yield zero, so the seeded state must never be
        // zero.
        EXPECT_NE(a.state(), 0u);
    }
}

TEST(RngTest, FloatsAreTheTop24Bits) {
    Rng r(0);
    // 16777216 is 2^24, so each draw is its output's top 24 bits over 2^24; it lies in [0, 1) and
    // never reaches 1.
    EXPECT_EQ(r.next_f32(), 8109236.0f / 16777216.0f);   // 0x7BBCB4 of the first output
    EXPECT_EQ(r.next_f32(), 14581732.0f / 16777216.0f);  // 0xDE7FE4 of the second
    Rng s(99);
    for (int i = 0; i < 10000; ++i) {
        const float u = s.next_f32();
        ASSERT_GE(u, 0.0f);
        ASSERT_LT(u, 1.0f);
        // Scaling by 2^24 gives a whole number only if the float carries no more than 24 bits of
        // the output.
        ASSERT_EQ(u * 16777216.0f, std::floor(u * 16777216.0f));
    }
}

TEST(RngTest, PickWalksTheWeights) {
    // Seed 0's first draw is 0.48335...: r = 1.933 over weights 1, 1, 2 lands in the second item.
    Rng r(0);
    EXPECT_EQ(r.pick<char>({{'a', 1.0f}, {'b', 1.0f}, {'c', 2.0f}}), 'b');
    // The second draw (0.869) over the same weights: r = 3.48 lands in the third.
    EXPECT_EQ(r.pick<char>({{'a', 1.0f}, {'b', 1.0f}, {'c', 2.0f}}), 'c');

    Rng s(5);
    for (int i = 0; i < 200; ++i) {
        // Over 200 draws, zero-weight items are never chosen while some weight is positive. With
        // every weight zero the last item comes out, and a negative weight is never picked here.
        ASSERT_EQ(s.pick<char>({{'a', 0.0f}, {'b', 1.0f}}), 'b');
        ASSERT_EQ(s.pick<char>({{'a', 1.0f}, {'b', 0.0f}}), 'a');
        ASSERT_EQ(s.pick<char>({{'a', 0.0f}, {'b', 0.0f}, {'c', 0.0f}}), 'c');
        ASSERT_EQ(s.pick<char>({{'a', 1.0f}, {'b', -3.0f}}), 'a');
    }
}

TEST(RngTest, PickFromNothingStepsThenStops) {
    Rng r(3), twin(3);
    twin.next();
    // An empty list still uses one step before throwing, so later draws stay aligned with a twin
    // that stepped once.
    EXPECT_THROW(r.pick<int>({}), base::Invariant);
    EXPECT_EQ(r.state(), twin.state());
}

TEST(SeedTest, TextBothWays) {
    struct Case {
        std::uint32_t value;
        const char* text;
    };
    // Each character carries 5 bits, most significant first: 32 is 00010 and 31 the last symbol Z.
    // Five characters therefore cover 25 bits, up to 33554431 = 2^25 - 1.
    constexpr Case CASES[] = {{0, "00000"}, {33554431, "ZZZZZ"}, {1234567, "15NM7"}, {31, "0000Z"}, {32, "00010"}};
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Seed{c.value}.text(), c.text);
        EXPECT_EQ(Seed::parse(c.text), Seed{c.value});
    }
    EXPECT_EQ(Seed{1234567 | (1u << 25) | (1u << 31)}.text(), "15NM7");  // bits above 25 ignored
    // Parsing ignores case.
    EXPECT_EQ(Seed::parse("15nm7"), Seed{1234567});
}

TEST(SeedTest, RefusedTexts) {
    // Parse wants exactly five symbols of the alphabet. Wrong lengths, surrounding or inner
    // spaces, the letters I, L, O and U, a minus sign and bytes outside the alphabet are all
    // refused.
    for (const char* text : {"", "1234", "123456", "15NM7 ", " 15NM7", "0000I", "0000L", "0000O", "0000U", "000-1",
                             "0000\xC3\xA9", "00 00"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Seed::parse(text), std::nullopt);
    }
}

TEST(SeedTest, DrawTakesTheLow25BitsOfOneStep) {
    Rng r(0);
    // 0x1FFFFFF is 2^25 - 1: the 25 bits the text can show, taken from a single next() step.
    EXPECT_EQ(Seed::draw(r).value, 0x7BBCB40D550682D0ull & 0x1FFFFFF);
    // Seed::rng seeds the generator straight from the value, with no further mixing.
    EXPECT_EQ(Seed{1234567}.rng().state(), Rng(1234567).state());
}

TEST(NamesTest, ListsAreFixedAndAlphabetical) {
    EXPECT_EQ(names::ADJECTIVES.front(), "Absent");
    EXPECT_EQ(names::ADJECTIVES[18], "Amber");
    EXPECT_EQ(names::ADJECTIVES[400], "Lush");
    EXPECT_EQ(names::ADJECTIVES.back(), "Zesty");
    EXPECT_EQ(names::NOUNS.front(), "Apron");
    EXPECT_EQ(names::NOUNS[75], "Kettle");
    EXPECT_EQ(names::NOUNS[176], "Toast");
    EXPECT_EQ(names::NOUNS.back(), "Zipper");
    EXPECT_TRUE(std::is_sorted(names::ADJECTIVES.begin(), names::ADJECTIVES.end()));
    EXPECT_TRUE(std::is_sorted(names::NOUNS.begin(), names::NOUNS.end()));
    // The sets count distinct words, so a duplicate in either list lowers these counts; name()
    // draws modulo these sizes.
    EXPECT_EQ(std::set(names::ADJECTIVES.begin(), names::ADJECTIVES.end()).size(), 824u);
    EXPECT_EQ(std::set(names::NOUNS.begin(), names::NOUNS.end()).size(), 193u);
}

TEST(NamesTest, AdjectiveThenNoun) {
    // Seed 0: outputs mod 824 and mod 193 are 808 and 154; seed 42: 106 and 33.
    Rng a(0), b(42);
    EXPECT_EQ(names::name(a), "Wistful Sock");
    EXPECT_EQ(names::name(b), "Chirpy Cracker");
    Rng c(0);
    c.next();
    c.next();
    EXPECT_EQ(a.state(), c.state());  // exactly two steps
}

TEST(UniformTest, DrawsEachKindInTableOrder) {
    constexpr std::string_view LABELS[] = {"x", "y", "z"};
    const ParamSpec specs[] = {
        ondrel_model::param::continuous("c", 10.0f, 20.0f, 15.0f, ondrel_model::param::Taper::linear(), "", 1)
            .with_id(0),
        ondrel_model::param::stepped("s", LABELS, 0).with_id(1),
        ondrel_model::param::toggle("t", false).with_id(2),
    };
    Rng r(0), ref(0);
    // uniform spends one step per parameter, in table order. A continuous one maps next_f32
    // through denormalize, a stepped one takes next() modulo its 3 labels, and a toggle takes
    // next() modulo 2. The state check then proves that nothing else was drawn.
    const auto values = uniform(r, specs);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0], specs[0].denormalize(ref.next_f32()));
    EXPECT_EQ(values[1], static_cast<float>(ref.next() % 3));
    EXPECT_EQ(values[2], static_cast<float>(ref.next() % 2));
    EXPECT_EQ(r.state(), ref.state());

    Rng many(11);
    for (int i = 0; i < 500; ++i) {
        const auto v = uniform(many, specs);
        ASSERT_TRUE(v[2] == 0.0f || v[2] == 1.0f);
        // Continuous values stay within the declared range of 10 to 20, ends included.
        ASSERT_GE(v[0], 10.0f);
        ASSERT_LE(v[0], 20.0f);
    }
}

}  // namespace
