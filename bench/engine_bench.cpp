// Real-time factor of the whole engine through the adapter: seconds of audio rendered per second
// of CPU time, reported as the counter "rt_factor" (above 1 is faster than real time).
#include <benchmark/benchmark.h>

#include <vector>

#include "qel7d/engine/engine/qel7d_engine.h"
#include "qel7d/engine/params/params.h"

namespace {

using qel7d_engine::params::ParamId;
using NoteEvent = ondrel_bridge::note::NoteEvent;

constexpr float RATE = 48000.0f;
constexpr std::uint32_t BLOCK = 256;

std::uint32_t id_of(std::size_t layer, ParamId p) {
    return static_cast<std::uint32_t>(qel7d_engine::params::clap_id_of(layer, p));
}

// 64 voices: both layers, four notes each as stacks of 8 (32 voices per layer), every effect on.
void full_load(qel7d_engine::bridge::Qel7dEngine& e, bool high) {
    for (ParamId p : {ParamId::CHORUS_ON, ParamId::PHASER_ON, ParamId::DELAY_ON, ParamId::REVERB_ON,
                      ParamId::DYNAMICS_ON, ParamId::LIMITER_ON})
        e.set_param(id_of(0, p), 1.0f);
    e.set_param(id_of(0, ParamId::QUALITY), high ? 1.0f : 0.0f);
    e.set_param(377, 1.0f);
    for (std::size_t layer = 0; layer < 2; ++layer) {
        e.set_param(id_of(layer, ParamId::STACK_WIDTH), 3.0f);
        e.set_param(id_of(layer, ParamId::ENV2_SUSTAIN), 1.0f);
    }
    for (std::uint8_t k : {48, 55, 60, 64}) e.note(NoteEvent::note_on(0, k, 0.9f));
}

void run(benchmark::State& state, qel7d_engine::bridge::Qel7dEngine& e) {
    std::vector<float> l(BLOCK), r(BLOCK);
    ondrel_bridge::engine::Outputs o;
    o.channels[0] = l.data();
    o.channels[1] = r.data();
    o.count = 2;
    o.frames = BLOCK;
    for (int i = 0; i < 40; ++i) e.process(o);  // past the attacks
    for (auto _ : state) {
        e.process(o);
        benchmark::DoNotOptimize(l.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * BLOCK);
    state.counters["rt_factor"] =
        benchmark::Counter(static_cast<double>(BLOCK) / RATE, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Engine64Voices(benchmark::State& state) {
    auto e = *qel7d_engine::bridge::Qel7dEngine::create(RATE);
    e.reset();
    full_load(e, state.range(0) != 0);
    run(state, e);
}
BENCHMARK(BM_Engine64Voices)->Arg(0)->Arg(1)->ArgName("high")->Unit(benchmark::kMicrosecond);

void BM_EngineOneVoice(benchmark::State& state) {
    auto e = *qel7d_engine::bridge::Qel7dEngine::create(RATE);
    e.reset();
    e.set_param(id_of(0, ParamId::ENV2_SUSTAIN), 1.0f);
    e.note(NoteEvent::note_on(0, 60, 0.9f));
    run(state, e);
}
BENCHMARK(BM_EngineOneVoice)->Unit(benchmark::kMicrosecond);

// The module bench's patch: the default one with every effect and the limiter off.
void effects_off(qel7d_engine::bridge::Qel7dEngine& e, bool high) {
    for (ParamId p : {ParamId::CHORUS_ON, ParamId::PHASER_ON, ParamId::DELAY_ON, ParamId::REVERB_ON,
                      ParamId::DYNAMICS_ON, ParamId::LIMITER_ON})
        e.set_param(id_of(0, p), 0.0f);
    e.set_param(id_of(0, ParamId::QUALITY), high ? 1.0f : 0.0f);
}

// One held note with the effects off: what the engine costs around the voice filter's chain.
void BM_EngineOneNoteEffectsOff(benchmark::State& state) {
    auto e = *qel7d_engine::bridge::Qel7dEngine::create(RATE);
    e.reset();
    effects_off(e, state.range(0) != 0);
    e.note(NoteEvent::note_on(0, 48, 100.0f / 127.0f));
    run(state, e);
}
BENCHMARK(BM_EngineOneNoteEffectsOff)->Arg(0)->Arg(1)->ArgName("high")->Unit(benchmark::kMicrosecond);

// No note and the effects off: an idle instance.
void BM_EngineIdle(benchmark::State& state) {
    auto e = *qel7d_engine::bridge::Qel7dEngine::create(RATE);
    e.reset();
    effects_off(e, false);
    run(state, e);
}
BENCHMARK(BM_EngineIdle)->Unit(benchmark::kMicrosecond);

}  // namespace
