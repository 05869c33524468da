/*
 * Builds a 48 kHz Qel7dEngine adapter for each test, resets it, and lets tests drive it with note,
 * controller and parameter events. Tests then render stereo blocks and read one layer's synth
 * voice state. render_into joins the output of consecutive process calls in order, so a test sees
 * one continuous signal. The voice counters read the synth's active and gate arrays directly, so
 * they reflect the last event without any rendering.
 */
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "qel7d/engine/engine/qel7d_engine.h"
#include "qel7d/engine/params/params.h"

// A 48 kHz adapter and small helpers shared by the engine's tests.
namespace qel7d_engine::testing {

inline constexpr float RATE = 48000.0f;

// Turns a (layer, ParamId) pair into the 32-bit id that set_param takes, through clap_id_of.
inline std::uint32_t layer_id(std::size_t layer, params::ParamId id) {
    return static_cast<std::uint32_t>(params::clap_id_of(layer, id));
}

struct Stereo {
    std::vector<float> left, right;
    // The defaulted equality compares every float of both channels exactly, so two renders can be
    // asserted bit-identical.
    friend bool operator==(const Stereo&, const Stereo&) = default;
};

class AdapterTest : public ::testing::Test {
protected:
    // Resetting here means every test starts from the same state.
    AdapterTest() : adapter_(*bridge::Qel7dEngine::create(RATE)) { adapter_.reset(); }

    engine::Engine& engine() { return adapter_.engine(); }
    const params::Params& params(std::size_t layer) { return engine().synth(layer).params(); }

    // Renders `frames` in one call per entry of `calls` and returns everything rendered.
    Stereo render(std::initializer_list<std::size_t> calls) { return render_into(adapter_, calls); }

public:
    static Stereo render_into(bridge::Qel7dEngine& a, std::initializer_list<std::size_t> calls) {
        Stereo out;
        for (std::size_t n : calls) {
            std::vector<float> l(n, 9.0f), r(n, 9.0f);  // must be overwritten
            ondrel_bridge::engine::Outputs o;
            o.channels[0] = l.data();
            o.channels[1] = r.data();
            o.count = 2;
            o.frames = static_cast<std::uint32_t>(n);
            a.process(o);
            // Appending after each call hides call boundaries: render({48, 14400}) yields 14448
            // samples per channel.
            out.left.insert(out.left.end(), l.begin(), l.end());
            out.right.insert(out.right.end(), r.begin(), r.end());
        }
        return out;
    }

protected:
    void note_on(std::uint8_t key, float velocity = 0.8f, std::uint8_t channel = 0) {
        adapter_.note(ondrel_bridge::note::NoteEvent::note_on(channel, key, velocity));
    }
    void note_off(std::uint8_t key, std::uint8_t channel = 0) {
        adapter_.note(ondrel_bridge::note::NoteEvent::note_off(channel, key, 0.0f));
    }
    void cc(std::uint8_t controller, std::uint8_t value) {
        // 0xB0 is the MIDI control-change status byte for the first channel.
        adapter_.note(ondrel_bridge::note::NoteEvent::midi(0xB0, controller, value));
    }
    std::size_t active_voices(std::size_t layer) {
        std::size_t n = 0;
        // Each entry of active() is added as it is, so the sum is a voice count only while entries
        // are 0 or 1.
        for (auto a : engine().synth(layer).voices().active()) n += a;
        return n;
    }
    std::size_t held_voices(std::size_t layer) {
        std::size_t n = 0;
        const auto& v = engine().synth(layer).voices();
        // Counts voices that are both sounding and still gated, which leaves out voices in their
        // release.
        for (std::size_t i = 0; i < v.active().size(); ++i) n += v.active()[i] && v.gate()[i];
        return n;
    }

    bridge::Qel7dEngine adapter_;
};

}  // namespace qel7d_engine::testing
