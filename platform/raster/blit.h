#pragma once
#include <cstdint>
#include <optional>

#include "platform/raster/pixmap.h"

// Whole-pixel work between pixmaps that needs no rasteriser: block copies, a fixed-weight mix and
// the bilinear source-over of a pure translation. Every operation is clipped to the pixmaps it
// touches, so it never reads or writes outside them, whatever rectangle or offset it is given.
// Main-thread drawing code only.
namespace raster {

// A rectangle of whole pixels; empty when a side is 0 or negative.
struct PixelRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t w = 0;
    std::int32_t h = 0;
    bool operator==(const PixelRect&) const = default;
};

// Copies the `from` rectangle of `src` into `dst` with its top-left pixel at (x, y).
void copy_pixels(const PixmapMut& dst, std::int32_t x, std::int32_t y, PixmapRef src, PixelRect from) noexcept;

// The same copy leaving out `hole` (in `src` coordinates): what will be painted over there anyway
// need not be copied first.
void copy_pixels_around(const PixmapMut& dst, std::int32_t x, std::int32_t y, PixmapRef src, PixelRect from,
                        PixelRect hole) noexcept;

// Each byte of `area` in `dst` becomes (dst·weight + under·(256 − weight) + 128) / 256, rounded
// down, with `under`'s top-left pixel under `area`'s; weight is in 1/256, 0..256.
void mix_pixels(const PixmapMut& dst, PixelRect area, PixmapRef under, std::uint32_t weight) noexcept;

// Draws `src` source-over with its top-left corner at the fractional pixel position (x, y) of
// `dst`, one image pixel per pixel: bilinear filtering of a pure translation, whose four weights
// are the same for every pixel. Rows above `clip_top` (a fractional row; −∞ for none) are left
// out, the row it cuts through weighted by the part below it.
void blit_translated(const PixmapMut& dst, PixmapRef src, float x, float y, float clip_top) noexcept;

// The smallest rectangle holding every pixel of `image` that is not fully transparent; none when
// all are.
std::optional<PixelRect> visible_bounds(PixmapRef image) noexcept;

}  // namespace raster
