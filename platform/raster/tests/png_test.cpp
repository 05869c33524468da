/*
 * Round-trip tests for the PNG codec. `encode_png` turns a pixmap view into an optional byte
 * vector, and `decode_png` returns a result with an optional pixmap and an error string. Pixels
 * are premultiplied RGBA, four bytes each. The tests check exact round trips, the
 * premultiplication on decode, and that failures carry a message.
 */
#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "platform/raster/png.h"

namespace {

TEST(PngTest, EncodeThenDecodeKeepsPremultipliedPixels) {
    auto pm = raster::Pixmap::make(3, 2);
    ASSERT_TRUE(pm.has_value());
    // Opaque, transparent and half-transparent pixels whose straight values round-trip exactly.
    const std::uint8_t px[24] = {255, 0,  0, 255, 0,  255, 0,  255, 0, 0, 0,   0,
                                 64,  32, 0, 128, 10, 20,  30, 255, 0, 0, 128, 128};
    // 24 bytes is 3 × 2 pixels × 4 channels, filled row by row.
    std::copy(px, px + 24, pm->data_mut().begin());
    const auto bytes = raster::encode_png(pm->as_ref());
    ASSERT_TRUE(bytes.has_value());
    const auto decoded = raster::decode_png(*bytes);
    ASSERT_TRUE(decoded.pixmap.has_value()) << decoded.error;
    EXPECT_EQ(decoded.pixmap->width(), 3u);
    EXPECT_EQ(decoded.pixmap->height(), 2u);
    EXPECT_TRUE(std::equal(px, px + 24, decoded.pixmap->data().begin()));
}

TEST(PngTest, DecodingPremultipliesStraightAlpha) {
    auto pm = raster::Pixmap::make(1, 1);
    // Straight (200, 100, 50, 51) is encoded from premultiplied (40, 20, 10, 51).
    const std::uint8_t px[4] = {40, 20, 10, 51};
    std::copy(px, px + 4, pm->data_mut().begin());
    const auto decoded = raster::decode_png(*raster::encode_png(pm->as_ref()));
    ASSERT_TRUE(decoded.pixmap.has_value());
    // Decoding multiplies back: 200·51/255 = 40, 100·51/255 = 20 and 50·51/255 = 10, all exact, so
    // the original bytes return.
    EXPECT_EQ(decoded.pixmap->pixel(0, 0), (std::array<std::uint8_t, 4>{40, 20, 10, 51}));
}

TEST(PngTest, CorruptInputReportsTheDecodersMessage) {
    auto pm = raster::Pixmap::make(8, 8);
    // A freshly made 8×8 pixmap gives a valid file, whose first 40 bytes form the truncated case.
    auto bytes = *raster::encode_png(pm->as_ref());
    const std::vector<std::vector<std::uint8_t>> cases = {
        {},
        {'n', 'o', 't', ' ', 'p', 'n', 'g'},
        std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 40),  // truncated
    };
    for (const auto& c : cases) {
        const auto decoded = raster::decode_png(c);
        EXPECT_FALSE(decoded.pixmap.has_value());
        // Every failing input must leave the pixmap empty and set a non-empty message.
        EXPECT_FALSE(decoded.error.empty());
    }
}

}  // namespace
