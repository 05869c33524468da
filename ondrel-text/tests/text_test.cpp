/*
 * Tests the text library against the embedded font. They cover face parsing and its failure
 * message, the glyph cache's quarter-pixel keys, measuring with kerning and scale, the exact
 * integer blend, where drawing places glyphs, clipping, and the thread's shared lettering. One
 * static face serves every test, and each test builds its own Text, so cache counts start at zero.
 */
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/invariant.h"
#include "ondrel-text/blend.h"
#include "ondrel-text/face.h"
#include "ondrel-text/jost_medium.h"
#include "ondrel-text/text.h"
#include "platform/font/messages.h"

namespace {

using ondrel_text::Face;
using ondrel_text::Text;
using Px = std::array<std::uint8_t, 4>;

// Function-local static: the font is parsed once on first use and then shared by every test.
const Face& jost() {
    static const Face face(ondrel_text::JOST_MEDIUM, 0);
    return face;
}

// Pixel bytes come four per pixel, so the loop steps by 4 and copies the RGBA bytes into each
// pixel.
raster::Pixmap filled(std::uint32_t w, std::uint32_t h, Px colour) {
    auto pm = raster::Pixmap::make(w, h);
    for (std::size_t i = 0; i < pm->data().size(); i += 4) {
        std::copy(colour.begin(), colour.end(), pm->data_mut().begin() + i);
    }
    return std::move(*pm);
}

TEST(FaceTest, EmbeddedFontParsesAndReportsLineMetrics) {
    // The committed asset's bytes, a TrueType outline font.
    EXPECT_EQ(ondrel_text::JOST_MEDIUM.size(), 61652u);
    // A TrueType file begins with the version bytes 00 01 00 00; the first two are checked.
    EXPECT_EQ(ondrel_text::JOST_MEDIUM[0], 0);
    EXPECT_EQ(ondrel_text::JOST_MEDIUM[1], 1);
    EXPECT_EQ(jost().id(), 0u);
    const auto [ascent, descent] = jost().line_metrics(12.0f);
    // Loose bounds only: real metrics come out in a plausible range, with the descent negative.
    EXPECT_GT(ascent, 8.0f);
    EXPECT_LT(descent, -2.0f);
    // A font without horizontal line metrics: 0.8 and -0.2 of the size.
    const auto fallback = ondrel_text::line_metrics_at(std::nullopt, 1000, 12.0f);
    EXPECT_FLOAT_EQ(fallback.first, 9.6f);
    EXPECT_FLOAT_EQ(fallback.second, -2.4f);
}

TEST(FaceTest, FontThatWontParseStops) {
    const std::vector<std::uint8_t> junk(64, 0x41);
    try {
        Face face(junk, 7);
        FAIL() << "no stop";
    } catch (const base::Invariant& e) {
        EXPECT_EQ(std::string(e.what()), "embedded font 7 won't parse: " + std::string(font::messages::NO_FACE));
    }
}

TEST(GlyphCacheTest, SizesAreQuantisedToQuarterPixels) {
    Text text;
    const auto* a = &text.glyph(jost(), U'e', 12.0f);
    EXPECT_EQ(&text.glyph(jost(), U'e', 12.1f), a);  // 48.4 -> 48 quarter pixels
    EXPECT_EQ(text.cached(), 1u);
    EXPECT_NE(&text.glyph(jost(), U'e', 12.15f), a);  // 48.6 -> 49
    EXPECT_EQ(text.cached(), 2u);
    // A different character is a new key at the same quarter-pixel size.
    text.glyph(jost(), U'f', 12.0f);
    EXPECT_EQ(text.cached(), 3u);
    // A missing character is the missing-glyph shape, cached under its own character.
    text.glyph(jost(), U'\uE000', 12.0f);
    EXPECT_EQ(text.cached(), 4u);
}

TEST(MeasureTest, KerningAndScaleEnterTheWidth) {
    Text text;
    // Empty text returns 0 before any glyph lookup, whatever the scale.
    EXPECT_EQ(text.width(jost(), "", 11.0f, 1.0f), 0.0f);
    EXPECT_EQ(text.width(jost(), "", 11.0f, 2.0f), 0.0f);
    const float av = text.width(jost(), "AV", 40.0f, 1.0f);
    const float apart = text.width(jost(), "A", 40.0f, 1.0f) + text.width(jost(), "V", 40.0f, 1.0f);
    EXPECT_LT(av, apart - 1.0f);  // the font kerns A-V by a visible amount
    // The difference equals the kern exactly, because kerning is added only between neighbours and
    // each glyph's advance is the same cached value.
    EXPECT_FLOAT_EQ(av - apart, jost().kerning(U'A', U'V', 40.0f));
    // Logical width stays near the same across scales (only quantisation differs).
    EXPECT_NEAR(text.width(jost(), "Hello", 11.0f, 2.0f), text.width(jost(), "Hello", 11.0f, 1.0f), 0.5f);
}

TEST(MeasureTest, DrawingEndsWhereMeasuringSays) {
    struct Case {
        const char* text;
        float size, scale, tx;
    };
    // Fractional scales and translations check that draw undoes the transform, returning (pen −
    // tx) / sx.
    const Case cases[] = {{"AVATAR Wave", 11.0f, 1.0f, 0.0f},
                          {"Tempo 1/16.", 11.0f, 1.5f, -7.0f},
                          {"Fly, You", 13.0f, 2.0f, 3.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Text text;
        auto pm = filled(400, 60, {0, 0, 0, 255});
        auto view = pm.as_mut();
        const auto t = raster::Transform::from_row(c.scale, 0, 0, c.scale, c.tx, 0);
        const float end = text.draw(view, c.text, jost(), raster::Color{1, 1, 1, 1}, c.size, t, 5.0f, 20.0f);
        // Drawing starts at logical x = 5, so the pen should end 5 past the measured width.
        EXPECT_NEAR(end, 5.0f + text.width(jost(), c.text, c.size, c.scale), 1e-3f);
    }
}

TEST(BlendTest, CoverageOverOnePixel) {
    struct Case {
        const char* name;
        raster::Color colour;
        unsigned coverage;
        Px before, after;
    };
    // With a NaN alpha, text_colour8 gives all-zero bytes, so sa = 0. For the pixel, alpha =
    // (6·255 + 127)/255 = 6 and red = (5·255 + 127)/255 = 5, which leaves it unchanged. Half
    // coverage: sa = (128·255 + 127)/255 = 128.
    const Case cases[] = {
        {"opaque white full over red", {1, 1, 1, 1}, 255, {255, 0, 0, 255}, {255, 255, 255, 255}},
        {"opaque white full over clear", {1, 1, 1, 1}, 255, {0, 0, 0, 0}, {255, 255, 255, 255}},
        {"opaque white half over clear", {1, 1, 1, 1}, 128, {0, 0, 0, 0}, {128, 128, 128, 128}},
        // sa = 64; alpha = 64 + (255·191 + 127)/255 = 255; red: 0 + (200·191 + 127)/255 = 150.
        {"white quarter over dark red", {1, 1, 1, 1}, 64, {200, 0, 0, 255}, {214, 64, 64, 255}},
        // Colour premultiplied by 0.5: c8 = (128, 0, 0, 128); sa = 128.
        {"half red full over clear", {1, 0, 0, 0.5f}, 255, {0, 0, 0, 0}, {128, 0, 0, 128}},
        {"NaN alpha draws nothing", {1, 1, 1, NAN}, 255, {5, 4, 3, 6}, {5, 4, 3, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Px px = c.before;
        ondrel_text::blend_coverage(px.data(), c.coverage, ondrel_text::text_colour8(c.colour));
        EXPECT_EQ(px, c.after);
    }
}

// Pixels differing from the background, and the pen's end, for "H" drawn at y.
struct Drawn {
    int changed = 0;
    float end = 0.0f;
    raster::Pixmap pixmap;
};
// Draws two H glyphs at 12 px from x = 2 on a black 40×60 pixmap, with the baseline at y and an
// optional clip.
Drawn draw_h(float y, std::optional<ondrel_text::ClipRect> clip) {
    Text text;
    Drawn d{0, 0.0f, filled(40, 60, {0, 0, 0, 255})};
    auto view = d.pixmap.as_mut();
    d.end = text.draw_clipped(view, "HH", jost(), raster::Color{1, 1, 1, 1}, 12.0f, raster::Transform::identity(), 2.0f,
                              y, clip);
    for (std::size_t i = 0; i < d.pixmap.data().size(); i += 4) {
        // Only the red byte is tested: white text raises every channel, and the background's red
        // is 0.
        if (d.pixmap.data()[i] != 0) ++d.changed;
    }
    return d;
}

TEST(DrawTest, GlyphLandsOnTheBaselineWithTheExactBlend) {
    Text text;
    // Fetched first, so the expected image is built from the same cached bitmap that draw uses.
    const auto& g = text.glyph(jost(), U'H', 12.0f);
    auto pm = filled(20, 20, {255, 0, 0, 255});
    auto view = pm.as_mut();
    text.draw(view, "H", jost(), raster::Color{1, 1, 1, 1}, 12.0f, raster::Transform::identity(), 3.0f, 15.0f);
    // Expected: the glyph's coverage blended at (3 + xmin, 15 − ymin − height).
    auto expected = filled(20, 20, {255, 0, 0, 255});
    const auto c8 = ondrel_text::text_colour8({1, 1, 1, 1});
    for (std::uint32_t row = 0; row < g.metrics.height; ++row) {
        for (std::uint32_t col = 0; col < g.metrics.width; ++col) {
            const unsigned n = g.coverage[row * g.metrics.width + col];
            if (n == 0) continue;
            const std::uint32_t x = 3 + g.metrics.xmin + col;
            // ymin is the bitmap's offset above the baseline with y pointing up, so the top row
            // lies at baseline − ymin − height.
            const std::uint32_t y = 15 - g.metrics.ymin - g.metrics.height + row;
            ondrel_text::blend_coverage(expected.data_mut().data() + (y * 20 + x) * 4, n, c8);
        }
    }
    EXPECT_TRUE(std::equal(pm.data().begin(), pm.data().end(), expected.data().begin()));
    EXPECT_EQ(pm.pixel(3 + g.metrics.xmin + 1, 12), (Px{255, 255, 255, 255}));  // inside the stem
}

TEST(DrawTest, ClipCullsRowsColumnsAndWholeLines) {
    const Drawn full = draw_h(30.0f, std::nullopt);
    EXPECT_GT(full.changed, 0);
    // Baseline 12 (= ceil(px)) below the clip's bottom: only measured.
    const Drawn below = draw_h(32.0f, ondrel_text::ClipRect{0, 0, 40, 20});
    EXPECT_EQ(below.changed, 0);
    EXPECT_FLOAT_EQ(below.end, full.end);
    // Baseline 12 above the clip's top: only measured.
    const Drawn above = draw_h(20.0f, ondrel_text::ClipRect{0, 32, 40, 20});
    EXPECT_EQ(above.changed, 0);
    // A clip through the glyphs keeps every change inside it.
    const Drawn cut = draw_h(30.0f, ondrel_text::ClipRect{5, 25, 6, 3});
    EXPECT_GT(cut.changed, 0);
    EXPECT_LT(cut.changed, full.changed);
    for (std::uint32_t y = 0; y < 60; ++y) {
        for (std::uint32_t x = 0; x < 40; ++x) {
            if (cut.pixmap.pixel(x, y)[0] != 0) {
                EXPECT_TRUE(x >= 5 && x < 11 && y >= 25 && y < 28) << x << "," << y;
            }
        }
    }
}

TEST(SharedDefaultTest, OneFaceAndOneCachePerThread) {
    // shared_default returns copies of a thread_local pair, so both calls refer to the same face
    // and cache.
    const auto a = ondrel_text::shared_default();
    const auto b = ondrel_text::shared_default();
    EXPECT_TRUE(a.face.same_as(b.face));
    EXPECT_TRUE(a.text.same_as(b.text));
    EXPECT_EQ((*a.face.try_borrow())->id(), 0u);
}

}  // namespace
