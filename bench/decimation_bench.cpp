// Cost of bringing a layer down to the host rate, per host frame (stereo), at each oversampling
// factor, and of the steep converters alone. Blocks of 32 host frames, as the engine renders them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "korvane-dsp/steep.h"
#include "qel7d/engine/output/output_stage.h"
#include "qel7d/engine/output/oversampler.h"

namespace {

// Host frames per block; each layer input holds BLOCK times the factor samples, e.g. 128 per
// channel at factor 4.
constexpr std::size_t BLOCK = 32;

std::vector<float> noise(std::size_t n) {
    std::vector<float> v(n);
    std::uint32_t s = 12345;
    for (auto& x : v) {
        // The fixed seed gives every run and every benchmark the same samples.
        s = s * 1664525u + 1013904223u;
        // The state's top 24 bits scaled to [0, 1), then centred on zero, so samples lie in [-0.5,
        // 0.5).
        x = float(s >> 8) / float(1u << 24) - 0.5f;
    }
    return v;
}

void BM_OutputStageDecimate(benchmark::State& state) {
    const auto factor = static_cast<std::size_t>(state.range(0));
    qel7d_engine::output::OutputStage stage(48000.0f);
    // Sets the stage up for the same factor that every decimate_block call in the loop is given.
    stage.on_os_change(factor);
    const auto left = noise(BLOCK * factor), right = noise(BLOCK * factor);
    std::vector<float> out_l(BLOCK), out_r(BLOCK);
    for (auto _ : state) {
        stage.decimate_block(left, right, out_l, out_r, factor, false);
        benchmark::DoNotOptimize(out_l.data());
        benchmark::DoNotOptimize(out_r.data());
        // Makes the stores into the output buffers count as done, so the call is not dropped.
        benchmark::ClobberMemory();
    }
    // Counted in host frames rather than input samples, so the rates compare directly across
    // factors.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * BLOCK));  // host frames
}
BENCHMARK(BM_OutputStageDecimate)->Arg(2)->Arg(4)->Arg(8);

void BM_OversamplerOneChannel(benchmark::State& state) {
    const auto factor = static_cast<std::size_t>(state.range(0));
    qel7d_engine::output::Oversampler os;
    const auto src = noise(BLOCK * factor);
    std::vector<float> dst(BLOCK);
    for (auto _ : state) {
        os.decimate(src, dst, factor);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * BLOCK));
}
BENCHMARK(BM_OversamplerOneChannel)->Arg(2)->Arg(4)->Arg(8);

void BM_SteepDecimator(benchmark::State& state) {
    korvane_dsp::steep::SteepDecimatorF32 d;
    const auto src = noise(2 * BLOCK);
    for (auto _ : state) {
        float acc = 0.0f;
        // Each output takes two consecutive input samples, so 64 samples give 32 outputs. Summing
        // them keeps the calls live.
        for (std::size_t i = 0; i < BLOCK; ++i) acc += d.process(src[2 * i], src[2 * i + 1]);
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * BLOCK));  // output samples
}
BENCHMARK(BM_SteepDecimator);

void BM_SteepInterpolator(benchmark::State& state) {
    korvane_dsp::steep::SteepInterpolatorF32 up;
    const auto src = noise(BLOCK);
    for (auto _ : state) {
        float acc = 0.0f;
        for (std::size_t i = 0; i < BLOCK; ++i) {
            // Each input sample yields a pair at twice the rate; both halves go into the sum.
            const auto p = up.process(src[i]);
            acc += p.y0 + p.y1;
        }
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * BLOCK));  // input samples
}
BENCHMARK(BM_SteepInterpolator);

}  // namespace
