/*
 * Draws skin-based knobs, faders, switches and tabs by choosing a frame index from the widget
 * state and drawing that frame of the shared SkinRaster at the transform's scale. Each draw builds
 * a Frames object, which takes a mutable borrow of the shared raster for the whole draw and stops
 * the program if the borrow fails. Frames maps frame pixels to logical units by scaling by
 * 1/scale. A pure translation is drawn as a direct pixel blit, and any other transform fills the
 * frame's visible box with a bilinear pattern. The static frame-choice helpers hold the skin
 * contracts and draw nothing.
 */
#include "ondrel-core/sprite.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "base/invariant.h"
#include "base/numbers.h"
#include "ondrel-core/messages.h"
#include "platform/raster/blit.h"

namespace ondrel_core::widget {

namespace {

using ::raster::PixmapMut;
using ::raster::Transform;

// The part of an image that is not fully transparent, grown by a pixel for the bilinear footprint
// and kept inside the image; none when every pixel is transparent.
std::optional<::raster::Rect> visible_box(::raster::PixmapRef image) noexcept {
    const auto seen = ::raster::visible_bounds(image);
    if (!seen) return std::nullopt;
    // Grows the box by one pixel on each side, kept within 0 and the image size; 64-bit math keeps
    // x + w + 1 from overflowing. Example: x = 0, w = 10 in a 12-wide image gives x0 = 0, x1 = 11,
    // width 11.
    const std::int64_t x0 = std::max(seen->x - 1, 0), y0 = std::max(seen->y - 1, 0);
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{seen->x} + seen->w + 1, image.width());
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{seen->y} + seen->h + 1, image.height());
    return ::raster::Rect::from_xywh(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1 - x0),
                                     static_cast<float>(y1 - y0));
}

// A pure translation by whole and fractional pixels (one image pixel per pixmap pixel).
bool is_translation(const Transform& m) noexcept {
    // The 1e-4 tolerance allows for rounding, since sx is t.sx × (1/scale) and need not come out
    // exactly 1.
    return m.is_finite() && m.kx == 0.0f && m.ky == 0.0f && std::fabs(m.sx - 1.0f) < 1e-4f &&
           std::fabs(m.sy - 1.0f) < 1e-4f;
}

// One draw's exclusive hold on a skin raster, at the transform's scale.
class Frames {
public:
    // The borrow lasts as long as this object, that is, until the end of the widget's draw.
    Frames(const raster::SharedSkinRaster& shared, const Transform& t)
        : ref_(borrow(shared)), t_(t), scale_(axis_scale(t)) {}

    // Whether frames can be drawn at all (a usable scale).
    bool usable() const noexcept { return scale_ > 0.0f && std::isfinite(scale_); }
    std::size_t count() const noexcept { return ref_->frame_count(); }
    float scale() const noexcept { return scale_; }
    const ::raster::Pixmap& frame(std::size_t index) { return ref_->frame(index, scale_); }

    // Frame `index` with its top-left image pixel at logical (x, y), `extra` applied first.
    void draw(PixmapMut& pixmap, std::size_t index, float x, float y, const Transform& extra = Transform::identity()) {
        const ::raster::Pixmap& f = frame(index);
        // Order: t_, then `extra` (a rotation about the logical centre), then the move to (x, y),
        // then a 1/scale shrink. Example: at scale 2 a 100-pixel frame spans 50 logical units,
        // which t_ maps back to 100 device pixels.
        const Transform m = t_.pre_concat(extra).pre_translate(x, y).pre_scale(1.0f / scale_, 1.0f / scale_);
        // The last argument is the device row where drawing starts; −∞ means no rows are cut.
        if (is_translation(m)) {
            ::raster::blit_translated(pixmap, f.as_ref(), m.tx, m.ty, -std::numeric_limits<float>::infinity());
            return;
        }
        // Turned frames (a knob's pointer) are mostly transparent: only their visible part is filled.
        const auto box = visible_box(f.as_ref());
        if (!box) return;
        ::raster::Paint paint;
        // The box is in frame pixels and m already maps frame pixels to the device, so the pattern
        // needs no transform of its own.
        paint.shader = ::raster::Pattern{f.as_ref(), ::raster::FilterQuality::Bilinear, 1.0f, Transform::identity()};
        pixmap.fill_rect(*box, paint, m);
    }

    // Frame `index` at logical (x, y), only below logical row `top`.
    void draw_below(PixmapMut& pixmap, std::size_t index, float x, float y, float top) {
        const ::raster::Pixmap& f = frame(index);
        const Transform m = t_.pre_translate(x, y).pre_scale(1.0f / scale_, 1.0f / scale_);
        if (is_translation(m)) {
            ::raster::blit_translated(pixmap, f.as_ref(), m.tx, m.ty, t_.map_point({x, top}).y);
            return;
        }
        // Logical rect from `top` down to the frame's bottom. Example: y = 10, frame height 200 at
        // scale 2 gives bottom 110; with top 60 the height is 50.
        const auto lit = ::raster::Rect::from_xywh(x, top, static_cast<float>(f.width()) / scale_,
                                                   y + static_cast<float>(f.height()) / scale_ - top);
        if (!lit) return;
        ::raster::Paint paint;
        // Here the rect is logical and fill_rect uses t_, so the pattern itself must map frame
        // pixels to logical space: shrink by 1/scale, then move to (x, y).
        paint.shader = ::raster::Pattern{f.as_ref(), ::raster::FilterQuality::Bilinear, 1.0f,
                                         Transform::from_row(1.0f / scale_, 0.0f, 0.0f, 1.0f / scale_, x, y)};
        pixmap.fill_rect(*lit, paint, t_);
    }

private:
    static raster::SharedSkinRaster::RefMut borrow(const raster::SharedSkinRaster& shared) {
        auto ref = shared.try_borrow_mut();
        if (!ref) base::stop(messages::SKIN_BORROWED);
        return std::move(*ref);
    }

    raster::SharedSkinRaster::RefMut ref_;
    Transform t_;
    float scale_;
};

}  // namespace

// n = 0 gives 0. Example: n = 5, value 0.6 → 0.6 × 4 = 2.4 → frame 2. The min holds the result at
// `last` even if rounding went above it.
std::size_t filmstrip_frame(std::size_t n, float value) noexcept {
    const std::size_t last = n == 0 ? 0 : n - 1;
    const auto k = base::round_to<std::size_t>(base::clamp01(value) * static_cast<float>(last));
    return std::min(k, last);
}

Transform knob_rotation(float cx, float cy, float value, float sweep) noexcept {
    // Example: sweep 270 gives −135° at value 0, 0° at 0.5 and +135° at 1.
    return Transform::from_rotate_at((base::clamp01(value) - 0.5f) * sweep, cx, cy);
}

// --- SpriteKnob

std::size_t SpriteKnob::pattern_frame(std::size_t n, float value, float sweep, float step) {
    // Frame 0 is the rotating overlay, so at least one pattern frame must follow it.
    if (n < 2) base::stop(messages::SKIN_FRAME_INDEX);
    // fmod keeps the sign of the angle, so negative angles are moved into [0, step). Example:
    // sweep 270, step 30, value 0.3 → −54 → fmod −24 → 6.
    float phase = std::fmod((base::clamp01(value) - 0.5f) * sweep, step);
    if (phase < 0.0f) phase += step;
    const auto k = base::round_to<std::size_t>(phase / step * static_cast<float>(n - 1));
    // Continuing: n = 7 gives 6/30 × 6 = 1.2 → k = 1 → frame 2. A phase close to step rounds to k
    // = 6, and 6 % 6 = 0 wraps it to frame 1, the same frame as phase 0.
    return 1 + k % (n - 1);
}

void SpriteKnob::draw(PixmapMut& pixmap, const Rect& rect, const Transform& t, const WidgetState& state) {
    if (!is_drawable(rect)) return;
    Frames frames(raster_, t);
    if (!frames.usable()) return;
    const std::size_t n = frames.count();
    const Transform rotation = knob_rotation(rect.x + rect.w / 2.0f, rect.y + rect.h / 2.0f, state.value, sweep_);
    // step > 0: the pattern frame first, with frame 0 rotated over it. Otherwise 2 frames give a
    // fixed base plus a rotated frame 1, and 3 or more give a filmstrip.
    if (step_ > 0.0f) {
        frames.draw(pixmap, pattern_frame(n, state.value, sweep_, step_), rect.x, rect.y);
        frames.draw(pixmap, 0, rect.x, rect.y, rotation);
    } else if (n < 3) {
        frames.draw(pixmap, 0, rect.x, rect.y);
        frames.draw(pixmap, 1, rect.x, rect.y, rotation);
    } else {
        frames.draw(pixmap, filmstrip_frame(n, state.value), rect.x, rect.y);
    }
}

// --- SpriteFader

std::size_t SpriteFader::cap_frame(std::size_t n, bool dimmed) noexcept {
    // With 4 frames, frame 2 is the normal cap and frame 3 the dimmed cap. Any other count uses
    // the last frame.
    if (n == 4 && !dimmed) return 2;
    return n == 0 ? 0 : n - 1;
}

bool SpriteFader::draws_dimmed() const {
    const auto ref = raster_.try_borrow();
    // A failed shared borrow returns false instead of stopping the program.
    return !stepped_ && ref && (*ref)->frame_count() == 4;
}

void SpriteFader::draw(PixmapMut& pixmap, const Rect& rect, const Transform& t, const WidgetState& state) {
    if (!is_drawable(rect)) return;
    Frames frames(raster_, t);
    if (!frames.usable()) return;
    const std::size_t n = frames.count();
    const float v = base::clamp01(state.value);
    const float cap = fader_cap(rect);
    // Top of the cap. Its travel is the rect height less the cap, at least 1. Example: y 0, h 100,
    // cap 20, v 0.25 → 80 × 0.75 = 60.
    const float cap_y = std::max(rect.h - cap, 1.0f) * (1.0f - v) + rect.y;
    // A single frame is only the cap, so a vector slot takes the place of a track frame: the
    // stepped style uses Selector's slot with ticks.
    if (n == 1) {
        if (stepped_) {
            Selector::draw_slot(colours_, tick_, pixmap, rect, t, state.steps);
        } else {
            Fader::draw_slot(colours_, pixmap, rect, t, v);
        }
    } else if (n >= 2) {
        frames.draw(pixmap, 0, rect.x, rect.y);
        // The lit track shows only below the cap's centre. A 4-frame skin that is dimmed leaves it
        // out.
        if (n > 2 && !(n == 4 && state.dimmed)) frames.draw_below(pixmap, 1, rect.x, rect.y, cap_y + cap / 2.0f);
    }
    // The cap is drawn last so it lies over the track.
    frames.draw(pixmap, cap_frame(n, state.dimmed != 0), rect.x, cap_y);
}

// --- SpriteSwitch and SpriteTab

std::size_t SpriteSwitch::frame_for(std::size_t n, float value) noexcept {
    if (n <= 2) return value >= 0.5f ? 1 : 0;
    // Example: n = 3, value 0.5 → 1.
    return base::round_to<std::size_t>(static_cast<float>(n - 1) * base::clamp01(value));
}

void SpriteSwitch::draw(PixmapMut& pixmap, const Rect& rect, const Transform& t, const WidgetState& state) {
    if (!is_drawable(rect)) return;
    Frames frames(raster_, t);
    if (!frames.usable()) return;
    frames.draw(pixmap, frame_for(frames.count(), state.value), rect.x, rect.y);
}

std::size_t SpriteTab::frame_for(std::size_t n, const WidgetState& state) noexcept {
    const std::size_t selected = state.selected ? 1 : 0;
    if (n < 4) return selected;
    // Example: a selected tab with value 0.7 in a 4-frame skin → 2 + 1 = frame 3.
    return 2 * selected + (state.value >= 0.5f ? 1 : 0);
}

void SpriteTab::draw(PixmapMut& pixmap, const Rect& rect, const Transform& t, const WidgetState& state) {
    if (!is_drawable(rect)) return;
    Frames frames(raster_, t);
    if (!frames.usable()) return;
    frames.draw(pixmap, frame_for(frames.count(), state), rect.x, rect.y);
}

}  // namespace ondrel_core::widget
