#include <benchmark/benchmark.h>

#include <cmath>

#include "qel7d/engine/qel_core_dsp/fx_chain.h"

// Cost of the whole chain per frame with every effect on (dynamics drive 6 dB), in 32-frame
// sub-blocks at 48 kHz: Standard (arg 0) and High (arg 1) quality; and with everything off.
namespace {

using namespace qel7d_engine;

fx::FxParams chain_params(bool on, bool high) {
    params::Params p = params::Params::defaults();
    for (params::ParamId id : {params::ParamId::CHORUS_ON, params::ParamId::PHASER_ON, params::ParamId::DELAY_ON,
                               params::ParamId::REVERB_ON, params::ParamId::DYNAMICS_ON}) {
        p[id] = on ? 1.0f : 0.0f;
    }
    p[params::ParamId::DYNAMICS_DRIVE] = 6.0f;
    p[params::ParamId::QUALITY] = high ? 1.0f : 0.0f;
    return fx::FxParams::from_params(p, 120.0f);
}

void run(benchmark::State& state, const fx::FxParams& fp) {
    fx::FxChain chain(48000.0f);
    float l[32], r[32];
    int t = 0;
    // Past every fade, so the steady state is measured.
    for (int b = 0; b < 200; ++b) {
        for (int i = 0; i < 32; ++i, ++t) l[i] = r[i] = 0.5f * std::sin(0.03f * t);
        chain.set_params(fp);
        chain.process_block(l, r);
    }
    for (auto _ : state) {
        for (int i = 0; i < 32; ++i, ++t) l[i] = r[i] = 0.5f * std::sin(0.03f * t);
        chain.set_params(fp);
        chain.process_block(l, r);
        benchmark::DoNotOptimize(l);
    }
    state.SetItemsProcessed(state.iterations() * 32);
}

void BM_ChainAllOn(benchmark::State& state) { run(state, chain_params(true, state.range(0) != 0)); }
void BM_ChainAllOff(benchmark::State& state) { run(state, chain_params(false, false)); }

}  // namespace

BENCHMARK(BM_ChainAllOn)->Arg(0)->Arg(1);
BENCHMARK(BM_ChainAllOff);
