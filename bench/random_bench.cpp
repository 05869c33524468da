// The sound randomizer and the factory presets: one random sound from a fresh seed, and one
// factory preset parsed, loaded into the editor state as one undo step, and applied to the engine.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "ondrel-bridge/telemetry.h"
#include "ondrel-model/preset.h"
#include "ondrel/presets/random/rng.h"
#include "qel7d/engine/engine/qel7d_engine.h"
#include "qel7d/factory/factory.h"
#include "qel7d/params.h"
#include "qel7d/random/randomizer.h"
#include "qel7d/state.h"

namespace {

std::vector<float> defaults() {
    std::vector<float> v;
    for (const auto& spec : qel7d::PARAMS) v.push_back(spec.default_value);
    return v;
}

void BM_RandomSound(benchmark::State& state) {
    const auto d = defaults();
    std::uint32_t seed = 0;
    for (auto _ : state) {
        auto rng = ondrel::random::Seed{seed++ & ondrel::random::Seed::MASK}.rng();
        auto patch = qel7d::random::random_sound(seed % 2, rng, d, d);
        benchmark::DoNotOptimize(patch);
    }
}
BENCHMARK(BM_RandomSound);

// Hands every value the editor sends straight to the engine, as the audio side would.
struct EngineLink final : ondrel_bridge::link::EngineLink {
    explicit EngineLink(qel7d_engine::bridge::Qel7dEngine& e)
        : engine(e), telemetry_(ondrel_bridge::telemetry::telemetry()) {}
    void send(const ondrel_bridge::event::EngineEvent& e) override {
        if (e.kind == ondrel_bridge::event::EventKind::Value) engine.set_param(e.index, e.value);
    }
    void poll_host(ondrel_bridge::link::HostValueSink) override {}
    void load(std::span<const float> values) override {
        for (std::uint32_t id = 0; id < values.size(); ++id) engine.set_param(id, values[id]);
    }
    ondrel_bridge::telemetry::TelemetryReader& telemetry() override { return telemetry_.reader; }
    qel7d_engine::bridge::Qel7dEngine& engine;
    ondrel_bridge::telemetry::Telemetry telemetry_;
};

void BM_LoadFactoryPreset(benchmark::State& state) {
    auto engine = *qel7d_engine::bridge::Qel7dEngine::create(48000.0f);
    auto editor = qel7d::state(std::make_unique<EngineLink>(engine));
    std::size_t i = 0;
    for (auto _ : state) {
        // Alternating presets, so every load changes values.
        const auto& f = qel7d::factory::FACTORY[i++ % qel7d::factory::FACTORY.size()];
        const auto parsed = ondrel_model::preset::parse(f.text);
        editor.presets().load_preset(editor, std::get<ondrel_model::preset::Preset>(parsed));
        benchmark::DoNotOptimize(editor.values().data());
    }
}
BENCHMARK(BM_LoadFactoryPreset);

}  // namespace
