// The instrument through its CLAP face: the built module loaded with dlopen and driven as a host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "base/testing/alloc_count.h"
#include "qel7d/params.h"
#include "qel7d/version.h"
#include "testkit-plugin/module_fixtures.h"
#include "tools/test-host/module.h"
#include "tools/test-host/plugin.h"

namespace {

using namespace clap_abi;
using test_host::EventList;
using test_host::OutputList;

// Running measures over rendered audio: the largest absolute sample, the sum of squared samples,
// and whether every sample seen was finite.
struct Sound {
    float peak = 0.0f;
    double energy = 0.0;
    bool finite = true;
};

// Folds both channels of one block into s; finite stays false once any NaN or infinity appears,
// and energy is summed in double across all blocks.
void add(Sound& s, const test_host::ProcessResult& r) {
    for (const auto* ch : {&r.left, &r.right})
        for (float x : *ch) {
            s.finite = s.finite && std::isfinite(x);
            s.peak = std::max(s.peak, std::fabs(x));
            s.energy += static_cast<double>(x) * x;
        }
}

struct ClapModule : testkit::ClapModuleTest {
    ClapModule() : ClapModuleTest("QEL7D_MODULE") {}
    // Renders `blocks` blocks of 256 frames, `first` in the first one, and measures all of it.
    Sound play(EventList& first, int blocks) {
        OutputList out;
        EventList none;
        Sound total;
        // Only block 0 receives `first`; later blocks get an empty list so the notes are sent
        // once, and one output list is reused throughout. With blocks = 16 that measures 4096
        // frames.
        for (int b = 0; b < blocks; ++b) add(total, plugin->process(256, b == 0 ? first : none, out));
        return total;
    }
};

TEST_F(ClapModule, DescriptorPortsAndParameters) {
    ASSERT_EQ(module->factory().get_plugin_count(&module->factory()), 1u);
    const auto* d = module->factory().get_plugin_descriptor(&module->factory(), 0);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->id, "labs.korvane.qel7d");
    EXPECT_STREQ(d->name, "qel-7d");
    EXPECT_STREQ(d->vendor, "Korvane Labs");
    EXPECT_STREQ(d->version, qel7d::VERSION);
    EXPECT_STREQ(d->features[0], "instrument");
    EXPECT_STREQ(d->features[1], "synthesizer");
    EXPECT_STREQ(d->features[2], "stereo");
    EXPECT_EQ(d->features[3], nullptr);

    EXPECT_STREQ(plugin->audio_port(0, false)->name, "main");
    EXPECT_STREQ(plugin->note_port(0, true)->name, "notes");
    EXPECT_EQ(plugin->latency(), 0u);
    // Each parameter's info must match the PARAMS table at the same index, so every id equals its
    // table position; 395 appears here and in the loop bound.
    ASSERT_EQ(plugin->param_count(), 395u);
    for (std::uint32_t i = 0; i < 395; ++i) {
        const auto& spec = qel7d::PARAMS[i];
        SCOPED_TRACE(std::string(spec.name));
        const auto info = plugin->param_info(i);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->id, i);
        EXPECT_EQ(std::string(info->name), spec.name);
        EXPECT_EQ(info->min_value, spec.min);
        EXPECT_EQ(info->max_value, spec.max);
        EXPECT_EQ(info->default_value, spec.default_value);
        // Ids 185 through 380 inclusive are expected to lack the automatable flag; every other id
        // has it.
        EXPECT_EQ((info->flags & CLAP_PARAM_IS_AUTOMATABLE) != 0, i < 185 || i > 380);
        EXPECT_EQ((info->flags & CLAP_PARAM_IS_STEPPED) != 0, !spec.kind.is_continuous());
        EXPECT_EQ(plugin->param_value(i), spec.default_value);
        // Display text at the default must equal what the spec's own format function gives.
        EXPECT_EQ(plugin->value_to_text(i, spec.default_value), spec.format(spec.default_value));
    }
    // Parsing is expected to accept a note name ("C4" gives 60) and a value with a unit suffix
    // ("440 Hz" gives 440).
    EXPECT_EQ(plugin->text_to_value(379, "C4"), 60.0);
    EXPECT_EQ(plugin->text_to_value(19, "440 Hz"), 440.0);
}

TEST_F(ClapModule, ChordsSoundInBothDialectsAtCommonRates) {
    // Each rate gets its own activate, start, stop and deactivate cycle, so the checks run against
    // a fresh activation per rate.
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        ASSERT_TRUE(plugin->activate(rate));
        ASSERT_TRUE(plugin->start_processing());
        EventList clap_chord;
        for (std::int16_t k : {48, 55, 60, 64}) clap_chord.note_on(0, k, 0.8, 0, -1);
        const Sound a = play(clap_chord, 16);
        EXPECT_TRUE(a.finite);
        EXPECT_GT(a.energy, 1.0);

        EventList midi_chord;
        // The same kind of chord as raw MIDI: status 0x90 is note-on on channel 1, velocity 100 of
        // 127, at frame 10.
        for (std::uint8_t k : {50, 57, 62}) midi_chord.midi(10, 0x90, k, 100);
        const Sound b = play(midi_chord, 16);
        EXPECT_TRUE(b.finite);
        EXPECT_GT(b.energy, 1.0);
        plugin->stop_processing();
        plugin->deactivate();
    }
}

TEST_F(ClapModule, SilenceWithoutNotesAndAutomationReachesTheEditor) {
    ASSERT_TRUE(plugin->activate(48000.0));
    EventList none;
    // With no notes the output must be exactly zero, not merely quiet.
    EXPECT_EQ(play(none, 8).peak, 0.0f);
    EventList chord;
    // The volume event comes before the note in the same list at frame 0, so the note should start
    // already muted; the peak must stay under 1e-3.
    chord.param(0, 152, 0.0);  // Volume
    chord.note_on(0, 60, 1.0);
    const Sound s = play(chord, 8);
    EXPECT_TRUE(s.finite);
    EXPECT_LT(s.peak, 1e-3f);
    // The automated value must also show through the parameter query, not only in the sound.
    EXPECT_EQ(plugin->param_value(152), 0.0);
}

TEST_F(ClapModule, LimiterKeepsAHotPatchUnderItsCeiling) {
    ASSERT_TRUE(plugin->activate(48000.0));
    EventList hot;
    hot.param(0, 154, 1.0);  // Limiter
    hot.param(0, 152, 1.0);  // Volume
    hot.param(0, 51, 3.0);   // L1 Width: stacks of 8
    // k = 36, 39, …, 81: sixteen notes at full velocity on top of the widened layer.
    for (std::int16_t k = 36; k < 84; k += 3) hot.note_on(0, k, 1.0);
    const Sound s = play(hot, 40);
    EXPECT_TRUE(s.finite);
    EXPECT_GT(s.energy, 1.0);
    // Over 40 blocks (10240 frames) the peak must not exceed 1.0.
    EXPECT_LE(s.peak, 1.0f);
}

TEST_F(ClapModule, StateSurvivesAFreshInstance) {
    ASSERT_TRUE(plugin->activate(48000.0));
    EventList in;
    OutputList out;
    in.param(0, 19, 321.0);
    in.param(0, 377, 1.0);
    in.param(0, 383, 2.0);
    // One block is processed so the event-set values are taken in before the state is saved.
    plugin->process(64, in, out);
    const auto blob = plugin->save_state();
    ASSERT_TRUE(blob);
    // A second instance from the same module and host, loaded without ever being activated.
    test_host::PluginInstance other(*module, host);
    ASSERT_TRUE(other.load_state(*blob));
    // Id 4 is never set, so it checks that untouched values carry over as well.
    for (const clap_id id : {19u, 377u, 383u, 4u}) EXPECT_EQ(other.param_value(id), plugin->param_value(id));
    // Saving again must reproduce the same blob, so a load and save round trip is stable.
    EXPECT_EQ(other.save_state(), blob);
    ASSERT_TRUE(other.activate(44100.0));  // the loaded values seed the new engine
    EventList note;
    note.note_on(0, 60, 1.0);
    OutputList o;
    EXPECT_EQ(other.process(64, note, o).status, CLAP_PROCESS_CONTINUE);
}

TEST_F(ClapModule, EditorRefusesToOpenAndSoundGoesOn) {
    const auto* gui = plugin->extension<clap_plugin_gui>(CLAP_EXT_GUI);
    ASSERT_NE(gui, nullptr);
    ASSERT_TRUE(gui->create(plugin->plugin(), "x11", false));
    clap_window w{};
    w.api = "x11";
    w.x11 = 0x1234;
    // Creating the GUI succeeds, but attaching to a made-up window id is expected to be refused.
    EXPECT_FALSE(gui->set_parent(plugin->plugin(), &w));
    gui->destroy(plugin->plugin());
    ASSERT_TRUE(plugin->activate(48000.0));
    EventList chord;
    chord.note_on(0, 60, 1.0);
    // After the refused editor, activation and rendering must still produce sound.
    EXPECT_GT(play(chord, 8).energy, 0.1);
}

TEST_F(ClapModule, ProcessAllocatesNothing) {
    ASSERT_TRUE(plugin->activate(48000.0));
    ASSERT_TRUE(plugin->start_processing());
    EventList in;
    for (int k = 0; k < 6; ++k) {
        // Six rounds 40 frames apart: notes 48, 53, …, 73, parameter 19 (parsed in Hz above)
        // rising by 400 each time, and a pitch bend (0xE0) whose second data byte rises by 10.
        in.note_on(static_cast<std::uint32_t>(k * 40), static_cast<std::int16_t>(48 + 5 * k), 0.9);
        in.param(static_cast<std::uint32_t>(k * 40 + 3), 19, 300.0 + 400.0 * k);
        in.midi(static_cast<std::uint32_t>(k * 40 + 9), 0xE0, 0, static_cast<std::uint8_t>(10 * k));
    }
    in.param(100, 381, 1.0);  // arpeggiator
    in.param(120, 160, 1.0);  // phaser, delay, reverb
    in.param(121, 166, 1.0);
    in.param(122, 172, 1.0);
    OutputList out(1u << 20);
    // One block before the counted region, so work done on the first call is not counted.
    plugin->process(256, in, out);
    test_host::StereoBlock block(256);
    EXPECT_EQ(base::testing::allocations_in([&] {
                  // The counted 1000 blocks reuse the same events and a preallocated stereo block,
                  // so only the plugin's own processing can allocate.
                  for (int block_index = 0; block_index < 1000; ++block_index) plugin->process_into(block, in, out);
              }),
              0u);
}

}  // namespace
