#include <benchmark/benchmark.h>

#include "qel7d/engine/synth/arp.h"
#include "qel7d/engine/synth/voices.h"

namespace {

using qel7d_engine::arp::Arp;
using qel7d_engine::arp::ArpEvent;
using qel7d_engine::arp::NoteSink;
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
        v.note_off_stack(0, static_cast<std::uint8_t>((key + 100) % 128), cfg);
        key = static_cast<std::uint8_t>((key + 1) % 128);
    }
}
BENCHMARK(BM_NoteOnWithStealing)->Arg(1)->Arg(4)->Arg(32);

// One engine sub-block's worth of arpeggiator work: advance and ask for the next event, with a
// full chord of 32 keys over four octaves at 1/32.
void BM_ArpAdvance(benchmark::State& state) {
    Arp a;
    unsigned sent = 0;
    auto count = [&](const ArpEvent&) { ++sent; };
    NoteSink sink(count);
    a.set(4, 5.0f, sink, 0.0);
    a.set(3, 3.0f, sink, 0.0);
    for (std::uint8_t k = 0; k < 32; ++k)
        a.key_down(0, static_cast<std::uint8_t>(30 + k), qel7d_engine::arp::FirstStep::AtKey, 1.0f, 0.0);
    double beat = 0.0;
    const double per_block = 32.0 * 120.0 / 60.0 / 48000.0;
    for (auto _ : state) {
        a.advance(sink, beat);
        benchmark::DoNotOptimize(a.next_event());
        beat += per_block;
    }
    benchmark::DoNotOptimize(sent);
}
BENCHMARK(BM_ArpAdvance);

}  // namespace
