/*
 * Turns the editor's telemetry into the live widgets. LayerScope::take takes every fourth sample
 * from the newest end of the scope ring, starts it at a rising zero crossing, and keeps it only
 * when it differs from the last trace. LayerScope::draw paints the grid, maps the trace to
 * physical pixels and hands the points to a shared TraceRaster, which rebuilds its glow tables
 * only when the scale changes. GrMeter::step turns the engine's gain value into a reduction that
 * jumps up at once and decays over time. install sets the meter style, the telemetry sources and
 * the widget factories.
 */
#include "qel7d/live.h"

#include <algorithm>
#include <cmath>

#include "base/invariant.h"
#include "base/numbers.h"
#include "ondrel/panels/list.h"
#include "qel7d/messages.h"

namespace qel7d::live {
namespace {

constexpr std::array<std::uint8_t, 4> TRACE{108, 177, 255, 255};
constexpr ondrel::theme::Rgba FULL_SCALE{42, 42, 42, 255};
constexpr ondrel::theme::Rgba MINUS_6DB{29, 29, 29, 255};
constexpr ondrel::theme::Rgba CENTRE{58, 58, 58, 255};
constexpr ondrel::theme::Rgba BAR{217, 112, 27, 255};

constexpr float SUB = 16.0f;          // table entries per physical pixel
constexpr float TRACE_LIMIT = 1.25f;  // samples beyond it sit at the edge
constexpr float GR_FALL_DB_PER_S = 60.0f;
constexpr float GR_FULL_DB = 20.0f;

// Three box-blur passes of radius `o` entries; missing inputs count as 0.
std::vector<float> blur3(std::vector<float> v, std::size_t o) {
    // A running sum over the window [i − o, i + o]. The first loop preloads v[0..o); each step
    // then adds the entry entering at i + o and drops the one leaving at i − o, so each pass is
    // linear in n. The divisor stays 2o + 1 even where the window runs off the vector, so values
    // near both ends shrink.
    std::vector<float> out(v.size());
    const double norm = 1.0 / static_cast<double>(2 * o + 1);
    for (int pass = 0; pass < 3; ++pass) {
        double sum = 0.0;
        const std::size_t n = v.size();
        for (std::size_t i = 0; i < std::min(o, n); ++i) sum += v[i];
        for (std::size_t i = 0; i < n; ++i) {
            if (i + o < n) sum += v[i + o];
            out[i] = static_cast<float>(sum * norm);
            if (i >= o) sum -= v[i - o];
        }
        // Swapping makes this pass's output the next pass's input, so after three passes v holds
        // the result.
        std::swap(v, out);
    }
    return v;
}

}  // namespace

std::optional<std::size_t> first_rising_cross(std::span<const float> x, std::size_t limit) {
    // At least two samples are needed to form a pair. The search also stops at limit, so a limit
    // of 0 finds nothing.
    if (x.size() <= 1) return std::nullopt;
    const std::size_t last = std::min(x.size() - 1, limit);
    for (std::size_t i = 1; i <= last; ++i)
        if (x[i - 1] <= 0.0f && 0.0f < x[i]) return i;
    return std::nullopt;
}

std::size_t scope_start(std::span<const float> window) {
    // For a 384-entry window a is 96, so the trace starts at the first rising crossing among
    // indices 1..96, or at 96 when there is none. A window of fewer than 4 entries starts at 0.
    const std::size_t a = window.size() / 4;
    if (a == 0) return 0;
    return first_rising_cross(window, a).value_or(a);
}

void scope_window(std::span<const float> samples, std::vector<float>& window) {
    window.clear();
    const std::size_t n = samples.size();
    // With fewer samples the window stays empty, and take then turns it into an empty trace.
    if (n < 1536) return;
    // k = 383 reads n − 1533 + 1532 = n − 1, the newest sample, and k = 0 reads n − 1533. The
    // window therefore covers the newest 1533 samples at a stride of 4.
    for (std::size_t k = 0; k < SCOPE_WINDOW; ++k) window.push_back(samples[n - 1533 + 4 * k]);
}

// ---- TraceRaster ----

void TraceRaster::make_glow(float s) {
    // The blur radius in physical pixels, at least 1.
    const int r = std::max(base::round_to<int>(2.0f * s), 1);
    const float c = 1.25f * s;
    // The profile spans three blur radii plus the core and a margin on each side, at SUB entries
    // per pixel. For example, s = 1 gives r = 2 and c = 1.25, so n = floor((6 + 1.25 + 2) · 2 ·
    // 16) = 296, f = 148 and o = 32.
    const auto n = static_cast<std::size_t>(std::floor((3.0f * static_cast<float>(r) + c + 2.0f) * 2.0f * SUB));
    const std::size_t f = (n + 1) / 2;
    std::vector<float> profile(n + 1);
    for (std::size_t i = 0; i <= n; ++i) {
        const float dist = std::fabs(static_cast<float>(i) - static_cast<float>(f)) / SUB;
        // A box of half-width c centred on entry f, with a one-pixel antialiased edge.
        profile[i] = base::clamp01(c + 0.5f - dist);
    }
    const auto o = static_cast<std::size_t>(std::floor(SUB * static_cast<float>(r)));
    const std::vector<float> blurred = blur3(std::move(profile), o);

    glow_.clear();
    // Only the half from the centre outward is kept, because the distance is symmetric. Each entry
    // is gained by 1.2 and capped at 0.4.
    for (std::size_t k = 0; f + k <= n; ++k) glow_.push_back(std::min(1.2f * blurred[f + k], 0.4f));
    std::size_t keep = 0;
    for (std::size_t k = 0; k < glow_.size(); ++k)
        if (glow_[k] * 255.0f >= 0.5f) keep = k + 1;
    glow_.resize(keep);

    // The end ramp is a 0-to-1 step at entry 3o, blurred the same way. Three passes of radius o
    // spread the rise over entries 0..6o, so only those entries are kept, and ramp_at reads 1 past
    // them.
    std::vector<float> step(3 * o, 0.0f);
    step.resize(9 * o + 1, 1.0f);
    ramp_ = blur3(std::move(step), o);
    ramp_.resize(6 * o + 1);
    // Shifts the ramp so that its midpoint falls on the trace's end: with o = 32 the offset is 96
    // / 16 = 6 pixels.
    ramp_offset_ = static_cast<float>(3 * o) / SUB;

    core_radius_ = 0.75f * s;
    const float last = glow_.empty() ? 0.0f : static_cast<float>(glow_.size() - 1);
    // Pixels farther than reach_ from the trace are never touched. It is the larger of the core
    // radius plus one antialiasing pixel and the last kept glow entry in pixels.
    reach_ = std::max(core_radius_ + 1.0f, last / SUB);
    built_ = true;
    // built_for compares this scale exactly, so any change of scale rebuilds the tables; builds_
    // counts the rebuilds.
    scale_ = s;
    ++builds_;
}

void TraceRaster::shade(std::uint8_t* pixel, float d, float g, float k) const noexcept {
    // The glow table holds SUB entries per pixel of distance, and a distance past the table gives
    // no glow.
    const auto at = static_cast<std::size_t>(std::max(std::floor(SUB * d), 0.0f));
    const float a = (at < glow_.size() ? glow_[at] : 0.0f) * g;
    const float core = base::clamp01(core_radius_ + 0.5f - d) * k;
    for (std::size_t ch = 0; ch < 4; ++ch) {
        const float target = TRACE[ch];
        const float value = pixel[ch];
        // Two blends per channel: first towards the trace colour by the glow alpha, then the
        // result towards it again by the core coverage, rounded and held to 0..255.
        const float m = (target - value) * a + value;
        pixel[ch] = static_cast<std::uint8_t>(base::clamp_or_lo(std::round((target - m) * core + m), 0.0f, 255.0f));
    }
}

float TraceRaster::ramp_at(float v) const noexcept {
    // A negative input reads entry 0, and an input past the table reads 1, so the middle of a long
    // trace is not faded.
    const float i = std::floor(std::max(v, 0.0f));
    return i < static_cast<float>(ramp_.size()) ? ramp_[static_cast<std::size_t>(i)] : 1.0f;
}

void TraceRaster::draw(raster::PixmapMut& pixmap, const ondrel_core::geom::IRect& box,
                       std::span<const raster::Point> points) {
    // A trace needs at least one segment, and an empty box draws nothing.
    if (points.size() < 2 || box.w <= 0 || box.h <= 0) return;
    segments_.clear();
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const raster::Point a = points[i], b = points[i + 1];
        const float dx = b.x - a.x, dy = b.y - a.y;
        const float len2 = dx * dx + dy * dy;
        // Each segment stores what the distance loop needs. A zero-length segment gets an inverse
        // of 0, which makes u equal 0, so the distance is measured to its start point. The y-range
        // is widened by reach_.
        segments_.push_back(
            {dx, dy, len2 > 0.0f ? 1.0f / len2 : 0.0f, std::min(a.y, b.y) - reach_, std::max(a.y, b.y) + reach_});
    }
    const float x_first = points.front().x, x_last = points.back().x;
    const float reach2 = reach_ * reach_;
    const std::span<std::uint8_t> data = pixmap.data();
    const std::size_t stride = std::size_t{pixmap.width()} * 4;
    std::size_t first = 0;  // the segment window only moves right
    for (int col = box.x; col < box.x + box.w; ++col) {
        const float t = static_cast<float>(col) + 0.5f;
        while (first < segments_.size() && points[first + 1].x < t - reach_) ++first;
        std::size_t end = first;
        while (end < segments_.size() && points[end].x <= t + reach_) ++end;
        if (end == first) continue;
        // Each factor is a product of two end terms. The glow fades over the ramp near both ends,
        // and the core ends within half a pixel past x_first and x_last.
        const float fade = ramp_at((t - x_first + ramp_offset_) * SUB) * ramp_at((x_last - t + ramp_offset_) * SUB);
        const float core = base::clamp01(t - x_first + 0.5f) * base::clamp01(x_last - t + 0.5f);
        float top = segments_[first].top, bottom = segments_[first].bottom;
        for (std::size_t s = first; s < end; ++s) {
            top = std::min(top, segments_[s].top);
            bottom = std::max(bottom, segments_[s].bottom);
        }
        // Rows are limited to the union of the candidate segments' widened y-ranges, clipped to
        // the box.
        const int row0 = std::max(box.y, base::sat_cast<int>(std::floor(top)));
        const int row1 = std::min(box.y + box.h, base::sat_cast<int>(std::ceil(bottom)));
        for (int row = row0; row < row1; ++row) {
            const float py = static_cast<float>(row) + 0.5f;
            // d2 starts at reach², so a pixel with no segment closer than reach_ is left
            // untouched.
            float d2 = reach2;
            for (std::size_t s = first; s < end; ++s) {
                const Segment& g = segments_[s];
                const float ax = t - points[s].x, ay = py - points[s].y;
                // The projection of the pixel onto the segment, clamped to 0..1 so that the
                // nearest point stays on the segment.
                const float u = base::clamp01((ax * g.dx + ay * g.dy) * g.inv_len2);
                const float ex = ax - u * g.dx, ey = ay - u * g.dy;
                d2 = std::min(d2, ex * ex + ey * ey);
            }
            if (d2 < reach2)
                shade(&data[static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(col) * 4], std::sqrt(d2),
                      fade, core);
        }
    }
}

// ---- LayerScope ----

bool LayerScope::take(std::uint64_t reads, std::span<const float> ring) {
    // reads counts readings with new data; an unchanged count after the first call means there is
    // nothing to redo.
    if (read_ && reads == reads_) return false;
    read_ = true;
    reads_ = reads;
    scope_window(ring, window_);
    // Starting at the trigger point makes a periodic signal begin its trace at the same phase each
    // time.
    const std::size_t start = std::min(scope_start(window_), window_.size());
    const std::span<const float> candidate = std::span<const float>(window_).subspan(start);
    if (candidate.size() == trace_.size() && std::equal(candidate.begin(), candidate.end(), trace_.begin()))
        return false;  // a NaN never compares equal, so it always redraws
    trace_.assign(candidate.begin(), candidate.end());
    return true;
}

void LayerScope::draw(raster::PixmapMut& pixmap, const Rect& rect, const raster::Transform& t) const {
    const float x = rect.x, y = rect.y, w = rect.w, h = rect.h;
    // The negated test also stops on a NaN height.
    if (!(h >= 2.0f)) base::stop(messages::SCOPE_TOO_LOW);
    constexpr float MINUS_6DB_OFFSET = 0.2004749f;  // 0.4 × 10^(−6/20)
    const std::pair<float, ondrel::theme::Rgba> lines[] = {{0.1f, FULL_SCALE},
                                                           {0.9f, FULL_SCALE},
                                                           {0.5f - MINUS_6DB_OFFSET, MINUS_6DB},
                                                           {0.5f + MINUS_6DB_OFFSET, MINUS_6DB},
                                                           {0.5f, CENTRE}};
    // Each grid line is one logical pixel high and centred on its fraction of the height; the −6
    // dB pair sits either side of the centre line.
    for (const auto& [f, colour] : lines) ondrel::list::fill(pixmap, Rect{x, y + f * h - 0.5f, w, 1.0f}, colour, t);

    const std::size_t n = trace_.size();
    if (n < 2) return;
    // The mutable borrow lets this const draw rebuild the shared raster's tables. A borrow that is
    // already held stops with SCOPE_NESTED_DRAW.
    auto borrowed = raster_.try_borrow_mut();
    if (!borrowed) base::stop(messages::SCOPE_NESTED_DRAW);
    TraceRaster& r = **borrowed;

    const float sx = t.sx;
    // The logical rect becomes a physical box at scale sx, is offset by the rounded translation
    // and is then clipped to the pixmap.
    ondrel_core::geom::IRect box = rect.to_physical(sx);
    box.x += base::round_to<int>(t.tx);
    box.y += base::round_to<int>(t.ty);
    const ondrel_core::geom::IRect frame{0, 0, static_cast<int>(pixmap.width()), static_cast<int>(pixmap.height())};
    const auto clipped = box.intersect(frame);
    if (!clipped) return;
    // The tables are rebuilt only on the first draw and when the scale changes.
    if (!r.built_for(sx)) r.make_glow(sx);

    std::vector<raster::Point> points(n);
    // The points span the width less a one-pixel margin on each side. For example, w = 200 and n =
    // 289 give a step of 198 / 288 = 0.6875.
    const float step = (w - 2.0f) / static_cast<float>(n - 1);
    for (std::size_t i = 0; i < n; ++i) {
        const float c = base::clamp_or_lo(trace_[i], -TRACE_LIMIT, TRACE_LIMIT);
        const float lx = x + 1.0f + static_cast<float>(i) * step;
        // TRACE_LIMIT maps to the rect's edges: c = 1.25 gives y, c = 0 the middle and c = −1.25
        // gives y + h. The result is then held one pixel inside the rect.
        const float ly = std::clamp(y + h * (1.0f - c / TRACE_LIMIT) * 0.5f, y + 1.0f, y + h - 1.0f);
        points[i] = {t.tx + sx * lx, t.ty + sx * ly};
    }
    r.draw(pixmap, *clipped, points);
}

bool LayerScope::update(const ondrel::editor::EditorState& state) {
    return take(state.live.scope_reads, *state.live.ring);
}

// ---- GrMeter ----

bool GrMeter::update(const ondrel::editor::EditorState& state) { return step(state.now, state.live.values[0]); }

bool GrMeter::step(double now_ms, float gain_db) {
    // The reduction is the magnitude of a negative gain. A gain of 0 or above, or a NaN gain,
    // gives a target of 0.
    const float target = -gain_db > 0.0f ? -gain_db : 0.0f;
    const float r = reduction_;
    float next = target;
    // A rise takes effect at once; only a fall, or a NaN state, is slowed. For example, from 12 dB
    // with a target of 0 and 100 ms elapsed, next = max(0, 12 − 6) = 6.
    if (r > target || std::isnan(r)) {
        // The first call has no previous time, so nothing decays; a clock that steps backwards
        // counts as zero elapsed time.
        const double elapsed = last_ms_ ? std::max(now_ms - *last_ms_, 0.0) : 0.0;
        next = std::max(target, r - static_cast<float>(GR_FALL_DB_PER_S * elapsed / 1000.0));
        // A NaN reduction resets to the target.
        if (std::isnan(next)) next = target;
    }
    last_ms_ = now_ms;
    reduction_ = next;
    // Only a move of 0.05 dB or more asks for a redraw. When r was NaN the difference is NaN, and
    // the test is false.
    return std::fabs(next - r) >= 0.05f;
}

void GrMeter::draw(raster::PixmapMut& pixmap, const Rect& rect, const raster::Transform& t) const {
    // Nothing is drawn at 0 dB or NaN.
    if (!(reduction_ > 0.0f)) return;
    // The height grows linearly to the full rect at 20 dB, so 5 dB fills a quarter. The bar hangs
    // from the top edge and is inset one pixel on each side.
    const float height = std::min(reduction_ / GR_FULL_DB, 1.0f) * rect.h;
    ondrel::list::fill(pixmap, Rect{rect.x + 1.0f, rect.y, rect.w - 2.0f, height}, BAR, t);
}

// ---- installation ----

void install(ondrel::editor::EditorState& state) {
    using ondrel_core::telemetry::ColourStop;
    auto& style = state.live.meter_style;
    style.background = raster::Color::from_rgba8(20, 18, 19, 255);
    style.hold_ms = 1000.0;
    style.floor_db = -60.0f;
    style.ceiling_db = 0.0f;
    style.gap = 0.8f;
    style.stops = {ColourStop{-30.0f, raster::Color::from_rgba8(53, 80, 126, 255)},
                   ColourStop{-6.0f, raster::Color::from_rgba8(108, 177, 255, 255)},
                   ColourStop{-0.1f, raster::Color::from_rgba8(226, 74, 58, 255)}};
    style.unlit_mix = 0.18f;
    style.fall_db_per_s = 20.0f;
    style.peak_fall_db_per_s = 40.0f;
    style.segments = 30;

    constexpr std::uint8_t OUTPUT = 0, ENGINE = 1;
    struct Source {
        ondrel_core::layout::ControlId control;
        std::uint8_t kind;
        std::uint32_t pair;
    };
    // Each entry binds a control to an engine or output meter pair, and several controls share a
    // pair.
    constexpr Source SOURCES[] = {{11, ENGINE, 0},  {189, ENGINE, 0}, {100, ENGINE, 1}, {190, ENGINE, 1},
                                  {191, ENGINE, 2}, {193, ENGINE, 3}, {194, OUTPUT, 0}};
    for (const Source& s : SOURCES) state.set_meter_source(s.control, s.kind, s.pair);

    // Each factory call builds a fresh widget, so the two scopes keep separate traces and rasters.
    state.set_widget(192, [](const ondrel::editor::EditorState&) { return std::make_unique<GrMeter>(); });
    for (const ondrel_core::layout::ControlId scope : {10, 99})
        state.set_widget(scope, [](const ondrel::editor::EditorState&) { return std::make_unique<LayerScope>(); });
}

}  // namespace qel7d::live
