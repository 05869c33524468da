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
