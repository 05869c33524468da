/*
 * Measures one effect kernel at a time. Each benchmark builds a kernel, sets its parameters, and
 * hands it to run, which pushes the same 1024-sample stereo test block through it on every
 * iteration. Kernel state carries over from one iteration to the next, so after the first block
 * the kernels run on warm buffers.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "korvane-dsp/fx/chorus.h"
#include "korvane-dsp/fx/limiter.h"
#include "qel7d/engine/qel_core_dsp/delay.h"
#include "qel7d/engine/qel_core_dsp/dynamics.h"
#include "qel7d/engine/qel_core_dsp/phaser.h"
#include "qel7d/engine/qel_core_dsp/reverb.h"

// Cost per frame of each effect kernel running (on, full signal), at 48 kHz.
namespace {

constexpr int BLOCK = 1024;

// Two sines summed; their peak is at most 0.6 + 0.2 = 0.8, so the input stays inside ±1.
std::vector<float> signal() {
    std::vector<float> v(BLOCK);
    for (int i = 0; i < BLOCK; ++i) v[i] = 0.6f * std::sin(0.031f * i) + 0.2f * std::sin(0.37f * i);
    return v;
}

// K only needs a process(left, right) method whose result has members l and r.
template <class K>
void run(benchmark::State& state, K& k) {
    const auto in = signal();
    float acc = 0.0f;
    for (auto _ : state) {
        for (int i = 0; i < BLOCK; ++i) {
            // The right input is the negated left, so stereo kernels get anti-correlated channels.
            const auto f = k.process(in[i], -in[i]);
            // Summing every output into acc, which is passed to DoNotOptimize, keeps the kernel's
            // work from being discarded.
            acc += f.l + f.r;
        }
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * BLOCK);
}

void BM_Chorus(benchmark::State& state) {
    korvane_dsp::fx::chorus::StereoChorus k(48000.0f);
    korvane_dsp::fx::chorus::ChorusParams p;
    p.rate = 0.6f;
    p.depth = 0.5f;
    p.mix = 0.5f;
    p.noise = 0.0625f;
    p.wobble = 0.3f;
    p.on = true;
    k.set_params(p);
    run(state, k);
}

// The limiter runs on its constructor defaults, with no parameters set.
void BM_Limiter(benchmark::State& state) {
    korvane_dsp::fx::limiter::StereoLimiter k(48000.0f);
    run(state, k);
}

void BM_Phaser(benchmark::State& state) {
    // The phaser's sample rate comes from the argument, 48000 or 96000, so its cost can be
    // compared across rates.
    qel7d_engine::qel_core_dsp::phaser::StereoPhaser k(static_cast<float>(state.range(0)));
    k.set_params({.rate = 0.5f, .depth = 0.7f, .feedback = 0.5f, .mix = 0.5f, .stereo = 1.0f, .on = true});
    run(state, k);
}

void BM_Dynamics(benchmark::State& state) {
    qel7d_engine::qel_core_dsp::dynamics::DynamicsBlock k(48000.0f);
    k.set_from({.threshold = -20.0f,
                .ratio = 4.0f,
                .attack = 10.0f,
                .release = 100.0f,
                .makeup = 6.0f,
                .drive = static_cast<float>(state.range(0)),
                .mix = 1.0f,
                .on = true});
    run(state, k);
}

void BM_Delay(benchmark::State& state) {
    qel7d_engine::qel_core_dsp::delay::StereoDelay k(48000.0f);
    k.set_params({.time = 350.0f, .feedback = 0.4f, .damping = 0.3f, .mix = 0.25f, .on = true, .ping_pong = true});
    run(state, k);
}

void BM_Reverb(benchmark::State& state) {
    qel7d_engine::qel_core_dsp::reverb::FdnReverb k(48000.0f);
    k.set_params({.size = 0.5f, .decay = 2.5f, .damp = 0.4f, .mix = 0.3f, .on = true});
    run(state, k);
}

}  // namespace

BENCHMARK(BM_Chorus);
BENCHMARK(BM_Limiter);
BENCHMARK(BM_Phaser)->Arg(48000)->Arg(96000);
BENCHMARK(BM_Dynamics)->Arg(0)->Arg(12);  // drive 0 dB (plain) and 12 dB (anti-aliased)
BENCHMARK(BM_Delay);
BENCHMARK(BM_Reverb);
