/*
 * Tests the tempo-sync helpers: the subdivision table's names and lengths, how a normalized
 * position picks a subdivision, how LFO rates become Hz at a tempo, the sync-aware display text of
 * plug-in parameters, and how rate ids pair with their sync switches. The display and partner
 * tests work on raw plug-in ids. stored_values gives a 395-entry vector of zeros, so every sync
 * switch starts off and each case turns on only the switch it names.
 */
#include "qel7d/engine/params/sync.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace qel7d_engine::sync {
namespace {

using params::ParamId;
using params::Params;

// The table comes in triples per note length: plain, dotted (1.5 times) and triplet. The plain
// length starts at 4 beats and halves with each triple, so "1/4" is 1 beat and "1/8." is 0.75.
TEST(SubdivisionsTest, NamesAndLengthsFollowTheRule) {
    constexpr const char* NAMES[] = {"1/1", "1/1.", "1/1T", "1/2",  "1/2.",  "1/2T",  "1/4",  "1/4.",  "1/4T",
                                     "1/8", "1/8.", "1/8T", "1/16", "1/16.", "1/16T", "1/32", "1/32.", "1/32T"};
    float whole = 4.0f;
    for (std::size_t i = 0; i < SUBDIVISION_COUNT; i += 3, whole /= 2.0f) {
        EXPECT_EQ(SUBDIVISIONS[i].name, NAMES[i]);
        EXPECT_EQ(SUBDIVISIONS[i + 1].name, NAMES[i + 1]);
        EXPECT_EQ(SUBDIVISIONS[i + 2].name, NAMES[i + 2]);
        EXPECT_EQ(SUBDIVISIONS[i].beats, whole);
        EXPECT_EQ(SUBDIVISIONS[i + 1].beats, whole * 1.5f);
        // The triplet is the float nearest to two thirds of the plain length.
        EXPECT_EQ(SUBDIVISIONS[i + 2].beats, static_cast<float>(static_cast<double>(whole) * 2.0 / 3.0));
    }
}

TEST(SubdivisionsTest, IndexOfPosition) {
    struct Case {
        float position;
        std::size_t index;
    };
    // A position picks an index by scaling to 0-17 and rounding, with halves going up. So 0.5
    // gives 8.5, which rounds to 9 ("1/8"), and 0.5/17 rounds to 1 while 0.49/17 rounds to 0.
    // Positions out of range or infinite clamp to 0 or 17, and NaN gives 0.
    constexpr Case CASES[] = {
        {0.0f, 0},
        {0.5f, 9},
        {1.0f, 17},
        {-1.0f, 0},
        {2.0f, 17},
        {1.0f / 17.0f, 1},
        {0.5f / 17.0f, 1},
        {0.49f / 17.0f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 17},
    };
    for (const auto& c : CASES) EXPECT_EQ(subdivision_index(c.position), c.index) << c.position;
}

TEST(LfoRateTest, SyncedRatesFollowTheTempo) {
    struct Case {
        float rate;
        float tempo;
        float hz;
    };
    // At 120 bpm there are 2 beats per second, so "1/8" (0.5 beats) gives 4 Hz, "1/1" (4 beats)
    // gives 0.5 Hz, and "1/32T" (1/12 beat) gives 24 Hz.
    constexpr Case CASES[] = {
        {5.0f, 120.0f, 4.0f},                              // mid: position 0.5 -> "1/8"
        {0.01f, 120.0f, 0.5f},                             // "1/1"
        {40.0f, 120.0f, 24.0f},                            // "1/32T"
        {5.0f, 60.0f, 2.0f},    {1000.0f, 120.0f, 24.0f},  // beyond the range: clamped to the top
    };
    for (const auto& c : CASES) {
        Params p = Params::defaults();
        p[ParamId::LFO1_RATE] = c.rate;
        p[ParamId::LFO1_SYNC] = 1.0f;
        EXPECT_FLOAT_EQ(lfo_rate_hz(p, ParamId::LFO1_RATE, ParamId::LFO1_SYNC, c.tempo), c.hz) << c.rate;
        // The same for LFO 2 with its own pair; its sync off passes the rate through.
        p[ParamId::LFO2_RATE] = c.rate;
        // The sync switch reads as on from 0.5 upward: 0.49 passes the rate through and 0.5 syncs
        // it.
        p[ParamId::LFO2_SYNC] = 0.49f;
        EXPECT_EQ(lfo_rate_hz(p, ParamId::LFO2_RATE, ParamId::LFO2_SYNC, c.tempo), c.rate);
        p[ParamId::LFO2_SYNC] = 0.5f;
        EXPECT_FLOAT_EQ(lfo_rate_hz(p, ParamId::LFO2_RATE, ParamId::LFO2_SYNC, c.tempo), c.hz);
    }
}

// With sync off the result is the rate itself, bit for bit, whatever the tempo.
TEST(LfoRateTest, SyncOffIgnoresTheTempo) {
    Params p = Params::defaults();
    p[ParamId::LFO1_RATE] = 3.3f;
    for (float tempo : {1.0f, 120.0f, 999.0f})
        EXPECT_EQ(lfo_rate_hz(p, ParamId::LFO1_RATE, ParamId::LFO1_SYNC, tempo), 3.3f);
}

// The plug-in's stored values at their defaults, enough for the lookups (sync switches off).
std::vector<float> stored_values() { return std::vector<float>(395, 0.0f); }

TEST(SyncAwareDisplayTest, TextsOfRatesAndOthers) {
    struct Case {
        const char* what;
        std::size_t clap;
        float value;
        std::size_t sync_on;
        const char* text;
    };
    // NONE (id 0) marks a case that turns on no switch. Id 0 is not a sync switch in any case
    // here.
    constexpr std::size_t NONE = 0;
    constexpr Case CASES[] = {
        {"L1 LFO 1 Rate synced", 43, 5.0f, 44, "1/8"},
        {"L1 LFO 1 Rate free", 43, 5.0f, NONE, "5.00 Hz"},
        {"L1 LFO 1 Rate, other layer synced", 43, 5.0f, 119, "5.00 Hz"},
        {"L2 LFO 1 Rate synced", 118, 0.01f, 119, "1/1"},
        {"L2 LFO 2 Rate synced", 124, 40.0f, 125, "1/32T"},
        {"L1 LFO 2 Rate synced", 49, 5.0f, 50, "1/8"},
        {"Delay Time synced", 167, 0.35f, 170, "1/2"},
        {"Delay Time free", 167, 0.35f, NONE, "0.35 s"},
        {"Delay Time synced at top", 167, 2.0f, 170, "1/32T"},
        {"L1 Osc 1 Coarse", 1, -7.0f, NONE, "-7 st"},
        {"L2 Osc 2 Octave", 85, 0.0f, NONE, "0 oct"},
        {"Bend Range", 150, 2.0f, NONE, "2.00 st"},
        {"Limiter", 154, 1.0f, NONE, "On"},
        {"L1 Slot 1 Depth", 59, 1.0f, NONE, "1.000"},
        {"a sync switch itself", 44, 1.0f, 44, "On"},
        {"route field", 185, 1.0f, NONE, ""},
        {"arp field", 394, 1.0f, NONE, ""},
    };
    // Each case starts from all-off values and turns on only its own switch. This is how "other
    // layer synced" shows that switch 119 leaves the L1 rate (43) free.
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.what);
        auto stored = stored_values();
        if (c.sync_on != NONE) stored[c.sync_on] = 1.0f;
        EXPECT_EQ(sync_aware_display(stored, c.clap, c.value), c.text);
    }
}

// A value list too short to hold the switch's id reads as sync off. Every entry here is 1, yet ids
// 43 and 167 lie beyond the 10 entries.
TEST(SyncAwareDisplayTest, ShortValueListCountsAsSyncOff) {
    const std::vector<float> few(10, 1.0f);
    EXPECT_EQ(sync_aware_display(few, 43, 5.0f), "5.00 Hz");
    EXPECT_EQ(sync_aware_display({}, 167, 0.35f), "0.35 s");
}

TEST(PartnersTest, RatesAndSyncSwitchesPairUp) {
    struct Case {
        std::size_t rate;
        std::size_t sync;
    };
    // The delay time (167) pairs with switch 170, not with the id right after it.
    constexpr Case PAIRS[] = {{43, 44}, {49, 50}, {118, 119}, {124, 125}, {167, 170}};
    for (const auto& c : PAIRS) {
        EXPECT_EQ(sync_partner_clap_id(c.rate), c.sync) << c.rate;
        EXPECT_EQ(rate_partner_clap_id(c.sync), c.rate) << c.sync;
        // The lookups each go one way: a rate gives its switch and a switch gives its rate, never
        // the reverse. Ids outside the five pairs, including 1000, give nothing.
        EXPECT_FALSE(rate_partner_clap_id(c.rate)) << c.rate;
        EXPECT_FALSE(sync_partner_clap_id(c.sync)) << c.sync;
    }
    for (std::size_t other : {0u, 42u, 45u, 150u, 166u, 184u, 185u, 381u, 1000u}) {
        EXPECT_FALSE(sync_partner_clap_id(other)) << other;
        EXPECT_FALSE(rate_partner_clap_id(other)) << other;
    }
}

}  // namespace
}  // namespace qel7d_engine::sync
