// The shell through the real ABI: the probe product loaded with dlopen and driven by the test host.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstdlib>
#include <string>

#include "base/testing/alloc_count.h"
#include "ondrel-clap/param_ids.h"
#include "ondrel-clap/state.h"
#include "testkit-plugin/module_fixtures.h"
#include "testkit/params.h"
#include "tools/test-host/module.h"
#include "tools/test-host/plugin.h"

namespace {

using namespace clap_abi;
using test_host::EventList;
using test_host::OutputList;

// Each test gets the base fixture's `plugin`, `module`, `host` and `logged`, set up from the name
// passed here.
struct Shell : testkit::ClapModuleTest {
    Shell() : ClapModuleTest("QEL7D_PROBE_MODULE") {}
};

TEST_F(Shell, PortsAndParameterInfo) {
    // Audio ports: one on the false side and none on the true side. The note port below is the
    // reverse, and the audio port names no in-place partner.
    EXPECT_EQ(plugin->audio_port_count(false), 1u);
    EXPECT_EQ(plugin->audio_port_count(true), 0u);
    const auto port = plugin->audio_port(0, false);
    ASSERT_TRUE(port);
    EXPECT_STREQ(port->name, "main");
    EXPECT_EQ(port->channel_count, 2u);
    EXPECT_STREQ(port->port_type, "stereo");
    EXPECT_EQ(port->in_place_pair, CLAP_INVALID_ID);
    const auto notes = plugin->note_port(0, true);
    ASSERT_TRUE(notes);
    EXPECT_STREQ(notes->name, "notes");
    EXPECT_EQ(notes->supported_dialects, 3u);
    EXPECT_EQ(notes->preferred_dialect, 1u);
    EXPECT_FALSE(plugin->note_port(0, false));
    EXPECT_EQ(plugin->latency(), 0u);

    // param_info answers only for indices below PARAM_COUNT; PARAM_COUNT itself is one past the
    // end.
    EXPECT_EQ(plugin->param_count(), testkit::PARAM_COUNT);
    EXPECT_FALSE(plugin->param_info(testkit::PARAM_COUNT));
    const auto on = plugin->param_info(testkit::SLOT_ON);
    ASSERT_TRUE(on);
    EXPECT_STREQ(on->name, "Slot On");
    EXPECT_EQ(on->flags, CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM | CLAP_PARAM_IS_HIDDEN);
    const auto fine = plugin->param_info(testkit::FINE);
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine->flags, CLAP_PARAM_IS_AUTOMATABLE);
    EXPECT_EQ(fine->min_value, -50.0);
    // The third argument limits the text, so "1000.0 Hz" comes back as its first three characters,
    // "100".
    EXPECT_EQ(plugin->value_to_text(testkit::CUTOFF, 1000.0), "1000.0 Hz");
    EXPECT_EQ(plugin->value_to_text(testkit::CUTOFF, 1000.0, 4), "100");
    // The text goes through the parameter's own mapping, so typing 16 for WIDTH yields 4.0, not
    // 16.
    EXPECT_EQ(plugin->text_to_value(testkit::WIDTH, "16"), 4.0);
    // Unparseable text and an unknown id (999) both give no value rather than a default.
    EXPECT_FALSE(plugin->text_to_value(testkit::CUTOFF, "\xFF\xFE"));
    EXPECT_FALSE(plugin->text_to_value(999, "1"));
    EXPECT_EQ(plugin->param_value(testkit::CUTOFF), 1000.0);
}

TEST_F(Shell, ActivationRefusesASecondOneAndBadRates) {
    // 1000 Hz is refused with a log line. The refusal leaves the instance inactive, so 48000 then
    // succeeds.
    EXPECT_FALSE(plugin->activate(1000.0));
    EXPECT_TRUE(logged("sample rate refused"));
    ASSERT_TRUE(plugin->activate(48000.0));
    // The raw entry point is called with 1 to 4096 frames so the second activation reaches the
    // plugin itself. It must fail and log. After deactivate, a new rate is accepted.
    EXPECT_FALSE(plugin->plugin()->activate(plugin->plugin(), 44100.0, 1, 4096));
    EXPECT_TRUE(logged("activate: activated twice"));
    plugin->deactivate();
    EXPECT_TRUE(plugin->activate(96000.0));
}

TEST_F(Shell, EventsTakeEffectAtTheirFrame) {
    ASSERT_TRUE(plugin->activate(44100.0));
    ASSERT_TRUE(plugin->start_processing());
    EventList in;
    OutputList out;
    // Events are placed at frames 10 to 63 of one 64-frame block; each expectation below reads the
    // sample just before or at an event's frame.
    in.param(10, testkit::LEVEL, 0.3);
    in.note_on(20, 60, 1.0, 0, -1);  // wildcard port plays
    in.note_on(20, 62, 1.0, -1, 0);  // wildcard channel does not
    in.midi(30, 0x90, 64, 100, 1);   // MIDI on port 1 does not
    in.midi(40, 0x90, 64, 100, 0);
    in.midi(50, 0x90, 64, 0, 0);        // velocity 0 is a note-off
    in.param(63, testkit::LEVEL, 5.0);  // clamped to 1
    const auto r = plugin->process(64, in, out);
    ASSERT_EQ(r.status, CLAP_PROCESS_CONTINUE);
    // The left channel carries LEVEL: the 0.8 default up to frame 9, 0.3 from frame 10, and 1.0 at
    // frame 63 because 5.0 is clamped.
    EXPECT_EQ(r.left[9], 0.8f);  // the seeded default
    EXPECT_EQ(r.left[10], 0.3f);
    EXPECT_EQ(r.left[62], 0.3f);
    EXPECT_EQ(r.left[63], 1.0f);
    // The right channel steps by one per sounding note. It is 1000 before frame 20 and 1001 after
    // note 60 at 20, since note 62 is ignored. It stays 1001 through 39 because the port-1 MIDI at
    // 30 is ignored, reaches 1002 with the MIDI note at 40, and falls back to 1001 at 50.
    EXPECT_EQ(r.right[19], 1000.0f);  // flush-to-zero on inside, no note yet
    EXPECT_EQ(r.right[20], 1001.0f);
    EXPECT_EQ(r.right[39], 1001.0f);
    EXPECT_EQ(r.right[40], 1002.0f);
    EXPECT_EQ(r.right[50], 1001.0f);
    // The caller's floating-point mode is back.
    EXPECT_EQ(_mm_getcsr() & 0x8040u, 0u);
    // Automation reaches the editor's model.
    EXPECT_EQ(plugin->param_value(testkit::LEVEL), 1.0);
}

TEST_F(Shell, FlushWhileInactivePublishesToTheEditor) {
    EventList in;
    OutputList out;
    in.param(0, testkit::CUTOFF, 440.0);
    // flush on an inactive instance: the value shows in param_value at once, before any engine
    // exists.
    plugin->flush(in, out);
    EXPECT_EQ(plugin->param_value(testkit::CUTOFF), 440.0);
    // The engine takes it at the next activation.
    ASSERT_TRUE(plugin->activate(48000.0));
    ASSERT_TRUE(plugin->start_processing());
    EventList none;
    in.clear();
    in.param(0, testkit::LEVEL, 0.5);
    // Now active, so the flushed LEVEL reaches the engine. Processing with no events already
    // yields 0.5 at frame 0.
    plugin->flush(in, out);  // active: straight to the engine
    EXPECT_EQ(plugin->process(8, none, out).left[0], 0.5f);
}

TEST_F(Shell, StateRoundTripsAndBadBlobsChangeNothing) {
    ASSERT_TRUE(plugin->activate(48000.0));
    EventList in;
    OutputList out;
    in.param(0, testkit::CUTOFF, 777.0);
    in.param(0, testkit::SPLIT_POINT, 12.0);
    plugin->process(16, in, out);
    // CUTOFF and SPLIT_POINT were set by events in one processed block, so the saved blob must
    // carry them.
    const auto blob = plugin->save_state(7);
    ASSERT_TRUE(blob);

    // A second instance from the same module and host loads the blob, reports the same values and
    // saves byte-identical state.
    test_host::PluginInstance other(*module, host);
    ASSERT_TRUE(other.load_state(*blob, 5));
    EXPECT_EQ(other.param_value(testkit::CUTOFF), 777.0);
    EXPECT_EQ(other.param_value(testkit::SPLIT_POINT), 12.0);
    EXPECT_EQ(other.save_state(), blob);

    // Cuts at 3 (inside the magic), 11 (inside the 12-byte header) and one byte short of the end
    // are all refused.
    for (const std::size_t cut : {std::size_t{3}, std::size_t{11}, blob->size() - 1}) {
        std::vector<std::uint8_t> bad(blob->begin(), blob->begin() + static_cast<long>(cut));
        EXPECT_FALSE(other.load_state(bad));
    }
    auto wrong_magic = *blob;
    wrong_magic[0] = 'X';
    EXPECT_FALSE(other.load_state(wrong_magic));
    auto newer = *blob;
    // Byte 4 is the low byte of the version field; 4 is newer than this build reads.
    newer[4] = 4;
    EXPECT_FALSE(other.load_state(newer));
    EXPECT_TRUE(logged("state.load: invalid state (details on stderr)"));
    // None of the failed loads touched the instance: its values and its saved bytes are what the
    // good load left.
    EXPECT_EQ(other.param_value(testkit::CUTOFF), 777.0);
    EXPECT_EQ(other.save_state(), blob);
}

TEST_F(Shell, OlderStatesKeepTheEditorsUiPairs) {
    std::vector<float> defaults;
    for (const auto& spec : testkit::PARAMS) defaults.push_back(spec.default_value);
    const ondrel_clap::state::UiPairs ui = {{"page.main", "2"}, {"preset.name", "Glass"}, {"preset.place", "user:"}};
    // A version 3 blob with default values and three UI pairs; the pairs must survive a save.
    ASSERT_TRUE(plugin->load_state(ondrel_clap::state::encode(testkit::PARAMS, defaults, ui, 1.0f)));
    const auto after_v3 = plugin->save_state();
    ASSERT_TRUE(after_v3);
    // std::get throws if ParamIds::make or decode returned an error, so a bad blob fails the test
    // here.
    const auto decoded = [](const std::vector<std::uint8_t>& blob) {
        const auto ids = std::get<ondrel_clap::params::ParamIds>(ondrel_clap::params::ParamIds::make(testkit::PARAMS));
        return std::get<ondrel_clap::state::DecodedState>(ondrel_clap::state::decode(blob, ids));
    };
    EXPECT_EQ(decoded(*after_v3).ui, ui);
    // Version 1 and 2 blobs carry values (and a zoom) but no UI pairs.
    const std::vector<std::uint8_t> v1 = {'O', 'N', 'D', 'R', 1, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<std::uint8_t> v2 = {'O', 'N', 'D', 'R', 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3f};
    // Both old blobs hold zero values and no UI pairs, yet saving afterwards must give after_v3
    // again: the earlier UI pairs are kept.
    for (const auto& old : {v1, v2}) {
        ASSERT_TRUE(plugin->load_state(old));
        EXPECT_EQ(plugin->save_state(), after_v3);
    }
}

TEST_F(Shell, EditorDoesNotOpenYetAndTheInstanceKeepsWorking) {
    const auto* gui = plugin->extension<clap_plugin_gui>(CLAP_EXT_GUI);
    ASSERT_NE(gui, nullptr);
    // Only x11, and only embedded (not floating), is accepted.
    EXPECT_TRUE(gui->is_api_supported(plugin->plugin(), "x11", false));
    EXPECT_FALSE(gui->is_api_supported(plugin->plugin(), "x11", true));
    EXPECT_FALSE(gui->is_api_supported(plugin->plugin(), "wayland", false));
    ASSERT_TRUE(gui->create(plugin->plugin(), "x11", false));
    // The 1x1 request is accepted, but the size read back stays 795 by 440.
    ASSERT_TRUE(gui->set_size(plugin->plugin(), 1, 1));
    std::uint32_t w = 0, h = 0;
    ASSERT_TRUE(gui->get_size(plugin->plugin(), &w, &h));
    EXPECT_EQ(w, 795u);
    EXPECT_EQ(h, 440u);
    w = 1200;
    h = 600;
    // A requested 1200 by 600 is adjusted to 1060 by 586.
    ASSERT_TRUE(gui->adjust_size(plugin->plugin(), &w, &h));
    EXPECT_EQ(w, 1060u);
    EXPECT_EQ(h, 586u);

    clap_window window{};
    window.api = "x11";
    window.x11 = 0;
    // A zero handle is refused before any window is tried, with its own log line. A nonzero handle
    // fails at opening the window. Neither path registers a timer.
    EXPECT_FALSE(gui->set_parent(plugin->plugin(), &window));
    EXPECT_TRUE(logged("host window has no usable handle"));
    window.x11 = 0x400001;
    EXPECT_FALSE(gui->set_parent(plugin->plugin(), &window));
    EXPECT_TRUE(logged("could not open the editor window"));
    EXPECT_TRUE(host.record().timers.empty());
    // Show and hide answer whether the call went through, window or not.
    EXPECT_TRUE(gui->show(plugin->plugin()));
    EXPECT_TRUE(gui->hide(plugin->plugin()));
    // A copy of the plugin struct with null plugin_data makes show and hide return false, so both
    // look at the instance data first.
    clap_plugin orphan = *plugin->plugin();
    orphan.plugin_data = nullptr;
    EXPECT_FALSE(gui->show(&orphan));
    EXPECT_FALSE(gui->hide(&orphan));
    gui->destroy(plugin->plugin());

    // After the editor is destroyed, the instance still activates and processes a block.
    ASSERT_TRUE(plugin->activate(48000.0));
    EventList none;
    OutputList out;
    EXPECT_EQ(plugin->process(32, none, out).status, CLAP_PROCESS_CONTINUE);
}

TEST_F(Shell, ProcessAllocatesNothing) {
    ASSERT_TRUE(plugin->activate(48000.0));
    ASSERT_TRUE(plugin->start_processing());
    EventList in;
    OutputList out(1u << 20);
    for (int k = 0; k < 8; ++k) {
        // Per k, a note at frame k*60, a CUTOFF change 3 frames later and a MIDI message 7 frames
        // later. The last falls at frame 427, inside the 512-frame block.
        in.note_on(static_cast<std::uint32_t>(k * 60), static_cast<std::int16_t>(60 + k), 0.8);
        in.param(static_cast<std::uint32_t>(k * 60 + 3), testkit::CUTOFF, 500.0 + k);
        in.midi(static_cast<std::uint32_t>(k * 60 + 7), 0xE0, 0, static_cast<std::uint8_t>(k * 8));
    }
    // The first pass is outside the counted region, so one-time growth on the host side is not
    // counted.
    plugin->process(512, in, out);  // warm up the host side's own buffers
    // The same events are replayed 1000 times into this one block. The allocation counter must
    // stay at zero across all of them.
    test_host::StereoBlock block(512);
    EXPECT_EQ(base::testing::allocations_in([&] {
                  for (int block_index = 0; block_index < 1000; ++block_index) plugin->process_into(block, in, out);
              }),
              0u);
}

}  // namespace
