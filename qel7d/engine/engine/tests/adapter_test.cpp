/*
 * Tests the Qel7dEngine adapter through the AdapterTest fixture. Covered: which sample rates
 * create accepts, how plugin parameter IDs land in each layer's engine parameters, route slots,
 * layer setup and arpeggiators, and how note, bend, controller and pressure events reach voices.
 * Also covered: mono output from process, the scope following the shown page, and meters that give
 * each peak once. Layer 2 starts off in each fixture, so several tests turn it on with setup ID
 * 377 before checking it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "qel7d/engine/engine/tests/fixture.h"
#include "qel7d/params.h"

namespace qel7d_engine::testing {
namespace {

using matrix::DestId;
using params::ParamId;

TEST(AdapterFactoryTest, RefusesUnsupportedSampleRates) {
    // The accepted range runs from 8000 to 768000 inclusive. One step outside either end, zero,
    // negatives, NaN and infinity all make create return no engine.
    for (float sr : {7999.0f, 768001.0f, 0.0f, -48000.0f, std::numeric_limits<float>::quiet_NaN(),
                     std::numeric_limits<float>::infinity()})
        EXPECT_FALSE(bridge::Qel7dEngine::create(sr).has_value()) << sr;
    for (float sr : {8000.0f, 44100.0f, 768000.0f}) EXPECT_TRUE(bridge::Qel7dEngine::create(sr).has_value()) << sr;
}

using AdapterParamTest = AdapterTest;

TEST_F(AdapterParamTest, SteppedValuesArriveAsLabelIndexPlusEngineMinimum) {
    // The shell sends a stepped value as its label index. The engine value is that index plus the
    // engine minimum, so label 0 gives -7 and label 14 gives 7. ID 76 is ID 1 plus 75, which
    // addresses the same parameter on layer 2.
    adapter_.set_param(1, 0.0f);    // layer 1 "Osc 1 Coarse", first label
    adapter_.set_param(76, 14.0f);  // layer 2, last label
    EXPECT_EQ(params(0)[ParamId::OSC1_COARSE], -7.0f);
    EXPECT_EQ(params(1)[ParamId::OSC1_COARSE], 7.0f);
    EXPECT_EQ(params(1)[ParamId::OSC1_COARSE] - params(0)[ParamId::OSC1_COARSE], 14.0f);
}

TEST_F(AdapterParamTest, EveryEngineIdReachesItsRangeEndsFromThePluginRange) {
    for (std::uint32_t id = 0; id < params::ENGINE_CLAP_ID_END; ++id) {
        SCOPED_TRACE(id);
        const auto& spec = qel7d::PARAMS[id];
        // IDs below 75 belong to layer 1, 75 to 149 to layer 2, and 150 up to ENGINE_CLAP_ID_END
        // are globals. Globals are checked on layer 1's params and must also appear in layer 2's.
        const std::size_t layer = id >= 75 && id < 150 ? 1 : 0;
        const params::ParamDesc& d = params::desc(params::param_id_of_clap(id));
        const std::size_t e = params::param_id_of_clap(id).index();
        // Each end of the plugin-side range must map exactly onto the matching end of the engine
        // descriptor's range, with no rounding slack.
        adapter_.set_param(id, spec.max);
        EXPECT_EQ(engine().synth(layer).params().values[e], d.max);
        adapter_.set_param(id, spec.min);
        EXPECT_EQ(engine().synth(layer).params().values[e], d.min);
        if (id >= 150) {
            EXPECT_EQ(params(1).values[e], d.min);  // globals reach both layers
        }
    }
}

TEST_F(AdapterParamTest, RoutesSetupAndArpeggiators) {
    adapter_.set_param(186, 3.0f);   // layer 1, slot 1, source: LFO 1
    // Out-of-range route values are not rejected. A destination of 16 becomes None, and a curve of
    // 12 falls back to polarity 0 and shape 0.
    adapter_.set_param(187, 16.0f);  // destination out of range
    adapter_.set_param(188, 12.0f);  // curve out of range: "Lin"
    const auto& s0 = engine().synth(0).slots()[0];
    EXPECT_EQ(s0.source, matrix::SourceId::Lfo1);
    EXPECT_EQ(s0.dest, DestId::None);
    EXPECT_EQ(s0.curve_polarity, 0);
    EXPECT_EQ(s0.curve_shape, 0);
    adapter_.set_param(185 + 96 + 6 * 15 + 2, 4.0f);  // layer 2, slot 16, destination Cutoff
    EXPECT_EQ(engine().synth(1).slots()[15].dest, DestId::Cutoff);
    // A depth parameter also moves its slot's depth.
    adapter_.set_param(layer_id(1, ParamId::slot_depth(15)), -0.5f);
    EXPECT_EQ(engine().synth(1).slots()[15].depth, -0.5f);

    // Setup toggles treat 0.5 as on and 0.49 as off. The split key 200 is held at 127.
    adapter_.set_param(377, 1.0f);
    adapter_.set_param(378, 0.5f);
    adapter_.set_param(379, 200.0f);
    adapter_.set_param(380, 0.49f);
    EXPECT_TRUE(engine().setup().layer2_on);
    EXPECT_TRUE(engine().setup().split_on);
    EXPECT_EQ(engine().setup().split_key, 127);
    EXPECT_FALSE(engine().setup().lfo2_link);

    adapter_.set_param(381, 1.0f);      // layer 1 arp on
    // Layer 2's arp fields start at 388, seven after layer 1's at 381. Setting its rate alone does
    // not switch it on, and rate label 0 gives a step of one beat.
    adapter_.set_param(388 + 4, 0.0f);  // layer 2 rate "1/4"
    EXPECT_TRUE(engine().arp(0).on());
    EXPECT_FALSE(engine().arp(1).on());
    EXPECT_EQ(engine().arp(1).step_length(), 1.0);
}

TEST_F(AdapterParamTest, IgnoresUnknownIdsAndNonFiniteValues) {
    const params::Params before0 = params(0), before1 = params(1);
    const auto slots = engine().synth(0).slots();
    // ID 395 lies just past layer 2's last arp field. The loop sends NaN and infinity to one ID in
    // each range (layer, global, route, setup, arp), and none of them may change any state.
    adapter_.set_param(395, 1.0f);
    adapter_.set_param(1000000, 1.0f);
    for (std::uint32_t id : {0u, 19u, 160u, 185u, 377u, 381u}) {
        adapter_.set_param(id, std::numeric_limits<float>::quiet_NaN());
        adapter_.set_param(id, std::numeric_limits<float>::infinity());
    }
    EXPECT_EQ(params(0).values, before0.values);
    EXPECT_EQ(params(1).values, before1.values);
    EXPECT_EQ(engine().synth(0).slots(), slots);
    EXPECT_FALSE(engine().setup().layer2_on);
    EXPECT_FALSE(engine().arp(0).on());
}

using AdapterNoteTest = AdapterTest;

TEST_F(AdapterNoteTest, PitchBendAndModWheelFollowLayer2) {
    // A bend of 1.5 is held at 1. A NaN bend is dropped, keeping the previous value. Layer 2 takes
    // bends only while it is on.
    adapter_.note(ondrel_bridge::note::NoteEvent::pitch_bend(0, 1.5f));
    EXPECT_EQ(engine().synth(0).pitch_bend(), 1.0f);
    EXPECT_EQ(engine().synth(1).pitch_bend(), 0.0f);  // layer 2 off keeps its value
    adapter_.note(ondrel_bridge::note::NoteEvent::pitch_bend(0, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(engine().synth(0).pitch_bend(), 1.0f);
    adapter_.set_param(377, 1.0f);
    adapter_.note(ondrel_bridge::note::NoteEvent::pitch_bend(3, -0.25f));
    EXPECT_EQ(engine().synth(1).pitch_bend(), -0.25f);

    cc(1, 1);
    EXPECT_EQ(engine().synth(0).mod_wheel(), 0.0f);
    // A mod wheel value of 127 maps to 1 and reaches layer 2 once it is on.
    cc(1, 127);
    EXPECT_EQ(engine().synth(0).mod_wheel(), 1.0f);
    EXPECT_EQ(engine().synth(1).mod_wheel(), 1.0f);
    cc(7, 0);  // other controllers are ignored
    EXPECT_EQ(engine().synth(0).mod_wheel(), 1.0f);
}

TEST_F(AdapterNoteTest, PressureReachesMatchingVoices) {
    note_on(60, 0.8f, 0);
    note_on(64, 0.8f, 1);
    // Poly pressure (0xA0) touches only channel 0's key 60, giving 127/127 = 1. Channel pressure
    // (0xD1) touches channel 1's voices, giving 64/127.
    adapter_.note(ondrel_bridge::note::NoteEvent::midi(0xA0, 60, 127));  // poly, channel 0, key 60
    adapter_.note(ondrel_bridge::note::NoteEvent::midi(0xD1, 64, 0));    // channel pressure, channel 1
    const auto& v = engine().synth(0).voices();
    for (std::size_t i = 0; i < 32; ++i) {
        if (!v.active()[i]) continue;
        const float expected = v.key()[i] == 60 ? 1.0f : 64.0f / 127.0f;
        EXPECT_NEAR(v.pressure()[i], expected, 1e-7f) << i;
    }
}

TEST_F(AdapterNoteTest, OutOfRangeNotesAreIgnored) {
    // Key 128, channel 16 and a NaN velocity are each dropped. The later note_off on channel 16 is
    // also dropped, so the key 60 note stays held.
    note_on(128);
    note_on(60, 0.8f, 16);
    note_on(60, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(active_voices(0), 0u);
    note_on(60);
    note_off(60, 16);
    EXPECT_EQ(held_voices(0), 1u);
}

TEST_F(AdapterNoteTest, MonoOutputIsTheMeanOfLeftAndRightInPiecesOf64) {
    auto stereo = *bridge::Qel7dEngine::create(RATE);
    stereo.reset();
    for (auto* a : {&adapter_, &stereo}) {
        a->set_param(layer_id(0, ParamId::LAYER_PAN), -0.6f);
        a->note(ondrel_bridge::note::NoteEvent::note_on(0, 57, 1.0f));
    }
    // 100 frames as 64 + 36 cut the same sub-blocks (32, 32 | 32, 4) as one stereo call of 100.
    const Stereo ref = render_into(stereo, {100});
    // Filled with 9 so any sample process failed to write would show as a mismatch.
    std::vector<float> mono(100, 9.0f);
    ondrel_bridge::engine::Outputs o;
    o.channels[0] = mono.data();
    o.count = 1;
    o.frames = 100;
    adapter_.process(o);
    bool any = false;
    for (std::size_t i = 0; i < 100; ++i) {
        // Exact equality holds only if the adapter renders in the same sub-blocks as the stereo
        // reference and averages as (L + R) * 0.5.
        ASSERT_EQ(mono[i], (ref.left[i] + ref.right[i]) * 0.5f) << i;
        any = any || mono[i] != 0.0f;
    }
    EXPECT_TRUE(any);

    o.count = 0;  // no channel: nothing rendered, nothing counted
    adapter_.process(o);
    EXPECT_EQ(mono[0], (ref.left[0] + ref.right[0]) * 0.5f);
}

using AdapterTelemetryTest = AdapterTest;

// Records each chunk size as the scope hands it out, plus all samples in order, so tests can check
// chunking and content separately.
struct Drained {
    std::vector<std::size_t> chunks;
    std::vector<float> samples;
};

TEST_F(AdapterTelemetryTest, ScopeFollowsTheShownPage) {
    const auto drain = [this] {
        Drained d;
        adapter_.scope([&](std::span<const float> s) {
            d.chunks.push_back(s.size());
            d.samples.insert(d.samples.end(), s.begin(), s.end());
        });
        return d;
    };
    // shown(group, page): within group 0, page 0 selects layer 1, page 1 selects layer 2 and page
    // 2 selects no source. Other groups leave the source unchanged.
    adapter_.shown(0, 0);
    note_on(60, 1.0f);
    render({64});
    Drained d = drain();
    EXPECT_EQ(d.samples.size(), 64u);  // one sample per host frame
    EXPECT_TRUE(std::any_of(d.samples.begin(), d.samples.end(), [](float x) { return x != 0.0f; }));

    render({10});
    // This drain clears the 10 pending frames. Without it the zeros below would come out as 256,
    // 256, 10.
    drain();
    adapter_.shown(0, 1);  // layer 2: ring and count cleared
    EXPECT_EQ(engine().scope().write_count(), 0u);
    adapter_.shown(1, 0);  // another page group changes nothing
    EXPECT_EQ(engine().scope().source(), output::ScopeSource::Layer2);
    render({256, 256});  // layer 2 is off: nothing writes, zeros keep the display scrolling
    d = drain();
    EXPECT_EQ(d.chunks, (std::vector<std::size_t>{256, 256}));
    for (float x : d.samples) ASSERT_EQ(x, 0.0f);

    adapter_.shown(0, 2);  // effects page: no source, drains deliver nothing
    render({64});
    // With no source, drain hands out nothing even though 64 frames were rendered.
    EXPECT_TRUE(drain().chunks.empty());
}

TEST_F(AdapterTelemetryTest, MetersHandOutPeaksOnce) {
    // A -60 dB threshold with dynamics on makes the value at index 0 negative, as gain reduction,
    // after the chord plays.
    adapter_.set_param(layer_id(0, ParamId::DYNAMICS_ON), 1.0f);
    adapter_.set_param(layer_id(0, ParamId::DYNAMICS_THRESHOLD), -60.0f);
    note_on(48, 1.0f);
    note_on(55, 1.0f);
    render({2048});
    std::array<std::array<float, 2>, 4> pairs{};
    float reduction = 1.0f;
    adapter_.meters([&](std::uint32_t i, float a, float b) { pairs.at(i) = {a, b}; });
    adapter_.values([&](std::uint32_t i, float v) {
        if (i == 0) reduction = v;
    });
    EXPECT_GT(pairs[0][0], 0.0f);
    EXPECT_GT(pairs[0][1], 0.0f);
    EXPECT_EQ(pairs[1][0], 0.0f);  // layer 2 is off
    EXPECT_GT(pairs[2][0], 0.0f);
    EXPECT_GT(pairs[3][0], 0.0f);
    EXPECT_LT(reduction, 0.0f);
    // meters takes its peaks: a second call before any new rendering reports 0.
    adapter_.meters([&](std::uint32_t i, float a, float b) { pairs.at(i) = {a, b}; });
    EXPECT_EQ(pairs[0][0], 0.0f);  // taken
}

}  // namespace
}  // namespace qel7d_engine::testing
