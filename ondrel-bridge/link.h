#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "ondrel-bridge/engine.h"
#include "ondrel-bridge/event.h"
#include "ondrel-bridge/native.h"

// The shell's side of the editor link: wraps the audio end and turns the editor's events into
// engine calls and host events. Owned by the main-thread part while the plug-in is inactive and
// by the audio processor while it is active; exactly one thread uses it at a time and the move
// happens only in activate and deactivate. The shown pages, the open-gesture flags and the last
// values survive every move. Nothing here blocks, allocates or throws.
namespace ondrel_bridge::link {

// Where drained events go on the host's side. The shell implements it over the host's output
// queue: a parameter value event (size 56, time 0, flags 0, the parameter's CLAP id, note id, port,
// channel and key -1, the value as a double), gesture begin and gesture end events (size 20). The
// index is the table position; mapping it to the CLAP id is the shell's. A refused event is lost.
// clang-format off
template <class H>
concept HostEvents = requires(H& h, std::uint32_t index, double value) {
    { h.param_value(index, value) } noexcept;
    { h.gesture_begin(index) } noexcept;
    { h.gesture_end(index) } noexcept;
};
// clang-format on

// What one drain did: whether a load or a resync pass ran, how many queued events it handled and
// how many it discarded (a loaded or resync pass discards the queue; shown pages among them still
// apply).
struct DrainReport {
    bool loaded = false;
    bool resync = false;
    std::uint32_t applied = 0;
    std::uint32_t discarded = 0;
};

class Link {
public:
    static constexpr std::size_t PAGE_GROUPS = 8;  // groups whose shown page is remembered

    explicit Link(native::EngineEnd end) : end_(std::move(end)), gestures_(end_.len(), 0) {}

    // Main-thread form (inactive plug-in): host events only; the loaded or resent values become
    // the last values, which seed the next engine.
    template <HostEvents H>
    DrainReport ui_to_host(H& host) noexcept {
        NoEngine none;
        return drain(host, none);
    }

    // Audio-thread form (process and the audio-thread flush): the engine gets every value and
    // shown page as well.
    template <HostEvents H, engine::Engine E>
    DrainReport ui_to_host(H& host, E& engine) noexcept {
        return drain(host, engine);
    }

    // A new engine: every parameter's seed value, reset, then the remembered pages in group order.
    template <engine::Engine E>
    void start_engine(E& engine) noexcept {
        end_.seed_engine(engine);
        replay_shown(engine);
    }

    template <engine::Engine E>
    void replay_shown(E& engine) noexcept {
        for (std::size_t g = 0; g < PAGE_GROUPS; ++g) {
            if (shown_[g]) engine.shown(static_cast<std::uint16_t>(g), *shown_[g]);
        }
    }

    native::EngineEnd& end() noexcept { return end_; }
    std::optional<std::uint16_t> shown_page(std::size_t group) const noexcept {
        return group < PAGE_GROUPS ? shown_[group] : std::nullopt;
    }
    bool gesture_open(std::uint32_t index) const noexcept { return index < gestures_.size() && gestures_[index]; }

private:
    struct NoEngine {};

    template <class H, class E>
    DrainReport drain(H& host, E& engine) noexcept {
        const auto n = static_cast<std::uint32_t>(end_.len());
        DrainReport report;
        report.loaded = end_.take_loaded();
        if (report.loaded) {
            report.discarded += discard(engine);
            for (std::uint32_t i = 0; i < n; ++i) {
                const float v = end_.ui_value(i);
                end_.set_last(i, v);
                if constexpr (!std::is_same_v<E, NoEngine>) engine.set_param(i, v);
            }
        }
        report.resync = end_.take_resync();
        if (report.resync) {
            report.discarded += discard(engine);
            for (std::uint32_t i = 0; i < n; ++i) {
                // A host change the editor has not polled yet is newer than the editor's value:
                // keep it rather than resend what the editor held before it.
                const float v = end_.host_pending(i) ? end_.last(i) : end_.ui_value(i);
                end_.set_last(i, v);
                apply_value(host, engine, i, v);
            }
        }
        // Close the gestures of the discarded queue before draining what came after it, so a
        // gesture begun after the full resend stays open.
        if (report.loaded || report.resync) {
            for (std::uint32_t i = 0; i < n; ++i) {
                if (gestures_[i]) {
                    gestures_[i] = 0;
                    host.gesture_end(i);
                }
            }
        }
        event::EngineEvent e;
        while (end_.try_pop(e)) {
            ++report.applied;
            handle(host, engine, e);
        }
        return report;
    }

    // Empties the queue; shown pages among the discarded events still apply.
    template <class E>
    std::uint32_t discard(E& engine) noexcept {
        std::uint32_t count = 0;
        event::EngineEvent e;
        while (end_.try_pop(e)) {
            ++count;
            if (e.kind == event::EventKind::Shown) apply_shown(engine, e);
        }
        return count;
    }

    template <class H, class E>
    void apply_value(H& host, E& engine, std::uint32_t i, float v) noexcept {
        if constexpr (!std::is_same_v<E, NoEngine>) engine.set_param(i, v);
        host.param_value(i, static_cast<double>(v));
    }

    template <class E>
    void apply_shown(E& engine, const event::EngineEvent& e) noexcept {
        if (e.group < PAGE_GROUPS) shown_[e.group] = e.page();
        if constexpr (!std::is_same_v<E, NoEngine>) engine.shown(e.group, e.page());
    }

    template <class H, class E>
    void handle(H& host, E& engine, const event::EngineEvent& e) noexcept {
        // Indices were checked when the editor sent them; one outside the table is skipped.
        if (e.has_param() && e.index >= gestures_.size()) return;
        switch (e.kind) {
            case event::EventKind::Value:
                end_.set_last(e.index, e.value);
                apply_value(host, engine, e.index, e.value);
                break;
            case event::EventKind::GestureBegin:
                if (!gestures_[e.index]) {
                    gestures_[e.index] = 1;
                    host.gesture_begin(e.index);
                }
                break;
            case event::EventKind::GestureEnd:
                if (gestures_[e.index]) {
                    gestures_[e.index] = 0;
                    host.gesture_end(e.index);
                }
                break;
            case event::EventKind::Shown: apply_shown(engine, e); break;
            case event::EventKind::Marker: break;
        }
    }

    native::EngineEnd end_;
    std::array<std::optional<std::uint16_t>, PAGE_GROUPS> shown_{};
    std::vector<std::uint8_t> gestures_;  // one per parameter, sized at creation
};

}  // namespace ondrel_bridge::link
