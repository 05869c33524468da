#pragma once
#include <string_view>

#include "platform/raster/pixmap.h"
#include "platform/raster/transform.h"

// The tiny block font of the build badge: 3 × 5 square cells per character, one blank column
// between characters, no font file. Characters '+' to 'z' (capitals drawn as small letters);
// anything else leaves a blank of the same width.
namespace ondrel_core::text {

// Draws with the top-left corner at logical (x, y), each cell a size × size square mapped through
// t; source-over, no anti-aliasing.
void draw(::raster::PixmapMut& pixmap, std::string_view text, ::raster::Color colour, const ::raster::Transform& t,
          float x, float y, float size);

// size × (4n − 1) for n characters (Unicode scalar values); 0 for an empty text.
float width(std::string_view text, float size) noexcept;

// The five row bits of a character (4 left cell, 2 middle, 1 right), top row first; all zero
// outside the font. For tests and previews.
struct Rows {
    unsigned char row[5];
};
Rows glyph_rows(char32_t c) noexcept;

}  // namespace ondrel_core::text
