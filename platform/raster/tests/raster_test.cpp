/*
 * Behaviour tests for the raster library: affine transforms, path building, filling, stroking,
 * drawing one pixmap into another, pattern shaders and pixmap storage. Each drawing call goes
 * through an `as_mut()` view with a `Paint` and a `Transform`, which maps logical coordinates to
 * device pixels. Results are read back as premultiplied RGBA bytes with `pixel(x, y)`. The `make`
 * and `rect` helpers build a filled pixmap and a rectangle whose sizes the tests know to be valid.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "platform/raster/path.h"
#include "platform/raster/pixmap.h"
#include "platform/raster/transform.h"

namespace {

using raster::BlendMode;
using raster::Color;
using raster::FillRule;
using raster::Paint;
using raster::PathBuilder;
using raster::Pixmap;
using raster::Rect;
using raster::Transform;
using Px = std::array<std::uint8_t, 4>;

// Builds a pixmap, fills it with `fill`, then moves it out of the optional.
Pixmap make(std::uint32_t w, std::uint32_t h, Color fill = {}) {
    auto p = Pixmap::make(w, h);
    EXPECT_TRUE(p.has_value());
    p->fill(fill);
    return std::move(*p);
}

// `Rect::from_xywh` returns an optional, which is dereferenced here, so callers pass only finite,
// non-negative sizes.
Rect rect(float x, float y, float w, float h) { return *Rect::from_xywh(x, y, w, h); }

TEST(TransformTest, ConcatenationOrderAndRotation) {
    // (1, 1) is scaled to (2, 3), then translated to (12, 23).
    const Transform t = Transform::from_translate(10, 20).pre_concat(Transform::from_scale(2, 3));
    const auto p = t.map_point({1, 1});
    EXPECT_FLOAT_EQ(p.x, 12.0f);  // scaled first, then translated
    EXPECT_FLOAT_EQ(p.y, 23.0f);
    // With post_concat the translation runs first: (1, 1) becomes (11, 21), then scaling gives
    // (22, 63).
    const auto q = Transform::from_translate(10, 20).post_concat(Transform::from_scale(2, 3)).map_point({1, 1});
    EXPECT_FLOAT_EQ(q.x, 22.0f);
    EXPECT_FLOAT_EQ(q.y, 63.0f);

    // 90 degrees about (5, 5): the centre stays, (6, 5) turns clockwise on the y-down grid to (5, 6).
    const Transform r = Transform::from_rotate_at(90, 5, 5);
    const auto c = r.map_point({5, 5});
    const auto e = r.map_point({6, 5});
    EXPECT_NEAR(c.x, 5.0f, 1e-5f);
    EXPECT_NEAR(c.y, 5.0f, 1e-5f);
    EXPECT_NEAR(e.x, 5.0f, 1e-5f);
    EXPECT_NEAR(e.y, 6.0f, 1e-5f);
    // Each pre_ step is applied before the ones already present, so the translation runs first:
    // (0, 0) becomes (1, 1), then (2, 4).
    const auto s = Transform::identity().pre_scale(2, 4).pre_translate(1, 1).map_point({0, 0});
    EXPECT_FLOAT_EQ(s.x, 2.0f);
    EXPECT_FLOAT_EQ(s.y, 4.0f);
}

// `finish` yields no path for no verbs, a lone move_to, or a non-finite coordinate. Circles need a
// finite positive radius.
TEST(PathTest, DegeneratePathsAreNone) {
    EXPECT_FALSE(PathBuilder().finish().has_value());
    PathBuilder lone;
    lone.move_to(1, 1);
    EXPECT_FALSE(lone.finish().has_value());
    PathBuilder nan;
    nan.move_to(0, 0);
    nan.line_to(NAN, 3);
    EXPECT_FALSE(nan.finish().has_value());
    EXPECT_FALSE(PathBuilder::from_circle(5, 5, 0).has_value());
    EXPECT_FALSE(PathBuilder::from_circle(5, 5, NAN).has_value());
    EXPECT_TRUE(PathBuilder::from_circle(5, 5, 1).has_value());
    EXPECT_FALSE(Rect::from_xywh(0, 0, -1, 4).has_value());
    EXPECT_FALSE(Rect::from_xywh(0, 0, INFINITY, 4).has_value());

    PathBuilder quad;
    quad.move_to(0, 0);
    quad.quad_to(5, 0, 5, 5);
    quad.close();
    const auto path = quad.finish();
    ASSERT_TRUE(path.has_value());
    // The move_to point plus the quad's control and end points make three. close adds a verb but
    // no point.
    EXPECT_EQ(path->points().size(), 3u);
    EXPECT_EQ(path->verbs().back(), raster::Verb::Close);
}

TEST(FillTest, RectInteriorAndOutside) {
    auto pm = make(10, 10);
    // The rectangle spans x 2..8 and y 2..6, so columns 2 to 7 and rows 2 to 5 are filled. The
    // probes check both inner corners and the first pixel past the left, right and bottom edges.
    pm.as_mut().fill_rect(rect(2, 2, 6, 4), Paint::solid(Color::from_rgba8(255, 0, 0, 255)), Transform::identity());
    EXPECT_EQ(pm.pixel(2, 2), (Px{255, 0, 0, 255}));
    EXPECT_EQ(pm.pixel(7, 5), (Px{255, 0, 0, 255}));
    EXPECT_EQ(pm.pixel(1, 2), (Px{0, 0, 0, 0}));
    EXPECT_EQ(pm.pixel(8, 5), (Px{0, 0, 0, 0}));
    EXPECT_EQ(pm.pixel(4, 6), (Px{0, 0, 0, 0}));
}

TEST(FillTest, SourceOverVersusSource) {
    // Straight blue 255 at alpha 128 is stored premultiplied as 128. Source-over on white gives
    // blue 128 + 255·127/255 = 255.
    const Color half_blue = Color::from_rgba8(0, 0, 255, 128);
    struct Case {
        const char* name;
        BlendMode mode;
        Px expected;
    };
    // Source-over on opaque white: 255 − 255·128/255 = 127 for red and green; source replaces.
    const Case cases[] = {{"source-over", BlendMode::SourceOver, {127, 127, 255, 255}},
                          {"source", BlendMode::Source, {0, 0, 128, 128}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Float components in 0..1; this is opaque white.
        auto pm = make(8, 8, Color{1, 1, 1, 1});
        Paint paint = Paint::solid(half_blue);
        paint.blend_mode = c.mode;
        pm.as_mut().fill_rect(rect(2, 2, 4, 4), paint, Transform::identity());
        EXPECT_EQ(pm.pixel(3, 3), c.expected);
        // Outside the rectangle, both modes leave the white background untouched.
        EXPECT_EQ(pm.pixel(0, 0), (Px{255, 255, 255, 255}));
    }
}

TEST(FillTest, WithoutAntiAliasingEveryPixelIsAllOrNothing) {
    auto pm = make(8, 8);
    // Columns and rows 1 and 4 are three quarters covered, 0 and 5 not at all.
    pm.as_mut().fill_rect(rect(1.25f, 1.25f, 3.5f, 3.5f), Paint::solid(Color::from_rgba8(0, 255, 0, 255), false),
                          Transform::identity());
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < 8; ++x) {
            // The expected set is the pixels whose centres (1.5 to 4.5) lie between the edges at
            // 1.25 and 4.75.
            const bool inside = x >= 1 && x <= 4 && y >= 1 && y <= 4;
            EXPECT_EQ(pm.pixel(x, y)[3], inside ? 255 : 0) << x << "," << y;
        }
    }
}

TEST(FillTest, CircleIsNonZeroFilledAndScaled) {
    auto pm = make(40, 40);
    // The scale of 2 puts the circle's centre at device (20, 20) with radius 10.
    pm.as_mut().fill_path(*PathBuilder::from_circle(10, 10, 5), Paint::solid(Color{1, 1, 1, 1}), FillRule::Winding,
                          Transform::from_scale(2, 2));
    EXPECT_EQ(pm.pixel(20, 20)[3], 255);
    EXPECT_EQ(pm.pixel(20, 11)[3], 255);  // 9 device pixels from the centre, radius 10
    // Row 8's centre is 11.5 below the circle's centre, outside the radius.
    EXPECT_EQ(pm.pixel(20, 8)[3], 0);
    EXPECT_EQ(pm.pixel(26, 26)[3], 255);  // its far corner is 9.9 from the centre
    EXPECT_EQ(pm.pixel(28, 28)[3], 0);    // 11.3 from it
}

// Alpha down the column at x of a horizontal stroke along y = 5 (logical), scaled by 2.
std::vector<std::uint8_t> stroke_column(raster::LineCap cap, std::uint32_t x) {
    auto pm = make(24, 20);
    PathBuilder b;
    b.move_to(1, 5);
    b.line_to(9, 5);
    raster::Stroke stroke;
    // A logical width of 2 becomes 4 device pixels under the ×2 scale.
    stroke.width = 2;
    stroke.line_cap = cap;
    // The segment maps to device (2, 10)..(18, 10), so the band covers rows 8 to 11.
    pm.as_mut().stroke_path(*b.finish(), Paint::solid(Color{1, 0, 0, 1}), stroke, Transform::from_scale(2, 2));
    std::vector<std::uint8_t> column;
    // Rows 6 to 13 give eight samples, matching the eight-entry vectors below.
    for (std::uint32_t y = 6; y < 14; ++y) column.push_back(pm.pixel(x, y)[3]);
    return column;
}

TEST(StrokeTest, WidthScalesWithTheTransformAndCapsExtendTheEnds) {
    // Device line at y = 10, 4 wide: rows 8..11 full, rows 6, 7, 12, 13 empty.
    const std::vector<std::uint8_t> band{0, 0, 255, 255, 255, 255, 0, 0};
    const std::vector<std::uint8_t> none(8, 0);
    EXPECT_EQ(stroke_column(raster::LineCap::Butt, 10), band);
    EXPECT_EQ(stroke_column(raster::LineCap::Butt, 18), none);     // butt ends at x = 18
    EXPECT_EQ(stroke_column(raster::LineCap::Round, 18)[3], 255);  // round cap reaches x = 20
    // A round cap reaches half the width, 2 pixels, past x = 18, so column 21 lies wholly beyond
    // it.
    EXPECT_EQ(stroke_column(raster::LineCap::Round, 21), none);
}

TEST(StrokeTest, MiterJoinFillsTheCornerAndRoundJoinCutsIt) {
    struct Case {
        const char* name;
        raster::LineJoin join;
        std::uint8_t corner_alpha;
    };
    const Case cases[] = {{"miter", raster::LineJoin::Miter, 255}, {"round", raster::LineJoin::Round, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pm = make(24, 24);
        PathBuilder b;
        b.move_to(8, 20);
        b.line_to(8, 8);
        b.line_to(20, 8);
        raster::Stroke stroke;
        // Half the width is 4, so the miter's outer corner sits at (4, 4), and the round join is a
        // radius-4 arc about the bend at (8, 8).
        stroke.width = 8;
        stroke.line_join = c.join;
        pm.as_mut().stroke_path(*b.finish(), Paint::solid(Color{1, 1, 1, 1}), stroke, Transform::identity());
        // Pixel (4, 4) lies in the miter's corner square, 4.24 from the bend: outside the round join.
        EXPECT_EQ(pm.pixel(4, 4)[3], c.corner_alpha);
        // The far corner of pixel (6, 6) is 2.83 from the bend, inside both join shapes.
        EXPECT_EQ(pm.pixel(6, 6)[3], 255);
    }
}

TEST(DrawPixmapTest, UniformImageKeepsItsColourAndOpacityMultiplies) {
    auto src = make(40, 40, Color::from_rgba8(10, 20, 30, 255));
    struct Case {
        const char* name;
        raster::FilterQuality quality;
        float opacity;
        float scale;  // the image covers pixels 1 .. 1 + 40·scale
        Px expected;
    };
    // Half opacity scales every premultiplied channel: 10 → 5, 20 → 10, 30 → 15 and 255 → 127.5,
    // expected as 128.
    const Case cases[] = {
        {"bilinear up", raster::FilterQuality::Bilinear, 1.0f, 0.75f, {10, 20, 30, 255}},
        {"bicubic up", raster::FilterQuality::Bicubic, 1.0f, 0.75f, {10, 20, 30, 255}},
        {"bicubic down", raster::FilterQuality::Bicubic, 1.0f, 0.35f, {10, 20, 30, 255}},
        {"half opacity", raster::FilterQuality::Bicubic, 0.5f, 0.75f, {5, 10, 15, 128}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto dst = make(32, 32);
        // 40·0.75 truncates to 30 and 40·0.35 to 14, the last covered device column and row.
        const std::uint32_t end = static_cast<std::uint32_t>(40 * c.scale);
        // Logical position 1/scale maps to device pixel 1 under the scale transform, so the image
        // starts at (1, 1).
        dst.as_mut().draw_pixmap(1 / c.scale, 1 / c.scale, src.as_ref(), {c.opacity, BlendMode::SourceOver, c.quality},
                                 Transform::from_scale(c.scale, c.scale));
        for (std::uint32_t y = 1; y <= end; ++y) {
            // The loops include the border rows and columns, so any blending with the transparent
            // surroundings there would fail the check.
            for (std::uint32_t x = 1; x <= end; ++x) ASSERT_EQ(dst.pixel(x, y), c.expected) << x << "," << y;
        }
        // The pixels just before and just after the covered square must stay untouched.
        EXPECT_EQ(dst.pixel(0, 0), (Px{0, 0, 0, 0}));
        EXPECT_EQ(dst.pixel(end + 1, end + 1), (Px{0, 0, 0, 0}));
    }
}

TEST(PatternTest, PatternHasItsOwnTransformAndPadsItsEdges) {
    auto src = make(2, 1);
    auto bytes = src.data_mut();
    // Two pixels: opaque red, then opaque blue.
    const std::uint8_t px[8] = {255, 0, 0, 255, 0, 0, 255, 255};
    std::copy(px, px + 8, bytes.begin());
    auto dst = make(12, 4);
    Paint paint;
    // The pattern's own ×4 scale stretches the source pixels over device x 0..4 (red) and 4..8
    // (blue). The fill itself uses the identity.
    paint.shader = raster::Pattern{src.as_ref(), raster::FilterQuality::Bilinear, 1.0f, Transform::from_scale(4, 4)};
    dst.as_mut().fill_rect(rect(0, 0, 12, 4), paint, Transform::identity());
    EXPECT_EQ(dst.pixel(0, 0), (Px{255, 0, 0, 255}));
    EXPECT_EQ(dst.pixel(7, 3), (Px{0, 0, 255, 255}));
    // Past x = 8 the pattern has no source pixels, and the blue edge column is repeated.
    EXPECT_EQ(dst.pixel(11, 2), (Px{0, 0, 255, 255}));  // beyond the pattern: its edge repeats
}

TEST(PixmapTest, CallerBufferIsDrawnInPlace) {
    std::vector<std::uint8_t> buffer(3 * 2 * 4, 0);
    // 3 × 3 needs 36 bytes but the buffer holds 24; a zero width is also refused.
    EXPECT_FALSE(raster::PixmapMut::from_bytes(buffer, 3, 3).has_value());
    EXPECT_FALSE(raster::PixmapMut::from_bytes(buffer, 0, 2).has_value());
    auto view = raster::PixmapMut::from_bytes(buffer, 3, 2);
    ASSERT_TRUE(view.has_value());
    view->fill_rect(rect(1, 0, 1, 2), Paint::solid(Color::from_rgba8(1, 2, 3, 255)), Transform::identity());
    // Column 1 of row 0 occupies bytes 4 to 7 (red at 4, alpha at 7). Byte 3, pixel 0's alpha,
    // stays 0.
    EXPECT_EQ(buffer[4], 1);
    EXPECT_EQ(buffer[7], 255);
    EXPECT_EQ(buffer[3], 0);
    EXPECT_FALSE(Pixmap::make(0, 5).has_value());
    EXPECT_FALSE(Pixmap::make(raster::MAX_SIDE + 1, 1).has_value());
}

// Small pixmaps live on the heap, large ones in a mapping of their own; both start transparent
// black, copy deeply and move without copying.
TEST(PixmapTest, SmallAndLargePixmapsStartClearAndCopyDeeply) {
    struct Case {
        std::uint32_t w, h;
        bool mapped;
    };
    // 2120 × 1172 × 4 is 9,938,560 bytes, against 24 for the small case.
    for (const Case c : {Case{3, 2, false}, Case{2120, 1172, true}}) {
        SCOPED_TRACE(c.w);
        auto made = Pixmap::make(c.w, c.h);
        ASSERT_TRUE(made.has_value());
        Pixmap& pm = *made;
        EXPECT_EQ(pm.data().size(), std::size_t{c.w} * c.h * 4);
        EXPECT_TRUE(std::all_of(pm.data().begin(), pm.data().end(), [](std::uint8_t b) { return b == 0; }));
        pm.fill(Color::from_rgba8(10, 20, 30, 255));
        // The copy gets its own bytes: filling it must leave `pm` unchanged.
        Pixmap copy = pm;
        copy.fill(Color::from_rgba8(1, 2, 3, 255));
        EXPECT_EQ(pm.pixel(c.w - 1, c.h - 1), (Px{10, 20, 30, 255}));
        EXPECT_EQ(copy.pixel(c.w - 1, c.h - 1), (Px{1, 2, 3, 255}));
        const std::uint8_t* before = pm.data().data();
        Pixmap moved = std::move(pm);
        // Moving hands over the same buffer, so the data pointer is unchanged.
        EXPECT_EQ(moved.data().data(), before);
        // Copy-assigning into an existing pixmap must replace its contents with `moved`'s.
        copy = moved;
        EXPECT_EQ(copy.pixel(0, 0), (Px{10, 20, 30, 255}));
    }
    EXPECT_FALSE(raster::PixelBytes(16).mapped());
    // `MAPPED_FROM` is the smallest size that is stored in a mapping.
    EXPECT_TRUE(raster::PixelBytes(raster::PixelBytes::MAPPED_FROM).mapped());
}

TEST(PixmapTest, NonFiniteTransformDrawsNothing) {
    auto pm = make(4, 4);
    // A NaN scale makes every mapped coordinate NaN, and the fill must leave the pixmap
    // transparent.
    pm.as_mut().fill_rect(rect(0, 0, 4, 4), Paint::solid(Color{1, 1, 1, 1}), Transform::from_scale(NAN, 1));
    EXPECT_EQ(pm.pixel(1, 1), (Px{0, 0, 0, 0}));
}

}  // namespace
