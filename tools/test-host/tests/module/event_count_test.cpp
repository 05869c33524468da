#include <algorithm>
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "testkit-plugin/module_path.h"
#include "tools/test-host/plugin.h"

// The instrument's module given an input list whose count lies: it announces nearly 2^32 events and
// holds 20 notes. Every call that reads it (process, and flush while active or not) stops where the
// list ends, and the notes before that play.
namespace test_host {
namespace {

constexpr std::uint32_t FRAMES = 256;
constexpr std::uint32_t NOTES = 20;
constexpr std::uint64_t READS = 10 * (NOTES + 1);  // a few reads per entry, and one past the end

TEST(LyingEventCount, EveryCallReadsNoFurtherThanTheListGoes) {
    TESTKIT_REQUIRE_MODULE(path, "QEL7D_MODULE");
    const Module module(path);
    TestHost host;
    PluginInstance plugin(module, host);
    ASSERT_TRUE(plugin.activate(48000.0, 1, FRAMES));
    ASSERT_TRUE(plugin.start_processing());

    EventList in;
    for (std::uint32_t i = 0; i < NOTES; ++i) in.note_on(i * 8, static_cast<std::int16_t>(40 + i), 1.0);
    in.claim(0xFFFFFFFEu);
    OutputList out;
    StereoBlock block(FRAMES);
    ASSERT_EQ(plugin.process_into(block, in, out), clap_abi::CLAP_PROCESS_CONTINUE);
    EXPECT_LE(in.gets(), READS);
    float peak = 0.0f;
    for (float x : block.left) peak = std::max(peak, std::fabs(x));
    EXPECT_GT(peak, 0.01f);

    const std::uint64_t before_flush = in.gets();
    plugin.flush(in, out);  // on the audio side, while active
    EXPECT_LE(in.gets() - before_flush, READS);

    plugin.stop_processing();
    plugin.deactivate();
    const std::uint64_t before_idle = in.gets();
    plugin.flush(in, out);  // on the main thread, inactive
    EXPECT_LE(in.gets() - before_idle, READS);
}

}  // namespace
}  // namespace test_host
