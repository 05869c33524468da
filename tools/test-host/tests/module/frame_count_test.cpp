/*
 * Drives the instrument's process callback with a hand-built clap_process instead of
 * PluginInstance's helpers, so frames_count can take any value. Buffers holds two MAX_FRAMES
 * channels prefilled with UNTOUCHED, so any write shows up as a changed sample. untouched() checks
 * both channels, and peak() checks the left one. Each frame count gets a fresh host and instance,
 * so the two cases share no plug-in state.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "testkit-plugin/module_path.h"
#include "tools/test-host/plugin.h"

// The instrument's module given a block whose frame count lies: past the maximum the host
// activated it with, over buffers of that maximum. The block is refused without a byte written
// past (or into) the buffers, its notes still take effect, and the next block plays.
namespace test_host {
namespace {

// The same value serves as the activation maximum and as the buffer length, so any block longer
// than this would run past the buffers.
constexpr std::uint32_t MAX_FRAMES = 8192;
// Any sample that differs from this value after a call was written by the plug-in.
constexpr float UNTOUCHED = 0.25f;

struct Buffers {
    std::vector<float> left = std::vector<float>(MAX_FRAMES, UNTOUCHED);
    std::vector<float> right = std::vector<float>(MAX_FRAMES, UNTOUCHED);
    // The pointers refer to the vectors' own storage, which is never resized. A copied Buffers
    // would still point into the original, so it is only used in place.
    float* channels[2] = {left.data(), right.data()};
    clap_abi::clap_audio_buffer output{
        .data32 = channels, .data64 = nullptr, .channel_count = 2, .latency = 0, .constant_mask = 0};

    float peak() const {
        float p = 0.0f;
        for (const float x : left) p = std::max(p, std::fabs(x));
        return p;
    }
    bool untouched() const {
        const auto same = [](const std::vector<float>& v) {
            return std::all_of(v.begin(), v.end(), [](float x) { return x == UNTOUCHED; });
        };
        return same(left) && same(right);
    }
};

clap_abi::clap_process_status process(const PluginInstance& plugin, std::uint32_t frames, Buffers& buffers,
                                      const EventList& in, OutputList& out) {
    // A steady_time of -1 means no steady time is available; there are no audio inputs and one
    // stereo output.
    const clap_abi::clap_process p{.steady_time = -1,
                                   .frames_count = frames,
                                   .transport = nullptr,
                                   .audio_inputs = nullptr,
                                   .audio_outputs = &buffers.output,
                                   .audio_inputs_count = 0,
                                   .audio_outputs_count = 1,
                                   .in_events = in.list(),
                                   .out_events = out.list()};
    // Calls the plug-in's function pointer directly, so nothing on the host side checks the frame
    // count first.
    return plugin.plugin()->process(plugin.plugin(), &p);
}

TEST(LyingFrameCount, ABlockPastTheMaximumIsRefusedAndTheNextPlays) {
    TESTKIT_REQUIRE_MODULE(path, "QEL7D_MODULE");
    const Module module(path);
    // 0xFFFFFFFF is the largest possible count, and MAX_FRAMES + 1 is the smallest one over the
    // limit.
    for (const std::uint32_t frames : {0xFFFFFFFFu, MAX_FRAMES + 1}) {
        SCOPED_TRACE(frames);
        TestHost host;
        PluginInstance plugin(module, host);
        ASSERT_TRUE(plugin.activate(48000.0, 1, MAX_FRAMES));
        ASSERT_TRUE(plugin.start_processing());

        EventList note;
        note.note_on(0, 60, 1.0);
        OutputList out;
        Buffers refused;
        EXPECT_EQ(process(plugin, frames, refused, note, out), clap_abi::CLAP_PROCESS_ERROR);
        EXPECT_TRUE(refused.untouched());

        Buffers next;
        // The event list is empty, so any sound must come from the note sent with the refused
        // block.
        EXPECT_EQ(process(plugin, MAX_FRAMES, next, EventList(), out), clap_abi::CLAP_PROCESS_CONTINUE);
        EXPECT_GT(next.peak(), 0.01f) << "the refused block's note sounds in the next";
    }
}

}  // namespace
}  // namespace test_host
