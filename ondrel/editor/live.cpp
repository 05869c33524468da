/*
 * Fills the editor state's live copy from the telemetry reader, once per view tick. The
 * constructor makes one meter source per meter control. read then refreshes the scope window, the
 * engine values, the frame, the peaks and each meter. It moves an item's generation only when that
 * item's data differs, and live widgets compare those generations to decide on a repaint.
 */
#include "ondrel/editor/live.h"

#include <algorithm>
#include <cstring>

namespace ondrel::editor::live {

using ondrel_core::layout::ControlKind;

Live::Live(const ondrel_core::layout::Layout& layout) {
    // Sources start with kind 0, so each reads the output peaks unless kind and index are changed
    // later.
    for (const auto& control : layout.controls)
        if (control.kind.tag == ControlKind::Tag::Meter) meters.push_back(MeterSource{.control = control.id});
}

MeterSource* Live::meter(ControlId control) noexcept {
    // Linear search; if ids repeat, the first matching source is returned.
    for (auto& m : meters)
        if (m.control == control) return &m;
    return nullptr;
}

const MeterSource* Live::meter(ControlId control) const noexcept { return const_cast<Live*>(this)->meter(control); }

void Live::read(ondrel_bridge::telemetry::TelemetryReader& reader, double now) {
    // An unmoved write counter means an unchanged ring: the 16 KiB copy is skipped.
    const bool due = !scope_time || !(now - *scope_time < scope_style.interval_ms);
    if (due && ring_counter_ != reader.written()) {
        const bool fresh = reader.scope(*ring);
        // The counter is recorded even when the copy brought nothing fresh, so an unchanged ring
        // is not copied again next tick.
        ring_counter_ = reader.seen();
        if (fresh) {
            scope_time = now;
            ++scope_reads;
            // The subspan relies on trigger returning a start that leaves SCOPE_WINDOW samples in
            // the ring.
            const std::size_t t = ondrel_core::telemetry::trigger(*ring, SCOPE_WINDOW, scope_style.trigger_level);
            const auto window = std::span<const float>(*ring).subspan(t, SCOPE_WINDOW);
            // Compared as floats, so a NaN always counts as new.
            if (!(scope.size() == SCOPE_WINDOW && std::ranges::equal(scope, window))) {
                scope.assign(window.begin(), window.end());
                ++scope_gen;
            }
        }
    }
    const auto v = reader.engine_values();
    // A byte comparison, so any bit change, such as 0.0 against -0.0, counts as new values.
    if (std::memcmp(v.data(), values.data(), sizeof values) != 0) {
        values = v;
        ++values_gen;
    }
    if (reader.poll_frame()) {
        frame.assign(reader.frame().begin(), reader.frame().end());
        ++frame_gen;
    }
    peaks = reader.take_peaks();
    for (std::uint32_t i = 0; i < engine_pairs.size(); ++i) engine_pairs[i] = reader.take_engine_peaks(i);
    for (auto& m : meters) {
        // Defaults to two silent channels, which an engine index past the pairs array keeps.
        std::uint32_t channels = 2;
        std::array<float, 2> input{0.0f, 0.0f};
        if (m.kind == 0) {
            channels = peaks.channels;
            input = {peaks.first, peaks.second};
        } else if (m.index < engine_pairs.size()) {
            input = {engine_pairs[m.index].first, engine_pairs[m.index].second};
        }
        // The reading and its generation change only when the ballistics report a change, so an
        // unchanged meter isn't repainted.
        if (m.ballistics.update(channels, input, meter_style, now)) {
            m.reading = {m.ballistics.channels_seen(), m.ballistics.level(), m.ballistics.peak()};
            ++m.reading_gen;
        }
    }
}

}  // namespace ondrel::editor::live
