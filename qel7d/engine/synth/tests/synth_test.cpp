/*
 * These tests drive one Synth, built from the factory default layer at 48 kHz with fixed seeds,
 * through its parameter, tempo, pitch-bend and note entry points. They then read back LFO2 state,
 * compiled render parameters, per-bank state and audio output. The fixture's step renders one
 * control block through render_control_block at factor 2, so each buffer holds twice the requested
 * base frames. Only step and the final note test produce audio. The other tests inspect state
 * directly or through render_params.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "qel7d/engine/synth/synth.h"

namespace {

using namespace qel7d_engine;
using params::ParamId;

// Every fixture passes the same seeds, so each test starts from the same generator state and the
// exact float comparisons stay repeatable.
constexpr synth::Seeds SEEDS{0x1B00000001, 0x1B00000002, 0x1B00000003, 0x1B00000004, 0x1B000000F2};
constexpr float RATE = 48000.0f;

class SynthTest : public ::testing::Test {
protected:
    // Google Test builds a new fixture for each test, so no parameter, phase or note leaks from
    // one test into the next.
    SynthTest() : synth_(synth::LayerState::factory_default(), SEEDS, RATE) {}

    void set(ParamId id, float v) { synth_.set_param(id.index(), v); }
    // One control step of `frames` base frames at factor 2.
    void step(std::size_t frames, synth::Lfo2Link lfo2 = synth::Lfo2Link::off()) {
        // At factor 2, a step of 32 base frames needs 64 samples per channel.
        std::vector<float> l(frames * 2), r(frames * 2);
        synth_.render_control_block(l, r, lfo2, 2);
    }

    synth::Synth synth_;
};

TEST_F(SynthTest, Lfo2AdvancesInProportionToTheSubBlock) {
    set(ParamId::LFO2_RATE, 1.0f);
    step(32);
    // At 1 Hz, one 32-frame block advances 1 × 32 / 48000, and from phase 0 that single increment
    // is the whole phase.
    EXPECT_FLOAT_EQ(synth_.lfo2_phase(), 32.0f / 48000.0f);
    EXPECT_FLOAT_EQ(synth_.lfo2_increment(), 32.0f / 48000.0f);
    for (int i = 0; i < 32; ++i) step(1);  // 32 one-frame sub-blocks make one period
    // Thirty-two further blocks of 1/48000 each add 32/48000, which reaches 64/48000 within float
    // rounding.
    EXPECT_NEAR(synth_.lfo2_phase(), 64.0f / 48000.0f, 1e-7f);
}

TEST_F(SynthTest, Lfo2RateIsClampedTo40Hz) {
    set(ParamId::LFO2_SYNC, 1.0f);
    set(ParamId::LFO2_RATE, 40.0f);  // the shortest subdivision
    // With sync on, tempo 999 and the shortest subdivision would ask for far more than 40 Hz.
    synth_.set_tempo(999.0f);
    step(32);
    // Clamped to 40 Hz, a 32-frame block advances 40 × 32 / 48000, which reduces to 40/1500.
    EXPECT_FLOAT_EQ(synth_.lfo2_increment(), 40.0f / 1500.0f);
}

TEST_F(SynthTest, LinkedLfo2FollowsTheGivenPhaseAndRedrawsOnWrap) {
    set(ParamId::LFO2_SHAPE, 5.0f);  // S&H
    set(ParamId::LFO2_RATE, 40.0f);  // has no effect while linked
    // While linked, the given phase replaces the internal one exactly, whatever the rate parameter
    // says.
    step(32, synth::Lfo2Link::to(0.75f));
    EXPECT_EQ(synth_.lfo2_phase(), 0.75f);
    const float held = synth_.lfo2_held();
    step(32, synth::Lfo2Link::to(0.9f));
    // Moving from 0.75 to 0.9 does not wrap, so the sample-and-hold value stays the same.
    EXPECT_EQ(synth_.lfo2_held(), held);
    step(32, synth::Lfo2Link::to(1.1f));  // wrapped to 0.1: a new value
    // A linked phase of 1.1 wraps to 0.1, and that wrap draws a new held value, which then becomes
    // the output.
    EXPECT_NEAR(synth_.lfo2_phase(), 0.1f, 1e-6f);
    EXPECT_NE(synth_.lfo2_held(), held);
    EXPECT_EQ(synth_.lfo2_value(), synth_.lfo2_held());
    step(32, synth::Lfo2Link::to(-0.25f));
    // Negative phases wrap upward: −0.25 lands on 0.75.
    EXPECT_EQ(synth_.lfo2_phase(), 0.75f);
}

TEST(Lfo2ShapeTest, ShapeValues) {
    // Shape 4 holds 1 just below phase 0.5 and jumps to −1 at 0.5.
    EXPECT_EQ(synth::lfo2_shape_value(4, 0.5f, 0.0f), -1.0f);
    EXPECT_EQ(synth::lfo2_shape_value(4, 0.49f, 0.0f), 1.0f);
    // Shape 1 rises from −1 at phase 0 to 1 at phase 0.5.
    EXPECT_EQ(synth::lfo2_shape_value(1, 0.0f, 0.0f), -1.0f);
    EXPECT_EQ(synth::lfo2_shape_value(1, 0.5f, 0.0f), 1.0f);
    EXPECT_EQ(synth::lfo2_shape_value(2, 0.25f, 0.0f), -0.5f);
    EXPECT_EQ(synth::lfo2_shape_value(3, 0.25f, 0.0f), 0.5f);
    // Shape 9 returns the held value passed as the third argument rather than a function of phase.
    EXPECT_EQ(synth::lfo2_shape_value(9, 0.25f, 0.3f), 0.3f);
    // Shape 0 is 0 at half phase and peaks at a quarter.
    EXPECT_EQ(synth::lfo2_shape_value(0, 0.5f, 0.0f), 0.0f);
    EXPECT_NEAR(synth::lfo2_shape_value(0, 0.25f, 0.0f), 1.0f, 1e-6f);  // the sine's peak
}

TEST_F(SynthTest, RenderParamsFromTheLayer) {
    set(ParamId::OSC1_OCTAVE, -1.0f);
    set(ParamId::OSC1_COARSE, 3.0f);
    set(ParamId::OSC1_FINE, 25.0f);
    set(ParamId::PORTAMENTO_TIME, 0.2f);
    set(ParamId::CROSS_MOD_TYPE, 4.0f);
    set(ParamId::CROSS_MOD_AMOUNT, 2.0f);
    set(ParamId::PITCH_BEND_RANGE, 12.0f);
    // A bend of −2 with a 12-semitone range is expected to come out as −12 semitones below.
    synth_.set_pitch_bend(-2.0f);
    bank::RenderParams p = synth_.render_params(4);
    // The expected offset is −12 for the octave, plus 3 coarse, plus 25 cents (0.25), which gives
    // −8.75.
    EXPECT_FLOAT_EQ(p.osc1_offset, -8.75f);
    EXPECT_FLOAT_EQ(p.glide, 0.2f);
    EXPECT_EQ(p.ring, bank::RingMode::Ring2);
    // With cross-mod type 4 the amount does not reach fm_amount, and the ring mode is Ring2.
    EXPECT_EQ(p.fm_amount, 0.0f);
    EXPECT_EQ(p.factor, 4u);
    // The oversampled rate is the base rate times the factor: 48000 × 4 = 192000.
    EXPECT_EQ(p.os_rate, 192000.0f);
    EXPECT_FLOAT_EQ(p.pitch_offset, -12.0f);
    EXPECT_EQ(p.routes.count, 3u);  // the default patch
    set(ParamId::STACK_WIDTH, 1.0f);
    set(ParamId::CROSS_MOD_TYPE, 2.0f);
    p = synth_.render_params(4);
    EXPECT_FLOAT_EQ(p.glide, 0.03f);
    // Type 2 passes the cross-mod amount to FM and turns the ring mode off.
    EXPECT_EQ(p.fm_amount, 2.0f);
    EXPECT_EQ(p.ring, bank::RingMode::None);
}

// The routes are compiled again whenever a slot changes between control steps, however it is
// changed: through the slot table or through a slot's depth parameter.
TEST_F(SynthTest, RenderParamsFollowSlotChanges) {
    using matrix::DestId;
    using matrix::RouteList;
    // memcmp covers the whole route array, so unused entries must match as well, not only the
    // first count.
    const auto same = [](const RouteList& a, const RouteList& b) {
        return a.count == b.count && std::memcmp(a.routes.data(), b.routes.data(), sizeof a.routes) == 0;
    };
    // This is an ASSERT so that later checks are not read against a start state that already
    // differs.
    ASSERT_TRUE(same(synth_.render_params(2).routes, RouteList::from_slots(synth_.slots())));
    synth_.slots()[0].dest = DestId::Pan;
    EXPECT_TRUE(same(synth_.render_params(2).routes, RouteList::from_slots(synth_.slots())));
    synth_.slots()[5] = synth_.slots()[1];
    synth_.slots()[5].enabled = true;
    // Copying slot 1 into slot 5 and enabling it adds a fourth route to the default three.
    EXPECT_EQ(synth_.render_params(2).routes.count, 4u);
    set(ParamId::slot_depth(1), 0.0f);
    const RouteList after = synth_.render_params(2).routes;
    // A zero depth on slot 1 removes its route, taking the count from 4 back to 3. This shows that
    // the depth parameter also triggers recompilation.
    EXPECT_EQ(after.count, 3u);
    EXPECT_TRUE(same(after, RouteList::from_slots(synth_.slots())));
}

TEST_F(SynthTest, EnvelopeParametersResendToEveryBank) {
    set(ParamId::ENV2_RELEASE, 2.0f);
    set(ParamId::MASTER_DRIFT, 0.5f);
    // One parameter write must reach every bank's state, not only the first bank.
    for (std::size_t b = 0; b < synth::BANK_COUNT; ++b) {
        EXPECT_EQ(synth_.bank(b).state().env2_settings.release, 2.0f);
        EXPECT_EQ(synth_.bank(b).state().drift, 0.5f);
    }
    set(ParamId::CUTOFF, 100000.0f);  // clamped, and no resend needed
    // The stored value is clamped to 16000 rather than kept at 100000.
    EXPECT_EQ(synth_.params()[ParamId::CUTOFF], 16000.0f);
    synth_.set_param(110, 1.0f);  // ignored
    set(ParamId::slot_depth(4), 0.5f);
    // The slot depth parameter writes straight into the slot table.
    EXPECT_EQ(synth_.slots()[4].depth, 0.5f);
}

TEST_F(SynthTest, NotesStartLanesAndResetSilences) {
    synth_.note_on(0, 60, 1.0f);
    EXPECT_FALSE(synth_.is_silent());
    // The first note lands on lane 0 of bank 0.
    EXPECT_TRUE(synth_.bank(0).state().triggered[0]);
    // 64 samples per channel are 32 base frames at factor 2.
    std::vector<float> l(64), r(64);
    synth_.render_control_block(l, r, synth::Lfo2Link::off(), 2);
    // The sum of squares over the left channel is positive only if some sample is non-zero.
    float energy = 0.0f;
    for (float x : l) energy += x * x;
    EXPECT_GT(energy, 0.0f);
    synth_.reset();
    // After reset, is_silent reports true again even though a note had sounded.
    EXPECT_TRUE(synth_.is_silent());
}

}  // namespace
