#include "qel7d/engine/synth/voices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace qel7d_engine::voice {
namespace {

StackConfig poly(std::uint32_t n, float detune = 0.0f, float phase = 1.0f, Distribution d = Distribution::Lin) {
    StackConfig c;
    c.stack_size = n;
    c.detune = detune;
    c.phase = phase;
    c.distribution = d;
    return c;
}

StackConfig solo(std::uint32_t n, bool legato) {
    StackConfig c = poly(n);
    c.solo = true;
    c.legato = legato;
    return c;
}

std::vector<std::uint32_t> voices_of(const StartList& l) {
    std::vector<std::uint32_t> v;
    for (const auto& s : l) v.push_back(s.voice);
    return v;
}

// Voices with the given gate and key, in index order.
std::vector<std::uint32_t> held_with_key(const Voices& vs, std::uint8_t key) {
    std::vector<std::uint32_t> v;
    for (std::uint32_t i = 0; i < VOICE_COUNT; ++i)
        if (vs.active()[i] && vs.gate()[i] && vs.key()[i] == key) v.push_back(i);
    return v;
}

TEST(DrawTest, XorshiftAndUnitRange) {
    std::uint64_t s = 1;
    const float d = draw_unit(s);
    // 1 -> 1 ^ (1 << 13) = 0x2001; ^ >> 7 = 0x2041; ^ << 17 = 0x40822041.
    EXPECT_EQ(s, 0x40822041u);
    EXPECT_FLOAT_EQ(d, (static_cast<float>(0x40822041) * 0x1p-63f + 1.0f) * 0.5f);
    std::uint64_t r = NOTE_RANDOM_SEED;
    for (int i = 0; i < 10000; ++i) {
        const float x = draw_unit(r);
        ASSERT_GE(x, 0.0f);
        ASSERT_LT(x, 1.0f);
    }
}

TEST(StackConfigTest, BuiltFromLayerParameters) {
    using params::ParamId;
    auto p = params::Params::defaults();
    StackConfig d = StackConfig::from_params(p);
    EXPECT_FALSE(d.solo);
    EXPECT_EQ(d.stack_size, 1u);
    EXPECT_EQ(d.distribution, Distribution::Lin);
    EXPECT_FALSE(d.legato);
    p[ParamId::VOICE_MODE] = 1.0f;
    p[ParamId::STACK_WIDTH] = 4.6f;  // rounds to 5: 32 voices
    p[ParamId::STACK_DISTRIB] = 2.0f;
    p[ParamId::UNISON_DETUNE] = 20.0f;
    p[ParamId::STACK_PHASE] = 0.25f;
    p[ParamId::LEGATO] = 0.5f;
    const StackConfig c = StackConfig::from_params(p);
    EXPECT_TRUE(c.solo);
    EXPECT_EQ(c.stack_size, 32u);
    EXPECT_EQ(c.distribution, Distribution::Rnd);
    EXPECT_EQ(c.detune, 20.0f);
    EXPECT_EQ(c.phase, 0.25f);
    EXPECT_TRUE(c.legato);
    StackConfig z;
    z.stack_size = 0;
    EXPECT_EQ(z.voices(), 1u);
    z.stack_size = 99;
    EXPECT_EQ(z.voices(), 32u);
}

TEST(StackPositionTest, Distributions) {
    struct Case {
        const char* name;
        std::uint32_t n;
        Distribution d;
        std::vector<float> expected;
    };
    const Case CASES[] = {
        {"lin 1", 1, Distribution::Lin, {0.0f}},
        {"lin 2", 2, Distribution::Lin, {-1.0f, 1.0f}},
        {"lin 4", 4, Distribution::Lin, {-1.0f, -1.0f / 3.0f, 1.0f / 3.0f, 1.0f}},
        {"lin 5", 5, Distribution::Lin, {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f}},
        {"geo 1", 1, Distribution::Geo, {0.0f}},
        {"geo 4", 4, Distribution::Geo, {-1.0f, -0.57735f, 0.57735f, 1.0f}},
        {"geo 5", 5, Distribution::Geo, {-1.0f, -0.707107f, 0.0f, 0.707107f, 1.0f}},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        Voices v;
        const Positions p = v.fill_stack_pos(c.n, c.d);
        for (std::size_t i = 0; i < VOICE_COUNT; ++i)
            EXPECT_NEAR(p[i], i < c.expected.size() ? c.expected[i] : 0.0f, 1e-5f) << i;
    }
    // Rnd draws for every member, a single voice included, from the position generator.
    Voices v;
    std::uint64_t ref = POSITION_SEED;
    const Positions one = v.fill_stack_pos(1, Distribution::Rnd);
    EXPECT_EQ(one[0], draw_unit(ref) * 2.0f - 1.0f);
    EXPECT_NE(one[0], 0.0f);
    const Positions three = v.fill_stack_pos(3, Distribution::Rnd);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(three[i], draw_unit(ref) * 2.0f - 1.0f);
    EXPECT_EQ(three[3], 0.0f);
}

TEST(PolyAllocationTest, StackOfFourOnFreeVoices) {
    for (const auto d : {Distribution::Lin, Distribution::Geo}) {
        Voices v;
        const StartList l = v.note_on_stack(2, 60, poly(4, 10.0f, 0.5f, d), 0.8f);
        EXPECT_EQ(voices_of(l), (std::vector<std::uint32_t>{0, 1, 2, 3}));
        std::uint64_t phase_ref = START_PHASE_SEED;
        std::uint64_t rnd_ref = NOTE_RANDOM_SEED;
        const float inner = d == Distribution::Lin ? 1.0f / 3.0f : 0.57735f;
        const float pos[] = {-1.0f, -inner, inner, 1.0f};
        for (std::uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(l[i].kind, VoiceStart::UNISON);
            EXPECT_EQ(l[i].phase, draw_unit(phase_ref) * 0.5f);
            EXPECT_NEAR(v.stack_pos()[i], pos[i], 1e-5f);
            EXPECT_NEAR(v.detune()[i], 10.0f * pos[i], 1e-4f);
            EXPECT_EQ(v.note_random()[i], draw_unit(rnd_ref));
            EXPECT_EQ(v.age()[i], i);
            EXPECT_EQ(v.stack_id()[i], 0u);
            EXPECT_EQ(v.key()[i], 60);
            EXPECT_EQ(v.channel()[i], 2);
            EXPECT_EQ(v.velocity()[i], 0.8f);
            EXPECT_EQ(v.gate()[i], 1);
        }
        EXPECT_EQ(v.detune()[0], -10.0f);
        EXPECT_EQ(v.detune()[3], 10.0f);
        EXPECT_EQ(v.active()[4], 0);
        EXPECT_EQ(v.stack_gain(), 0.5f);
    }
}

TEST(PolyAllocationTest, StartKindsAndPhases) {
    Voices v;
    // Phase 0: every member at oscillator phase 0.
    for (const auto& s : v.note_on_stack(0, 60, poly(8, 0.0f, 0.0f), 1.0f)) {
        EXPECT_EQ(s.kind, VoiceStart::UNISON);
        EXPECT_EQ(s.phase, 0.0f);
    }
    // A single voice never draws a phase; the unison note after it gets the next draw.
    Voices w;
    const StartList single = w.note_on_stack(0, 60, poly(1), 1.0f);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].kind, VoiceStart::SINGLE);
    EXPECT_EQ(w.stack_gain(), 1.0f);
    std::uint64_t ref = START_PHASE_SEED;
    const StartList two = w.note_on_stack(0, 61, poly(2), 1.0f);
    EXPECT_EQ(two[0].phase, draw_unit(ref));
    EXPECT_EQ(voices_of(two), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_FLOAT_EQ(w.stack_gain(), 1.0f / std::sqrt(2.0f));
    // Velocity and phase are clamped; a NaN velocity reads as 0.
    Voices x;
    x.note_on_stack(0, 60, poly(2, 0.0f, 7.0f), 1.5f);
    EXPECT_EQ(x.velocity()[0], 1.0f);
    x.note_on_stack(0, 61, poly(1), std::nanf(""));
    EXPECT_EQ(x.velocity()[2], 0.0f);
}

TEST(PolyAllocationTest, FreeVoicesInIndexOrderThenStolenStacks) {
    Voices v;
    for (std::uint8_t k = 0; k < 32; ++k) v.note_on_stack(0, 30 + k, poly(1), 1.0f);
    // The render banks end voices 20 and 7; they are taken first, lowest index first.
    v.active_mut()[20] = 0;
    v.active_mut()[7] = 0;
    const StartList l = v.note_on_stack(0, 90, poly(4), 1.0f);
    // Then the two oldest held single voices (0 and 1) are stolen; positions follow list order.
    EXPECT_EQ(voices_of(l), (std::vector<std::uint32_t>{7, 20, 0, 1}));
    EXPECT_EQ(v.stack_pos()[7], -1.0f);
    EXPECT_EQ(v.stack_pos()[1], 1.0f);
    EXPECT_EQ(held_with_key(v, 90), (std::vector<std::uint32_t>{0, 1, 7, 20}));
}

class StealTest : public ::testing::Test {
protected:
    // 8 stacks of 4 fill the 32 voices; stack s (key 40 + s) on voices 4s to 4s + 3.
    void SetUp() override {
        for (std::uint8_t s = 0; s < 8; ++s) v.note_on_stack(0, 40 + s, poly(4), 1.0f);
        for (std::uint32_t i = 0; i < VOICE_COUNT; ++i) ASSERT_EQ(v.key()[i], 40 + i / 4);
    }
    Voices v;
};

TEST_F(StealTest, ReleasedStackBeforeOldestHeld) {
    v.note_off_stack(0, 45, poly(4));
    EXPECT_EQ(voices_of(v.note_on_stack(0, 80, poly(4), 1.0f)), (std::vector<std::uint32_t>{20, 21, 22, 23}));
    // Nothing released now: the oldest stack goes.
    EXPECT_EQ(voices_of(v.note_on_stack(0, 81, poly(4), 1.0f)), (std::vector<std::uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(voices_of(v.note_on_stack(0, 82, poly(4), 1.0f)), (std::vector<std::uint32_t>{4, 5, 6, 7}));
}

TEST_F(StealTest, OlderOfTwoReleasedStacks) {
    v.note_off_stack(0, 46, poly(4));
    v.note_off_stack(0, 43, poly(4));
    EXPECT_EQ(voices_of(v.note_on_stack(0, 80, poly(4), 1.0f)), (std::vector<std::uint32_t>{12, 13, 14, 15}));
    EXPECT_EQ(voices_of(v.note_on_stack(0, 81, poly(4), 1.0f)), (std::vector<std::uint32_t>{24, 25, 26, 27}));
}

TEST_F(StealTest, SmallNoteReleasesTheWholeStack) {
    const StartList l = v.note_on_stack(0, 80, poly(2), 1.0f);
    EXPECT_EQ(voices_of(l), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(held_with_key(v, 80), (std::vector<std::uint32_t>{0, 1}));
    // Members 2 and 3 of the stolen stack keep sounding, released.
    for (std::uint32_t i : {2u, 3u}) {
        EXPECT_EQ(v.active()[i], 1);
        EXPECT_EQ(v.gate()[i], 0);
        EXPECT_EQ(v.key()[i], 40);
    }
    // They are now the released voices, so the next note takes them before any held stack.
    EXPECT_EQ(voices_of(v.note_on_stack(0, 81, poly(2), 1.0f)), (std::vector<std::uint32_t>{2, 3}));
}

TEST_F(StealTest, LargeNoteStealsSeveralStacks) {
    v.note_off_stack(0, 47, poly(4));
    const StartList l = v.note_on_stack(0, 80, poly(8), 1.0f);
    EXPECT_EQ(voices_of(l), (std::vector<std::uint32_t>{28, 29, 30, 31, 0, 1, 2, 3}));
    EXPECT_EQ(v.stack_id()[28], v.stack_id()[0]);
}

TEST(PolyReleaseTest, ReleasesEveryHeldVoiceOfTheNote) {
    Voices v;
    v.note_on_stack(0, 60, poly(2), 1.0f);
    v.note_on_stack(1, 60, poly(1), 1.0f);
    v.note_on_stack(0, 60, poly(1), 1.0f);  // the same key again: a second stack
    EXPECT_TRUE(v.note_off_stack(0, 60, poly(2)).empty());
    EXPECT_EQ(held_with_key(v, 60), (std::vector<std::uint32_t>{2}));  // channel 1 stays
    for (std::uint32_t i : {0u, 1u, 3u}) EXPECT_EQ(v.active()[i], 1);
}

// One step of a solo sequence: press or release a key, then the key on voices 0 to n - 1, how
// many starts, and whether they are held.
struct SoloStep {
    bool press;
    std::uint8_t key;
    std::uint8_t sounding;
    std::size_t starts;
    bool held;
};

void run_solo(const char* name, bool legato, const std::vector<SoloStep>& steps) {
    SCOPED_TRACE(name);
    Voices v;
    const StackConfig cfg = solo(4, legato);
    for (std::size_t s = 0; s < steps.size(); ++s) {
        SCOPED_TRACE(s);
        const auto& st = steps[s];
        const StartList l = st.press ? v.note_on_stack(0, st.key, cfg, 0.5f) : v.note_off_stack(0, st.key, cfg);
        EXPECT_EQ(l.size(), st.starts);
        for (std::uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(v.key()[i], st.sounding);
            EXPECT_EQ(v.gate()[i], st.held ? 1 : 0);
            if (!l.empty()) {
                EXPECT_EQ(l[i].voice, i);
            }
        }
        EXPECT_EQ(v.active()[4], 0);
    }
}

TEST(SoloTest, LegatoAndRestartSequences) {
    run_solo("legato", true,
             {{true, 60, 60, 4, true}, {true, 64, 64, 0, true}, {false, 64, 60, 0, true}, {false, 60, 60, 0, false}});
    run_solo("no legato", false,
             {{true, 60, 60, 4, true}, {true, 64, 64, 4, true}, {false, 64, 60, 4, true}, {false, 60, 60, 0, false}});
    // Releasing an older key only forgets it.
    run_solo("older key", false,
             {{true, 60, 60, 4, true}, {true, 64, 64, 4, true}, {false, 60, 64, 0, true}, {false, 64, 64, 0, false}});
    // Legato needs a key still held: after the release the next press restarts.
    run_solo("legato after release", true,
             {{true, 60, 60, 4, true}, {false, 60, 60, 0, false}, {true, 62, 62, 4, true}});
}

TEST(SoloTest, LegatoKeepsTheStackAndRestartResetsIt) {
    Voices v;
    v.note_on_stack(0, 60, solo(2, true), 0.5f);
    const auto age0 = v.age()[0];
    const auto id0 = v.stack_id()[0];
    v.poly_pressure(0, 60, 0.7f);
    v.note_on_stack(0, 64, solo(2, true), 0.9f);
    EXPECT_EQ(v.age()[0], age0);
    EXPECT_EQ(v.stack_id()[0], id0);
    EXPECT_EQ(v.pressure()[0], 0.7f);
    EXPECT_EQ(v.velocity()[0], 0.9f);
    // Falling back without legato restarts on the releasing note's channel with a new stack.
    const StartList l = v.note_off_stack(3, 64, solo(2, false));
    EXPECT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].kind, VoiceStart::UNISON);
    EXPECT_EQ(v.key()[0], 60);
    EXPECT_EQ(v.channel()[0], 3);
    EXPECT_NE(v.stack_id()[0], id0);
    EXPECT_EQ(v.pressure()[0], 0.0f);
    EXPECT_GT(v.age()[0], age0);
}

TEST(SoloTest, NoteStackForgetsTheOldestOf33) {
    Voices v;
    const StackConfig cfg = solo(1, false);
    for (std::uint8_t k = 0; k < 33; ++k) v.note_on_stack(0, 40 + k, cfg, 1.0f);
    EXPECT_EQ(v.solo_held_count(), 32u);
    EXPECT_EQ(v.solo_held(0), 41);
    // Releasing from the newest down returns to each older key but never to key 40.
    for (std::uint8_t k = 72; k > 41; --k) {
        const StartList l = v.note_off_stack(0, k, cfg);
        ASSERT_EQ(l.size(), 1u);
        EXPECT_EQ(l[0].kind, VoiceStart::SINGLE);
        EXPECT_EQ(v.key()[0], k - 1);
    }
    EXPECT_TRUE(v.note_off_stack(0, 41, cfg).empty());
    EXPECT_EQ(v.gate()[0], 0);
    // Key 40 was forgotten: its release finds no held voice.
    EXPECT_TRUE(v.note_off_stack(0, 40, cfg).empty());
    // Pressing a held key again moves it to the top instead of adding it twice.
    v.note_on_stack(0, 50, cfg, 1.0f);
    v.note_on_stack(0, 51, cfg, 1.0f);
    v.note_on_stack(0, 50, cfg, 1.0f);
    EXPECT_EQ(v.solo_held_count(), 2u);
    EXPECT_EQ(v.solo_held(1), 50);
}

TEST(SoloTest, ModeSwitches) {
    Voices v;
    v.note_on_stack(0, 60, poly(1), 1.0f);
    v.note_on_stack(0, 62, poly(2), 1.0f);
    // Switching to solo releases every held voice, then the stack takes voices 0 and 1.
    v.note_on_stack(0, 70, solo(2, false), 1.0f);
    EXPECT_EQ(held_with_key(v, 70), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(v.gate()[2], 0);
    EXPECT_EQ(v.active()[2], 1);
    EXPECT_TRUE(v.solo_mode());
    // Switching back to poly empties the note stack; the new note takes free voice 3.
    EXPECT_EQ(voices_of(v.note_on_stack(0, 72, poly(1), 1.0f)), (std::vector<std::uint32_t>{3}));
    EXPECT_EQ(v.solo_held_count(), 0u);
    // A solo release of a key the note stack does not hold falls back to the poly release.
    v.note_off_stack(0, 70, solo(2, false));
    EXPECT_TRUE(held_with_key(v, 70).empty());
}

TEST(SoloTest, SmallerStackReleasesTheRest) {
    Voices v;
    v.note_on_stack(0, 60, solo(8, false), 1.0f);
    v.note_on_stack(0, 62, solo(2, false), 1.0f);
    EXPECT_EQ(held_with_key(v, 62), (std::vector<std::uint32_t>{0, 1}));
    for (std::uint32_t i = 2; i < 8; ++i) EXPECT_EQ(v.gate()[i], 0);
}

TEST(PressureTest, PolyAndChannelScope) {
    Voices v;
    v.note_on_stack(0, 60, poly(4), 1.0f);  // voices 0-3
    v.note_on_stack(0, 62, poly(1), 1.0f);  // voice 4
    v.note_on_stack(1, 60, poly(1), 1.0f);  // voice 5
    v.poly_pressure(0, 60, 0.6f);
    const float after_poly[] = {0.6f, 0.6f, 0.6f, 0.6f, 0.0f, 0.0f};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(v.pressure()[i], after_poly[i]) << i;
    v.channel_pressure(1, 2.0f);
    EXPECT_EQ(v.pressure()[5], 1.0f);
    EXPECT_EQ(v.pressure()[4], 0.0f);
    v.channel_pressure(0, 0.25f);  // last write wins
    for (int i = 0; i < 5; ++i) EXPECT_EQ(v.pressure()[i], 0.25f);
    v.channel_pressure(0, std::nanf(""));
    EXPECT_EQ(v.pressure()[0], 0.25f);
    // Ended voices take no pressure; a new start resets it.
    v.active_mut()[4] = 0;
    v.channel_pressure(0, 0.5f);
    EXPECT_EQ(v.pressure()[4], 0.25f);
    v.note_on_stack(0, 64, poly(1), 1.0f);
    EXPECT_EQ(v.pressure()[4], 0.0f);
}

TEST(RangeTest, OutOfRangeChannelOrKeyIsIgnored) {
    Voices v;
    EXPECT_TRUE(v.note_on_stack(16, 60, poly(2), 1.0f).empty());
    EXPECT_TRUE(v.note_on_stack(0, 128, solo(2, false), 1.0f).empty());
    EXPECT_FALSE(v.any_active());
    EXPECT_EQ(v.solo_held_count(), 0u);
    v.note_on_stack(15, 127, poly(1), 1.0f);
    v.note_off_stack(255, 127, poly(1));
    v.poly_pressure(15, 200, 1.0f);
    v.channel_pressure(16, 1.0f);
    EXPECT_EQ(v.gate()[0], 1);
    EXPECT_EQ(v.pressure()[0], 0.0f);
}

TEST(ResetTest, ClearsSoundKeepsCounters) {
    Voices v;
    v.note_on_stack(0, 60, solo(4, false), 1.0f);
    v.note_on_stack(0, 61, solo(4, false), 1.0f);
    v.channel_pressure(0, 1.0f);
    v.reset();
    EXPECT_FALSE(v.any_active());
    for (std::size_t i = 0; i < VOICE_COUNT; ++i) {
        EXPECT_EQ(v.gate()[i], 0);
        EXPECT_EQ(v.pressure()[i], 0.0f);
        EXPECT_EQ(v.detune()[i], 0.0f);
        EXPECT_EQ(v.stack_pos()[i], 0.0f);
    }
    EXPECT_EQ(v.solo_held_count(), 0u);
    EXPECT_EQ(v.stack_gain(), 1.0f);
    EXPECT_EQ(v.key()[0], 61);
    // Ages and stack ids continue where they were.
    v.note_on_stack(0, 62, solo(1, false), 1.0f);
    EXPECT_EQ(v.age()[0], 8u);
    EXPECT_EQ(v.stack_id()[0], 2u);
}

}  // namespace
}  // namespace qel7d_engine::voice
