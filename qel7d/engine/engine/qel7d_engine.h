#pragma once
#include <cstdint>
#include <memory>
#include <optional>

#include "ondrel-bridge/engine.h"
#include "qel7d/engine/engine/engine.h"
#include "qel7d/engine/engine/scope_tap.h"

// The instrument's side of the framework's engine interface: maps the 395 plug-in parameters onto
// the engine (layer parameters, globals, modulation routes, layer setup, arpeggiators), MIDI
// controllers and pressure onto the layers, the shown page onto the scope source, and the meter
// and scope buses onto the telemetry the shell pulls after each process call.
//
// Built on the main thread at activation (the engine is allocated then, on the heap); every other
// operation runs on the audio thread and never allocates, locks or throws.
namespace qel7d_engine::bridge {

inline constexpr float MIN_SAMPLE_RATE = 8000.0f;
inline constexpr float MAX_SAMPLE_RATE = 768000.0f;
// Plug-in ids of the arpeggiators: 381 + 7 x layer + field.
inline constexpr std::uint32_t FIRST_ARP_ID = 381;
inline constexpr std::uint32_t PARAM_ID_END = 395;
// Host frames rendered per piece for a mono output.
inline constexpr std::size_t MONO_PIECE = 64;

// Finite and within 8 000 to 768 000 Hz.
bool sample_rate_supported(float sample_rate) noexcept;

class Qel7dEngine {
public:
    // None for a sample rate that is not supported.
    [[nodiscard]] static std::optional<Qel7dEngine> create(float sample_rate);

    // ---- ondrel_bridge::engine::Engine ----
    void note(const ondrel_bridge::note::NoteEvent& e) noexcept;
    void transport(const ondrel_bridge::engine::Transport& t) noexcept;
    // Plug-in id and value as the shell holds it (a stepped value is its label index). A value that
    // is not finite and an id beyond 394 change nothing.
    void set_param(std::uint32_t id, float value) noexcept;
    // Page group 0 picks the scope source: page 0 layer 1, page 1 layer 2, other pages none.
    void shown(std::uint16_t group, std::uint16_t page) noexcept;
    void process(const ondrel_bridge::engine::Outputs& out) noexcept;
    void reset() noexcept { engine_->reset(); }
    // Pairs 0 to 3: layer 1, layer 2, effects input, after dynamics; each read clears the words.
    void meters(ondrel_bridge::engine::MeterSink sink) noexcept;
    // Value 0: the dynamics gain reduction in dB (0 or below).
    void values(ondrel_bridge::engine::ValueSink sink) noexcept;
    void scope(ondrel_bridge::engine::ScopeSink sink) noexcept;

    engine::Engine& engine() noexcept { return *engine_; }
    const engine::Engine& engine() const noexcept { return *engine_; }

private:
    explicit Qel7dEngine(std::unique_ptr<engine::Engine> e) noexcept : engine_(std::move(e)) {}
    void midi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept;

    std::unique_ptr<engine::Engine> engine_;
    ScopeTap tap_;
    bool was_playing_ = false;
};

static_assert(ondrel_bridge::engine::Engine<Qel7dEngine>);

}  // namespace qel7d_engine::bridge
