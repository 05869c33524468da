/*
 * Tests of the font facade against the file named by QEL7D_TEST_FONT. The suite parses that file
 * once and shares one Font across its tests, which check character mapping, line metrics, GPOS
 * kerning, and rasterised coverage and placement. has_table reads the raw table directory to show
 * which kerning source the font holds. Parse failures are checked on hand-made bytes against the
 * exact message texts.
 */
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/font/font.h"
#include "platform/font/messages.h"

namespace {

std::vector<std::uint8_t> font_bytes() {
    // A missing file gives an empty vector, which the parse in set-up then refuses.
    std::ifstream in(QEL7D_TEST_FONT, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether the font's table directory lists the four-letter tag.
bool has_table(const std::vector<std::uint8_t>& b, const char* tag) {
    // The sfnt header keeps its table count big-endian at bytes 4–5, and its 16-byte table records
    // start at byte 12 with the tag first, so b must hold the whole directory.
    const unsigned n = (b[4] << 8) | b[5];
    for (unsigned i = 0; i < n; ++i) {
        if (std::equal(tag, tag + 4, b.begin() + 12 + 16 * i)) return true;
    }
    return false;
}

class FontTest : public ::testing::Test {
protected:
    // The statics are held on the heap because Font has no default constructor; bytes_ stays alive
    // for has_table, since parse keeps its own copy.
    static void SetUpTestSuite() {
        bytes_ = new std::vector<std::uint8_t>(font_bytes());
        auto parsed = font::Font::parse(*bytes_);
        ASSERT_TRUE(parsed.font.has_value()) << parsed.error;
        font_ = new font::Font(std::move(*parsed.font));
    }
    static void TearDownTestSuite() {
        delete font_;
        delete bytes_;
    }
    static inline std::vector<std::uint8_t>* bytes_ = nullptr;
    static inline font::Font* font_ = nullptr;
};

TEST_F(FontTest, MapsCharactersAndReportsMetrics) {
    EXPECT_EQ(font_->units_per_em(), 1000);
    EXPECT_NE(font_->glyph_index(U'A'), 0);
    EXPECT_NE(font_->glyph_index(U'A'), font_->glyph_index(U'V'));
    EXPECT_EQ(font_->glyph_index(U'\uE000'), 0);  // private use: absent
    // 0x110000 lies just past the last Unicode code point.
    EXPECT_EQ(font_->glyph_index(char32_t{0x110000}), 0);
    const auto m = font_->horizontal_line_metrics();
    ASSERT_TRUE(m.has_value());
    EXPECT_GT(m->ascent, 0);
    EXPECT_LT(m->descent, 0);
}

TEST_F(FontTest, KerningComesFromGposPairs) {
    // The font carries its kerning only in GPOS, so a non-zero pair proves GPOS is read.
    EXPECT_FALSE(has_table(*bytes_, "kern"));
    EXPECT_TRUE(has_table(*bytes_, "GPOS"));
    const auto a = font_->glyph_index(U'A');
    const auto v = font_->glyph_index(U'V');
    EXPECT_LT(font_->kern(a, v), 0);
    EXPECT_EQ(font_->kern(font_->glyph_index(U'H'), font_->glyph_index(U'H')), 0);
}

TEST_F(FontTest, GlyphSitsOnTheBaselineWithFullCoverageInside) {
    const auto h = font_->rasterize(font_->glyph_index(U'H'), 40.0f);
    EXPECT_EQ(h.metrics.ymin, 0);  // a flat-bottomed capital ends on the baseline
    // At 40 px per em and 1000 units per em, these bounds allow a capital height of 500–800 font
    // units.
    EXPECT_GT(h.metrics.height, 20u);
    EXPECT_LT(h.metrics.height, 32u);
    EXPECT_EQ(h.coverage.size(), std::size_t{h.metrics.width} * h.metrics.height);
    EXPECT_EQ(*std::max_element(h.coverage.begin(), h.coverage.end()), 255);
    EXPECT_GT(h.metrics.advance_width, static_cast<float>(h.metrics.width));

    const auto g = font_->rasterize(font_->glyph_index(U'g'), 40.0f);
    EXPECT_LT(g.metrics.ymin, 0);  // the descender reaches below the baseline

    // Advance scales linearly with the size; a fractional size is honoured.
    const auto half = font_->rasterize(font_->glyph_index(U'H'), 20.25f);
    // The values are cross-multiplied, so 20.25 / 40 needs no division; EXPECT_FLOAT_EQ allows a
    // few units in the last place.
    EXPECT_FLOAT_EQ(half.metrics.advance_width * 40.0f, h.metrics.advance_width * 20.25f);

    const auto space = font_->rasterize(font_->glyph_index(U' '), 40.0f);
    EXPECT_EQ(space.metrics.width, 0u);
    EXPECT_TRUE(space.coverage.empty());
    EXPECT_GT(space.metrics.advance_width, 0.0f);

    // A zero size is not positive, so both the metrics and the coverage come out empty.
    const auto zero = font_->rasterize(font_->glyph_index(U'H'), 0.0f);
    EXPECT_EQ(zero.metrics.advance_width, 0.0f);
    EXPECT_TRUE(zero.coverage.empty());
}

TEST(FontParseTest, RefusesWhatIsNoFont) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string_view message;
    };
    const Case cases[] = {
        {{}, font::messages::TOO_SHORT},
        {std::vector<std::uint8_t>(64, 0x41), font::messages::NO_FACE},
        // A TrueType signature with an empty table directory.
        {{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, font::messages::BAD_TABLES},
    };
    // Each failure must leave no font and report exactly its message text.
    for (const auto& c : cases) {
        const auto parsed = font::Font::parse(c.bytes);
        EXPECT_FALSE(parsed.font.has_value());
        EXPECT_EQ(parsed.error, c.message);
    }
}

}  // namespace
