/*
 * Tests how a RenderBank turns per-lane voice arrays and RenderParams into control values:
 * oscillator increments, LFO steps with delay and fade, glide, latched envelope settings, filter
 * coefficients, drift and pan. Each test starts lanes with Voices::start, which writes the lane
 * arrays and then calls trigger_lane. It renders blocks through the fixture's render and reads the
 * results back through state(). Where a case needs a starting point that no render reaches,
 * arrange writes the state directly. Some tests render two banks side by side to show that results
 * depend only on state and inputs, not on how frames are split into blocks or on cached
 * conversions.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>

#include "qel7d/engine/bank/tests/bank_fixture.h"
#include "qel7d/engine/qel_dsp/voice_math.h"

namespace {

using namespace bank_test;
using qel7d_engine::qel_dsp::fast2;

// Each test gets a bank seeded 7 with fast envelopes, the default Patch (factor 2, so os_rate is
// 96000) and eight idle lanes.
struct ControlTest : ::testing::Test {
    RenderBank bank = make_bank();
    Patch patch;
    Voices v;
};

// Note 69 is 69/12 = 5.75 octaves above 8.175799 Hz, which gives about 439.992 Hz. The exact
// equalities then require both oscillators to divide that same float by os_rate 96000.
TEST_F(ControlTest, NoteSixtyNineIsNearlyFourForty) {
    v.start(bank, 0, 69);
    render(bank, patch.p, v);
    const float hz = 8.175799f * fast2(5.75f);
    EXPECT_NEAR(hz, 439.992f, 0.001f);
    EXPECT_EQ(bank.state().osc1.inc[0], hz / patch.p.os_rate);
    EXPECT_EQ(bank.state().osc2.inc[0], hz / patch.p.os_rate);
}

// At 48 kHz with 32 base frames per control period there are 1500 periods a second, so a 5 Hz LFO
// steps 5/1500 per full block.
TEST_F(ControlTest, LfoAdvancesByShareOfControlPeriod) {
    patch.p.lfo1_rate = 5.0f;
    v.start(bank, 0, 60);
    render(bank, patch.p, v, 32);
    EXPECT_FLOAT_EQ(bank.state().lfo1[0].phase, 5.0f / 1500.0f);
    EXPECT_FLOAT_EQ(bank.state().lfo1[0].step, 5.0f / 1500.0f);
    // Sub-blocks move it by their share, so two halves make one period.
    render(bank, patch.p, v, 16);
    // A 16-frame block is half a period, so the phase goes from one step to 1.5 steps, and the
    // next half block brings it to 2.
    EXPECT_FLOAT_EQ(bank.state().lfo1[0].phase, 1.5f * 5.0f / 1500.0f);
    render(bank, patch.p, v, 16);
    EXPECT_FLOAT_EQ(bank.state().lfo1[0].phase, 2.0f * 5.0f / 1500.0f);
}

// Cases: 5 Hz times 4 gives 20 Hz; 15 Hz times 4 gives 60 Hz, which is capped at 40 Hz; 0.0001 Hz
// divided by 4 is raised to the 0.001 Hz floor.
TEST_F(ControlTest, LfoRateRoutesAreLimited) {
    struct Case {
        float rate, depth, step;
    };
    // Two routes of 0.75 x 2 octaves each: 3 octaves, limited to 2 (x4), then to 40 Hz.
    for (const Case& c : {Case{5.0f, 0.75f, 20.0f / 1500.0f}, Case{15.0f, 0.75f, 40.0f / 1500.0f},
                          Case{0.0001f, -0.75f, 0.001f / 1500.0f}}) {
        RenderBank b = make_bank();
        patch.slots[1] = slot(SourceId::ModWheel, DestId::Lfo1Rate, c.depth);
        patch.slots[2] = slot(SourceId::ModWheel, DestId::Lfo1Rate, c.depth);
        patch.compile();
        patch.p.mod_wheel = 1.0f;
        patch.p.lfo1_rate = c.rate;
        v.start(b, 0, 60);
        render(b, patch.p, v);
        // lfo1_rate_mod holds the unlimited sum, 2 × 0.75 × 2 = 3 octaves (4 × depth). The limits
        // show only in the step, which is read after the next block.
        EXPECT_FLOAT_EQ(b.state().lfo1_rate_mod[0], 4.0f * c.depth);
        render(b, patch.p, v);
        EXPECT_FLOAT_EQ(b.state().lfo1[0].step, c.step);
    }
}

TEST_F(ControlTest, LfoDelayAndFadeGainAndScaledRoutes) {
    // A square LFO 1 reads +1 in its first half cycle; the rate route shows the source.
    patch.slots[1] = slot(SourceId::Lfo1, DestId::Lfo1Rate, 0.5f);
    patch.compile();
    patch.p.lfo1_shape = qel7d_engine::params::LfoShape::Square;
    patch.p.lfo1_rate = 0.01f;
    patch.p.lfo1_delay = 0.5f;
    patch.p.lfo1_fade = 1.0f;
    v.start(bank, 0, 60, 1.0f, 4u << LFO1_SHAPE_SHIFT);
    // LFO 1 through depth 0.5 gives 0.5 × 2 octaves × (+1 × gain) = gain. With a delay of 0.5 s
    // and a fade of 1 s, ages 0 and 0.4 are still inside the delay, age 1.0 is half way through
    // the fade (0.5), and age 1.5 is past it (1.0).
    for (const auto& [age, gain] : {std::pair{0.0f, 0.0f}, {0.4f, 0.0f}, {1.0f, 0.5f}, {1.5f, 1.0f}}) {
        // The age is written before every render, so each case starts from its own point in the
        // delay and fade.
        arrange(bank).age[0] = age;
        render(bank, patch.p, v);
        EXPECT_FLOAT_EQ(bank.state().lfo1_rate_mod[0], gain) << age;
    }
    // "Scale By" Velocity with scale curve "Exp": depth x velocity^2 x source.
    patch.slots[1] = slot(SourceId::ModWheel, DestId::Lfo1Rate, 0.5f, SourceId::Velocity, 0, 1);
    patch.compile();
    patch.p.mod_wheel = 0.8f;
    v.velocity[0] = 0.5f;
    render(bank, patch.p, v);
    // 0.5 × 2 × 0.5² × 0.8 = 0.2.
    EXPECT_FLOAT_EQ(bank.state().lfo1_rate_mod[0], 0.5f * 2.0f * 0.25f * 0.8f);
}

TEST_F(ControlTest, GlideStartsAtFirstNoteThenGlides) {
    patch.p.glide = 0.1f;
    v.start(bank, 0, 60);
    render(bank, patch.p, v);
    // The first note has nothing to glide from, so it starts at 60.
    EXPECT_EQ(bank.state().glide_note[0], 60.0f);
    v.start(bank, 0, 72);
    render(bank, patch.p, v);
    // The second note moves by one block's share, c = 1 - exp(-(32/48000)/0.1) ≈ 0.00665 of the 12
    // semitones, which is about 60.08.
    const float c = 1.0f - std::exp(-(32.0f / RATE) / 0.1f);
    EXPECT_FLOAT_EQ(bank.state().glide_note[0], 60.0f + 12.0f * c);
    // Without glide a note is taken at once.
    patch.p.glide = 0.0f;
    v.start(bank, 0, 48);
    render(bank, patch.p, v);
    EXPECT_EQ(bank.state().glide_note[0], 48.0f);
}

TEST_F(ControlTest, EnvelopeScaleAndSustainLatchAtNoteStart) {
    patch.slots[1] = slot(SourceId::Velocity, DestId::Env1Scale, 1.0f);
    patch.slots[2] = slot(SourceId::Velocity, DestId::Env2Sustain, -0.5f);
    patch.compile();
    v.start(bank, 0, 60, 1.0f);
    render(bank, patch.p, v);
    // Velocity 1 through depth 1 doubles env1's times, so the 1 ms attack becomes 2 ms and steps
    // 1/96 per frame. Env2's sustain becomes 0.7 - 0.5 = 0.2.
    EXPECT_EQ(bank.state().env1_time_scale[0], 2.0f);
    EXPECT_EQ(bank.state().env1[0].attack_step, 1.0f / (0.002f * RATE));
    EXPECT_FLOAT_EQ(bank.state().env2[0].sustain, 0.2f);
    v.velocity[0] = 0.0f;  // later blocks of the same note do not change them
    render(bank, patch.p, v);
    EXPECT_EQ(bank.state().env1_time_scale[0], 2.0f);
    EXPECT_FLOAT_EQ(bank.state().env2[0].sustain, 0.2f);
    // Retriggering with velocity 0 latches a time scale of 1 and the unmodulated sustain of 0.7.
    v.start(bank, 0, 60, 0.0f);  // the next note latches again
    render(bank, patch.p, v);
    EXPECT_EQ(bank.state().env1_time_scale[0], 1.0f);
    EXPECT_FLOAT_EQ(bank.state().env2[0].sustain, 0.7f);
}

TEST_F(ControlTest, PlainEnvelopeAmpRoutesAreWeightsOthersTheTarget) {
    for (const auto& [shape, target] : {std::pair{0, 0.0f}, {1, 0.25f}}) {
        RenderBank b = make_bank();
        patch.slots[0] = slot(SourceId::Env2, DestId::Amp, 1.0f, SourceId::None, static_cast<std::uint8_t>(shape));
        patch.compile();
        arrange(b).env2[0].level = 0.5f;  // a retrigger starts from the current level
        v.start(b, 0, 60);
        render(b, patch.p, v, 1);
        // With env2 at level 0.5 and a one-frame block, curve shape 0 leaves amp_mod at 0 while
        // curve shape 1 gives 0.25.
        EXPECT_FLOAT_EQ(b.state().amp_mod[0], target) << shape;
    }
}

TEST_F(ControlTest, CutoffKeyTrackingAndLimits) {
    // The expected coefficient for a frequency is tan(pi·hz/os_rate)/(1 + tan), computed in double
    // and then narrowed to float.
    const auto gain = [&](float hz) {
        const double t = std::tan(3.14159265358979 * hz / patch.p.os_rate);
        return static_cast<float>(t / (1.0 + t));
    };
    struct Case {
        std::uint8_t note;
        float cutoff, hz;
    };
    patch.p.key_track = 1.0f;
    // With key_track 1: note 24 raises 1000 Hz to 2000 Hz; note 127 from 20000 Hz is capped at
    // 0.45 × 96000 = 43200 Hz; note 0 from 8 Hz is held at 5 Hz.
    for (const Case& c : {Case{24, 1000.0f, 2000.0f}, Case{127, 20000.0f, 0.45f * 96000.0f}, Case{0, 8.0f, 5.0f}}) {
        RenderBank b = make_bank();
        patch.p.cutoff = c.cutoff;
        v.start(b, 0, c.note);
        render(b, patch.p, v);
        EXPECT_NEAR(b.state().filter_g_target[0], gain(c.hz), 2e-6f) << int(c.note);
        EXPECT_NEAR(b.state().filter.filter_g[0], b.state().filter_g_target[0], 1e-6f);  // the ramp ends there
    }
    // A one-frame block takes the targets at once.
    RenderBank b = make_bank();
    patch.p.resonance = 0.5f;
    v.start(b, 1, 60);
    render(b, patch.p, v, 1);
    // Resonance 0.5 gives filter_k 2.1. With a single frame there is nothing to ramp over, so the
    // step is 0.
    EXPECT_EQ(b.state().filter.filter_k[1], 2.1f);
    EXPECT_EQ(b.state().filter.filter_k_step[1], 0.0f);
}

// No lane is started, so the render leaves the output and the oscillator phases untouched but
// still advances LFO phases and ages.
TEST_F(ControlTest, SilentBankOnlyAges) {
    patch.p.lfo1_delay = 0.0005f;
    patch.p.lfo1_fade = 0.0005f;
    arrange(bank).age.fill(0.0f);
    // 64 samples at factor 2 are 32 base frames.
    Out o{std::vector<float>(64, 0.5f), std::vector<float>(64, 0.5f)};
    const float phase = bank.state().lfo1[3].phase;
    const auto osc_phase = bank.state().osc1.phase;
    bank.render(patch.p, v.view(), o.l, o.r);
    for (float x : o.l) EXPECT_EQ(x, 0.5f);
    EXPECT_GT(bank.state().lfo1[3].phase, phase);
    EXPECT_EQ(bank.state().osc1.phase, osc_phase);
    // One block adds 32/48000 ≈ 0.000667 s, which is still under the 0.001 s cap.
    EXPECT_FLOAT_EQ(bank.state().age[3], 32.0f / RATE);
    bank.render(patch.p, v.view(), o.l, o.r);
    EXPECT_FLOAT_EQ(bank.state().age[3], 0.001f);  // capped at delay + fade
}

// Eight 32-frame blocks and thirty-two 8-frame blocks cover the same 256 base frames. Exact
// equality shows that drift steps once per 32-frame control period, however the blocks fall.
TEST_F(ControlTest, DriftWalkStepsPerControlPeriodWhateverTheBlocks) {
    patch.p.drift = 1.0f;
    v.start(bank, 0, 60);
    RenderBank whole = bank;
    Voices wv = v;
    for (int k = 0; k < 8; ++k) render(whole, patch.p, wv, 32);
    for (int k = 0; k < 32; ++k) render(bank, patch.p, v, 8);
    EXPECT_EQ(bank.state().osc1.drift, whole.state().osc1.drift);
    EXPECT_EQ(bank.state().osc2.drift_lanes[5].state, whole.state().osc2.drift_lanes[5].state);
    // Rules out the case where both banks match only because drift never moved.
    EXPECT_NE(bank.state().osc1.drift[0], 0.0f);
}

TEST_F(ControlTest, PanGainsAndStackGain) {
    // One lane, the same bank state rendered with three pans: outputs scale by the gains.
    patch.slots[1] = slot(SourceId::ModWheel, DestId::Pan, 1.0f);
    patch.compile();
    v.start(bank, 0, 60);
    // Each run copies the bank and the voices, so all three renders start from the same state.
    // patch.p keeps the last run's values afterwards.
    const auto run = [&](float pan, float stack_gain) {
        RenderBank b = bank;
        Voices w = v;
        patch.p.mod_wheel = pan;
        patch.p.stack_gain = stack_gain;
        return render(b, patch.p, w);
    };
    const Out centre = run(0.0f, 1.0f), half = run(0.0f, 0.5f), hard_left = run(-1.0f, 1.0f);
    for (std::size_t k = 0; k < centre.l.size(); ++k) {
        EXPECT_NEAR(centre.l[k], centre.r[k], 1e-6f);
        EXPECT_NEAR(half.l[k], 0.5f * centre.l[k], 1e-6f);
        // Hard left puts √2 times the centre gain on the left and nothing on the right.
        EXPECT_NEAR(hard_left.l[k], std::sqrt(2.0f) * centre.l[k], 1e-5f);
        EXPECT_NEAR(hard_left.r[k], 0.0f, 1e-6f);
    }
}

// Pitch, cutoff and pan conversions are reused while their inputs keep their bits. Whatever input
// changes mid-note (one after the other, each kept), the bank renders and holds exactly what a bank
// that converts everything afresh renders and holds.
TEST_F(ControlTest, ReusedConversionsFollowEveryInput) {
    patch.slots[1] = slot(SourceId::ModWheel, DestId::Pan, 1.0f);
    patch.slots[2] = slot(SourceId::Aftertouch, DestId::Cutoff, 24.0f);
    patch.compile();
    patch.p.osc2_level = 0.5f;
    patch.p.cutoff = 2000.0f;
    patch.p.resonance = 0.5f;
    // With recall off, this bank converts every input afresh on every block and serves as the
    // reference. It is given the same seed and envelopes as make_bank.
    RenderBank fresh(7, RATE, BankOptions{.recall = false});
    fresh.set_envelopes({0.001f, 0.05f, 0.7f, 0.02f}, {0.001f, 0.05f, 0.7f, 0.02f}, 0.0f);
    Voices fv;
    for (auto [b, w] : {std::pair{&bank, &v}, std::pair{&fresh, &fv}}) {
        w->start(*b, 1, 48);
        w->start(*b, 6, 67);
    }
    RenderParams& p = patch.p;
    struct Change {
        const char* what;
        std::function<void(RenderBank&, Voices&)> apply;  // runs on both banks
    };
    // Changes stay applied, so each step adds one new input on top of the earlier ones. The factor
    // goes from 2 to 4 and back to 2.
    const Change changes[] = {
        {"nothing", [](RenderBank&, Voices&) {}},
        {"cutoff", [&](RenderBank&, Voices&) { p.cutoff = 900.0f; }},
        {"key track", [&](RenderBank&, Voices&) { p.key_track = 0.5f; }},
        {"aftertouch route", [](RenderBank&, Voices& w) { w.pressure[6] = 0.8f; }},
        {"drift", [&](RenderBank&, Voices&) { p.drift = 0.7f; }},
        {"pitch offset", [&](RenderBank&, Voices&) { p.pitch_offset = 0.3f; }},
        {"oscillator offset", [&](RenderBank&, Voices&) { p.osc2_offset = 7.0f; }},
        {"detune", [](RenderBank&, Voices& w) { w.detune[1] = 13.0f; }},
        {"factor", [&](RenderBank&, Voices&) { patch.set_factor(4); }},
        {"pan route", [&](RenderBank&, Voices&) { p.mod_wheel = 0.9f; }},
        {"stack gain", [&](RenderBank&, Voices&) { p.stack_gain = 0.5f; }},
        {"new note", [](RenderBank& b, Voices& w) { w.start(b, 1, 60); }},
        {"factor back", [&](RenderBank&, Voices&) { patch.set_factor(2); }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.apply(bank, v);
        c.apply(fresh, fv);
        for (int block = 0; block < 3; ++block) {
            const Out out = render(bank, p, v);
            const Out ref = render(fresh, p, fv);
            for (std::size_t k = 0; k < out.l.size(); ++k) {
                // Comparing bit patterns catches differences that float equality ignores, such as
                // +0 against -0.
                ASSERT_EQ(std::bit_cast<std::uint32_t>(out.l[k]), std::bit_cast<std::uint32_t>(ref.l[k])) << block;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(out.r[k]), std::bit_cast<std::uint32_t>(ref.r[k])) << block;
            }
            // Besides the output, the held increments and filter targets must match too.
            ASSERT_EQ(bank.state().osc1.inc, fresh.state().osc1.inc);
            ASSERT_EQ(bank.state().osc2.inc, fresh.state().osc2.inc);
            ASSERT_EQ(bank.state().filter_g_target, fresh.state().filter_g_target);
        }
    }
}

}  // namespace
