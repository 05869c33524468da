/*
 * Tests the whole engine through the adapter fixture. It checks that chords sound and stay finite,
 * the limiter's ceiling, key routing by layer setup, the sustain pedal, and sub-block cutting seen
 * through output equality. It also checks gain ramps, the limiter crossfade, oversampling
 * switches, arpeggiator timing against the beat grid and the host transport, LFO 2 sync, and what
 * reset clears. Several tests compare two renders for exact equality, so they depend on the engine
 * being deterministic for equal inputs and equal call splits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "qel7d/engine/engine/tests/fixture.h"

namespace qel7d_engine::testing {
namespace {

using params::ParamId;
using Transport = ondrel_bridge::engine::Transport;

bool all_finite(const Stereo& s) {
    const auto ok = [](float x) { return std::isfinite(x); };
    return std::all_of(s.left.begin(), s.left.end(), ok) && std::all_of(s.right.begin(), s.right.end(), ok);
}
float peak(const Stereo& s) {
    float p = 0.0f;
    for (float x : s.left) p = std::max(p, std::fabs(x));
    for (float x : s.right) p = std::max(p, std::fabs(x));
    return p;
}

using EngineSoundTest = AdapterTest;

TEST_F(EngineSoundTest, ChordOnLayer1Sounds) {
    // Layer 2 is off by default, so none of these notes may start a layer 2 voice.
    for (std::uint8_t k : {48, 55, 60, 64}) note_on(k, 0.9f);
    const Stereo out = render({4800});
    EXPECT_TRUE(all_finite(out));
    EXPECT_GT(peak(out), 0.05f);
    EXPECT_EQ(active_voices(1), 0u);
}

TEST_F(EngineSoundTest, LimiterHoldsAHotSignalUnderItsCeiling) {
    adapter_.set_param(layer_id(0, ParamId::LIMITER_ON), 1.0f);
    adapter_.set_param(layer_id(0, ParamId::MASTER_VOLUME), 1.0f);
    // Stack width 3 is 8 voices per note and width 2 is 4, so four keys fill 32 voices on layer 1
    // and 16 on layer 2.
    adapter_.set_param(layer_id(0, ParamId::STACK_WIDTH), 3.0f);  // 8 voices per note
    adapter_.set_param(377, 1.0f);
    adapter_.set_param(layer_id(1, ParamId::STACK_WIDTH), 2.0f);
    for (std::uint8_t k : {36, 43, 48, 52}) note_on(k, 1.0f);
    EXPECT_EQ(active_voices(0), 32u);
    EXPECT_EQ(active_voices(1), 16u);
    const Stereo out = render({9600});
    EXPECT_TRUE(all_finite(out));
    EXPECT_GT(peak(out), 0.3f);
    EXPECT_LE(peak(out), 1.0f);
}

TEST_F(EngineSoundTest, LayerSetupRoutesKeys) {
    struct Case {
        bool layer2, split;
        std::uint8_t key;
        bool in1, in2;
    };
    // Each case gives layer 2 on, split on, key, then whether layer 1 and layer 2 take it. With
    // the split at 60, key 60 goes to layer 1 and key 59 to layer 2. Layer 2 off takes nothing
    // even with the split on.
    const Case cases[] = {{false, true, 40, true, false},
                          {true, false, 40, true, true},
                          {true, true, 60, true, false},
                          {true, true, 59, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.layer2 << c.split << int(c.key));
        adapter_.reset();
        adapter_.set_param(377, c.layer2 ? 1.0f : 0.0f);
        adapter_.set_param(378, c.split ? 1.0f : 0.0f);
        adapter_.set_param(379, 60.0f);
        note_on(c.key);
        EXPECT_EQ(held_voices(0) == 1, c.in1);
        EXPECT_EQ(held_voices(1) == 1, c.in2);
    }
}

TEST_F(EngineSoundTest, PedalDefersNoteOffsToBothLayers) {
    adapter_.set_param(377, 1.0f);
    note_on(60);
    cc(64, 127);
    note_off(60);
    EXPECT_EQ(held_voices(0), 1u);
    EXPECT_EQ(held_voices(1), 1u);
    // The same key again releases the old note before the new one starts.
    note_on(60);
    // The old voice is released into its tail and a new one starts. That gives two active voices
    // but still only one held.
    EXPECT_EQ(held_voices(0), 1u);
    EXPECT_EQ(active_voices(0), 2u);
    note_off(60);
    EXPECT_EQ(held_voices(0), 1u);
    cc(64, 0);
    EXPECT_EQ(held_voices(0), 0u);
    EXPECT_EQ(held_voices(1), 0u);
    EXPECT_TRUE(engine().sustained().empty());
    // Layer 2 off: releases still reach it.
    note_on(62);
    // Turning layer 2 off while the key is down must not strand its voice: the note_off still
    // releases it.
    adapter_.set_param(377, 0.0f);
    note_off(62);
    EXPECT_EQ(held_voices(1), 0u);
}

// The same notes, rendered with different call boundaries, give identical output exactly when
// the engine cuts the same sub-blocks.
TEST_F(EngineSoundTest, RangesAreCutIntoSubBlocksOf32) {
    const auto run = [](std::initializer_list<std::size_t> calls) {
        auto a = *bridge::Qel7dEngine::create(RATE);
        a.reset();
        // A 40 Hz LFO makes the output sensitive to where sub-blocks start, so unequal cuts show
        // as unequal samples.
        a.set_param(layer_id(0, ParamId::LFO1_RATE), 40.0f);
        a.note(ondrel_bridge::note::NoteEvent::note_on(0, 60, 1.0f));
        return render_into(a, calls);
    };
    const Stereo whole = run({70, 70});
    EXPECT_EQ(whole, run({32, 32, 6, 32, 32, 6}));
    // 35-frame calls cut as 32, 3, 32, 3, which shifts block starts away from the 32, 32, 6
    // pattern.
    EXPECT_NE(whole, run({35, 35, 35, 35}));
}

TEST_F(EngineSoundTest, GainRampsFollowPanAndMute) {
    note_on(60);
    adapter_.set_param(layer_id(0, ParamId::LAYER_PAN), -1.0f);
    // Pan -1 aims the ramp at √2 left and 0 right. 9600 frames is 20 time constants.
    render({9600});
    // Rising, the one-pole step falls below the float spacing about 3e-5 short of the target.
    EXPECT_NEAR(engine().gain_ramp(0).current.left, 1.41421f, 1e-4f);
    EXPECT_EQ(engine().gain_ramp(0).current.right, 0.0f);
    adapter_.set_param(layer_id(0, ParamId::LAYER_MUTE), 1.0f);
    // Mute retargets to 0, so after one time constant about √2 * e^-1 remains.
    render({480});  // one time constant
    EXPECT_NEAR(engine().gain_ramp(0).current.left, 1.41421f * std::exp(-1.0f), 5e-3f);
    render({9600});
    EXPECT_EQ(engine().gain_ramp(0).current.left, 0.0f);
    // Layer 2 off follows its targets without a ramp.
    adapter_.set_param(layer_id(1, ParamId::LAYER_LEVEL), 0.25f);
    render({1});
    EXPECT_NEAR(engine().gain_ramp(1).current.left, 0.25f, 1e-6f);
}

TEST_F(EngineSoundTest, LimiterFadesInFromClearedAndOutToUntouched) {
    // The limiter's mix follows the same 10 ms one-pole as the gain ramps: 1 - e^-1 after 480
    // frames rising, and e^-1 falling. It snaps to exactly 1 or 0 at the end.
    render({32});  // the fade takes its first state: off
    EXPECT_EQ(engine().limiter().mix(), 0.0f);
    adapter_.set_param(layer_id(0, ParamId::LIMITER_ON), 1.0f);
    render({480});
    EXPECT_NEAR(engine().limiter().mix(), 1.0f - std::exp(-1.0f), 2e-3f);
    EXPECT_TRUE(engine().limiter().active());
    render({9600});
    EXPECT_EQ(engine().limiter().mix(), 1.0f);
    adapter_.set_param(layer_id(0, ParamId::LIMITER_ON), 0.0f);
    render({480});
    EXPECT_NEAR(engine().limiter().mix(), std::exp(-1.0f), 2e-3f);
    render({9600});
    EXPECT_EQ(engine().limiter().mix(), 0.0f);
    EXPECT_FALSE(engine().limiter().active());
}

TEST_F(EngineSoundTest, OversamplingFactorChangesReachTheOutputStages) {
    render({32});
    EXPECT_EQ(engine().output_stage(0).factor(), 2u);
    adapter_.set_param(layer_id(0, ParamId::CROSS_MOD_TYPE), 2.0f);  // FM
    render({32});
    EXPECT_EQ(engine().output_stage(0).factor(), 4u);
    // A factor change starts a crossfade. One 32-frame block has used 32 of its frames.
    EXPECT_EQ(engine().output_stage(0).fade_left(), engine().output_stage(0).fade_len() - 32);
    adapter_.set_param(layer_id(0, ParamId::QUALITY), 1.0f);
    adapter_.set_param(377, 1.0f);
    const double beat = engine().beat();
    // Factors are applied at the start of every process_block, so even an empty range updates
    // them. The beat is left untouched.
    engine().process_block({}, {});  // an empty range still takes the factors
    EXPECT_EQ(engine().output_stage(0).factor(), 8u);
    EXPECT_EQ(engine().output_stage(1).factor(), 8u);
    EXPECT_EQ(engine().output_stage(1).fade_left(), 0u);  // switched on: reset, no fade
    EXPECT_EQ(engine().beat(), beat);
}

using EngineArpTest = AdapterTest;

TEST_F(EngineArpTest, StepsLandOnTheBeatGridAt120Bpm) {
    // Rendering one frame at a time lets held_voices show the exact frame on which each gate opens
    // and closes.
    adapter_.set_param(381, 1.0f);  // layer 1 arp on, rate 1/16, gate 50 %
    Transport t;
    t.playing = true;
    adapter_.transport(t);
    note_on(60);
    note_on(64);
    std::vector<std::size_t> starts, ends;
    std::size_t was_held = 0;
    for (std::size_t frame = 0; frame < 24000; ++frame) {
        render({1});
        const std::size_t held = held_voices(0);
        if (held > was_held) starts.push_back(frame);
        if (held < was_held) ends.push_back(frame);
        was_held = held;
    }
    // b = 1/24000 beat per frame: a step every 6000 frames, each gate 3000 frames.
    EXPECT_EQ(starts, (std::vector<std::size_t>{0, 6000, 12000, 18000}));
    EXPECT_EQ(ends, (std::vector<std::size_t>{3000, 9000, 15000, 21000}));
}

TEST_F(EngineArpTest, AStepStartsTheSubBlockWhoseFirstFrameReachesIt) {
    const auto run = [](std::initializer_list<std::size_t> calls) {
        auto a = *bridge::Qel7dEngine::create(RATE);
        a.reset();
        a.set_param(381, 1.0f);
        a.note(ondrel_bridge::note::NoteEvent::note_on(0, 60, 1.0f));  // stopped: step 0 at beat 0
        // At 6000 frames per step, after 5995 frames step 1 sits 5 frames into the next range.
        render_into(a, {5995});  // step 1 at frame 6000 is the 6th frame of the next range
        const std::size_t before = a.engine().arp(0).next_step();
        return std::pair(render_into(a, calls), before);
    };
    const auto [whole, before] = run({32});
    EXPECT_EQ(before, 1u);
    // {5, 27} cuts the same 5 and 27 as one 32-frame call. {6, 26} cuts 5, 1 and 26, so the
    // outputs differ.
    EXPECT_EQ(whole, run({5, 27}).first);
    EXPECT_NE(whole, run({6, 26}).first);
}

TEST_F(EngineArpTest, TransportRealignsOnlyOnStartsAndJumps) {
    adapter_.set_param(381, 1.0f);
    Transport t;
    t.playing = true;
    adapter_.transport(t);
    note_on(60);
    // 6020 / 24000 = 0.25083 beat, just past step 1 at 0.25, so step 2 is next.
    render({6020});  // beat 0.2508: step 1 played
    EXPECT_EQ(engine().arp(0).next_step(), 2u);
    // A small host correction moves the beat but keeps the step position. Moving back 0.002 more
    // lands at about 0.2488, before step 1, so step 1 is due again.
    t.beats = engine().beat() - 0.0005;
    adapter_.transport(t);
    EXPECT_EQ(engine().arp(0).next_step(), 2u);
    EXPECT_EQ(engine().beat(), t.beats);
    t.beats = engine().beat() - 0.002;  // a jump back before step 1's start
    adapter_.transport(t);
    EXPECT_EQ(engine().arp(0).next_step(), 1u);
}

TEST_F(EngineArpTest, UnknownHostBeatKeepsTheEnginesOwnCount) {
    adapter_.set_param(381, 1.0f);
    Transport t;
    t.playing = true;
    t.beats = std::numeric_limits<double>::quiet_NaN();
    note_on(60);
    std::size_t starts = 0, was_held = 0;
    // A NaN host beat makes the engine advance its own count. 375 blocks of 128 is 48000 frames,
    // or 2 beats, which gives 8 steps of a quarter beat each.
    for (int block = 0; block < 375; ++block) {  // 1 s in blocks of 128
        adapter_.transport(t);
        render({128});
        const std::size_t held = held_voices(0);
        starts += held > was_held;
        was_held = held;
    }
    EXPECT_NEAR(engine().beat(), 2.0, 1e-9);
    EXPECT_EQ(starts, 8u);  // every 1/16 of two beats, not one step per block
}

TEST_F(EngineArpTest, LayerTwoOffStopsItsArpeggiator) {
    adapter_.set_param(377, 1.0f);
    adapter_.set_param(388, 1.0f);  // layer 2 arp on
    note_on(60);
    render({64});
    EXPECT_TRUE(engine().arp(1).running());
    EXPECT_EQ(held_voices(1), 1u);
    adapter_.set_param(377, 0.0f);
    // An empty block is enough for the engine to see layer 2 off, stop its arpeggiator and release
    // its voice.
    engine().process_block({}, {});
    EXPECT_FALSE(engine().arp(1).running());
    EXPECT_FALSE(engine().arp(1).gate_open());
    EXPECT_EQ(held_voices(1), 0u);
}

TEST_F(EngineArpTest, StartingPlaybackResetsSyncedLfo2) {
    // LFO 2 sync is set only on layer 1, so only that layer's phase resets when playback starts.
    // Tempo goes to both layers.
    adapter_.set_param(layer_id(0, ParamId::LFO2_SYNC), 1.0f);
    render({4800});
    EXPECT_GT(engine().synth(0).lfo2_phase(), 0.0f);
    const float phase2 = engine().synth(1).lfo2_phase();
    Transport t;
    t.playing = true;
    t.tempo = 90.0;
    adapter_.transport(t);
    EXPECT_EQ(engine().synth(0).lfo2_phase(), 0.0f);
    EXPECT_EQ(engine().synth(1).lfo2_phase(), phase2);  // its sync is off
    EXPECT_EQ(engine().tempo(), 90.0f);
    EXPECT_EQ(engine().synth(1).tempo(), 90.0f);
    // Zero, negative, huge and NaN tempos are ignored and 90 stays.
    for (double bad : {0.0, -5.0, 1e300, std::nan("")}) {
        t.tempo = bad;
        adapter_.transport(t);
        EXPECT_EQ(engine().tempo(), 90.0f) << bad;
    }
}

TEST_F(EngineArpTest, ResetClearsSoundButKeepsSettings) {
    adapter_.set_param(377, 1.0f);
    adapter_.set_param(layer_id(0, ParamId::CUTOFF), 500.0f);
    note_on(60);
    cc(64, 127);
    note_off(60);
    render({256});
    // Reset clears voices, the pedal's deferred releases, the output stage and the meters. It
    // keeps the pedal's down state, the layer setup and parameter values.
    adapter_.reset();
    EXPECT_EQ(active_voices(0), 0u);
    EXPECT_TRUE(engine().sustained().empty());
    EXPECT_TRUE(engine().sustain());
    EXPECT_TRUE(engine().setup().layer2_on);
    EXPECT_EQ(params(0)[ParamId::CUTOFF], 500.0f);
    EXPECT_FALSE(engine().output_stage(0).initialized());
    EXPECT_EQ(engine().meters().take(output::meter_slot::LAYER1_LEFT), 0.0f);
}

}  // namespace
}  // namespace qel7d_engine::testing
