// process reads the host's audio buses only as far as the plug-in declares them, whatever counts
// the host claims: buses and channel pointers beyond what the host really passes lie on a page
// nothing may read, so a read past them ends the case's child.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>

#include "base/testing/alloc_count.h"
#include "platform/vst3/tests/fixture.h"
#include "testkit-plugin/child.h"

namespace vst3_face {
namespace {

using BusTest = FaceTest;
using vst3_host::GuardedBuses;

constexpr int32 FRAMES = 64;

// The fake instrument declares one stereo output bus and no inputs.
TEST_F(BusTest, ProcessReadsNoMoreBusesOrChannelsThanThePlugInDeclares) {
    struct Case {
        const char* what;
        int32 claimed_buses;      // numOutputs
        std::size_t buses;        // passed
        int32 claimed_channels;   // numChannels of each bus
        std::size_t channels;     // channel pointers passed with each bus
        int null_channel = -1;    // a null pointer among them
        bool null_array = false;  // no channel array at all
        int32 claimed_inputs = 0;
    };
    const Case cases[] = {
        {"two buses claimed, one passed", 2, 1, 2, 2},
        {"eight buses claimed, one passed", 8, 1, 2, 2},
        {"eight channels claimed, two passed", 1, 1, 8, 2},
        {"inputs claimed, none declared or passed", 1, 1, 2, 2, -1, false, 2},
        {"a mono bus for the stereo one", 1, 1, 1, 1},
        {"a null channel", 1, 1, 2, 2, 1},
        {"the first channel null", 1, 1, 2, 2, 0},
        {"no channel array", 1, 1, 2, 0, -1, true},
        {"no buses", 0, 0, 2, 2},
        {"a negative count", -3, 0, 2, 2},
        {"more buses and channels than declared, all passed", 3, 3, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto end = testkit::run_in_child([&] {
            auto& p = make();
            ASSERT_EQ(p.setup(48000.0, FRAMES), kResultOk);
            ASSERT_EQ(p.activate(true), kResultOk);
            GuardedBuses out(c.buses, c.channels, FRAMES);
            GuardedBuses in(0, 0, FRAMES);
            for (std::size_t b = 0; b < c.buses; ++b) {
                AudioBusBuffers& bus = out.buses()[b];
                bus.numChannels = c.claimed_channels;
                if (c.null_array) bus.channelBuffers32 = nullptr;
                if (c.null_channel >= 0) bus.channelBuffers32[c.null_channel] = nullptr;
            }
            p.events.note_on(0, 0, 60, 1.0f);
            ProcessData d{};
            d.processMode = kRealtime;
            d.symbolicSampleSize = kSample32;
            d.numSamples = FRAMES;
            d.numInputs = c.claimed_inputs;
            d.inputs = in.buses();
            d.numOutputs = c.claimed_buses;
            d.outputs = out.buses();
            d.inputEvents = &p.events;
            tresult r = kInternalError;
            EXPECT_EQ(base::testing::allocations_in([&] { r = p.processor->process(d); }), 0u);
            EXPECT_EQ(r, kResultOk);
            // The declared channels the host passes carry the note; nothing else it passes is written.
            for (std::size_t b = 0; b < c.buses; ++b) {
                for (std::size_t ch = 0; ch < c.channels; ++ch) {
                    const bool passed = !c.null_array && static_cast<int>(ch) != c.null_channel &&
                                        ch < static_cast<std::size_t>(c.claimed_channels);
                    const float want = b == 0 && ch < 2 && passed ? 1.0f : GuardedBuses::UNTOUCHED;
                    const auto& got = out.samples(b, ch);
                    EXPECT_TRUE(std::all_of(got.begin(), got.end(), [&](float x) { return x == want; }))
                        << "bus " << b << " channel " << ch << " holds " << got[0] << ", not " << want;
                }
            }
            EXPECT_EQ(p.activate(false), kResultOk);
        });
        EXPECT_EQ(end, testkit::ChildEnd::Passed);
    }
}

}  // namespace
}  // namespace vst3_face
