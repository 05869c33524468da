// Cost of one render bank per oversampled sample: a busy bank (eight held voices with vibrato,
// sub, noise and a resonant filter) in each cross-mod mode, banks with one to four of those voices,
// and a silent bank.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "qel7d/engine/bank/render_bank.h"

namespace {

using namespace qel7d_engine::bank;
using qel7d_engine::matrix::MatrixTable;
using qel7d_engine::matrix::RouteList;

constexpr float RATE = 48000.0f;

struct Voices {
    std::array<std::uint8_t, 8> note{}, gate{}, active{};
    std::array<float, 8> velocity{}, pressure{}, note_random{}, detune{}, stack_pos{};
    LaneView view() { return {note, gate, velocity, pressure, note_random, detune, stack_pos, active}; }
};

void run(benchmark::State& state, std::uint64_t mode, std::size_t voices) {
    const auto factor = static_cast<std::uint64_t>(state.range(0));
    static const MatrixTable slots = qel7d_engine::matrix::default_patch();
    RenderParams p;
    p.routes = RouteList::from_slots(slots);
    p.slots = &slots;
    p.factor = factor;
    p.os_rate = RATE * static_cast<float>(factor);
    p.xmod_mode = static_cast<qel7d_engine::params::CrossModType>(mode);
    p.sync = mode == 1;
    p.ring = mode == 3 ? 1 : mode == 4 ? 2 : 0;
    p.fm_amount = mode == 2 ? 0.7f : 0.0f;
    p.osc1_level = p.osc2_level = 0.8f;
    p.sub_level = 0.4f;
    p.noise_level = 0.1f;
    p.osc1_wave = Wave::Saw;
    p.osc2_wave = Wave::Pulse;
    p.cutoff = 2000.0f;
    p.resonance = 0.6f;
    p.drift = 0.5f;
    p.spread = 0.5f;
    p.lfo1_rate = 5.0f;

    RenderBank bank(1234, RATE);
    bank.set_envelopes({0.01f, 0.2f, 0.7f, 0.3f}, false, {0.005f, 0.3f, 0.8f, 0.4f}, true, 0.5f);
    Voices v;
    for (std::size_t i = 0; i < voices; ++i) {
        v.note[i] = static_cast<std::uint8_t>(48 + 3 * i);
        v.gate[i] = v.active[i] = 1;
        v.velocity[i] = 0.8f;
        v.stack_pos[i] = -1.0f + 2.0f * static_cast<float>(i) / 7.0f;
        bank.trigger_lane(i, 0, START_SINGLE, 0.0f);
    }
    std::vector<float> left(32 * factor), right(32 * factor);
    for (auto _ : state) {
        bank.render(p, v.view(), left, right);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    const auto samples = static_cast<double>(state.iterations() * 32 * factor);
    state.SetItemsProcessed(static_cast<std::int64_t>(samples));
    state.counters["ns_per_sample"] = benchmark::Counter(
        samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BusyOff(benchmark::State& s) { run(s, 0, 8); }
void BM_BusySync(benchmark::State& s) { run(s, 1, 8); }
void BM_BusyFm(benchmark::State& s) { run(s, 2, 8); }
void BM_BusyRing1(benchmark::State& s) { run(s, 3, 8); }
void BM_BusyRing2(benchmark::State& s) { run(s, 4, 8); }
void BM_Silent(benchmark::State& s) { run(s, 0, 0); }
// Arg: oversampling factor, voices (lanes 0 up, as the allocator fills them).
void BM_FewOff(benchmark::State& s) { run(s, 0, static_cast<std::size_t>(s.range(1))); }

BENCHMARK(BM_BusyOff)->Arg(2)->Arg(4)->Arg(8);
BENCHMARK(BM_BusySync)->Arg(2)->Arg(4)->Arg(8);
BENCHMARK(BM_BusyFm)->Arg(2)->Arg(4)->Arg(8);
BENCHMARK(BM_BusyRing1)->Arg(2)->Arg(4)->Arg(8);
BENCHMARK(BM_BusyRing2)->Arg(2)->Arg(4)->Arg(8);
BENCHMARK(BM_Silent)->Arg(2)->Arg(4)->Arg(8);
BENCHMARK(BM_FewOff)->Args({2, 1})->Args({2, 4})->Args({2, 5})->Args({8, 1})->Args({8, 4});

}  // namespace
