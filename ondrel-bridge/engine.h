#pragma once
#include <concepts>
#include <cstdint>
#include <span>

#include "base/fn_ref.h"
#include "ondrel-bridge/note.h"

// The framework's interface to a product's synthesizer. Bound statically: the shell is a template
// over a type that satisfies `Engine`, so the audio path makes no virtual call. Every operation
// runs on the audio thread and must neither block, allocate nor throw.
namespace ondrel_bridge::engine {

using note::NoteEvent;

struct Transport {
    double tempo = 120.0;  // beats per minute; 120 unless the host gives a positive finite tempo
    double beats = 0.0;    // beat position; NaN when the host plays without a beat timeline
    std::uint16_t numerator = 4;
    std::uint16_t denominator = 4;
    bool playing = false;
};

// Zero, one or two output channels of `frames` floats each. Two = stereo, one = the mono mix,
// none = nothing to write.
struct Outputs {
    float* channels[2] = {nullptr, nullptr};
    std::uint32_t count = 0;
    std::uint32_t frames = 0;
};

using MeterSink = base::FnRef<void(std::uint32_t pair, float first, float second)>;
using ValueSink = base::FnRef<void(std::uint32_t index, float value)>;
using ScopeSink = base::FnRef<void(std::span<const float> samples)>;
using FrameSink = base::FnRef<void(std::span<const std::uint32_t> words)>;

// clang-format off
template <class E>
concept Engine = requires(E& e, const NoteEvent& n, const Transport& t, std::uint32_t index,
                          float value, std::uint16_t group, std::uint16_t page, const Outputs& out,
                          MeterSink meters, ValueSink values, ScopeSink scope) {
    { e.note(n) } noexcept;
    { e.transport(t) } noexcept;
    { e.set_param(index, value) } noexcept;  // value already clamped; stepped = label index
    { e.shown(group, page) } noexcept;
    { e.process(out) } noexcept;
    { e.reset() } noexcept;
    { e.meters(meters) } noexcept;  // pair indices 0..3
    { e.values(values) } noexcept;  // value indices 0..15
    { e.scope(scope) } noexcept;    // new scope samples, in chunks
};
// clang-format on

// Optional engine frame of telemetry words; an engine without one writes nothing.
template <class E>
void frame(E& e, FrameSink sink) noexcept {
    if constexpr (requires { e.frame(sink); }) e.frame(sink);
}

}  // namespace ondrel_bridge::engine
