#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ondrel-model/preset.h"
#include "qel7d/engine/engine/qel7d_engine.h"
#include "qel7d/factory/factory.h"
#include "qel7d/params.h"
#include "qel7d/random/randomizer.h"

// Random sounds and factory presets played through the engine with its output limiter on: notes
// held for 1.5 s, then released, 2 s in all. Some random FX sounds peak well above full scale
// unlimited, and sharp attacks outrun the limiter's 2 ms gain ramp by a few per cent up to its
// final clamp, so full scale is the bound; the ceiling is what the level is aimed at.
namespace {

using namespace qel7d::random;

constexpr float RATE = 32000.0f;  // a real host rate, and half the work of 48 kHz
constexpr std::size_t BLOCK = 512;
constexpr float FULL_SCALE = 1.0f;      // the limiter's final clamp
constexpr float SILENT = 0.003f;        // about -50 dBFS
constexpr std::uint32_t LIMITER = 154;  // "Limiter", switched on for every render

struct Rendered {
    float peak = 0.0f;
    bool finite = true;
};

using Engine = qel7d_engine::bridge::Qel7dEngine;

// One engine serves many sounds (building one costs as much as rendering): each render starts
// from a reset.
Rendered render(Engine& engine, std::span<const float> values, std::initializer_list<std::uint8_t> keys) {
    engine.reset();
    for (std::uint32_t id = 0; id < values.size(); ++id) engine.set_param(id, values[id]);
    engine.set_param(LIMITER, 1.0f);
    // The limiter fades in over a few 10 ms steps; let it settle before the first note.
    std::vector<float> left(BLOCK), right(BLOCK);
    ondrel_bridge::engine::Outputs out;
    out.channels[0] = left.data();
    out.channels[1] = right.data();
    out.count = 2;
    out.frames = static_cast<std::uint32_t>(BLOCK);
    for (std::size_t done = 0; done < static_cast<std::size_t>(0.2f * RATE); done += BLOCK) engine.process(out);
    // One note on each side of the split points the factory presets use.
    for (std::uint8_t key : keys) engine.note(ondrel_bridge::note::NoteEvent::note_on(0, key, 0.8f));
    Rendered r;
    const auto total = static_cast<std::size_t>(2.0f * RATE), release = static_cast<std::size_t>(1.5f * RATE);
    for (std::size_t done = 0; done < total; done += BLOCK) {
        if (done == release / BLOCK * BLOCK)
            for (std::uint8_t key : keys) engine.note(ondrel_bridge::note::NoteEvent::note_off(0, key, 0.0f));
        engine.process(out);
        for (std::size_t i = 0; i < BLOCK; ++i) {
            r.finite = r.finite && std::isfinite(left[i]) && std::isfinite(right[i]);
            r.peak = std::max({r.peak, std::abs(left[i]), std::abs(right[i])});
        }
    }
    return r;
}

std::vector<float> defaults() {
    std::vector<float> v;
    for (const auto& spec : qel7d::PARAMS) v.push_back(spec.default_value);
    return v;
}

TEST(RenderTest, FactoryPresetsSound) {
    auto engine = *Engine::create(RATE);
    for (const auto& f : qel7d::factory::FACTORY) {
        SCOPED_TRACE(f.name);
        const auto preset = std::get<ondrel_model::preset::Preset>(ondrel_model::preset::parse(f.text));
        // One note on each side of the split points.
        const auto r = render(engine, preset.values_for(qel7d::PARAMS), {43, 67});
        EXPECT_TRUE(r.finite);
        EXPECT_GT(r.peak, SILENT);
        EXPECT_LE(r.peak, FULL_SCALE);
    }
}

class FlavourRenderTest : public ::testing::TestWithParam<std::uint8_t> {};

TEST_P(FlavourRenderTest, TwoHundredSoundsSound) {
    const Flavour flavour = Flavour::from_step(GetParam());
    const auto d = defaults();
    auto engine = *Engine::create(RATE);
    for (std::uint64_t s = 0; s < 200; ++s) {
        const std::size_t layer = s % 2;
        ondrel::random::Rng rng(s * 1000003u + GetParam());
        // Only the random layer is heard.
        auto current = d;
        current[qel7d::layer_param_id(static_cast<std::uint32_t>(1 - layer), 39)] = 1.0f;  // Layer Mute
        const auto values = build(flavour, layer, rng, current, d);
        SCOPED_TRACE(testing::Message() << flavour.name() << " sound " << s << " layer " << layer);
        const auto r = render(engine, values, {60});
        EXPECT_TRUE(r.finite);
        EXPECT_GT(r.peak, SILENT);
        EXPECT_LE(r.peak, FULL_SCALE);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFlavour, FlavourRenderTest, ::testing::Range<std::uint8_t>(0, 11),
                         [](const auto& info) { return std::string(Flavour::from_step(info.param).name()); });

}  // namespace
