/*
 * Builds the stock vector widgets from raster paths and picks a widget for each faceplate control.
 * Small helpers return optional paths and silently skip drawing when a path is absent, and the
 * absence of a path is how undrawable rectangles end up drawing nothing. Each widget sizes its
 * shapes as fractions of the rectangle's smaller side and paints in layers, so later fills sit on
 * top of earlier ones. Selector reuses Fader::draw_cap so its cap follows the same geometry as its
 * ticks. widget_for prefers sprite widgets for skinned controls and otherwise falls back to
 * default_widget.
 */
#include "ondrel-core/widget.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/numbers.h"
#include "ondrel-core/sprite.h"
#include "ondrel-core/telemetry.h"

namespace ondrel_core::widget {

namespace {

using ::raster::LineCap;
using ::raster::LineJoin;
using ::raster::Paint;
using ::raster::PathBuilder;
using ::raster::PixmapMut;
using ::raster::Stroke;
using ::raster::Transform;
using Tag = layout::ControlKind::Tag;

// min(a, b) taking b when a is NaN (the order the widget formulas state).
float min_or_second(float a, float b) noexcept { return a < b ? a : b; }

// min(w, h), h when w is NaN.
float min_side(const Rect& r) noexcept { return min_or_second(r.w, r.h); }

// NaN fails the > comparison, and isfinite rejects infinity, so only real positive numbers pass.
bool positive(float v) noexcept { return v > 0.0f && std::isfinite(v); }

// An absent path draws nothing, so callers can pass rounded_rect results unchecked.
void fill_path(PixmapMut& pixmap, const std::optional<::raster::Path>& path, Color colour, const Transform& t) {
    if (path) pixmap.fill_path(*path, Paint::solid(colour), ::raster::FillRule::Winding, t);
}

void stroke(PixmapMut& pixmap, const std::optional<::raster::Path>& path, Color colour, float width, LineCap cap,
            const Transform& t, LineJoin join = LineJoin::Miter) {
    // Miter limit 4; the join defaults to miter, and every caller in this file passes a round or
    // butt cap.
    if (path) pixmap.stroke_path(*path, Paint::solid(colour), Stroke{width, 4.0f, cap, join}, t);
}

void fill_disc(PixmapMut& pixmap, float cx, float cy, float r, Color colour, const Transform& t) {
    fill_path(pixmap, PathBuilder::from_circle(cx, cy, r), colour, t);
}

std::optional<::raster::Path> line(float x0, float y0, float x1, float y1) {
    PathBuilder b;
    b.move_to(x0, y0);
    b.line_to(x1, y1);
    return b.finish();
}

// The point at `degrees` (0 up, clockwise) and distance d from the centre.
geom::Point polar(geom::Point c, float degrees, float d) noexcept {
    // x uses sin and y subtracts cos because y grows downward, so 0° points up and angles turn
    // clockwise: 90° at distance 10 lands at (c.x + 10, c.y).
    const float rad = degrees * std::numbers::pi_v<float> / 180.0f;
    return {c.x + d * std::sin(rad), c.y - d * std::cos(rad)};
}

}  // namespace

bool is_drawable(const Rect& rect) noexcept {
    return positive(rect.w) && positive(rect.h) && std::isfinite(rect.x) && std::isfinite(rect.y);
}

std::optional<::raster::Path> rounded_rect(const Rect& rect, float radius) {
    // Rejects the rectangle before building, so push_rounded_rect never receives a NaN or
    // non-positive side.
    if (!is_drawable(rect)) return std::nullopt;
    PathBuilder b;
    b.push_rounded_rect(rect.x, rect.y, rect.w, rect.h, radius);
    return b.finish();
}

void fill_rounded(PixmapMut& pixmap, Color colour, const Rect& rect, const Transform& t) {
    // Radius is 30% of the smaller side, capped at 4: a 20 × 8 rectangle gets 2.4, a 40 × 30 one
    // gets 4.
    fill_path(pixmap, rounded_rect(rect, std::min(min_side(rect) * 0.3f, 4.0f)), colour, t);
}

// Length of the transformed x unit vector (sx, ky), which stays correct under rotation; a uniform
// scale of 2 gives 2.
float axis_scale(const Transform& t) noexcept { return std::sqrt(t.sx * t.sx + t.ky * t.ky); }

// --- Knob

std::uint32_t Knob::arc_segments(float radius, float start, float end, float scale) noexcept {
    // Arc length in physical pixels, split into roughly 3-pixel chords: 270° at radius 20 and
    // scale 1 is about 94.2 pixels, which gives ceil(31.4) = 32 segments before the 2 to 512
    // clamp.
    const float length = std::fabs(end - start) * std::numbers::pi_v<float> / 180.0f * radius * scale;
    const auto n = base::sat_cast<std::uint32_t>(std::ceil(length / 3.0f));
    return std::clamp<std::uint32_t>(n, 2, 512);
}

std::optional<::raster::Path> Knob::arc(geom::Point centre, float radius, float start, float end, float scale) {
    const std::uint32_t n = arc_segments(radius, start, end, scale);
    PathBuilder b;
    const geom::Point p0 = polar(centre, start, radius);
    b.move_to(p0.x, p0.y);
    // k runs from 1 to n inclusive, so the last point lands exactly on end and the polyline has n
    // + 1 points.
    for (std::uint32_t k = 1; k <= n; ++k) {
        const float a = start + static_cast<float>(k) / static_cast<float>(n) * (end - start);
        const geom::Point p = polar(centre, a, radius);
        b.line_to(p.x, p.y);
    }
    return b.finish();
}

// Value 0.5 maps to 0°, straight up; value 0.25 maps to −67.5°.
float Knob::angle(float value) noexcept { return -135.0f + 270.0f * base::clamp01(value); }

void Knob::draw(PixmapMut& pixmap, const Rect& rect, const Transform& t, const WidgetState& state) {
    const float r = min_side(rect) / 2.0f;
    // A NaN, zero or negative smaller side stops before any shape is built.
    if (!positive(r)) return;
    const geom::Point c{rect.x + rect.w / 2.0f, rect.y + rect.h / 2.0f};
    const float scale = axis_scale(t);
    const float arc_r = 0.88f * r, arc_w = 0.12f * r;
    stroke(pixmap, arc(c, arc_r, -135.0f, 135.0f, scale), colours_.track, arc_w, LineCap::Round, t);
    // The accent arc runs between origin and value, ordered by min and max so it always goes
    // clockwise; it is skipped when the two angles are within 0.01° of each other.
    const float from = angle(state.origin), to = angle(state.value);
    if (std::fabs(to - from) > 0.01f) {
        stroke(pixmap, arc(c, arc_r, std::min(from, to), std::max(from, to), scale), colours_.accent, arc_w,
               LineCap::Round, t);
    }
    // The body disc reaches 0.66r, inside the arc band's inner edge at 0.82r, so it does not cover
    // the arcs; the pointer is drawn after it so it sits on top.
    fill_disc(pixmap, c.x, c.y, 0.66f * r, state.hot || state.pressed ? colours_.body_hot : colours_.body, t);
    const geom::Point p0 = polar(c, to, 0.18f * r), p1 = polar(c, to, 0.56f * r);
    stroke(pixmap, line(p0.x, p0.y, p1.x, p1.y), state.pressed ? colours_.accent : colours_.pointer, 0.09f * r,
           LineCap::Round, t);
}

// --- Fader and selector

float fader_cap(const Rect& rect) noexcept { return min_or_second(0.6f * rect.w, 0.25f * rect.h); }

void Fader::draw_slot(const FaderColours& c, PixmapMut& pixmap, const Rect& rect, const Transform& t, float value) {
    const float cap = fader_cap(rect);
    // The slot spans cap/2 to h − cap/2, so the cap centre travels exactly along it. For y 0, h
    // 100 and cap 12, travel is 88; at value 0.5, vy is 50 and the lit part below is 44 tall.
    const float travel = std::max(rect.h - cap, 1.0f);
    const float s = std::max(0.18f * rect.w, 1.0f);
    const float slot_x = rect.x + rect.w / 2.0f - s / 2.0f;
    fill_rounded(pixmap, c.slot, {slot_x, rect.y + cap / 2.0f, s, rect.h - cap}, t);
    const float v = base::clamp01(value);
    const float vy = (1.0f - v) * travel + rect.y + cap / 2.0f;
    const float bottom = rect.y + rect.h - cap / 2.0f;
    // At value 0, vy equals bottom and nothing lights.
    if (vy < bottom) fill_rounded(pixmap, c.accent, {slot_x, vy, s, bottom - vy}, t);
}

void Fader::draw_cap(const FaderColours& c, PixmapMut& pixmap, const Rect& rect, const Transform& t,
                     const WidgetState& state) {
    const FaderGeometry geometry{rect, fader_cap(rect)};
    const Rect cap = geometry.cap_rect(base::clamp01(state.value));
    fill_rounded(pixmap, state.hot || state.pressed ? c.cap_hot : c.cap, cap, t);
    // The grip is 12% of the cap height (at least 1) and 70% of the width, centred on the cap.
    const float g = std::max(0.12f * geometry.cap, 1.0f);
    fill_rounded(pixmap, state.pressed ? c.accent : c.grip,
                 {rect.x + 0.15f * rect.w, cap.y + geometry.cap / 2.0f - g / 2.0f, 0.7f * rect.w, g}, t);
}

void Fader::draw(PixmapMut& pixmap, const Rect& rect, const Transform& t, const WidgetState& state) {
    // The slot goes first so the cap covers it.
    draw_slot(colours_, pixmap, rect, t, state.value);
    draw_cap(colours_, pixmap, rect, t, state);
}

// Fewer than 3 steps give 2 ticks, which keeps n − 1 at 1 or more for the division below.
std::uint32_t Selector::tick_count(std::uint16_t steps) noexcept { return steps >= 3 ? steps : 2; }

void Selector::draw_slot(const FaderColours& c, Color tick, PixmapMut& pixmap, const Rect& rect, const Transform& t,
                         std::uint16_t steps) {
    const float cap = fader_cap(rect);
    const float travel = std::max(rect.h - cap, 1.0f);
    const float s = std::max(0.18f * rect.w, 1.0f);
    fill_rounded(pixmap, c.slot, {rect.x + rect.w / 2.0f - s / 2.0f, rect.y + cap / 2.0f, s, travel}, t);
    const std::uint32_t n = tick_count(steps);
    const float th = std::max(0.012f * rect.h, 1.0f);
    const float tw = rect.w / 2.0f - s;
    const float radius = std::min(0.3f * std::min(tw, th), 4.0f);
    const Paint paint = Paint::solid(tick);
    for (std::uint32_t i = 0; i < n; ++i) {
        // Tick i sits at the cap centre for value i/(n − 1), with i = 0 at the bottom: for n = 3,
        // travel 88 and cap 12, the centres are at 94, 50 and 6.
        const float yi =
            (1.0f - static_cast<float>(i) / static_cast<float>(n - 1)) * travel + rect.y + cap / 2.0f - th / 2.0f;
        // Ticks fill each half outside the slot with width w/2 − s, leaving a gap of s/2 beside
        // the slot on both sides; when that width is not positive, rounded_rect returns none and
        // no tick is drawn.
        for (const float x : {rect.x, rect.x + rect.w / 2.0f + s}) {
            if (auto p = rounded_rect({x, yi, tw, th}, radius)) {
                pixmap.fill_path(*p, paint, ::raster::FillRule::Winding, t);
            }
        }
    }
}

void Selector::draw(PixmapMut& pixmap, const Rect& rect, const Transform& t, const WidgetState& state) {
    draw_slot(colours_, tick_, pixmap, rect, t, state.steps);
    // A selector has no lit accent, only ticks and the shared cap.
    Fader::draw_cap(colours_, pixmap, rect, t, state);
}

// --- Bat, lamp, push, field, tab

bool Bat::shows_dot(const WidgetState& state) noexcept {
    // Only three-step toggles show the dot, and only for clamped values in [0.25, 0.75].
    return state.steps == 3 && std::fabs(base::clamp01(state.value) - 0.5f) <= 0.25f;
}

void Bat::draw(PixmapMut& pixmap, const Rect& rect, const Transform& t, const WidgetState& state) {
    const float r = min_side(rect) / 2.0f;
    if (!positive(r)) return;
    const float cx = rect.x + rect.w / 2.0f, cy = rect.y + rect.h / 2.0f;
    fill_disc(pixmap, cx, cy, 0.45f * r, colours_.base, t);
    const Color lever = state.pressed ? colours_.accent : colours_.lever;
    // The dot replaces the lever, so the function returns before the lever is drawn.
    if (shows_dot(state)) {
        fill_disc(pixmap, cx, cy, 0.8f * 0.22f * r, lever, t);
        return;
    }
    // The lever points up at values of 0.5 or more and down otherwise, reaching 0.85r from the
    // centre.
    const float tip = base::clamp01(state.value) >= 0.5f ? cy - 0.85f * r : cy + 0.85f * r;
    stroke(pixmap, line(cx, cy, cx, tip), lever, 0.22f * r, LineCap::Round, t);
}

void Lamp::draw(PixmapMut& pixmap, const Rect& rect, const Transform& t, const WidgetState& state) {
    const float i = min_side(rect) * 0.12f;
    // Inset by 12% of the smaller side on every edge.
    const Rect lamp{rect.x + i, rect.y + i, rect.w - 2.0f * i, rect.h - 2.0f * i};
    // On beats hot, and hot beats off; a NaN value fails ≥ 0.5 and counts as off.
    const Color colour = state.value >= 0.5f ? colours_.on : (state.hot || state.pressed) ? colours_.hot : colours_.off;
    fill_path(pixmap, rounded_rect(lamp, 0.2f * min_side(lamp)), colour, t);
}

void Push::draw(PixmapMut& pixmap, const Rect& rect, const Transform& t, const WidgetState& state) {
    const bool lit = colours_.lit && (state.value >= 0.5f || state.selected);
    // With nothing to show it returns before building a path, leaving the artwork untouched.
    if (!lit && !state.pressed && !state.hot) return;
    const auto box = rounded_rect(rect, 0.2f * min_side(rect));
    if (lit) fill_path(pixmap, box, *colours_.lit, t);
    // The highlight goes over any lit fill, and pressed takes precedence over hover.
    if (state.pressed || state.hot) fill_path(pixmap, box, state.pressed ? colours_.pressed : colours_.hover, t);
}

void Field::draw(PixmapMut& pixmap, const Rect& rect, const Transform& t, const WidgetState& state) {
    // Half a physical pixel in logical units: inset by that much, a stroke 1/t.sx wide keeps its
    // outer edge on rect. At t.sx = 2, p is 0.25 and the stroke is 0.5 logical, which is 1
    // physical pixel.
    const float p = 0.5f / t.sx;
    const auto box = rounded_rect({rect.x + p, rect.y + p, rect.w - 2.0f * p, rect.h - 2.0f * p}, 3.0f);
    fill_path(pixmap, box, state.hot || state.pressed ? colours_.fill_hot : colours_.fill, t);
    stroke(pixmap, box, colours_.outline, 1.0f / t.sx, LineCap::Butt, t);
    const float b = std::min(rect.h, 16.0f);
    // The chevron is centred in the rightmost min(h, 16) logical pixels, with half-width s of at
    // least 2.
    const float cx = rect.x + rect.w - b / 2.0f, cy = rect.y + rect.h / 2.0f;
    const float s = std::max(0.18f * b, 2.0f);
    PathBuilder chevron;
    chevron.move_to(cx - s, cy - s / 2.0f);
    chevron.line_to(cx, cy + s / 2.0f);
    chevron.line_to(cx + s, cy - s / 2.0f);
    // The chevron is drawn only when the box was drawable.
    if (box) stroke(pixmap, chevron.finish(), colours_.chevron, 1.4f, LineCap::Round, t);
}

void Tab::draw(PixmapMut& pixmap, const Rect& rect, const Transform& t, const WidgetState& state) {
    const auto box = rounded_rect(rect, 0.2f * rect.h);
    fill_path(pixmap, box, state.selected ? colours_.fill_selected : colours_.fill, t);
    stroke(pixmap, box, colours_.outline, 1.0f, LineCap::Butt, t);
    const float d = 0.3f * rect.h;
    // Square indicator of side 0.3h, vertically centred, with 0.8d left to the right edge; the
    // radius d/2 makes it a circle.
    fill_path(pixmap, rounded_rect({rect.x + rect.w - 1.8f * d, rect.y + rect.h / 2.0f - d / 2.0f, d, d}, d / 2.0f),
              state.value >= 0.5f ? colours_.indicator_on : colours_.indicator_off, t);
}

// --- Choice of widget

BoxedWidget default_widget(Tag kind) {
    // Button and Radio share Lamp, and Dropdown and Preset share Field.
    switch (kind) {
        case Tag::Knob: return std::make_unique<Knob>(colours::KNOB);
        case Tag::Fader: return std::make_unique<Fader>(colours::FADER);
        case Tag::Selector: return std::make_unique<Selector>(colours::FADER, colours::TICK);
        case Tag::Toggle: return std::make_unique<Bat>(colours::BAT);
        case Tag::Button:
        case Tag::Radio: return std::make_unique<Lamp>(colours::LAMP);
        case Tag::Dropdown:
        case Tag::Preset: return std::make_unique<Field>(colours::FIELD);
        case Tag::Action: return std::make_unique<Push>(colours::PUSH);
        case Tag::Scope: return std::make_unique<telemetry::Scope>(telemetry::Scope::make_default());
        case Tag::Meter: return std::make_unique<telemetry::Meter>(telemetry::Meter::make_default());
        case Tag::Canvas: return std::make_unique<Blank>();
        case Tag::Tab: return std::make_unique<Tab>(colours::TAB);
    }
    // Reached only for a tag value outside the listed cases.
    return std::make_unique<Blank>();
}

BoxedWidget widget_for(const layout::Control& control, raster::SkinCache& skins) {
    // A null skin pointer means the control is unskinned.
    if (control.skin == nullptr) return default_widget(control.kind.tag);
    switch (control.kind.tag) {
        case Tag::Knob:
            // The knob takes sweep and step from the skin. Selector differs from Fader only by the
            // true flag.
            return std::make_unique<SpriteKnob>(skins.get(*control.skin), control.skin->sweep, control.skin->step);
        case Tag::Fader: return std::make_unique<SpriteFader>(skins.get(*control.skin), false);
        case Tag::Selector: return std::make_unique<SpriteFader>(skins.get(*control.skin), true);
        case Tag::Toggle:
        case Tag::Button:
        case Tag::Radio: return std::make_unique<SpriteSwitch>(skins.get(*control.skin));
        case Tag::Tab: return std::make_unique<SpriteTab>(skins.get(*control.skin));
        // Skinned kinds without a sprite widget fall back to the stock widget.
        default: return default_widget(control.kind.tag);
    }
}

}  // namespace ondrel_core::widget
