#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "base/testing/alloc_count.h"
#include "ondrel-bridge/link.h"
#include "ondrel-bridge/native.h"
#include "ondrel-bridge/telemetry.h"
#include "ondrel-bridge/tests/fakes.h"

namespace {

using base::testing::allocations_in;
using namespace ondrel_bridge;
using event::EngineEvent;
using event::ParamIndex;


TEST(AudioSideAllocations, TheCounterSeesAnAllocation) {
    static int* volatile kept = nullptr;  // volatile: the pair cannot be optimised away
    EXPECT_EQ(allocations_in([] { kept = new int(1); }), 1u);
    delete kept;
}

// Everything the audio thread (or the main thread standing in for it while inactive) calls on the
// link and the tap runs without touching the heap, on every path: plain drain, resync, load,
// host publishing, seeding a new engine, telemetry with mix, engine scope, meters and frames.
TEST(AudioSideAllocations, LinkAndTapAllocateNothing) {
    constexpr std::uint32_t N = 395;
    auto bridge = native::bridge_with_frame(std::vector<float>(N, 0.5f), N, 1024, 64);
    native::UiLink& ui = bridge.ui;
    link::Link shell(std::move(bridge.engine));
    fakes::Recorder rec(1 << 14);
    fakes::FrameEngine engine;
    engine.rec = &rec;
    fakes::Host host(&rec);
    const std::vector<float> scope_run(5000, 0.25f);
    engine.scope_runs = {scope_run};
    engine.meter_calls = {{0, 0.5f, -0.5f}, {3, 1.0f, 2.0f}};
    engine.value_calls = {{0, -3.0f}, {15, 1.0f}};
    engine.frame_words = std::vector<std::uint32_t>(64, 7u);
    std::vector<float> left(512, 0.1f), right(512, -0.2f);
    const engine::Outputs out{{left.data(), right.data()}, 2, 512};
    const std::vector<float> snapshot(N, 0.75f);

    for (int round = 0; round < 3; ++round) {
        // Editor side (allowed to allocate, but it does not either): a mix of events and an overflow.
        ui.send(EngineEvent::gesture_begin(ParamIndex{3}));
        ui.send(EngineEvent::param_value(ParamIndex{3}, 0.25f));
        ui.send(EngineEvent::shown(1, 2));
        EXPECT_EQ(allocations_in([&] {
                      (void)shell.ui_to_host(host, engine);
                      shell.end().publish_host(200, 0.125f);
                      shell.end().tap().write_block(engine, out);
                  }),
                  0u);

        for (int k = 0; k < 1100; ++k) ui.send(EngineEvent::param_value(ParamIndex{7}, 0.5f));
        ui.load(snapshot);
        engine.scope_runs.clear();  // the output mix goes to the scope instead
        EXPECT_EQ(allocations_in([&] {
                      const auto r = shell.ui_to_host(host, engine);
                      EXPECT_TRUE(r.loaded && r.resync);
                      (void)shell.ui_to_host(host);  // main-thread form
                      (void)shell.end().seed(5);
                      shell.start_engine(engine);
                      shell.end().tap().write_block(engine, out);
                  }),
                  0u);
        engine.scope_runs = {scope_run};
        rec.calls.clear();
    }
    EXPECT_TRUE(ui.telemetry().poll_frame());
}

}  // namespace
