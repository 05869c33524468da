#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clap/events.h"
#include "tools/test-host/messages.h"
#include "tools/test-host/module.h"
#include "tools/test-host/plugin.h"
#include "testkit/module_path.h"

namespace test_host {
namespace {

using namespace clap_abi;

constexpr clap_id GAIN = 7;
constexpr clap_id MODE = 9;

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
    const clap_plugin_descriptor* d = module.factory().get_plugin_descriptor(&module.factory(), 0);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name, "Fake Synth");
    EXPECT_STREQ(d->features[0], "instrument");
    EXPECT_EQ(module.entry().get_factory("clap.plugin-factory-x"), nullptr);
}

TEST(ModuleTest, RefusesWhatIsNotAClapModule) {
    EXPECT_EQ(error_of("/nonexistent/x.clap").rfind(messages::LOAD_FAILED, 0), 0u);
    EXPECT_EQ(error_of("libm.so.6"), messages::NO_ENTRY);
}

// Two loads share one image and one entry: the first unload only counts down, so the second
// module's factory and descriptor stay valid.
TEST(ModuleTest, SecondLoadKeepsTheEntryAliveAfterTheFirstUnloads) {
    TESTKIT_REQUIRE_MODULE(path, "QEL7D_FAKE_MODULE");
    TestHost host;
    auto first = std::make_unique<Module>(path);
    const Module second(path);
    first.reset();
    EXPECT_EQ(second.first_plugin_id(), "test.fake-synth");
    PluginInstance plugin(second, host);
    EXPECT_EQ(plugin.param_count(), 2u);
}

class FakePluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = testkit::module_path("QEL7D_FAKE_MODULE");
        if (path_.empty()) FAIL() << "QEL7D_FAKE_MODULE is not set (run through ctest)";
        module_ = std::make_unique<Module>(path_);
        plugin_ = std::make_unique<PluginInstance>(*module_, host_);
    }
    void TearDown() override {
        plugin_.reset();
        module_.reset();
    }

    std::string path_;
    TestHost host_;
    std::unique_ptr<Module> module_;
    std::unique_ptr<PluginInstance> plugin_;
};

TEST_F(FakePluginTest, PortsLatencyAndParamInformation) {
    PluginInstance& p = *plugin_;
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
    EXPECT_EQ(notes->supported_dialects, 3u);
    EXPECT_EQ(p.latency(), 0u);

    ASSERT_EQ(p.param_count(), 2u);
    const auto mode = p.param_info(1);
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->id, MODE);
    EXPECT_EQ(mode->flags, CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM | CLAP_PARAM_IS_HIDDEN);
    EXPECT_STREQ(mode->name, "Mode");
    EXPECT_EQ(mode->max_value, 3.0);
    EXPECT_FALSE(p.param_info(2));

    EXPECT_EQ(p.param_value(GAIN), 0.5);
    EXPECT_FALSE(p.param_value(1234));
    EXPECT_EQ(p.value_to_text(GAIN, 0.25), "0.250");
    EXPECT_EQ(p.value_to_text(GAIN, 0.25, 3), "0.");  // cut to the host's buffer
    EXPECT_FALSE(p.value_to_text(GAIN, 0.25, 0));
    EXPECT_EQ(p.text_to_value(MODE, "2"), 2.0);
    EXPECT_FALSE(p.text_to_value(MODE, "two"));
}

TEST_F(FakePluginTest, GuardTurnsAFailureIntoARefusalAndAHostLogLine) {
    EXPECT_FALSE(plugin_->text_to_value(GAIN, "boom"));
    EXPECT_FALSE(plugin_->activate(0.0));
    const HostRecord r = host_.record();
    ASSERT_EQ(r.logs.size(), 2u);
    EXPECT_EQ(r.logs[0].severity, CLAP_LOG_ERROR);
    EXPECT_EQ(r.logs[0].text, "params.text_to_value: boom");
    EXPECT_EQ(r.logs[1].text, "activate: bad sample rate");
}

TEST_F(FakePluginTest, BlockAppliesEveryEventAtItsFrame) {
    PluginInstance& p = *plugin_;
    ASSERT_TRUE(p.activate(48000.0, 1, 64));
    ASSERT_TRUE(p.start_processing());
    EventList in;
    in.note_on(10, 60, 0.5);
    in.midi(20, 0x90, 64, 127);
    in.param(30, GAIN, 0.25);
    in.note_off(40, 60);
    in.add_null(15);
    auto lying = make_note(CLAP_EVENT_NOTE_ON, 15, 0, 0, 70, 1.0);
    lying.header.size = 20;  // claims less than a note: must be skipped, not read
    in.add(lying);
    OutputList out;
    const ProcessResult r = p.process(64, in, out);
    ASSERT_EQ(r.status, CLAP_PROCESS_CONTINUE);
    for (std::uint32_t i = 0; i < 64; ++i) {
        SCOPED_TRACE(i);
        const float left = i < 10 ? 0.0f : i < 20 ? 0.5f : i < 40 ? 1.5f : 1.0f;
        const float right = i < 30 ? 0.5f : 0.25f;
        EXPECT_EQ(r.left[i], left);
        EXPECT_EQ(r.right[i], right);
    }
    EXPECT_EQ(out.size(), 0u);
    p.stop_processing();
    p.deactivate();
}

TEST_F(FakePluginTest, PluginEventsReachTheHostOutputList) {
    ASSERT_TRUE(plugin_->activate(48000.0));
    EventList in;
    in.midi(5, 0xB0, 1, 127);
    OutputList out;
    ASSERT_EQ(plugin_->process(16, in, out).status, CLAP_PROCESS_CONTINUE);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out.header(0).type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    const auto* v = out.as<clap_event_param_value>(1);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->param_id, GAIN);
    EXPECT_EQ(v->value, 1.0);
    EXPECT_EQ(v->header.time, 5u);
    EXPECT_EQ(out.header(2).type, CLAP_EVENT_PARAM_GESTURE_END);

    OutputList full(1);
    ASSERT_EQ(plugin_->process(16, in, full).status, CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(full.size(), 1u);
    EXPECT_EQ(full.refused(), 2u);
}

TEST_F(FakePluginTest, StateRoundTripsThroughSmallChunks) {
    EventList in;
    in.param(0, GAIN, 0.75);
    in.param(0, MODE, 2.0);
    OutputList out;
    plugin_->flush(in, out);
    const auto saved = plugin_->save_state(3);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->size(), 20u);

    PluginInstance other(*module_, host_);
    EXPECT_EQ(other.param_value(GAIN), 0.5);
    ASSERT_TRUE(other.load_state(*saved, 5));
    EXPECT_EQ(other.param_value(GAIN), 0.75);
    EXPECT_EQ(other.param_value(MODE), 2.0);
    EXPECT_EQ(host_.record().rescans, std::vector<std::uint32_t>{CLAP_PARAM_RESCAN_VALUES});
}

TEST_F(FakePluginTest, BadStateIsRefused) {
    const std::vector<std::uint8_t> garbage(20, 0x41);
    EXPECT_FALSE(plugin_->load_state(garbage));
    const std::vector<std::uint8_t> huge(100, 0x41);  // over the plug-in's read cap
    EXPECT_FALSE(plugin_->load_state(huge, 7));
    EXPECT_EQ(host_.log_texts(), std::vector<std::string>{"state.load: not a fake state"});
    EXPECT_EQ(plugin_->param_value(GAIN), 0.5);
}

TEST_F(FakePluginTest, GuiTimerAndResizeGoThroughTheHostExtensions) {
    const auto* gui = plugin_->extension<clap_plugin_gui>(CLAP_EXT_GUI);
    ASSERT_NE(gui, nullptr);
    EXPECT_FALSE(gui->create(plugin_->plugin(), CLAP_WINDOW_API_X11, true));
    ASSERT_TRUE(gui->create(plugin_->plugin(), CLAP_WINDOW_API_X11, false));
    HostRecord r = host_.record();
    ASSERT_EQ(r.timers.size(), 1u);
    EXPECT_EQ(r.timers.begin()->second, 16u);

    plugin_->fire_timers();
    EXPECT_EQ(host_.record().flush_requests, 1);

    EXPECT_TRUE(gui->set_size(plugin_->plugin(), 300, 150));
    host_.options().accept_resize = false;
    EXPECT_FALSE(gui->set_size(plugin_->plugin(), 10, 5));

    gui->destroy(plugin_->plugin());
    r = host_.record();
    EXPECT_TRUE(r.timers.empty());
    EXPECT_EQ(r.unregistered.size(), 1u);
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes{{300, 150}, {10, 5}};
    EXPECT_EQ(r.resize_requests, sizes);
}

TEST_F(FakePluginTest, HostWithoutTimerSupportGetsNoTimer) {
    host_.options().offer_timer_support = false;
    const auto* gui = plugin_->extension<clap_plugin_gui>(CLAP_EXT_GUI);
    ASSERT_TRUE(gui->create(plugin_->plugin(), CLAP_WINDOW_API_X11, false));
    EXPECT_TRUE(host_.record().timers.empty());
    gui->destroy(plugin_->plugin());
}

}  // namespace
}  // namespace test_host
