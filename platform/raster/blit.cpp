#include "platform/raster/blit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace raster {

namespace {

// A block of w × h pixels at (sx, sy) in a source and (dx, dy) in a destination, inside both.
struct Block {
    std::int64_t sx, sy, dx, dy, w, h;
};

// `from` of a src_w × src_h source placed at (x, y) of a dst_w × dst_h destination, cut to what
// lies inside both; none when nothing does.
std::optional<Block> clip_block(std::int64_t dst_w, std::int64_t dst_h, std::int64_t x, std::int64_t y,
                                std::int64_t src_w, std::int64_t src_h, const PixelRect& from) noexcept {
    Block b{from.x, from.y, x, y, from.w, from.h};
    const auto cut_front = [](std::int64_t& s, std::int64_t& d, std::int64_t& len) {
        const std::int64_t shift = std::max<std::int64_t>({0, -s, -d});
        s += shift;
        d += shift;
        len -= shift;
    };
    cut_front(b.sx, b.dx, b.w);
    cut_front(b.sy, b.dy, b.h);
    b.w = std::min({b.w, src_w - b.sx, dst_w - b.dx});
    b.h = std::min({b.h, src_h - b.sy, dst_h - b.dy});
    if (b.w <= 0 || b.h <= 0) return std::nullopt;
    return b;
}

std::optional<Block> clip_block(const PixmapMut& dst, std::int64_t x, std::int64_t y, PixmapRef src,
                                const PixelRect& from) noexcept {
    return clip_block(dst.width(), dst.height(), x, y, src.width(), src.height(), from);
}

std::size_t offset(std::int64_t x, std::int64_t y, std::uint32_t width) noexcept {
    return (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4;
}

// The translated blit's steps.

// Bilinear weights of an offset's fractional part, in 1/65536: of the source pixel at the target's
// place (00) and of its left (10), upper (01) and upper-left (11) neighbours.
struct Weights {
    std::uint32_t w00, w10, w01, w11;

    // a and b: the weights of the left and the upper neighbour, in 1/256.
    static Weights of(std::uint32_t a, std::uint32_t b) noexcept {
        return {(256 - a) * (256 - b), a * (256 - b), (256 - a) * b, a * b};
    }
    // One channel filtered, rounded.
    std::uint32_t mix(std::uint32_t c00, std::uint32_t c10, std::uint32_t c01, std::uint32_t c11) const noexcept {
        return (c00 * w00 + c10 * w10 + c01 * w01 + c11 * w11 + 32768) >> 16;
    }
};

// Where the translated source lands: the offset's whole pixels, the weights of its fraction, and
// the destination rows and columns it touches below the clip.
struct Placement {
    std::int64_t ix, iy;
    Weights weights;
    std::int64_t x_begin, x_end, y_begin, y_end;
};

// None when nothing would be drawn, or when the offset is too far out (or not finite) to place.
std::optional<Placement> placement(const PixmapMut& dst, PixmapRef src, float tx, float ty, float clip_top) noexcept {
    const float fx0 = std::floor(tx), fy0 = std::floor(ty);
    if (!(std::fabs(fx0) < 1e8f) || !(std::fabs(fy0) < 1e8f)) return std::nullopt;
    Placement p{};
    p.ix = static_cast<std::int64_t>(fx0);
    p.iy = static_cast<std::int64_t>(fy0);
    p.weights = Weights::of(static_cast<std::uint32_t>(std::lround((tx - fx0) * 256.0f)),
                            static_cast<std::uint32_t>(std::lround((ty - fy0) * 256.0f)));
    // A source pixel reaches the destination pixel at its place and the one right of (below) it.
    p.x_begin = std::max<std::int64_t>(p.ix, 0);
    p.x_end = std::min<std::int64_t>(p.ix + src.width() + 1, dst.width());
    p.y_begin = std::max<std::int64_t>(p.iy, 0);
    p.y_end = std::min<std::int64_t>(p.iy + src.height() + 1, dst.height());
    if (clip_top > static_cast<float>(p.y_begin)) {
        if (!(clip_top < static_cast<float>(p.y_end))) return std::nullopt;
        p.y_begin = static_cast<std::int64_t>(std::floor(clip_top));
    }
    if (p.x_begin >= p.x_end || p.y_begin >= p.y_end) return std::nullopt;
    return p;
}

// How much of row y lies below the clip line, in 1/256.
std::uint32_t clip_cover(float clip_top, std::int64_t y) noexcept {
    if (!(clip_top > static_cast<float>(y))) return 256;
    return static_cast<std::uint32_t>(std::lround((static_cast<float>(y) + 1.0f - clip_top) * 256.0f));
}

// x / 255 rounded, exact for the products below.
std::uint32_t div255(std::uint32_t v) noexcept { return (v + 128 + ((v + 128) >> 8)) >> 8; }

// One destination row and the two source rows it mixes. Passed by value, so that the pixel stores
// cannot alias it.
struct Row {
    std::uint8_t* line;
    const std::uint8_t* row0;  // the source row at the target's place; null outside the image
    const std::uint8_t* row1;  // the source row above it; null outside the image
    std::int64_t sw;
    std::int64_t ix;
    Weights weights;
    std::uint32_t cover;  // of the row by the part below the clip, in 1/256
};

// Source-over of one filtered pixel, by the general formula.
[[gnu::always_inline]] inline void blend_pixel(std::uint8_t* out, const std::uint8_t* p00, const std::uint8_t* p10,
                                               const std::uint8_t* p01, const std::uint8_t* p11, Weights w,
                                               std::uint32_t cover) noexcept {
    if ((p00[3] | p10[3] | p01[3] | p11[3]) == 0) return;
    const std::uint32_t sa = (w.mix(p00[3], p10[3], p01[3], p11[3]) * cover + 128) >> 8;
    if (sa == 0) return;
    const std::uint32_t keep = 255 - sa;
    for (int c = 0; c < 3; ++c) {
        const std::uint32_t sc = std::min((w.mix(p00[c], p10[c], p01[c], p11[c]) * cover + 128) >> 8, sa);
        out[c] = static_cast<std::uint8_t>(std::min(sc + div255(out[c] * keep), 255u));
    }
    out[3] = static_cast<std::uint8_t>(std::min(sa + div255(out[3] * keep), 255u));
}

// Target columns [from, to) of a row, where some of the four source neighbours lie outside the
// image and count as transparent. Here sx runs over [0, sw].
[[gnu::always_inline]] inline void blend_edge(Row r, std::int64_t from, std::int64_t to) noexcept {
    static constexpr std::uint8_t OUTSIDE[4] = {0, 0, 0, 0};
    for (std::int64_t x = from; x < to; ++x) {
        const std::int64_t sx = x - r.ix;
        const std::uint8_t* p00 = r.row0 && sx < r.sw ? r.row0 + sx * 4 : OUTSIDE;
        const std::uint8_t* p10 = r.row0 && sx >= 1 ? r.row0 + (sx - 1) * 4 : OUTSIDE;
        const std::uint8_t* p01 = r.row1 && sx < r.sw ? r.row1 + sx * 4 : OUTSIDE;
        const std::uint8_t* p11 = r.row1 && sx >= 1 ? r.row1 + (sx - 1) * 4 : OUTSIDE;
        blend_pixel(r.line + x * 4, p00, p10, p01, p11, r.weights, r.cover);
    }
}

// Inside the image the filter and the blend run branch-free over short runs (vectorised by the
// compiler).
constexpr std::int64_t RUN = 16;

// Whether every source neighbour of a run of n bytes is transparent (most of a fader's track),
// so that the run changes nothing. p10 and p11 start one pixel left of the run's 00 and 01 pixels.
bool run_is_clear(const std::uint8_t* p10, const std::uint8_t* p11, std::size_t n) noexcept {
    std::uint32_t seen = 0;
    for (std::size_t k = 3; k < n + 4; k += 4) seen |= p10[k] | p11[k];
    return seen == 0;
}

// Source-over of a run of n bytes onto `out` on whole pixels, two channels per 32-bit word: the
// same rounding as div255, and no carry between channels because the mixed colour never exceeds
// its alpha.
[[gnu::always_inline]] inline void source_over_run(std::uint8_t* out, const std::uint8_t* mixed,
                                                   std::size_t n) noexcept {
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

// A run of n ≤ RUN × 4 bytes whose four neighbours all lie inside the image, filtered, cut to the
// clip row's coverage, and drawn source-over.
[[gnu::always_inline]] inline void blend_run(std::uint8_t* out, const std::uint8_t* p00, const std::uint8_t* p01,
                                             Weights w, std::uint32_t cover, std::size_t n) noexcept {
    const std::uint8_t* p10 = p00 - 4;
    const std::uint8_t* p11 = p01 - 4;
    std::uint8_t mixed[RUN * 4];
    for (std::size_t k = 0; k < n; ++k) mixed[k] = static_cast<std::uint8_t>(w.mix(p00[k], p10[k], p01[k], p11[k]));
    if (cover < 256) {
        for (std::size_t k = 0; k < n; ++k) mixed[k] = static_cast<std::uint8_t>((mixed[k] * cover + 128) >> 8);
    }
    source_over_run(out, mixed, n);
}

// Target columns [from, to) of a row, whose four source neighbours all lie inside the image.
void blend_inner(Row r, std::int64_t from, std::int64_t to) noexcept {
    for (std::int64_t x = from; x < to; x += RUN) {
        const auto n = static_cast<std::size_t>(std::min(RUN, to - x) * 4);
        const std::uint8_t* p00 = r.row0 + (x - r.ix) * 4;
        const std::uint8_t* p01 = r.row1 + (x - r.ix) * 4;
        if (!run_is_clear(p00 - 4, p01 - 4, n)) blend_run(r.line + x * 4, p00, p01, r.weights, r.cover, n);
    }
}

// Destination row y: the fast runs where every neighbour is inside the image, the edges around them.
void blend_row(const PixmapMut& dst, PixmapRef src, const Placement& p, std::int64_t y, std::uint32_t cover) noexcept {
    const std::int64_t sw = src.width(), sh = src.height(), sy = y - p.iy;
    const std::uint8_t* s = src.data().data();
    const Row r{dst.data().data() + y * dst.width() * 4,
                sy < sh ? s + sy * sw * 4 : nullptr,
                sy >= 1 ? s + (sy - 1) * sw * 4 : nullptr,
                sw,
                p.ix,
                p.weights,
                cover};
    const std::int64_t inner_begin = std::max(p.x_begin, p.ix + 1), inner_end = std::min(p.x_end, p.ix + sw);
    if (r.row0 == nullptr || r.row1 == nullptr || inner_begin >= inner_end) return blend_edge(r, p.x_begin, p.x_end);
    blend_edge(r, p.x_begin, inner_begin);
    blend_inner(r, inner_begin, inner_end);
    blend_edge(r, inner_end, p.x_end);
}

}  // namespace

void copy_pixels(const PixmapMut& dst, std::int32_t x, std::int32_t y, PixmapRef src, PixelRect from) noexcept {
    const auto b = clip_block(dst, x, y, src, from);
    if (!b) return;
    std::uint8_t* d = dst.data().data() + offset(b->dx, b->dy, dst.width());
    const std::uint8_t* s = src.data().data() + offset(b->sx, b->sy, src.width());
    const auto row_bytes = static_cast<std::size_t>(b->w) * 4;
    for (std::int64_t row = 0; row < b->h; ++row) {
        std::memcpy(d, s, row_bytes);
        d += std::size_t{dst.width()} * 4;
        s += std::size_t{src.width()} * 4;
    }
}

void copy_pixels_around(const PixmapMut& dst, std::int32_t x, std::int32_t y, PixmapRef src, PixelRect from,
                        PixelRect hole) noexcept {
    // The hole cut to `from`, in 64 bits so that no edge overflows.
    const std::int64_t fx1 = std::int64_t{from.x} + from.w, fy1 = std::int64_t{from.y} + from.h;
    const std::int64_t hx0 = std::max<std::int64_t>(hole.x, from.x), hy0 = std::max<std::int64_t>(hole.y, from.y);
    const std::int64_t hx1 = std::min(std::int64_t{hole.x} + hole.w, fx1);
    const std::int64_t hy1 = std::min(std::int64_t{hole.y} + hole.h, fy1);
    if (hx1 <= hx0 || hy1 <= hy0) return copy_pixels(dst, x, y, src, from);
    const auto i32 = [](std::int64_t v) { return static_cast<std::int32_t>(v); };
    const auto at_x = [&](std::int64_t sx) { return i32(x + (sx - from.x)); };
    const auto at_y = [&](std::int64_t sy) { return i32(y + (sy - from.y)); };
    // Above and below the hole across the whole width, then left and right of it.
    copy_pixels(dst, x, y, src, {from.x, from.y, from.w, i32(hy0 - from.y)});
    copy_pixels(dst, x, at_y(hy1), src, {from.x, i32(hy1), from.w, i32(fy1 - hy1)});
    copy_pixels(dst, x, at_y(hy0), src, {from.x, i32(hy0), i32(hx0 - from.x), i32(hy1 - hy0)});
    copy_pixels(dst, at_x(hx1), at_y(hy0), src, {i32(hx1), i32(hy0), i32(fx1 - hx1), i32(hy1 - hy0)});
}

void mix_pixels(const PixmapMut& dst, PixelRect area, PixmapRef under, std::uint32_t weight) noexcept {
    const auto b = clip_block(dst, area.x, area.y, under, {0, 0, area.w, area.h});
    if (!b) return;
    const std::uint32_t w = std::min(weight, 256u), rest = 256u - w;
    const auto row_bytes = static_cast<std::size_t>(b->w) * 4;
    for (std::int64_t row = 0; row < b->h; ++row) {
        std::uint8_t* d = dst.data().data() + offset(b->dx, b->dy + row, dst.width());
        const std::uint8_t* s = under.data().data() + offset(b->sx, b->sy + row, under.width());
        for (std::size_t k = 0; k < row_bytes; ++k) {
            d[k] = static_cast<std::uint8_t>((d[k] * w + s[k] * rest + 128u) >> 8);
        }
    }
}

void blit_translated(const PixmapMut& dst, PixmapRef src, float tx, float ty, float clip_top) noexcept {
    const auto place = placement(dst, src, tx, ty, clip_top);
    if (!place) return;
    for (std::int64_t y = place->y_begin; y < place->y_end; ++y) {
        const std::uint32_t cover = clip_cover(clip_top, y);
        if (cover != 0) blend_row(dst, src, *place, y, cover);
    }
}

std::optional<PixelRect> visible_bounds(PixmapRef image) noexcept {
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
    return PixelRect{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1 - x0),
                     static_cast<std::int32_t>(y1 - y0)};
}

}  // namespace raster
