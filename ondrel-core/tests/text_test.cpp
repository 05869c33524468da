#include <array>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "ondrel-core/text.h"

namespace {

using Px = std::array<std::uint8_t, 4>;

TEST(BlockFontTest, WidthCountsCharactersNotBytes) {
    EXPECT_FLOAT_EQ(ondrel_core::text::width("v0.1.4", 1.5f), 34.5f);
    EXPECT_FLOAT_EQ(ondrel_core::text::width("", 1.5f), 0.0f);
    EXPECT_FLOAT_EQ(ondrel_core::text::width("\xc3\xa9", 1.0f), 3.0f);  // one two-byte character
}

// Which cells of a 4n × 5 grid are lit after drawing at size 1 from the origin.
std::string cells(std::string_view text) {
    const std::uint32_t w = static_cast<std::uint32_t>(4 * text.size());
    auto pm = raster::Pixmap::make(w, 5);
    auto view = pm->as_mut();
    ondrel_core::text::draw(view, text, raster::Color{1, 1, 1, 1}, raster::Transform::identity(), 0, 0, 1);
    std::string out;
    for (std::uint32_t y = 0; y < 5; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) out += pm->pixel(x, y)[3] == 255 ? '#' : '.';
        out += '\n';
    }
    return out;
}

TEST(BlockFontTest, CellsFollowTheRowTable) {
    EXPECT_EQ(cells("01"),
              "###..#..\n"
              "#.#.##..\n"
              "#.#..#..\n"
              "#.#..#..\n"
              "###.###.\n");
    EXPECT_EQ(cells("Az"), cells("az"));  // capitals use the small letters
    // '#' lies outside the font: nothing drawn, but the next character moves by four cells.
    EXPECT_EQ(cells("#1"),
              ".....#..\n"
              "....##..\n"
              ".....#..\n"
              ".....#..\n"
              "....###.\n");
    EXPECT_EQ(ondrel_core::text::glyph_rows(U'<').row[2], 0);  // in range but not defined
}

TEST(BlockFontTest, CellsAreSquaresOfTheSizeThroughTheTransform) {
    auto pm = raster::Pixmap::make(20, 20);
    auto view = pm->as_mut();
    const raster::Color grey = raster::Color::from_rgba8(230, 230, 230, 255);
    // '.' lights only the middle cell of the bottom row: (x + 1·size, y + 4·size), size 1.5, ×2.
    ondrel_core::text::draw(view, ".", grey, raster::Transform::from_scale(2, 2), 1, 1, 1.5f);
    // Logical (2.5, 7) to (4, 8.5) becomes pixels 5..7 by 14..16.
    EXPECT_EQ(pm->pixel(5, 14), (Px{230, 230, 230, 255}));
    EXPECT_EQ(pm->pixel(7, 16), (Px{230, 230, 230, 255}));
    EXPECT_EQ(pm->pixel(4, 14)[3], 0);
    EXPECT_EQ(pm->pixel(8, 16)[3], 0);
    EXPECT_EQ(pm->pixel(5, 13)[3], 0);
    EXPECT_EQ(pm->pixel(5, 17)[3], 0);
}

}  // namespace
