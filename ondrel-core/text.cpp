/*
 * Draws short strings in a built-in 3 × 5 bitmap font by filling one square for each set bit. At
 * compile time the glyph list is turned into five 80-entry row tables indexed by code point minus
 * 43, so glyph_rows is one bounds check and five lookups. draw decodes the UTF-8 text one scalar
 * value at a time and fills the set cells of each glyph. width counts scalar values the same way,
 * so the measured advance matches the drawn one.
 */
#include "ondrel-core/text.h"

#include <array>
#include <cstdint>

#include "base/text.h"
#include "platform/raster/path.h"

namespace ondrel_core::text {

namespace {

constexpr char32_t FIRST = 43;  // '+'
constexpr std::size_t COUNT = 80;

struct Glyph {
    char c;
    std::uint8_t rows[5];
};

constexpr Glyph GLYPHS[] = {
    {'+', {0, 2, 7, 2, 0}}, {'-', {0, 0, 7, 0, 0}}, {'.', {0, 0, 0, 0, 2}}, {'/', {1, 1, 2, 4, 4}},
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 3, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 2, 2, 2}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {':', {0, 2, 0, 2, 0}}, {'a', {2, 5, 7, 5, 5}},
    {'b', {6, 5, 6, 5, 6}}, {'c', {3, 4, 4, 4, 3}}, {'d', {6, 5, 5, 5, 6}}, {'e', {7, 4, 6, 4, 7}},
    {'f', {7, 4, 6, 4, 4}}, {'g', {3, 4, 5, 5, 3}}, {'h', {5, 5, 7, 5, 5}}, {'i', {7, 2, 2, 2, 7}},
    {'j', {1, 1, 1, 5, 2}}, {'k', {5, 5, 6, 5, 5}}, {'l', {4, 4, 4, 4, 7}}, {'m', {5, 7, 7, 5, 5}},
    {'n', {6, 5, 5, 5, 5}}, {'o', {2, 5, 5, 5, 2}}, {'p', {6, 5, 6, 4, 4}}, {'q', {2, 5, 5, 6, 3}},
    {'r', {6, 5, 6, 5, 5}}, {'s', {3, 4, 2, 1, 6}}, {'t', {7, 2, 2, 2, 2}}, {'u', {5, 5, 5, 5, 7}},
    {'v', {5, 5, 5, 5, 2}}, {'w', {5, 5, 7, 7, 5}}, {'x', {5, 5, 2, 5, 5}}, {'y', {5, 5, 2, 2, 2}},
    {'z', {7, 1, 2, 4, 7}},
};

// Five tables of 80 bytes, one per row from the top; byte c is that row of character 43 + c.
constexpr std::array<std::array<std::uint8_t, COUNT>, 5> make_rows() {
    // Value-initialised, so every slot that no glyph entry fills stays zero and draws as a blank.
    std::array<std::array<std::uint8_t, COUNT>, 5> rows{};
    for (const Glyph& g : GLYPHS) {
        // The index is the character minus 43; for 'a' (97) that is column 54. Every entry lies
        // between '+' and 'z', which is 43 to 122, so each index stays below 80.
        for (std::size_t r = 0; r < 5; ++r) rows[r][static_cast<std::size_t>(g.c) - FIRST] = g.rows[r];
    }
    return rows;
}

// Built at compile time, so no table work happens at run time.
constexpr auto ROWS = make_rows();

}  // namespace

Rows glyph_rows(char32_t c) noexcept {
    // Capitals fold to small letters first, because the tables hold only small ones: 'Q' (81)
    // becomes 'q' (113).
    if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
    Rows out{};
    // Anything below 43 or at 123 and above gets the zero rows, which draw as a blank of full
    // width.
    if (c < FIRST || c >= FIRST + COUNT) return out;
    for (std::size_t r = 0; r < 5; ++r) out.row[r] = ROWS[r][c - FIRST];
    return out;
}

float width(std::string_view text, float size) noexcept {
    std::size_t n = 0;
    // Counts scalar values, not bytes: each decode_utf8 call moves pos forward and n grows once
    // per call, so a two-byte character counts once.
    for (std::size_t pos = 0; pos < text.size(); ++n) base::decode_utf8(text, pos);
    if (n == 0) return 0.0f;
    // Each character takes 3 cells plus a 1-cell gap, and the trailing gap is dropped: "ab" at
    // size 2 gives 2 × (8 − 1) = 14.
    return size * static_cast<float>(4 * n - 1);
}

void draw(::raster::PixmapMut& pixmap, std::string_view text, ::raster::Color colour, const ::raster::Transform& t,
          float x, float y, float size) {
    const auto paint = ::raster::Paint::solid(colour, false);
    std::size_t k = 0;
    // k is the character index and sets the 4-cell horizontal advance, the same advance width
    // assumes.
    for (std::size_t pos = 0; pos < text.size(); ++k) {
        const Rows g = glyph_rows(base::decode_utf8(text, pos));
        for (std::size_t r = 0; r < 5; ++r) {
            for (std::size_t c = 0; c < 3; ++c) {
                // 4 >> c maps columns 0, 1 and 2 to bits 4, 2 and 1, left to right.
                if ((g.row[r] & (4u >> c)) == 0) continue;
                const auto cell = ::raster::Rect::from_xywh(x + static_cast<float>(4 * k + c) * size,
                                                            y + static_cast<float>(r) * size, size, size);
                // A cell rectangle that Rect::from_xywh rejects is skipped, not drawn.
                if (cell) pixmap.fill_rect(*cell, paint, t);
            }
        }
    }
}

}  // namespace ondrel_core::text
