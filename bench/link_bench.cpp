/*
 * Times the three paths of the bridge between editor and engine. These are editor values drained
 * by the shell's Link toward the host and a fake engine, host values published by the engine side
 * and polled by the editor side, and a block of telemetry written by the tap. Each benchmark
 * builds its own bridge over N parameters initialised to zero.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "ondrel-bridge/link.h"
#include "ondrel-bridge/native.h"
#include "ondrel-bridge/telemetry.h"
#include "ondrel-bridge/tests/fakes.h"

namespace {

using namespace ondrel_bridge;

// The host callbacks do nothing, so only the link's own work is measured.
struct NullHost {
    void param_value(std::uint32_t, double) noexcept {}
    void gesture_begin(std::uint32_t) noexcept {}
    void gesture_end(std::uint32_t) noexcept {}
};

// N is the parameter count shared by the bridge's initial values, the fake engine and the index
// wraparound.
constexpr std::uint32_t N = 395;

// One editor burst of `range(0)` values, sent and drained on one thread.
void BM_SendAndDrain(benchmark::State& state) {
    auto bridge = native::bridge(std::vector<float>(N, 0.0f), N, 1024);
    link::Link shell(std::move(bridge.engine));
    fakes::Engine engine(nullptr, N);
    NullHost host;
    const auto count = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) {
        for (std::uint32_t k = 0; k < count; ++k) {
            // Indices wrap with k % N. A burst of 1024 therefore covers every parameter twice plus
            // 234 more (1024 = 2 × 395 + 234), so one parameter can get several values in a burst.
            bridge.ui.send(event::EngineEvent::param_value(event::ParamIndex{k % N}, static_cast<float>(k)));
        }
        // Draining after every burst leaves the queue empty at the start of the next iteration.
        benchmark::DoNotOptimize(shell.ui_to_host(host, engine));
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_SendAndDrain)->Arg(1)->Arg(64)->Arg(1024);

// The drain of a process call when the editor sent nothing, and a resync pass of every value.
void BM_DrainIdleAndResync(benchmark::State& state) {
    auto bridge = native::bridge(std::vector<float>(N, 0.0f), N, 1024);
    link::Link shell(std::move(bridge.engine));
    fakes::Engine engine(nullptr, N);
    NullHost host;
    const bool resync = state.range(0) != 0;
    for (auto _ : state) {
        // With argument 1, every fake-engine value is loaded into the editor side before the
        // drain. With 0, the drain finds nothing.
        if (resync) bridge.ui.load(engine.params);
        benchmark::DoNotOptimize(shell.ui_to_host(host, engine));
    }
}
BENCHMARK(BM_DrainIdleAndResync)->Arg(0)->Arg(1);

void BM_PollHost(benchmark::State& state) {
    auto bridge = native::bridge(std::vector<float>(N, 0.0f), N, 1024);
    const auto changes = static_cast<std::uint32_t>(state.range(0));
    float sum = 0.0f;
    for (auto _ : state) {
        // Because 37 and 395 share no factor, (k * 37) % N gives distinct indices for any k below
        // 395. The 16 changes are 0, 37, …, 160, all different.
        for (std::uint32_t k = 0; k < changes; ++k) bridge.engine.publish_host((k * 37) % N, 1.0f);
        // The callback sums the polled values into sum, which is kept alive after the loop.
        bridge.ui.poll_host([&](std::uint32_t, float v) { sum += v; });
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_PollHost)->Arg(0)->Arg(16);

// Telemetry of one stereo block: output mix into the scope, peaks, meters and values.
void BM_WriteBlock(benchmark::State& state) {
    auto t = telemetry::telemetry();
    fakes::Engine engine;
    // The fake engine reports four meter entries and one value, which the tap copies on each write
    // along with the scope mix.
    engine.meter_calls = {{0, 0.1f, 0.2f}, {1, 0.1f, 0.2f}, {2, 0.1f, 0.2f}, {3, 0.1f, 0.2f}};
    engine.value_calls = {{0, -1.0f}};
    const auto frames = static_cast<std::size_t>(state.range(0));
    std::vector<float> left(frames, 0.5f), right(frames, -0.25f);
    const engine::Outputs out{{left.data(), right.data()}, 2, static_cast<std::uint32_t>(frames)};
    for (auto _ : state) {
        t.tap.write_block(engine, out);
        benchmark::ClobberMemory();
    }
    // Items are frames, so throughput is reported per frame for block sizes of 64, 512 and 4096.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(frames));
}
BENCHMARK(BM_WriteBlock)->Arg(64)->Arg(512)->Arg(4096);

}  // namespace
