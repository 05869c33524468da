#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ondrel-bridge/engine.h"

// Test doubles for the link and the telemetry tap. Recording uses storage reserved up front, so
// the doubles themselves never allocate while the code under test runs.
namespace fakes {

using namespace ondrel_bridge::engine;

struct Call {
    enum Kind : std::uint8_t { SetParam, Shown, Reset, ParamValue, GestureBegin, GestureEnd } kind;
    std::uint32_t a = 0;  // index or group
    double v = 0.0;       // value or page
    friend bool operator==(const Call&, const Call&) = default;
};

// A fixed-capacity record of calls.
struct Recorder {
    explicit Recorder(std::size_t capacity = 1 << 16) { calls.reserve(capacity); }
    void add(Call c) noexcept {
        if (calls.size() < calls.capacity()) calls.push_back(c);
    }
    std::size_t count(Call::Kind k) const {
        std::size_t n = 0;
        for (const auto& c : calls) n += c.kind == k;
        return n;
    }
    std::vector<Call> calls;
};

struct Engine {
    explicit Engine(Recorder* r = nullptr, std::size_t params = 512) : rec(r), params(params, 0.0f) {}
    void note(const NoteEvent&) noexcept {}
    void transport(const Transport&) noexcept {}
    void set_param(std::uint32_t i, float v) noexcept {
        if (i < params.size()) params[i] = v;
        if (rec) rec->add({Call::SetParam, i, v});
    }
    void shown(std::uint16_t g, std::uint16_t p) noexcept {
        if (rec) rec->add({Call::Shown, g, static_cast<double>(p)});
    }
    void process(const Outputs&) noexcept {}
    void reset() noexcept {
        if (rec) rec->add({Call::Reset, 0, 0.0});
    }
    // Telemetry: whatever the test put here is handed out at the next write_block.
    void meters(MeterSink sink) noexcept {
        for (const auto& m : meter_calls) sink(m.pair, m.a, m.b);
    }
    void values(ValueSink sink) noexcept {
        for (const auto& v : value_calls) sink(v.index, v.value);
    }
    void scope(ScopeSink sink) noexcept {
        for (auto run : scope_runs) sink(run);
    }

    struct Meter {
        std::uint32_t pair;
        float a, b;
    };
    struct Value {
        std::uint32_t index;
        float value;
    };
    Recorder* rec;
    std::vector<float> params;
    std::vector<Meter> meter_calls;
    std::vector<Value> value_calls;
    std::vector<std::span<const float>> scope_runs;
};
static_assert(ondrel_bridge::engine::Engine<Engine>);

// An engine with a frame of telemetry words.
struct FrameEngine : Engine {
    void frame(FrameSink sink) noexcept {
        if (!frame_words.empty()) sink(frame_words);
    }
    std::vector<std::uint32_t> frame_words;
};

struct Host {
    explicit Host(Recorder* r) : rec(r) {}
    void param_value(std::uint32_t i, double v) noexcept { rec->add({Call::ParamValue, i, v}); }
    void gesture_begin(std::uint32_t i) noexcept { rec->add({Call::GestureBegin, i, 0.0}); }
    void gesture_end(std::uint32_t i) noexcept { rec->add({Call::GestureEnd, i, 0.0}); }
    Recorder* rec;
};

}  // namespace fakes
