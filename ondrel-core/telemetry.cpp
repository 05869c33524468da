/*
 * Draws the level meter and the oscilloscope, advances the meter's level ballistics and finds
 * where a scope window starts. The feeder fills MeterLevels and the sample vector through shared
 * handles. Both draws borrow these read-only and stop the program if the borrow fails.
 * Ballistics::update turns linear peaks into dB, lets the level fall and the peak hold and then
 * fall over the elapsed time, and reports whether a redraw is needed. Segment colours come from
 * MeterStyle's three stops, with a fallback colour when a mix is not valid.
 */
#include "ondrel-core/telemetry.h"

#include <algorithm>
#include <cmath>

#include "base/invariant.h"
#include "base/numbers.h"
#include "ondrel-core/messages.h"

namespace ondrel_core::telemetry {

namespace {

using ::raster::Paint;
using ::raster::PathBuilder;
using ::raster::PixmapMut;
using ::raster::Transform;

// A channel is valid only when it is finite and within 0..1.
bool valid(float c) noexcept { return std::isfinite(c) && c >= 0.0f && c <= 1.0f; }
bool valid(const Color& c) noexcept { return valid(c.r) && valid(c.g) && valid(c.b) && valid(c.a); }

Color mix(const Color& a, const Color& b, float f) noexcept {
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a + (b.a - a.a) * f};
}

// Colour between two stops, the lower one's when the mix is not a valid colour.
Color between(const ColourStop& lo, const ColourStop& hi, float db) noexcept {
    // Example with the default stops: db −12 between −18 and −6 gives f = 0.5, halfway from green
    // to orange. valid() rejects any mix with a NaN or out-of-range channel.
    const Color c = mix(lo.colour, hi.colour, base::clamp01((db - lo.db) / (hi.db - lo.db)));
    return valid(c) ? c : lo.colour;
}

// A change counts from 0.05 dB on; staying at −∞ is no change, leaving or reaching it is one.
bool moved(float before, float after) noexcept {
    // NaN inputs make the difference NaN, which counts as no change.
    if (std::isinf(before) || std::isinf(after)) return before != after;
    return std::fabs(after - before) >= 0.05f;
}

}  // namespace

Color MeterStyle::colour_at(float db) const noexcept {
    // Assumes ascending stops. Levels below the first stop or above the last take that stop's
    // colour unchanged.
    if (db <= stops[0].db) return stops[0].colour;
    if (db <= stops[1].db) return between(stops[0], stops[1], db);
    if (db <= stops[2].db) return between(stops[1], stops[2], db);
    return stops[2].colour;
}

Color MeterStyle::unlit_at(float db) const noexcept {
    // Example: unlit_mix 0.18 gives 18% lit colour over 82% background.
    const Color c = mix(background, colour_at(db), base::clamp01(unlit_mix));
    return valid(c) ? c : background;
}

// --- Meter

Meter Meter::make_default() { return Meter{}; }

void Meter::draw(PixmapMut& pixmap, const Rect& rect, const Transform& t, const WidgetState&) {
    const auto ref = levels.try_borrow();
    if (!ref) base::stop(messages::METER_BORROWED);
    const MeterLevels& lv = **ref;
    // At least one segment, so the divisions below never divide by zero.
    const std::uint32_t count = std::max<std::uint32_t>(style.segments, 1);
    const float n = static_cast<float>(count);
    // Example: h 200, 27 segments, gap 1 → (200 − 26) / 27 ≈ 6.44 per segment.
    const float sh = (rect.h - (n - 1.0f) * style.gap) / n;
    // The dB span per segment. Defaults: (6 − (−48)) / 27 = 2 dB.
    const float d = (style.ceiling_db - style.floor_db) / n;
    const float cw = (rect.w - style.gap) / 2.0f;
    for (std::uint32_t column = 0; column < 2; ++column) {
        // Mono shows channel 0 in both columns. With 0 channels nothing is present and every
        // segment is unlit.
        const std::uint32_t ch = lv.channels == 1 ? 0 : column;
        const bool present = ch < lv.channels;
        const float level = lv.level[ch], peak = lv.peak[ch];
        const float cx = rect.x + static_cast<float>(column) * (cw + style.gap);
        for (std::uint32_t i = 0; i < count; ++i) {
            const float fi = static_cast<float>(i);
            const float b = style.floor_db + fi * d;
            // A segment is lit when its lower edge is below the level, or when it holds the peak
            // (b < peak ≤ b + d). Example: level −5 lights the segment with b = −6. A peak of −3.5
            // lights only the segment with b = −4.
            const bool lit = present && (b < level || (b < peak && b + d >= peak));
            // Colour is taken at the segment's middle dB.
            const Color colour = lit ? style.colour_at(b + d / 2.0f) : style.unlit_at(b + d / 2.0f);
            // Segment 0 sits at the bottom and the others stack upward.
            const auto seg = ::raster::Rect::from_xywh(cx, rect.y + rect.h - (fi + 1.0f) * sh - fi * style.gap, cw, sh);
            if (seg) pixmap.fill_rect(*seg, Paint::solid(colour), t);
        }
    }
}

// --- Ballistics

bool Ballistics::update(std::uint32_t channels, std::array<float, 2> peaks, const MeterStyle& style, double now) {
    // Milliseconds become seconds. The first call has no elapsed time.
    const double dt = started_ ? (now - last_) / 1000.0 : 0.0;
    started_ = true;
    last_ = now;
    const std::uint32_t n = std::min<std::uint32_t>(channels, 2);
    // channels_seen_ is capped at 2 and only grows. Growth alone forces a redraw.
    const bool grew = n > channels_seen_;
    channels_seen_ = std::max(channels_seen_, n);
    const auto before_level = level_;
    const auto before_peak = peak_;
    const float off_scale = style.floor_db - 1.0f;
    for (std::size_t c = 0; c < (channels_seen_ == 2 ? 2u : 1u); ++c) {
        // A linear peak of 0.5 gives ≈ −6.02 dB. Zero gives −∞.
        const float x = 20.0f * std::log10(peaks[c]);
        const float fallen = static_cast<float>(level_[c] - style.fall_db_per_s * dt);
        // The level jumps up at once and falls at fall_db_per_s. A NaN input only falls. Example:
        // −10 dB, dt 0.05 s, 24 dB/s → fallen −11.2, so an input of −20 leaves −11.2.
        level_[c] = (std::isnan(x) || fallen > x) ? fallen : x;
        if (x >= peak_[c]) {
            peak_[c] = x;
            peak_time_[c] = now;
        } else if (now - peak_time_[c] > style.hold_ms) {
            const double since = (now - peak_time_[c] - style.hold_ms) / 1000.0;
            const float p = static_cast<float>(peak_[c] - std::min(dt, since) * style.peak_fall_db_per_s);
            peak_[c] = std::isnan(p) ? level_[c] : std::max(level_[c], p);
        }
        // Anything more than 1 dB under the floor (−49 by default) snaps to −∞, so a quiet meter
        // stops moving and stops asking for redraws.
        if (level_[c] < off_scale) level_[c] = NEG_INF;
        if (peak_[c] < off_scale) peak_[c] = NEG_INF;
    }
    bool changed = grew;
    for (std::size_t c = 0; c < 2; ++c) {
        changed = changed || moved(before_level[c], level_[c]) || moved(before_peak[c], peak_[c]);
    }
    return changed;
}

std::size_t trigger(std::span<const float> samples, std::size_t window, float threshold) noexcept {
    if (samples.size() <= window) return 0;
    const std::size_t last = samples.size() - window;
    bool armed = false;
    std::optional<std::size_t> found;
    // A dip below −threshold arms the search. A rise from negative to ≥ 0 records i and disarms,
    // so ripples near zero can't retrigger until a new dip. The last crossing found wins, and a
    // dip and crossing can happen at the same step.
    for (std::size_t i = 1; i <= last; ++i) {
        if (samples[i - 1] < -threshold) armed = true;
        if (armed && samples[i - 1] < 0.0f && 0.0f <= samples[i]) {
            found = i;
            armed = false;
        }
    }
    // With no crossing, the newest window is used.
    return found.value_or(last);
}

// --- Scope

Scope Scope::make_default() { return Scope{}; }

void Scope::draw(PixmapMut& pixmap, const Rect& rect, const Transform& t, const WidgetState&) {
    // Written as !(limit ≥ 0) so a NaN limit also stops.
    if (!(limit >= 0.0f)) base::stop(messages::SCOPE_LIMIT);
    const auto ref = samples.try_borrow();
    if (!ref) base::stop(messages::SCOPE_BORROWED);
    const std::vector<float>& s = **ref;
    const float cy = rect.y + rect.h / 2.0f;
    // ±limit reaches half the height less one line width, so the stroke stays inside the rect.
    // Example: h 100, width 1, limit 1 → 49 per unit.
    const float vscale = std::max(rect.h / 2.0f - width, 0.0f) / limit;
    PathBuilder trace;
    // An empty buffer draws a flat centre line. A single sample returns before anything is drawn,
    // the baseline included.
    if (s.empty()) {
        trace.move_to(rect.x, cy);
        trace.line_to(rect.x + rect.w, cy);
    } else if (s.size() == 1) {
        return;
    } else {
        // Example: 5 samples across 100 → step 25.
        const float step = rect.w / static_cast<float>(std::max<std::size_t>(s.size() - 1, 1));
        for (std::size_t i = 0; i < s.size(); ++i) {
            // A NaN sample sits on the centre line instead of breaking the whole trace.
            const float v = std::isnan(s[i]) ? 0.0f : std::clamp(s[i], -limit, limit);
            const float px = rect.x + static_cast<float>(i) * step, py = cy - v * vscale;
            if (i == 0) {
                trace.move_to(px, py);
            } else {
                trace.line_to(px, py);
            }
        }
    }
    if (const auto path = trace.finish()) {
        pixmap.stroke_path(*path, Paint::solid(colour),
                           ::raster::Stroke{width, 4.0f, ::raster::LineCap::Round, ::raster::LineJoin::Round}, t);
    }
    // The baseline is stroked after the trace, so it lies on top.
    if (baseline) {
        PathBuilder b;
        b.move_to(rect.x, cy);
        b.line_to(rect.x + rect.w, cy);
        if (const auto path = b.finish()) {
            pixmap.stroke_path(
                *path, Paint::solid(baseline->colour),
                ::raster::Stroke{baseline->width, 4.0f, ::raster::LineCap::Butt, ::raster::LineJoin::Miter}, t);
        }
    }
}

}  // namespace ondrel_core::telemetry
