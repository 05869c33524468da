// Cost of render banks per oversampled sample: a busy bank (eight held voices with vibrato, sub,
// noise and a resonant filter) in each cross-mod mode, banks with one to five of those voices, a
// busy bank rendered as a pair with another, and a silent bank. Then each step of a render alone,
// per 32-frame block, on a held chord and on one held note. The filter step alone is its dependent
// chain; in a render the next sample's sources run in its gaps, so the steps add up to more than the
// render.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "qel7d/engine/bank/probe.h"
#include "qel7d/engine/bank/render_bank.h"

namespace {

using namespace qel7d_engine::bank;
using qel7d_engine::matrix::MatrixTable;
using qel7d_engine::matrix::RouteList;
using qel7d_engine::params::CrossModType;

constexpr float RATE = 48000.0f;
constexpr std::size_t FRAMES = 32;

struct Voices {
    std::array<std::uint8_t, 8> note{}, gate{}, active{};
    std::array<float, 8> velocity{}, pressure{}, note_random{}, detune{}, stack_pos{};
    LaneView view() { return {note, gate, velocity, pressure, note_random, detune, stack_pos, active}; }
};

// A bank with `voices` held notes (lanes 0 up, as the allocator fills them).
struct Setup {
    RenderParams p;
    RenderBank bank{1234, RATE};
    Voices v;
    std::vector<float> left, right;

    Setup(CrossModType mode, std::uint64_t factor, std::size_t voices) : left(FRAMES * factor), right(FRAMES * factor) {
        static const MatrixTable slots = qel7d_engine::matrix::default_patch();
        p.routes = RouteList::from_slots(slots);
        p.slots = &slots;
        p.factor = factor;
        p.os_rate = RATE * static_cast<float>(factor);
        p.xmod_mode = mode;
        p.sync = mode == CrossModType::Sync;
        p.ring = ring_mode_of(mode);
        p.fm_amount = mode == CrossModType::Fm ? 0.7f : 0.0f;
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
        bank.set_envelopes({0.01f, 0.2f, 0.7f, 0.3f, false}, {0.005f, 0.3f, 0.8f, 0.4f, true}, 0.5f);
        for (std::size_t i = 0; i < voices; ++i) {
            v.note[i] = static_cast<std::uint8_t>(48 + 3 * i);
            v.gate[i] = v.active[i] = 1;
            v.velocity[i] = 0.8f;
            v.stack_pos[i] = -1.0f + 2.0f * static_cast<float>(i) / 7.0f;
            bank.trigger_lane(i, 0, START_SINGLE, 0.0f);
        }
    }
    void render() {
        bank.render(p, v.view(), left, right);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
};

void run(benchmark::State& state, CrossModType mode, std::size_t voices) {
    const auto factor = static_cast<std::uint64_t>(state.range(0));
    Setup s(mode, factor, voices);
    for (auto _ : state) s.render();
    const auto samples = static_cast<double>(state.iterations() * FRAMES * factor);
    state.SetItemsProcessed(static_cast<std::int64_t>(samples));
    state.counters["ns_per_sample"] =
        benchmark::Counter(samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BusyOff(benchmark::State& s) { run(s, CrossModType::Off, 8); }
void BM_BusySync(benchmark::State& s) { run(s, CrossModType::Sync, 8); }
void BM_BusyFm(benchmark::State& s) { run(s, CrossModType::Fm, 8); }
void BM_BusyRing1(benchmark::State& s) { run(s, CrossModType::Ring1, 8); }
void BM_BusyRing2(benchmark::State& s) { run(s, CrossModType::Ring2, 8); }
void BM_Silent(benchmark::State& s) { run(s, CrossModType::Off, 0); }
// Args: oversampling factor, voices.
void BM_FewOff(benchmark::State& s) { run(s, CrossModType::Off, static_cast<std::size_t>(s.range(1))); }

BENCHMARK(BM_BusyOff)->Arg(2)->Arg(4)->Arg(8);
BENCHMARK(BM_BusySync)->Arg(2)->Arg(4)->Arg(8);
BENCHMARK(BM_BusyFm)->Arg(2)->Arg(4)->Arg(8);
BENCHMARK(BM_BusyRing1)->Arg(2)->Arg(4)->Arg(8);
BENCHMARK(BM_BusyRing2)->Arg(2)->Arg(4)->Arg(8);
BENCHMARK(BM_Silent)->Arg(2)->Arg(4)->Arg(8);
BENCHMARK(BM_FewOff)->Args({2, 1})->Args({2, 4})->Args({2, 5})->Args({8, 1})->Args({8, 4});

// A busy bank and one with 1 to 8 voices rendered as a pair (per sample of both banks together).
// Args: oversampling factor, the second bank's voices.
void BM_PairOff(benchmark::State& state) {
    const auto factor = static_cast<std::uint64_t>(state.range(0));
    Setup a(CrossModType::Off, factor, 8), b(CrossModType::Off, factor, static_cast<std::size_t>(state.range(1)));
    for (auto _ : state) {
        RenderBank::render_pair({a.bank, a.v.view()}, {b.bank, b.v.view()}, a.p, a.left, a.right);
        benchmark::DoNotOptimize(a.left.data());
    }
    const auto samples = static_cast<double>(state.iterations() * FRAMES * factor);
    state.counters["ns_per_sample"] =
        benchmark::Counter(samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PairOff)->Args({2, 8})->Args({8, 8})->Args({2, 1})->Args({2, 4});

// ---- Steps ----
// The bank has settled into its held notes; the working values are those of a normal block. Each
// iteration runs one step as often as one block runs it. A step that moves state on (phases,
// envelopes) repeats on its own output, which costs what the next block's run would.
enum class Step {
    Render,
    Modulators,
    Halves,
    AmpSlots,
    Sources,
    Routes,
    LaneTargets,
    FilterRamps,
    PrepareVoices,
    SteadyTest,
    FadeTargets,
    Refresh,
    Amplitudes,
    Oscillators,
    Fades,
    Mix,
    Sub,
    Noise,
    FilterOutput,
    EndFrame,
};

void step(benchmark::State& state, Step which) {
    const auto voices = static_cast<std::size_t>(state.range(0));
    const auto factor = static_cast<std::uint64_t>(state.range(1));
    Setup s(CrossModType::Off, factor, voices);
    for (int k = 0; k < 1500; ++k) s.render();  // a second: the envelopes sit on their sustain
    using Probe = RenderBank::Probe;
    Probe k{s.bank};
    Probe::Block b;
    Probe::Routing r;
    if (!k.control(s.p, s.v.view(), FRAMES, b)) state.SkipWithError("silent bank");
    Probe::Frame f;
    f.amp = b.steady_amp;
    // The ramps of one block, repeated, would carry the coefficients away.
    qel7d_engine::qel_dsp::filter::VoiceFilter& filter = k.state().filter;
    for (Lane8* a : {&filter.filter_g_step, &filter.filter_k_step, &filter.filter_drive_step}) a->fill(0.0f);
    const RenderParams& p = s.p;
    const LaneView v = s.v.view();
    const std::size_t samples = FRAMES * factor;
    float* left = s.left.data();
    float* right = s.right.data();
    // The filter gets the bank's own input of one block. Fed silence, its memories would ring down
    // into subnormal numbers and cost far more than in a render.
    std::vector<Lane8> mixes(samples);
    for (Lane8& m : mixes) {
        k.oscillators(p, b, f);
        k.oscillator_fades(p, b, f);
        k.mix_oscillators(p, b, f);
        k.add_sub(p, b, f);
        k.add_noise(p, b, f);
        m = f.mix;
    }
    for (auto _ : state) {
        switch (which) {
            case Step::Render: s.render(); break;
            case Step::Modulators: k.advance_modulators(p, FRAMES); break;
            case Step::Halves: benchmark::DoNotOptimize(k.choose_halves(p, v, b)); break;
            case Step::AmpSlots:
                r.amp_count = 0;
                k.collect_amp_slots(p, r, b);
                break;
            case Step::Sources: k.compute_sources(p, v, r, b); break;
            case Step::Routes: k.sum_routes(p, r, b); break;
            case Step::LaneTargets: k.lane_targets(p, v, r, b); break;
            case Step::FilterRamps: k.filter_ramps(p, r, b); break;
            case Step::PrepareVoices: k.prepare_voices(p, b); break;
            case Step::SteadyTest: k.steady_test(p, v, b); break;
            case Step::FadeTargets: k.fade_targets(p, v, b); break;
            case Step::Refresh:
                for (std::size_t j = 0; j < FRAMES; j += 16) k.refresh(p, b);
                break;
            case Step::Amplitudes:
                for (std::size_t j = 0; j < FRAMES; ++j) k.amplitudes(p, v, b, f, j);
                break;
            case Step::Oscillators:
                for (std::size_t n = 0; n < samples; ++n) k.oscillators(p, b, f);
                break;
            case Step::Fades:
                for (std::size_t n = 0; n < samples; ++n) k.oscillator_fades(p, b, f);
                break;
            case Step::Mix:
                for (std::size_t n = 0; n < samples; ++n) k.mix_oscillators(p, b, f);
                break;
            case Step::Sub:
                for (std::size_t n = 0; n < samples; ++n) k.add_sub(p, b, f);
                break;
            case Step::Noise:
                for (std::size_t n = 0; n < samples; ++n) k.add_noise(p, b, f);
                break;
            case Step::FilterOutput:
                for (std::size_t n = 0; n < samples; ++n) {
                    f.mix = mixes[n];
                    filter.step(f.mix, f.y, b.halves);
                    k.add_output(b, f, left + n, right + n);
                }
                break;
            case Step::EndFrame:
                for (std::size_t j = 0; j < FRAMES; ++j) k.end_frame(p, v, b);
                break;
        }
        benchmark::DoNotOptimize(f);
        benchmark::ClobberMemory();
    }
}

#define BANK_STEP(name)                                              \
    void BM_Step##name(benchmark::State& s) { step(s, Step::name); } \
    BENCHMARK(BM_Step##name)->ArgNames({"voices", "factor"})->Args({8, 2})->Args({1, 2})
BANK_STEP(Render);
BANK_STEP(Modulators);
BANK_STEP(Halves);
BANK_STEP(AmpSlots);
BANK_STEP(Sources);
BANK_STEP(Routes);
BANK_STEP(LaneTargets);
BANK_STEP(FilterRamps);
BANK_STEP(PrepareVoices);
BANK_STEP(SteadyTest);
BANK_STEP(FadeTargets);
BANK_STEP(Refresh);
BANK_STEP(Amplitudes);
BANK_STEP(Oscillators);
BANK_STEP(Fades);
BANK_STEP(Mix);
BANK_STEP(Sub);
BANK_STEP(Noise);
BANK_STEP(FilterOutput);
BANK_STEP(EndFrame);

}  // namespace
