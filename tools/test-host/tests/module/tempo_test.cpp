#include <algorithm>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "testkit-plugin/module_path.h"
#include "tools/test-host/plugin.h"

// The instrument's module under a host tempo from the usual to the largest finite one: the
// arpeggiator at its fastest rate over one held note, the synced LFOs and the synced delay on.
// However absurd the tempo, every process call returns with finite output and the arpeggiator
// keeps playing.
namespace test_host {
namespace {

constexpr double RATE = 48000.0;
constexpr std::uint32_t FRAMES = 64;
constexpr int BLOCKS = 1500;

class AbsurdTempo : public ::testing::TestWithParam<double> {};

TEST_P(AbsurdTempo, EveryProcessCallReturns) {
    TESTKIT_REQUIRE_MODULE(path, "QEL7D_MODULE");
    const Module module(path);
    TestHost host;
    PluginInstance plugin(module, host);
    ASSERT_TRUE(plugin.activate(RATE, FRAMES, FRAMES));
    ASSERT_TRUE(plugin.start_processing());

    EventList first;
    for (const char* name : {"L1 Arp", "L1 LFO 1 Sync", "L1 LFO 2 Sync", "Delay", "Delay Sync"}) {
        const auto info = plugin.param_named(name);
        ASSERT_TRUE(info) << name;
        first.param(0, info->id, 1.0);
    }
    const auto rate = plugin.param_named("L1 Arp Rate");
    ASSERT_TRUE(rate);
    first.param(0, rate->id, rate->max_value);  // 1/32, the fastest
    first.note_on(0, 60, 1.0);

    const EventList none;
    OutputList out;
    StereoBlock block(FRAMES);
    const clap_abi::clap_event_transport transport = playing_at(GetParam());
    float peak = 0.0f;
    for (int b = 0; b < BLOCKS; ++b) {
        ASSERT_EQ(plugin.process_into(block, b == 0 ? first : none, out, &transport), clap_abi::CLAP_PROCESS_CONTINUE)
            << "block " << b;
        out.clear();
        for (const auto* channel : {&block.left, &block.right})
            for (float x : *channel) {
                ASSERT_TRUE(std::isfinite(x)) << "block " << b;
                peak = std::max(peak, std::fabs(x));
            }
    }
    EXPECT_GT(peak, 0.01f);
}

INSTANTIATE_TEST_SUITE_P(Tempos, AbsurdTempo, ::testing::Values(120.0, 1e6, 1e12, 1e18, 1e20, 3.4e38),
                         [](const auto& info) {
                             std::string name = std::to_string(info.index) + "_";
                             for (char c : testing::PrintToString(info.param))
                                 name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
                             return name;
                         });

}  // namespace
}  // namespace test_host
