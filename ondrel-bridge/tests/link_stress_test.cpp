#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "ondrel-bridge/link.h"
#include "ondrel-bridge/native.h"
#include "ondrel-bridge/tests/fakes.h"

// The link under two threads: the editor thread sends values, gestures and page changes and polls
// host values; the audio thread drains into an engine and the host and publishes host values.
namespace {

using namespace ondrel_bridge;
using event::EngineEvent;
using event::ParamIndex;

constexpr std::uint32_t N = 395;
constexpr std::uint32_t EDITOR_PARAMS = 300;  // 0..299 edited, 300..394 automated by the host
constexpr std::uint32_t HOST_PARAMS = N - EDITOR_PARAMS;
constexpr std::uint32_t TOTAL = 2'000'000;  // editor events; values are their sequence numbers
constexpr std::uint32_t HOST_TOTAL = 1'000'000;

// Editor value for sequence s goes to parameter s % EDITOR_PARAMS; host value k to 300 + k % 95.
// Every value is an integer below 2^24, so it survives the float round trip exactly.
bool valid_value(std::uint32_t i, float v) {
    if (v == 0.0f) return true;  // the default
    if (v != std::floor(v) || v < 0.0f || v > 16'000'000.0f) return false;
    const auto k = static_cast<std::uint32_t>(v);
    return i < EDITOR_PARAMS ? k % EDITOR_PARAMS == i : EDITOR_PARAMS + k % HOST_PARAMS == i;
}

struct CheckingHost {
    void param_value(std::uint32_t i, double v) noexcept {
        if (i >= N || !valid_value(i, static_cast<float>(v))) ++bad_values;
    }
    void gesture_begin(std::uint32_t i) noexcept {
        if (open[i]) ++bad_gestures;
        open[i] = 1;
    }
    void gesture_end(std::uint32_t i) noexcept {
        if (!open[i]) ++bad_gestures;
        open[i] = 0;
    }
    std::vector<std::uint8_t> open = std::vector<std::uint8_t>(N, 0);
    std::uint64_t bad_values = 0, bad_gestures = 0;
};

struct CheckingEngine : fakes::Engine {
    CheckingEngine() : fakes::Engine(nullptr, N) { shown_seqs.reserve(TOTAL / 8 + 16); }
    void set_param(std::uint32_t i, float v) noexcept {
        if (i >= N || !valid_value(i, v)) ++bad_values;
        else params[i] = v;
    }
    void shown(std::uint16_t g, std::uint16_t p) noexcept { shown_seqs.push_back((std::uint32_t{g} << 16) | p); }
    std::vector<std::uint32_t> shown_seqs;
    std::uint64_t bad_values = 0;
};

TEST(LinkStress, TwoThreadsLoseNothingAndNeverBlock) {
    auto bridge = native::bridge(std::vector<float>(N, 0.0f), N, 1024);
    native::UiLink& ui = bridge.ui;
    link::Link shell(std::move(bridge.engine));

    std::atomic<bool> editor_done{false};
    std::atomic<int> pause{0};  // 1: editor asks the audio side to stop draining, 2: audio side paused

    // ---- editor thread state (read after join)
    std::vector<std::uint32_t> shown_kept;
    shown_kept.reserve(TOTAL / 8 + 16);
    std::vector<float> ui_last(N, 0.0f);
    std::vector<float> polled(N, 0.0f);
    std::uint64_t dropped = 0, poll_regressions = 0, polls_reported = 0;

    std::thread editor([&] {
        auto poll = [&] {
            ui.poll_host([&](std::uint32_t i, float v) {
                ++polls_reported;
                if (i < EDITOR_PARAMS || v < polled[i]) ++poll_regressions;  // per parameter, never older
                polled[i] = v;
            });
        };
        auto send = [&](const EngineEvent& e) -> bool {
            const std::uint64_t before = ui.overflow_count();
            ui.send(e);
            const bool kept = ui.overflow_count() == before;
            dropped += !kept;
            return kept;
        };
        for (std::uint32_t s = 1; s <= TOTAL; ++s) {
            if (s == TOTAL / 2) {  // stall the audio side so the ring must overflow
                pause.store(1);
                while (pause.load() != 2) std::this_thread::yield();
            }
            if (s == TOTAL / 2 + 3000) pause.store(0);
            if (s % 8 == 0) {
                if (send(EngineEvent::shown(static_cast<std::uint16_t>(s >> 16), static_cast<std::uint16_t>(s))))
                    shown_kept.push_back(s);
            } else if (s % 100 == 1) {
                send(EngineEvent::gesture_begin(ParamIndex{(s / 100) % EDITOR_PARAMS}));
            } else if (s % 100 == 51) {
                send(EngineEvent::gesture_end(ParamIndex{(s / 100) % EDITOR_PARAMS}));
            } else {
                const std::uint32_t p = s % EDITOR_PARAMS;
                ui_last[p] = static_cast<float>(s);
                send(EngineEvent::param_value(ParamIndex{p}, static_cast<float>(s)));
            }
            if (s % 512 == 0) poll();
        }
        editor_done.store(true);
    });

    CheckingEngine engine;
    CheckingHost host;
    std::uint64_t popped = 0, resyncs = 0, drains = 0;
    std::uint32_t k = 0;
    std::vector<float> published(N, 0.0f);
    auto drain = [&] {
        const auto r = shell.ui_to_host(host, engine);
        popped += r.applied + r.discarded;
        resyncs += r.resync;
        ++drains;
    };
    while (!editor_done.load(std::memory_order_acquire)) {
        if (pause.load() == 1) {
            pause.store(2);
            while (pause.load() == 2) std::this_thread::yield();
        }
        drain();
        for (int j = 0; j < 2 && k < HOST_TOTAL; ++j, ++k) {  // host automation of this block
            const std::uint32_t h = EDITOR_PARAMS + k % HOST_PARAMS;
            engine.set_param(h, static_cast<float>(k));
            shell.end().publish_host(h, static_cast<float>(k));
            published[h] = static_cast<float>(k);
        }
    }
    editor.join();
    drain();  // everything the editor sent is now in the ring or the flags
    const auto last = shell.ui_to_host(host, engine);
    EXPECT_FALSE(last.resync);
    EXPECT_EQ(last.applied + last.discarded, 0u);

    // Nothing lost, nothing invented: every event was either drained or counted as an overflow.
    EXPECT_EQ(ui.overflow_count(), dropped);
    EXPECT_EQ(popped + dropped, TOTAL);
    EXPECT_GT(dropped, 0u);
    EXPECT_GE(resyncs, 1u);
    EXPECT_LE(resyncs, dropped);
    EXPECT_EQ(engine.bad_values, 0u);
    EXPECT_EQ(host.bad_values, 0u);
    EXPECT_EQ(host.bad_gestures, 0u);

    // Page changes are never discarded: the engine saw exactly the ones that fit, in send order.
    EXPECT_EQ(engine.shown_seqs, shown_kept);

    // The engine ends on the editor's newest value of every edited parameter.
    for (std::uint32_t p = 0; p < EDITOR_PARAMS; ++p) ASSERT_EQ(engine.params[p], ui_last[p]) << p;
    // Every gesture the editor closed is closed on the host side.
    for (std::uint32_t p = 0; p < N; ++p) ASSERT_EQ(host.open[p], 0) << p;

    // The editor sees the newest host value of every automated parameter, never an older one.
    ui.poll_host([&](std::uint32_t i, float v) {
        if (v < polled[i]) ++poll_regressions;
        polled[i] = v;
    });
    EXPECT_EQ(poll_regressions, 0u);
    for (std::uint32_t h = EDITOR_PARAMS; h < N; ++h) ASSERT_EQ(polled[h], published[h]) << h;
    RecordProperty("drains", std::to_string(drains));
    RecordProperty("resyncs", std::to_string(resyncs));
    RecordProperty("host_reports", std::to_string(polls_reported));
}

}  // namespace
