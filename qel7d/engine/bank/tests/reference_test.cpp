// Normal rendering against the reference mode, which renders silent banks in full, never treats
// a block as steady, processes every oscillator and applies every fade. The two must agree up to
// the 0.0001 settling threshold of the amplitude smoothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "qel7d/engine/bank/tests/random_patch.h"

namespace {

using namespace bank_test;

float peak(const std::vector<float>& a) {
    float m = 0.0f;
    for (float x : a) m = std::max(m, std::fabs(x));
    return m;
}
// Largest difference relative to the signal's peak (plus a floor for near-silence).
float mismatch(const Out& a, const Out& b) {
    const float scale = std::max({peak(a.l), peak(a.r), 1.0f});
    float d = 0.0f;
    for (std::size_t k = 0; k < a.l.size(); ++k) {
        d = std::max(d, std::fabs(a.l[k] - b.l[k]) / scale);
        d = std::max(d, std::fabs(a.r[k] - b.r[k]) / scale);
    }
    return d;
}

constexpr float TOLERANCE = 2e-3f;

// Each block is rendered twice from the same state, normally and as the reference; the run goes
// on from the normal one. Covers silent banks, note starts after silence and free-running phases.
TEST(ReferenceTest, EveryBlockMatchesItsReference) {
    std::size_t silent_blocks = 0;
    float worst = 0.0f;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        Rng r{std::mt19937_64(seed)};
        RandomPatch rp = random_patch(r, false);
        RenderBank bank(seed * 977, RATE);
        bank.set_envelopes(rp.e1, rp.e2, rp.patch.p.drift);
        Voices v;
        const bool chords = seed % 2 == 0;
        for (int block = 0; block < 300; ++block) {
            if (chords) {
                play_chords(r, bank, v, block);
            } else {
                play(r, bank, v, false);
            }
            const std::size_t frames = random_frames(r);
            RenderBank ref_bank = with_options(bank, {.reference = true});
            Voices ref_v = v;
            bool any = false;
            for (auto a : v.active) any |= a != 0;
            for (auto t : bank.state().triggered) any |= t != 0;
            silent_blocks += !any;
            const Out out = render(bank, rp.patch.p, v, frames);
            const Out ref = render(ref_bank, rp.patch.p, ref_v, frames);
            const float m = mismatch(out, ref);
            worst = std::max(worst, m);
            ASSERT_LE(m, TOLERANCE) << "block " << block;
            ASSERT_EQ(v.active, ref_v.active) << "block " << block;
        }
    }
    EXPECT_GT(silent_blocks, 100u);
    RecordProperty("worst", std::to_string(worst));
}

// Whole runs without resynchronising, with lanes 0 and 4 held so neither half of the bank ever
// falls idle and every oscillator is in use all the time (an idle half, or a skipped oscillator,
// would otherwise keep phases the reference moves on).
TEST(ReferenceTest, LongRunsMatch) {
    for (std::uint64_t seed = 100; seed < 130; ++seed) {
        SCOPED_TRACE(seed);
        Rng r{std::mt19937_64(seed)};
        RandomPatch rp = random_patch(r, true);
        RenderBank bank(seed, RATE);
        bank.set_envelopes(rp.e1, rp.e2, rp.patch.p.drift);
        RenderBank ref_bank = with_options(bank, {.reference = true});
        Voices v, ref_v;
        v.start(bank, 0, 60);
        v.start(bank, 4, 67);
        ref_v.start(ref_bank, 0, 60);
        ref_v.start(ref_bank, 4, 67);
        float worst = 0.0f;
        for (int block = 0; block < 300; ++block) {
            Rng events = r;  // both banks see the same events
            play(r, bank, v, true);
            play(events, ref_bank, ref_v, true);
            const std::size_t frames = random_frames(r);
            const Out out = render(bank, rp.patch.p, v, frames);
            const Out ref = render(ref_bank, rp.patch.p, ref_v, frames);
            worst = std::max(worst, mismatch(out, ref));
            ASSERT_EQ(v.active, ref_v.active) << "block " << block;
        }
        EXPECT_LE(worst, TOLERANCE);
        RecordProperty("worst", std::to_string(worst));
    }
}

}  // namespace
