/*
 * Times two computations done on each control step: turning the 16 matrix slots into a route list,
 * and working out a tempo-synced LFO rate at 120 BPM.
 */
#include <benchmark/benchmark.h>

#include "qel7d/engine/params/matrix.h"
#include "qel7d/engine/params/sync.h"

namespace {

using namespace qel7d_engine;

// Once per control step per layer: all 16 slots, every one a route.
void BM_RouteListFromSlots(benchmark::State& state) {
    matrix::MatrixTable slots = matrix::default_patch();
    // Slots from index 3 on copy the first three and take Lfo2 as their scale source, so every
    // slot is a route.
    for (std::size_t i = 3; i < slots.size(); ++i) {
        slots[i] = slots[i % 3];
        slots[i].scale_source = matrix::SourceId::Lfo2;
    }
    for (auto _ : state) {
        // Marking slots on each iteration keeps the compiler from treating the table as a
        // constant.
        benchmark::DoNotOptimize(slots);
        benchmark::DoNotOptimize(matrix::RouteList::from_slots(slots));
    }
}
BENCHMARK(BM_RouteListFromSlots);

void BM_SyncedLfoRate(benchmark::State& state) {
    params::Params p = params::Params::defaults();
    p[params::ParamId::LFO1_SYNC] = 1.0f;
    float rate = 0.01f;
    for (auto _ : state) {
        p[params::ParamId::LFO1_RATE] = rate;
        benchmark::DoNotOptimize(sync::lfo_rate_hz(p, params::ParamId::LFO1_RATE, params::ParamId::LFO1_SYNC, 120.0f));
        // The rate grows by 1% per iteration until it reaches 40, then restarts at 0.01, sweeping
        // the whole range.
        rate = rate < 40.0f ? rate * 1.01f : 0.01f;
    }
}
BENCHMARK(BM_SyncedLfoRate);

}  // namespace
