#pragma once
#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/raster/pixmap.h"

// The integer blend that puts glyph coverage onto premultiplied RGBA pixels. Kept exact so that
// text looks the same at every zoom and on every machine.
namespace ondrel_text {

// The colour premultiplied by its alpha unless that alpha is exactly 1 (products clamped to 0..1,
// non-finite ones 0), then each channel trunc(clamp(c·255 + 0.5, 0, 255)).
std::array<std::uint8_t, 4> text_colour8(::raster::Color colour) noexcept;

// Coverage n (1..255) of the colour c8 (premultiplied bytes) over the pixel d (premultiplied),
// integer division throughout:
//   sa = (n·a8 + 127) / 255, alpha = min(sa + (da·(255 − sa) + 127) / 255, 255),
//   each colour min(min((n·c8 + 127) / 255 + (dc·(255 − sa) + 127) / 255, 255), alpha).
inline void blend_coverage(std::uint8_t* d, unsigned n, const std::array<std::uint8_t, 4>& c8) noexcept {
    const unsigned sa = (n * c8[3] + 127) / 255;
    const unsigned keep = 255 - sa;
    const unsigned alpha = std::min(sa + (d[3] * keep + 127) / 255, 255u);
    for (int k = 0; k < 3; ++k) {
        const unsigned v = std::min((n * c8[k] + 127) / 255 + (d[k] * keep + 127) / 255, 255u);
        d[k] = static_cast<std::uint8_t>(std::min(v, alpha));
    }
    d[3] = static_cast<std::uint8_t>(alpha);
}

}  // namespace ondrel_text
