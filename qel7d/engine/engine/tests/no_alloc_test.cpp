/*
 * Runs one engine through a setup and a long, varied play loop, each inside allocations_in, and
 * requires both allocation counts to be zero. The setup turns on every option that might need
 * buffers. The play loop varies block size, output count, notes, pedal, bend, quality, shown page
 * and transport, and reads meters, values and scope after every block. The scope counter makes
 * sure the scope actually delivered data during the run.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/testing/alloc_count.h"
#include "qel7d/engine/engine/qel7d_engine.h"
#include "qel7d/engine/params/params.h"

namespace {

using qel7d_engine::params::ParamId;
using NoteEvent = ondrel_bridge::note::NoteEvent;

std::uint32_t id_of(std::size_t layer, ParamId p) {
    return static_cast<std::uint32_t>(qel7d_engine::params::clap_id_of(layer, p));
}

TEST(NoAllocTest, RenderingAndEventsNeverTouchTheHeap) {
    // Creating and resetting happen before measuring, so any allocation they make is not counted.
    auto engine = *qel7d_engine::bridge::Qel7dEngine::create(48000.0f);
    engine.reset();
    // 512 samples exceed the largest block of 160 frames.
    std::vector<float> left(512), right(512), mono(512);
    std::size_t scope_samples = 0;
    ondrel_bridge::engine::Transport t;
    t.playing = true;

    // Everything on: both layers, unison, FM at 4x, every effect, limiter, arpeggiator, scope.
    const auto setup = [&] {
        for (ParamId p : {ParamId::CHORUS_ON, ParamId::PHASER_ON, ParamId::DELAY_ON, ParamId::REVERB_ON,
                          ParamId::DYNAMICS_ON, ParamId::LIMITER_ON, ParamId::DELAY_SYNC})
            engine.set_param(id_of(0, p), 1.0f);
        engine.set_param(377, 1.0f);
        engine.set_param(378, 1.0f);
        engine.set_param(380, 1.0f);
        engine.set_param(id_of(0, ParamId::STACK_WIDTH), 2.0f);
        engine.set_param(id_of(1, ParamId::STACK_WIDTH), 3.0f);
        engine.set_param(id_of(1, ParamId::CROSS_MOD_TYPE), 2.0f);
        engine.set_param(id_of(0, ParamId::LFO2_SYNC), 1.0f);
        engine.set_param(185 + 4, 4.0f);  // a route destination
        engine.set_param(381, 1.0f);
        engine.shown(0, 1);
    };
    // Two thousand calls of 1 to 160 frames with notes, pedal, bends, quality and page changes, a
    // transport jump now and then, mono and stereo outputs, telemetry after each, and one reset.
    const auto play = [&] {
        for (int call = 0; call < 2000; ++call) {
            // Frames are 1 + (call × 37 mod 160), from 1 to 160. Since 37 and 160 share no factor,
            // every 160 consecutive calls use each size once; for example, call 5 gives 185 mod
            // 160 = 25, so 26 frames.
            const std::uint32_t n = 1 + static_cast<std::uint32_t>(call * 37 % 160);
            // n / 24000 beats per n frames is 2 beats per 48000 frames. Every 400th call also
            // jumps 3 beats ahead.
            t.beats += n / 24000.0;
            if (call % 400 == 0) t.beats += 3.0;
            engine.transport(t);
            // The key changes every 16 calls and cycles through 36 to 83. The note-off 8 calls
            // after each note-on uses the same key.
            const auto key = static_cast<std::uint8_t>(36 + call / 16 % 48);
            if (call % 16 == 0) engine.note(NoteEvent::note_on(0, key, 0.9f));
            if (call % 16 == 8) engine.note(NoteEvent::note_off(0, key, 0.0f));
            // Controller 64, the sustain pedal, is pressed on every 200th call and let go on the
            // 100th call between.
            if (call % 100 == 0) engine.note(NoteEvent::midi(0xB0, 64, call % 200 == 0 ? 127 : 0));
            if (call % 50 == 0) engine.set_param(id_of(0, ParamId::QUALITY), static_cast<float>(call / 50 % 2));
            if (call % 300 == 0) engine.shown(0, static_cast<std::uint16_t>(call / 300 % 3));
            engine.note(NoteEvent::pitch_bend(0, static_cast<float>(call % 7) / 7.0f));
            ondrel_bridge::engine::Outputs o;
            o.frames = n;
            // Every tenth call passes a single channel, so the mono output path is exercised too.
            o.channels[0] = call % 10 == 0 ? mono.data() : left.data();
            o.channels[1] = right.data();
            o.count = call % 10 == 0 ? 1 : 2;
            engine.process(o);
            engine.meters([](std::uint32_t, float, float) {});
            engine.values([](std::uint32_t, float) {});
            engine.scope([&](std::span<const float> s) { scope_samples += s.size(); });
            // This reset happens inside the measured callable, so it must not allocate either.
            if (call == 1000) engine.reset();
        }
    };
    EXPECT_EQ(base::testing::allocations_in(setup), 0u);
    EXPECT_EQ(base::testing::allocations_in(play), 0u);
    EXPECT_GT(scope_samples, 0u);
}

}  // namespace
