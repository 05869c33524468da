/*
 * Checks the test host against the fake plug-in module. It covers loading and refusing modules,
 * reading ports, latency and parameter info through PluginInstance, and turning plug-in failures
 * into refusals that are logged on TestHost. It also covers event delivery in both directions
 * during process, state saved and loaded in small chunks, and the timer, GUI and resize host
 * extensions. Fixture tests get `module`, `plugin` and `host` from testkit::ClapModuleTest.
 * Everything seen on the host side is read back through host.record(), and expected values come
 * from testkit::fake constants and the fake's fixed descriptor strings.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clap/events.h"
#include "testkit-plugin/fake_plugin.h"
#include "testkit-plugin/module_fixtures.h"
#include "tools/test-host/messages.h"
#include "tools/test-host/module.h"
#include "tools/test-host/plugin.h"

namespace test_host {
namespace {

using namespace clap_abi;

using testkit::fake::GAIN;
using testkit::fake::SECRET;
using testkit::fake::WAVE;

// Constructs a Module only to see whether it throws. It returns the HostError message, or an empty
// string when the load succeeds, so a test can compare the message directly.
std::string error_of(const std::string& path) {
    try {
        Module m(path);
    } catch (const HostError& e) {
        return e.what();
    }
    return "";
}

TEST(ModuleTest, LoadsTheModuleAndItsFactory) {
    TESTKIT_REQUIRE_MODULE(path, "QEL7D_FAKE_MODULE");
    const Module module(path);
    EXPECT_EQ(module.first_plugin_id(), "test.fake-synth");
    // The factory's C function pointer takes the factory itself as its first argument, as the CLAP
    // ABI requires; index 0 is the module's only expected descriptor.
    const clap_plugin_descriptor* d = module.factory().get_plugin_descriptor(&module.factory(), 0);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name, "Fake Synth");
    EXPECT_STREQ(d->features[0], "instrument");
    // An unknown factory id must give nullptr rather than falling back to the plugin factory.
    EXPECT_EQ(module.entry().get_factory("clap.plugin-factory-x"), nullptr);
}

TEST(ModuleTest, RefusesWhatIsNotAClapModule) {
    // rfind(prefix, 0) == 0 checks only that the message starts with LOAD_FAILED, so the rest of
    // the message may vary.
    EXPECT_EQ(error_of("/nonexistent/x.clap").rfind(messages::LOAD_FAILED, 0), 0u);
    // libm.so.6 loads as a shared library but has no CLAP entry, so the message is exactly
    // NO_ENTRY.
    EXPECT_EQ(error_of("libm.so.6"), messages::NO_ENTRY);
}

// Two loads share one image and one entry: the first unload only counts down, so the second
// module's factory and descriptor stay valid.
TEST(ModuleTest, SecondLoadKeepsTheEntryAliveAfterTheFirstUnloads) {
    TESTKIT_REQUIRE_MODULE(path, "QEL7D_FAKE_MODULE");
    TestHost host;
    // The first module is on the heap so it can be destroyed while `second` stays in scope.
    auto first = std::make_unique<Module>(path);
    const Module second(path);
    first.reset();
    EXPECT_EQ(second.first_plugin_id(), "test.fake-synth");
    // Creating an instance after the first unload shows that the shared factory still works.
    PluginInstance plugin(second, host);
    EXPECT_EQ(plugin.param_count(), 3u);
}

struct FakePluginTest : testkit::ClapModuleTest {
    FakePluginTest() : ClapModuleTest("QEL7D_FAKE_MODULE") {}
};

TEST_F(FakePluginTest, PortsLatencyAndParamInformation) {
    PluginInstance& p = *plugin;
    // One audio port on the false side and none on the true side; an index past the count gives an
    // empty result.
    ASSERT_EQ(p.audio_port_count(false), 1u);
    EXPECT_EQ(p.audio_port_count(true), 0u);
    const auto port = p.audio_port(0, false);
    ASSERT_TRUE(port);
    EXPECT_STREQ(port->name, "main");
    EXPECT_STREQ(port->port_type, CLAP_PORT_STEREO);
    EXPECT_EQ(port->channel_count, 2u);
    EXPECT_FALSE(p.audio_port(1, false));
    const auto notes = p.note_port(0, true);
    ASSERT_TRUE(notes);
    // 3 is the CLAP dialect bit (1) together with the MIDI dialect bit (2).
    EXPECT_EQ(notes->supported_dialects, 3u);
    EXPECT_EQ(p.latency(), testkit::fake::LATENCY);

    ASSERT_EQ(p.param_count(), 3u);
    const auto wave = p.param_info(1);
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->id, WAVE);
    EXPECT_EQ(wave->flags, CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM);
    EXPECT_STREQ(wave->name, "Wave");
    EXPECT_EQ(wave->max_value, 3.0);
    const auto secret = p.param_info(2);
    ASSERT_TRUE(secret);
    EXPECT_EQ(secret->id, SECRET);
    EXPECT_EQ(secret->flags, CLAP_PARAM_IS_HIDDEN);
    EXPECT_EQ(secret->min_value, -1.0);
    // Index 3 is one past the three parameters.
    EXPECT_FALSE(p.param_info(3));

    EXPECT_EQ(p.param_value(GAIN), 1.0);
    // 1234 is not a parameter id, so no value is returned.
    EXPECT_FALSE(p.param_value(1234));
    EXPECT_EQ(p.value_to_text(GAIN, 0.25), "0.25 x");
    // A 3-byte buffer holds two characters plus the terminator, so "0.25 x" becomes "0."; a
    // zero-size buffer gives no text at all.
    EXPECT_EQ(p.value_to_text(GAIN, 0.25, 3), "0.");  // cut to the host's buffer
    EXPECT_FALSE(p.value_to_text(GAIN, 0.25, 0));
    EXPECT_EQ(p.text_to_value(WAVE, "Square"), 2.0);
    EXPECT_FALSE(p.text_to_value(WAVE, "two"));
}

TEST_F(FakePluginTest, GuardTurnsAFailureIntoARefusalAndAHostLogLine) {
    // The fake fails on "boom" and on sample rate 0. The guard reports each failure as false and
    // logs it at error severity, prefixed with the call's name, in call order.
    EXPECT_FALSE(plugin->text_to_value(GAIN, "boom"));
    EXPECT_FALSE(plugin->activate(0.0));
    const HostRecord r = host.record();
    ASSERT_EQ(r.logs.size(), 2u);
    EXPECT_EQ(r.logs[0].severity, CLAP_LOG_ERROR);
    EXPECT_EQ(r.logs[0].text, "params.text_to_value: boom");
    EXPECT_EQ(r.logs[1].text, "activate: bad sample rate");
}

// Both channels carry Gain times the held velocities: every note and value shows at its frame.
TEST_F(FakePluginTest, BlockAppliesEveryEventAtItsFrame) {
    PluginInstance& p = *plugin;
    // A 48 kHz activation with a maximum of 64 frames, so the 64-frame block is within the limit.
    ASSERT_TRUE(p.activate(48000.0, 1, 64));
    ASSERT_TRUE(p.start_processing());
    EventList in;
    in.note_on(10, 60, 0.5);
    in.midi(20, 0x90, 64, 127);
    in.param(30, GAIN, 0.25);
    in.note_off(40, 60);
    in.add_null(50);  // the list ends here for the plug-in
    in.note_on(55, 72, 1.0);
    auto lying = make_note(CLAP_EVENT_NOTE_ON, 15, 0, 0, 70, 1.0);
    lying.header.size = 20;  // claims less than a note: must be skipped, not read
    in.add(lying);
    OutputList out;
    const ProcessResult r = p.process(64, in, out);
    ASSERT_EQ(r.status, CLAP_PROCESS_CONTINUE);
    for (std::uint32_t i = 0; i < 64; ++i) {
        SCOPED_TRACE(i);
        // Note 60 at velocity 0.5 starts at frame 10, and MIDI note 64 at velocity 127 (1.0) adds
        // to it at frame 20, giving 1.5. Gain drops to 0.25 at frame 30, so frame 35 gives 1.5 ×
        // 0.25 = 0.375. Note-off at frame 40 leaves 1.0. The null event ends the list, so the note
        // at 55 and the undersized event never sound.
        const float held = i < 10 ? 0.0f : i < 20 ? 0.5f : i < 40 ? 1.5f : 1.0f;
        const float gain = i < 30 ? 1.0f : 0.25f;
        EXPECT_EQ(r.left[i], held * gain);
        EXPECT_EQ(r.right[i], held * gain);
    }
    EXPECT_EQ(out.size(), 0u);
    p.stop_processing();
    p.deactivate();
}

TEST_F(FakePluginTest, PluginEventsReachTheHostOutputList) {
    ASSERT_TRUE(plugin->activate(48000.0));
    EventList in;
    in.midi(5, 0x90, 127, 100);  // the fake's editor gesture
    OutputList out;
    ASSERT_EQ(plugin->process(16, in, out).status, CLAP_PROCESS_CONTINUE);
    // The gesture arrives as three events in order: begin, GAIN set to 0.5 at frame 5, end.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out.header(0).type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    const auto* v = out.as<clap_event_param_value>(1);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->param_id, GAIN);
    EXPECT_EQ(v->value, 0.5);
    EXPECT_EQ(v->header.time, 5u);
    EXPECT_EQ(out.header(2).type, CLAP_EVENT_PARAM_GESTURE_END);

    // This list accepts one event; the other two pushes are refused and counted, and process still
    // returns CONTINUE.
    OutputList full(1);
    ASSERT_EQ(plugin->process(16, in, full).status, CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(full.size(), 1u);
    EXPECT_EQ(full.refused(), 2u);
}

TEST_F(FakePluginTest, StateRoundTripsThroughSmallChunks) {
    EventList in;
    in.param(0, GAIN, 0.75);
    in.param(0, WAVE, 2.0);
    OutputList out;
    // flush applies the parameter events without audio, so the values are set before the save.
    plugin->flush(in, out);
    // The save is made in chunks of at most 3 bytes here and loaded in chunks of at most 5 bytes
    // below, so both sides must loop over partial reads and writes.
    const auto saved = plugin->save_state(3);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->size(), testkit::fake::STATE_SIZE);

    PluginInstance other(*module, host);
    // A fresh instance starts at the default gain of 1.0.
    EXPECT_EQ(other.param_value(GAIN), 1.0);
    ASSERT_TRUE(other.load_state(*saved, 5));
    EXPECT_EQ(other.param_value(GAIN), 0.75);
    EXPECT_EQ(other.param_value(WAVE), 2.0);
    // Only one values rescan is requested, and it comes from the load.
    EXPECT_EQ(host.record().rescans, std::vector<std::uint32_t>{CLAP_PARAM_RESCAN_VALUES});
}

TEST_F(FakePluginTest, BadStateIsRefused) {
    // The size is right but the content is wrong: the load is refused and one log line is written.
    const std::vector<std::uint8_t> garbage(testkit::fake::STATE_SIZE, 0x41);
    EXPECT_FALSE(plugin->load_state(garbage));
    const std::vector<std::uint8_t> huge(100, 0x41);  // over the plug-in's read cap
    EXPECT_FALSE(plugin->load_state(huge, 7));
    EXPECT_EQ(host.log_texts(), std::vector<std::string>{"state.load: not a fake state"});
    // Neither refused load changed the parameters.
    EXPECT_EQ(plugin->param_value(GAIN), 1.0);
}

TEST_F(FakePluginTest, TimerGuiAndResizeGoThroughTheHostExtensions) {
    HostRecord r = host.record();
    ASSERT_EQ(r.timers.size(), 1u);
    // The fake registered a single timer at construction, with its own period.
    EXPECT_EQ(r.timers.begin()->second, testkit::fake::TIMER_PERIOD_MS);
    // The timer callback asks the host for one flush.
    plugin->fire_timers();
    EXPECT_EQ(host.record().flush_requests, 1);

    const auto* gui = plugin->extension<clap_plugin_gui>(CLAP_EXT_GUI);
    ASSERT_NE(gui, nullptr);
    // A floating window (true) is refused; an embedded window is accepted.
    EXPECT_FALSE(gui->create(plugin->plugin(), CLAP_WINDOW_API_X11, true));
    ASSERT_TRUE(gui->create(plugin->plugin(), CLAP_WINDOW_API_X11, false));
    EXPECT_TRUE(gui->set_size(plugin->plugin(), 300, 150));
    // From here the host refuses resizes, yet both requests are recorded in order.
    host.options().accept_resize = false;
    EXPECT_FALSE(gui->set_size(plugin->plugin(), 10, 5));
    gui->destroy(plugin->plugin());
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes{{300, 150}, {10, 5}};
    EXPECT_EQ(host.record().resize_requests, sizes);

    // Destroying the instance unregisters its timer.
    plugin.reset();
    r = host.record();
    EXPECT_TRUE(r.timers.empty());
    EXPECT_EQ(r.unregistered.size(), 1u);
}

TEST_F(FakePluginTest, HostWithoutTimerSupportGetsNoTimer) {
    TestHost bare;
    // The plug-in sees no timer extension, registers nothing, and still activates.
    bare.options().offer_timer_support = false;
    PluginInstance p(*module, bare);
    EXPECT_TRUE(bare.record().timers.empty());
    EXPECT_TRUE(p.activate(48000.0));
}

}  // namespace
}  // namespace test_host
