#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/raster/pixmap.h"

// PNG images to and from premultiplied RGBA pixmaps. Decoding runs once per image on the editor's
// thread or a worker of its own (it touches nothing shared); encoding serves the build-time artwork
// tool and the tests.
namespace raster {

struct PngDecoded {
    std::optional<Pixmap> pixmap;  // set on success
    std::string error;             // the decoder's message on failure
};

// Any PNG colour type and depth becomes 8-bit RGBA, then premultiplied: c' = (c·a + 127) / 255.
[[nodiscard]] PngDecoded decode_png(std::span<const std::uint8_t> bytes);

// Un-premultiplies (c = (c'·255 + a/2) / a, clamped to 255; 0 where a = 0) and writes an 8-bit
// RGBA PNG with unfiltered rows. None when the encoder fails.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> encode_png(PixmapRef pixmap);

}  // namespace raster
