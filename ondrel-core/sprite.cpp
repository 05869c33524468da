#include "ondrel-core/sprite.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

#include "base/invariant.h"
#include "base/numbers.h"
#include "ondrel-core/messages.h"

namespace ondrel_core::widget {

namespace {

using ::raster::PixmapMut;
using ::raster::Transform;

// Draws `src` source-over with its top-left corner at the fractional pixel position (tx, ty) of
// `dst`, one image pixel per pixel: bilinear filtering of a pure translation, whose four weights are
// the same for every pixel. Rows above `clip_top` (a fractional row) are left out, the row it cuts
// through weighted by the part below it. Everything outside `dst` is skipped.
void blit_translated(PixmapMut& dst, ::raster::PixmapRef src, float tx, float ty, float clip_top) {
    const float fx0 = std::floor(tx), fy0 = std::floor(ty);
    if (!(std::fabs(fx0) < 1e8f) || !(std::fabs(fy0) < 1e8f)) return;
    const auto ix = static_cast<std::int64_t>(fx0), iy = static_cast<std::int64_t>(fy0);
    const auto a = static_cast<std::uint32_t>(std::lround((tx - fx0) * 256.0f));  // weight of the left neighbour
    const auto b = static_cast<std::uint32_t>(std::lround((ty - fy0) * 256.0f));  // of the upper neighbour
    const std::int64_t sw = src.width(), sh = src.height();
    const std::int64_t dw = dst.width(), dh = dst.height();
    const std::int64_t x_begin = std::max<std::int64_t>(ix, 0), x_end = std::min<std::int64_t>(ix + sw + 1, dw);
    std::int64_t y_begin = std::max<std::int64_t>(iy, 0);
    const std::int64_t y_end = std::min<std::int64_t>(iy + sh + 1, dh);
    if (clip_top > static_cast<float>(y_begin)) {
        if (!(clip_top < static_cast<float>(y_end))) return;
        y_begin = static_cast<std::int64_t>(std::floor(clip_top));
    }
    if (x_begin >= x_end || y_begin >= y_end) return;
    const std::uint8_t* s = src.data().data();
    std::uint8_t* d = dst.data().data();
    const std::uint32_t w00 = (256 - a) * (256 - b), w10 = a * (256 - b), w01 = (256 - a) * b, w11 = a * b;
    static constexpr std::uint8_t ZERO[4] = {0, 0, 0, 0};
    // x / 255 rounded, exact for the products below.
    const auto div255 = [](std::uint32_t v) { return (v + 128 + ((v + 128) >> 8)) >> 8; };
    const auto blend = [&](std::uint8_t * out, const std::uint8_t* p00, const std::uint8_t* p10,
                           const std::uint8_t* p01, const std::uint8_t* p11, std::uint32_t cover)
        __attribute__((always_inline)) {
        if ((p00[3] | p10[3] | p01[3] | p11[3]) == 0) return;
        const std::uint32_t alpha = (p00[3] * w00 + p10[3] * w10 + p01[3] * w01 + p11[3] * w11 + 32768) >> 16;
        const std::uint32_t sa = (alpha * cover + 128) >> 8;
        if (sa == 0) return;
        const std::uint32_t keep = 255 - sa;
        for (int c = 0; c < 3; ++c) {
            const std::uint32_t v = (p00[c] * w00 + p10[c] * w10 + p01[c] * w01 + p11[c] * w11 + 32768) >> 16;
            const std::uint32_t sc = std::min((v * cover + 128) >> 8, sa);
            out[c] = static_cast<std::uint8_t>(std::min(sc + div255(out[c] * keep), 255u));
        }
        out[3] = static_cast<std::uint8_t>(std::min(sa + div255(out[3] * keep), 255u));
    };
    // Target columns whose four source neighbours all lie inside the image.
    const std::int64_t inner_begin = std::max(x_begin, ix + 1), inner_end = std::min(x_end, ix + sw);
    for (std::int64_t y = y_begin; y < y_end; ++y) {
        // Coverage of the clip edge's row, in 1/256.
        std::uint32_t cover = 256;
        if (clip_top > static_cast<float>(y)) {
            cover = static_cast<std::uint32_t>(std::lround((static_cast<float>(y) + 1.0f - clip_top) * 256.0f));
        }
        if (cover == 0) continue;
        const std::int64_t sy = y - iy;  // this row mixes source rows sy (upper weight 256 − b) and sy − 1
        const std::uint8_t* row0 = sy < sh ? s + sy * sw * 4 : nullptr;
        const std::uint8_t* row1 = sy >= 1 ? s + (sy - 1) * sw * 4 : nullptr;
        std::uint8_t* line = d + y * dw * 4;
        const auto edge = [&](std::int64_t x) {
            const std::int64_t sx = x - ix;
            blend(line + x * 4, row0 && sx < sw ? row0 + sx * 4 : ZERO, row0 && sx >= 1 ? row0 + (sx - 1) * 4 : ZERO,
                  row1 && sx < sw ? row1 + sx * 4 : ZERO, row1 && sx >= 1 ? row1 + (sx - 1) * 4 : ZERO, cover);
        };
        if (!row0 || !row1 || inner_begin >= inner_end) {
            for (std::int64_t x = x_begin; x < x_end; ++x) edge(x);
            continue;
        }
        for (std::int64_t x = x_begin; x < inner_begin; ++x) edge(x);
        // Inside the image every pixel has its four neighbours, so the filter and the blend run
        // branch-free over short runs (vectorised by the compiler).
        constexpr std::int64_t RUN = 16;
        std::uint8_t mixed[RUN * 4];
        for (std::int64_t x = inner_begin; x < inner_end; x += RUN) {
            const auto n = static_cast<std::size_t>(std::min(RUN, inner_end - x) * 4);
            const std::uint8_t* p00 = row0 + (x - ix) * 4;
            const std::uint8_t* p01 = row1 + (x - ix) * 4;
            const std::uint8_t* p10 = p00 - 4;
            const std::uint8_t* p11 = p01 - 4;
            // Runs where all four neighbours are transparent (most of a fader's track) change nothing.
            std::uint32_t seen = 0;
            for (std::size_t k = 3; k < n + 4; k += 4) seen |= p10[k] | p11[k];
            if (seen == 0) continue;
            for (std::size_t k = 0; k < n; ++k) {
                mixed[k] = static_cast<std::uint8_t>(
                    (p00[k] * w00 + p10[k] * w10 + p01[k] * w01 + p11[k] * w11 + 32768) >> 16);
            }
            if (cover < 256) {
                for (std::size_t k = 0; k < n; ++k) mixed[k] = static_cast<std::uint8_t>((mixed[k] * cover + 128) >> 8);
            }
            // Source-over on whole pixels, two channels per 32-bit word: the same rounding as
            // div255, and no carry between channels because the mixed colour never exceeds its
            // alpha.
            std::uint8_t* out = line + x * 4;
            for (std::size_t k = 0; k < n; k += 4) {
                std::uint32_t src_px = 0, dst_px = 0;
                std::memcpy(&src_px, mixed + k, 4);
                std::memcpy(&dst_px, out + k, 4);
                const std::uint32_t keep = 255u - (src_px >> 24);
                std::uint32_t rb = (dst_px & 0x00FF00FFu) * keep + 0x00800080u;
                std::uint32_t ag = ((dst_px >> 8) & 0x00FF00FFu) * keep + 0x00800080u;
                rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
                ag = ((ag + ((ag >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
                const std::uint32_t result = src_px + (rb | (ag << 8));
                std::memcpy(out + k, &result, 4);
            }
        }
        for (std::int64_t x = inner_end; x < x_end; ++x) edge(x);
    }
}

// The part of an image that is not fully transparent, grown by a pixel for the bilinear footprint
// and kept inside the image; none when every pixel is transparent.
std::optional<::raster::Rect> visible_box(::raster::PixmapRef image) noexcept {
    const std::uint32_t w = image.width(), h = image.height();
    const std::uint8_t* p = image.data().data();
    std::uint32_t x0 = w, y0 = h, x1 = 0, y1 = 0;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            if (p[(std::size_t{y} * w + x) * 4 + 3] == 0) continue;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x + 1);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y + 1);
        }
    }
    if (x0 >= x1) return std::nullopt;
    x0 = x0 > 0 ? x0 - 1 : 0;
    y0 = y0 > 0 ? y0 - 1 : 0;
    x1 = std::min(x1 + 1, w);
    y1 = std::min(y1 + 1, h);
    return ::raster::Rect::from_xywh(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1 - x0),
                                     static_cast<float>(y1 - y0));
}

// A pure translation by whole and fractional pixels (one image pixel per pixmap pixel).
bool is_translation(const Transform& m) noexcept {
    return m.is_finite() && m.kx == 0.0f && m.ky == 0.0f && std::fabs(m.sx - 1.0f) < 1e-4f &&
           std::fabs(m.sy - 1.0f) < 1e-4f;
}

// One draw's exclusive hold on a skin raster, at the transform's scale.
class Frames {
public:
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
        const Transform m = t_.pre_concat(extra).pre_translate(x, y).pre_scale(1.0f / scale_, 1.0f / scale_);
        if (is_translation(m)) {
            blit_translated(pixmap, f.as_ref(), m.tx, m.ty, -std::numeric_limits<float>::infinity());
            return;
        }
        // Turned frames (a knob's pointer) are mostly transparent: only their visible part is filled.
        const auto box = visible_box(f.as_ref());
        if (!box) return;
        ::raster::Paint paint;
        paint.shader = ::raster::Pattern{f.as_ref(), ::raster::FilterQuality::Bilinear, 1.0f, Transform::identity()};
        pixmap.fill_rect(*box, paint, m);
    }

    // Frame `index` at logical (x, y), only below logical row `top`.
    void draw_below(PixmapMut& pixmap, std::size_t index, float x, float y, float top) {
        const ::raster::Pixmap& f = frame(index);
        const Transform m = t_.pre_translate(x, y).pre_scale(1.0f / scale_, 1.0f / scale_);
        if (is_translation(m)) {
            blit_translated(pixmap, f.as_ref(), m.tx, m.ty, t_.map_point({x, top}).y);
            return;
        }
        const auto lit = ::raster::Rect::from_xywh(x, top, static_cast<float>(f.width()) / scale_,
                                                   y + static_cast<float>(f.height()) / scale_ - top);
        if (!lit) return;
        ::raster::Paint paint;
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

std::size_t filmstrip_frame(std::size_t n, float value) noexcept {
    const std::size_t last = n == 0 ? 0 : n - 1;
    const auto k = base::round_to<std::size_t>(base::clamp01(value) * static_cast<float>(last));
    return std::min(k, last);
}

Transform knob_rotation(float cx, float cy, float value, float sweep) noexcept {
    return Transform::from_rotate_at((base::clamp01(value) - 0.5f) * sweep, cx, cy);
}

// --- SpriteKnob

std::size_t SpriteKnob::pattern_frame(std::size_t n, float value, float sweep, float step) {
    if (n < 2) base::stop(messages::SKIN_FRAME_INDEX);
    float phase = std::fmod((base::clamp01(value) - 0.5f) * sweep, step);
    if (phase < 0.0f) phase += step;
    const auto k = base::round_to<std::size_t>(phase / step * static_cast<float>(n - 1));
    return 1 + k % (n - 1);
}

void SpriteKnob::draw(PixmapMut& pixmap, const Rect& rect, const Transform& t, const WidgetState& state) {
    if (!is_drawable(rect)) return;
    Frames frames(raster_, t);
    if (!frames.usable()) return;
    const std::size_t n = frames.count();
    const Transform rotation = knob_rotation(rect.x + rect.w / 2.0f, rect.y + rect.h / 2.0f, state.value, sweep_);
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
    if (n == 4 && !dimmed) return 2;
    return n == 0 ? 0 : n - 1;
}

bool SpriteFader::draws_dimmed() const {
    const auto ref = raster_.try_borrow();
    return !stepped_ && ref && (*ref)->frame_count() == 4;
}

void SpriteFader::draw(PixmapMut& pixmap, const Rect& rect, const Transform& t, const WidgetState& state) {
    if (!is_drawable(rect)) return;
    Frames frames(raster_, t);
    if (!frames.usable()) return;
    const std::size_t n = frames.count();
    const float v = base::clamp01(state.value);
    const float cap = fader_cap(rect);
    const float cap_y = std::max(rect.h - cap, 1.0f) * (1.0f - v) + rect.y;
    if (n == 1) {
        if (stepped_) {
            Selector::draw_slot(colours_, tick_, pixmap, rect, t, state.steps);
        } else {
            Fader::draw_slot(colours_, pixmap, rect, t, v);
        }
    } else if (n >= 2) {
        frames.draw(pixmap, 0, rect.x, rect.y);
        if (n > 2 && !(n == 4 && state.dimmed)) frames.draw_below(pixmap, 1, rect.x, rect.y, cap_y + cap / 2.0f);
    }
    frames.draw(pixmap, cap_frame(n, state.dimmed != 0), rect.x, cap_y);
}

// --- SpriteSwitch and SpriteTab

std::size_t SpriteSwitch::frame_for(std::size_t n, float value) noexcept {
    if (n <= 2) return value >= 0.5f ? 1 : 0;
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
    return 2 * selected + (state.value >= 0.5f ? 1 : 0);
}

void SpriteTab::draw(PixmapMut& pixmap, const Rect& rect, const Transform& t, const WidgetState& state) {
    if (!is_drawable(rect)) return;
    Frames frames(raster_, t);
    if (!frames.usable()) return;
    frames.draw(pixmap, frame_for(frames.count(), state), rect.x, rect.y);
}

}  // namespace ondrel_core::widget
