/*
 * Checks that the Engine concept accepts a minimal engine and rejects a plain int, that a default
 * Transport holds its stated values, that process and meters behave as written on a constant
 * engine, and that a MIDI note event hands back the three bytes it was built from.
 */
#include "ondrel-bridge/engine.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace ondrel_bridge::engine;

// The smallest engine that satisfies the interface: a constant on the left, its mono mix when one
// channel is asked for.
struct ConstEngine {
    void note(const NoteEvent&) noexcept {}
    void transport(const Transport&) noexcept {}
    void set_param(std::uint32_t, float) noexcept {}
    void shown(std::uint16_t, std::uint16_t) noexcept {}
    // Writes only when count is 2 or 1, so any other count leaves the buffers untouched; with
    // count 1 the second channel pointer is never read and may be null.
    void process(const Outputs& out) noexcept {
        for (std::uint32_t f = 0; f < out.frames; ++f) {
            if (out.count == 2) {
                out.channels[0][f] = 1.0f;
                out.channels[1][f] = 0.0f;
            }
            if (out.count == 1) out.channels[0][f] = 0.5f;
        }
    }
    void reset() noexcept {}
    void meters(MeterSink sink) noexcept { sink(0, 0.25f, 0.5f); }
    void values(ValueSink) noexcept {}
    void scope(ScopeSink) noexcept {}
};
// Checked at compile time: ConstEngine has every member the concept asks for, with the noexcept
// signatures shown.
static_assert(Engine<ConstEngine>);
static_assert(!Engine<int>);

TEST(EngineInterface, TransportDefaultsAndSinks) {
    const Transport t;
    EXPECT_EQ(t.tempo, 120.0);
    EXPECT_EQ(t.beats, 0.0);
    EXPECT_EQ(t.numerator, 4);
    EXPECT_EQ(t.denominator, 4);
    EXPECT_FALSE(t.playing);

    ConstEngine e;
    std::vector<float> mono(8, -1.0f);
    // Eight mono frames start at -1.0, and each is overwritten with 0.5; index 7 is the last
    // frame.
    e.process(Outputs{{mono.data(), nullptr}, 1, 8});
    EXPECT_EQ(mono[7], 0.5f);
    float a = 0, b = 0;
    // ConstEngine reports one pair only, pair 0, so the filter keeps exactly that call.
    e.meters([&](std::uint32_t pair, float x, float y) {
        if (pair == 0) {
            a = x;
            b = y;
        }
    });
    EXPECT_EQ(a, 0.25f);
    EXPECT_EQ(b, 0.5f);
}

TEST(NoteEvent, MidiKeepsItsThreeBytes) {
    const auto m = ondrel_bridge::note::NoteEvent::midi(0xB0, 64, 127);
    EXPECT_EQ(m.status(), 0xB0);
    EXPECT_EQ(m.data1(), 64);
    EXPECT_EQ(m.data2, 127);
}

}  // namespace
