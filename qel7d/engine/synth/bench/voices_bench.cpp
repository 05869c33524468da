/*
 * Times Voices::note_on_stack with the stack size from the benchmark argument (1, 4 or 32),
 * releasing one older key per iteration.
 */
#include <benchmark/benchmark.h>

#include "qel7d/engine/synth/voices.h"

namespace {

using qel7d_engine::voice::StackConfig;
using qel7d_engine::voice::Voices;

// Every note steals: 32 voices stay busy with stacks of the given size.
void BM_NoteOnWithStealing(benchmark::State& state) {
    Voices v;
    StackConfig cfg;
    cfg.stack_size = static_cast<std::uint32_t>(state.range(0));
    cfg.phase = 1.0f;
    std::uint8_t key = 0;
    for (auto _ : state) {
        auto starts = v.note_on_stack(0, key, cfg, 1.0f);
        benchmark::DoNotOptimize(starts);
        // Releases key k−28 (mod 128), the one pressed 28 iterations earlier.
        v.note_off_stack(0, static_cast<std::uint8_t>((key + 100) % 128), cfg);
        key = static_cast<std::uint8_t>((key + 1) % 128);
    }
}
BENCHMARK(BM_NoteOnWithStealing)->Arg(1)->Arg(4)->Arg(32);

}  // namespace
