// Oscillators pitched past the band they are rendered in stay bounded: a tone at the limit, never
// runaway values, whatever the sample rate and quality.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "qel7d/engine/engine/tests/fixture.h"

namespace qel7d_engine::testing {
namespace {

using params::ParamId;

enum class Source { Osc1, Osc2, Sub };

// Levels at 1 for one source and 0 for the others, limiter off, high-pass filter (it passes the
// tone at the limit that a low-pass would hide).
void set_patch(bridge::Qel7dEngine& a, Source s, float wave, float octave, float quality) {
    const auto set = [&](ParamId id, float v) { a.set_param(layer_id(0, id), v); };
    set(ParamId::LIMITER_ON, 0.0f);
    set(ParamId::QUALITY, quality);
    set(ParamId::FILTER_MODE, 1.0f);
    set(ParamId::OSC1_WAVE, wave);
    set(ParamId::OSC2_WAVE, wave);
    // The shell holds a stepped value as its label index: octave -4 is 0.
    set(ParamId::OSC1_OCTAVE, (s == Source::Osc2 ? 0.0f : octave) + 4.0f);
    set(ParamId::OSC2_OCTAVE, (s == Source::Osc2 ? octave : 0.0f) + 4.0f);
    set(ParamId::OSC1_LEVEL, s == Source::Osc1 ? 1.0f : 0.0f);
    set(ParamId::OSC2_LEVEL, s == Source::Osc2 ? 1.0f : 0.0f);
    set(ParamId::SUB_LEVEL, s == Source::Sub ? 1.0f : 0.0f);
}

float play(bridge::Qel7dEngine& a, std::uint8_t key, std::size_t frames) {
    a.note(ondrel_bridge::note::NoteEvent::note_on(0, key, 1.0f));
    const Stereo out = AdapterTest::render_into(a, {frames});
    a.note(ondrel_bridge::note::NoteEvent::note_off(0, key, 0.0f));
    float p = 0.0f;
    for (const auto* ch : {&out.left, &out.right})
        for (float x : *ch) p = std::isfinite(x) ? std::max(p, std::fabs(x)) : INFINITY;
    return p;
}

// One source at full level makes at most about 1 after the filter; 4 leaves room for resonance.
constexpr float BOUND = 4.0f;

TEST(BoundedPitchTest, SineAtFourOctavesUpOnKey117) {
    auto a = *bridge::Qel7dEngine::create(48000.0f);
    auto b = *bridge::Qel7dEngine::create(48000.0f);
    set_patch(a, Source::Osc1, 0.0f, 4.0f, 0.0f);
    set_patch(b, Source::Osc1, 0.0f, 4.0f, 0.0f);
    EXPECT_LE(play(a, 117, 512), BOUND);
    EXPECT_LE(play(b, 60, 512), BOUND);
    // A later ordinary note sounds as it does after an ordinary one.
    for (auto* e : {&a, &b}) {
        set_patch(*e, Source::Osc1, 0.0f, 0.0f, 0.0f);
        e->reset();
    }
    EXPECT_EQ(play(a, 60, 512), play(b, 60, 512));
}

TEST(BoundedPitchTest, EveryWaveAndSourceOverTheTopKeys) {
    for (float rate : {8000.0f, 44100.0f, 48000.0f, 96000.0f}) {
        auto a = *bridge::Qel7dEngine::create(rate);
        for (float quality : {0.0f, 1.0f}) {
            for (Source s : {Source::Osc1, Source::Osc2, Source::Sub}) {
                for (float wave : {0.0f, 1.0f, 2.0f, 3.0f}) {
                    if (s == Source::Sub && wave > 0.0f) continue;  // the sub has one shape
                    set_patch(a, s, wave, 4.0f, quality);
                    for (int key = 100; key <= 127; ++key) {
                        SCOPED_TRACE(::testing::Message() << "rate " << rate << " quality " << quality << " source "
                                                          << static_cast<int>(s) << " wave " << wave << " key " << key);
                        a.reset();
                        ASSERT_LE(play(a, static_cast<std::uint8_t>(key), 256), BOUND);
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace qel7d_engine::testing
