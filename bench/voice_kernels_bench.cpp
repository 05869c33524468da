// Voice kernels: nanoseconds per lane-sample (each iteration renders one sample of eight lanes;
// the reported items are lane-samples, so time / items is the cost of one voice sample).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "korvane-dsp/cpu_features.h"
#include "qel7d/engine/qel_dsp/noise.h"
#include "qel7d/engine/qel_dsp/poly_oscillator.h"
#include "qel7d/engine/qel_dsp/voice_filter.h"

namespace {

using namespace qel7d_engine::qel_dsp;
using poly::oscillator::Lane8;
using poly::oscillator::PolyOscillator;
using poly::oscillator::Wave;

// Each iteration renders 4096 frames of eight lanes, which is 32768 lane-samples.
constexpr std::int64_t FRAMES = 4096;

// Lane i runs at base*(1 + 0.13i), so all eight lanes differ. With base 0.0123, lane 7 gets about
// 0.0235.
void set_incs(PolyOscillator& o, float base) {
    for (std::size_t i = 0; i < 8; ++i) o.inc[i] = base * (1.0f + 0.13f * static_cast<float>(i));
}

Lane8 splat(float v) {
    Lane8 a;
    a.fill(v);
    return a;
}

// Items count lane-samples, so the time shown per item is the cost of one voice sample.
void per_lane(benchmark::State& state) { state.SetItemsProcessed(state.iterations() * FRAMES * 8); }

void BM_Plain(benchmark::State& state) {
    const auto wave = static_cast<Wave>(state.range(0));
    PolyOscillator o;
    set_incs(o, 0.0123f);
    const Lane8 pw = splat(0.3f);
    Lane8 out{};
    float acc = 0.0f;
    for (auto _ : state) {
        for (std::int64_t n = 0; n < FRAMES; ++n) {
            o.process(wave, pw, out);
            // Adding one lane's output each sample keeps the work live, at the cost of a single
            // add.
            acc += out[3];
        }
        benchmark::DoNotOptimize(acc);
    }
    per_lane(state);
}
BENCHMARK(BM_Plain)->ArgName("wave")->DenseRange(0, 3);

void BM_PhaseMod(benchmark::State& state) {
    const auto cw = static_cast<Wave>(state.range(0));
    const auto mw = static_cast<Wave>(state.range(1));
    PolyOscillator c, m;
    set_incs(c, 0.0123f);
    set_incs(m, 0.0071f);
    const Lane8 pw = splat(0.3f);
    Lane8 co{}, mo{};
    float acc = 0.0f;
    for (auto _ : state) {
        for (std::int64_t n = 0; n < FRAMES; ++n) {
            c.process_pm(m, 0.4f, cw, mw, pw, pw, co, mo);
            acc += co[3];
        }
        benchmark::DoNotOptimize(acc);
    }
    per_lane(state);
}
// The product gives 12 runs: carriers 0 to 3 against modulators 0, 2 and 3.
BENCHMARK(BM_PhaseMod)->ArgNames({"carrier", "mod"})->ArgsProduct({{0, 1, 2, 3}, {0, 2, 3}});

void BM_Sync(benchmark::State& state) {
    const auto sw = static_cast<Wave>(state.range(0));
    PolyOscillator s, m;
    set_incs(s, 0.0213f);
    set_incs(m, 0.0071f);
    const Lane8 pw = splat(0.3f);
    Lane8 so{}, mo{};
    float acc = 0.0f;
    for (auto _ : state) {
        for (std::int64_t n = 0; n < FRAMES; ++n) {
            // The master wave is always Saw; only the slave wave is varied.
            s.process_sync(m, sw, Wave::Saw, pw, pw, so, mo);
            acc += so[3];
        }
        benchmark::DoNotOptimize(acc);
    }
    per_lane(state);
}
BENCHMARK(BM_Sync)->ArgName("slave")->DenseRange(0, 3);

void BM_Fade(benchmark::State& state) {
    PolyOscillator o;
    set_incs(o, 0.3f);
    const Lane8 pw = splat(0.3f);
    poly::oscillator::FadeTargets t;
    t.amount.fill(0.5f);
    t.gain.fill(0.6f);
    Lane8 out{};
    float acc = 0.0f;
    for (auto _ : state) {
        for (std::int64_t n = 0; n < FRAMES; ++n) {
            o.process(Wave::Pulse, pw, out);
            // fade runs on the output that process just wrote, so a single sample pays for both
            // calls.
            o.fade(Wave::Pulse, pw, t, out);
            acc += out[3];
        }
        benchmark::DoNotOptimize(acc);
    }
    per_lane(state);
}
BENCHMARK(BM_Fade);

// wide 1: eight lanes per AVX2 instruction (where the processor has it), 0: the SSE2 path.
void BM_Filter(benchmark::State& state) {
    filter::VoiceFilter f;
    f.filter_mode = static_cast<filter::FilterMode>(state.range(0));
    // The AVX2 path is taken only when it is asked for and the processor has it. On a processor
    // without AVX2, wide=1 runs the SSE2 path, so both rows time the same code.
    f.wide = state.range(1) != 0 && korvane_dsp::cpu::has_avx2();
    f.filter_g.fill(0.2f);
    f.filter_k.fill(2.5f);
    f.filter_drive.fill(1.5f);
    Lane8 in{}, out{};
    // The inputs step by 0.1 from -0.3 on lane 0 up to about 0.4 on lane 7.
    for (std::size_t i = 0; i < 8; ++i) in[i] = 0.1f * static_cast<float>(i) - 0.3f;
    float acc = 0.0f;
    for (auto _ : state) {
        for (std::int64_t n = 0; n < FRAMES; ++n) {
            // The sign of lane n&7 is flipped each sample, so every lane flips once per 8 samples
            // and sees a square wave with a 16-sample period.
            in[n & 7] = -in[n & 7];
            f.step(in, out);
            acc += out[3];
        }
        benchmark::DoNotOptimize(acc);
    }
    per_lane(state);
}
BENCHMARK(BM_Filter)->ArgNames({"mode", "wide"})->ArgsProduct({{0, 1, 2, 3}, {0, 1}});

void BM_Noise(benchmark::State& state) {
    noise::PolyNoise n(7);
    n.set_rate(noise::NoiseRate::at(static_cast<std::uint64_t>(state.range(0))));
    std::array<float, 8> out{};
    float acc = 0.0f;
    for (auto _ : state) {
        for (std::int64_t k = 0; k < FRAMES; ++k) {
            n.tick(true, out.data());
            acc += out[3];
        }
        benchmark::DoNotOptimize(acc);
    }
    per_lane(state);
}
// Only rate factors 2 and 8 are timed.
BENCHMARK(BM_Noise)->ArgName("factor")->Arg(2)->Arg(8);

}  // namespace
