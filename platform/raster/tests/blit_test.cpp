/*
 * Tests the blit functions copy_pixels, copy_pixels_around, mix_pixels, blit_translated and
 * visible_bounds against results worked out pixel by pixel in the test itself. The pixmaps are
 * filled with bytes that differ from their neighbours, so any misplaced or skipped byte changes
 * the comparison. Places near the int32 limits, NaN and infinite places, and clips above, through
 * and below the image drive the clipping paths. Guard bands around a caller's buffer catch writes
 * outside the pixmap. One test also checks fractional blit_translated against draw_pixmap's
 * bilinear draw within 3 per channel.
 */
#include "platform/raster/blit.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace {

using raster::Pixmap;
using raster::PixelRect;
using Px = std::array<std::uint8_t, 4>;

// The int32 extremes make x + w and similar sums overflow if the code under test forms them in 32
// bits.
constexpr std::int32_t BIG = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t SMALL = std::numeric_limits<std::int32_t>::min();

// Every byte different from its neighbours, `seed` telling pixmaps apart.
Pixmap patterned(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    auto p = *Pixmap::make(w, h);
    auto bytes = p.data_mut();
    // The i/4 term makes neighbouring pixels differ beyond the 7-per-byte step, and seed·31 sets
    // the pixmaps apart.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + seed * 31 + i / 4);
    return p;
}

// Callers pass only coordinates already checked to be inside.
Px at(const Pixmap& p, std::int64_t x, std::int64_t y) {
    return p.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
}

// The far edge is summed in int64, so a BIG width cannot overflow. A rectangle with a zero or
// negative side contains nothing.
bool inside(std::int64_t x, std::int64_t y, const PixelRect& r) {
    return r.w > 0 && r.h > 0 && x >= r.x && y >= r.y && x < std::int64_t{r.x} + r.w && y < std::int64_t{r.y} + r.h;
}

// What a copy of `from` to (x, y), leaving out `hole`, should leave in `dst`, pixel by pixel.
Pixmap expected_copy(const Pixmap& dst, std::int32_t x, std::int32_t y, const Pixmap& src, const PixelRect& from,
                     const PixelRect& hole) {
    Pixmap out = dst;
    for (std::int64_t dy = 0; dy < dst.height(); ++dy) {
        for (std::int64_t dx = 0; dx < dst.width(); ++dx) {
            // Maps a destination pixel back to the source. For example, with x = 3 and from.x = 4,
            // destination column 3 reads source column 4.
            const std::int64_t sx = dx - x + from.x, sy = dy - y + from.y;
            if (!inside(sx, sy, from) || inside(sx, sy, hole)) continue;
            // Positions inside from but outside the source leave the destination unchanged.
            if (sx < 0 || sy < 0 || sx >= src.width() || sy >= src.height()) continue;
            const Px p = at(src, sx, sy);
            std::copy(p.begin(), p.end(),
                      out.data_mut().begin() + static_cast<std::ptrdiff_t>((dy * dst.width() + dx) * 4));
        }
    }
    return out;
}

struct CopyCase {
    const char* what;
    std::int32_t x, y;
    PixelRect from;
    PixelRect hole;
};

// An empty hole {} has width 0, which selects copy_pixels instead of copy_pixels_around.
const CopyCase COPIES[] = {
    {"inside both", 3, 2, {4, 5, 6, 4}, {}},
    {"onto the destination's near edges", -2, -3, {0, 0, 13, 8}, {}},
    {"past the destination's far edges", 8, 7, {0, 0, 13, 8}, {}},
    {"from beyond the source's edges", 1, 1, {-3, 8, 9, 9}, {}},
    {"empty and negative sides", 0, 0, {2, 2, 0, 5}, {}},
    {"negative width", 0, 0, {6, 2, -4, 5}, {}},
    {"far away", BIG, BIG, {0, 0, 5, 5}, {}},
    {"from far away", 0, 0, {SMALL, SMALL, BIG, BIG}, {}},
    {"whole", 0, 0, {0, 0, 14, 11}, {}},
    {"around a hole inside", 1, 2, {1, 1, 10, 8}, {3, 4, 4, 2}},
    {"around a hole across the left and top edges", 0, 0, {2, 2, 9, 7}, {0, 0, 5, 4}},
    {"around a hole across the right and bottom edges", 2, 1, {2, 2, 9, 7}, {8, 6, 10, 10}},
    {"around a hole as wide as the block", 0, 0, {0, 0, 12, 9}, {0, 3, 12, 2}},
    {"around a hole covering everything", 0, 0, {1, 1, 5, 5}, {0, 0, 20, 20}},
    {"around a hole outside", 0, 0, {1, 1, 5, 5}, {7, 7, 3, 3}},
    {"around a hole at the far corner of the plane", 0, 0, {0, 0, 14, 11}, {BIG - 1, BIG - 1, BIG, BIG}},
};

TEST(CopyPixelsTest, CopiesExactlyTheClippedBlockAroundTheHole) {
    const Pixmap src = patterned(14, 11, 1);
    for (const CopyCase& c : COPIES) {
        SCOPED_TRACE(c.what);
        Pixmap dst = patterned(12, 10, 2);
        const Pixmap want = expected_copy(dst, c.x, c.y, src, c.from, c.hole);
        if (c.hole.w == 0) {
            raster::copy_pixels(dst.as_mut(), c.x, c.y, src.as_ref(), c.from);
        } else {
            raster::copy_pixels_around(dst.as_mut(), c.x, c.y, src.as_ref(), c.from, c.hole);
        }
        // The whole byte arrays are compared, so a write anywhere outside the expected block fails
        // the test as well.
        ASSERT_TRUE(std::equal(dst.data().begin(), dst.data().end(), want.data().begin()));
    }
}

TEST(MixPixelsTest, WeighsEveryByteAndStaysInsideTheArea) {
    const Pixmap under = patterned(6, 5, 3);
    for (const std::uint32_t weight : {0u, 102u, 200u, 256u, 999u}) {
        for (const PixelRect area : {PixelRect{2, 3, 6, 5}, PixelRect{-2, -1, 6, 5}, PixelRect{7, 6, 20, 20}}) {
            SCOPED_TRACE(testing::Message() << weight << " at " << area.x << "," << area.y);
            Pixmap dst = patterned(9, 8, 4);
            const Pixmap before = dst;
            raster::mix_pixels(dst.as_mut(), area, under.as_ref(), weight);
            // Weights above 256 are expected to act as 256, which keeps the destination unchanged.
            const std::uint32_t w = std::min(weight, 256u);
            for (std::int64_t y = 0; y < 8; ++y) {
                for (std::int64_t x = 0; x < 9; ++x) {
                    const std::int64_t ux = x - area.x, uy = y - area.y;
                    // The under pixmap's (0, 0) lines up with the area's top-left corner. Only
                    // pixels inside both the area and under's 6×5 bounds are mixed.
                    const bool mixed = ux >= 0 && uy >= 0 && ux < std::min<std::int64_t>(area.w, 6) &&
                                       uy < std::min<std::int64_t>(area.h, 5);
                    Px want = at(before, x, y);
                    if (mixed) {
                        const Px u = at(under, ux, uy);
                        for (int k = 0; k < 4; ++k) {
                            // For example, with w = 102, dst 255 and under 200 give (26010 + 30800
                            // + 128) >> 8 = 222.
                            want[k] = static_cast<std::uint8_t>((want[k] * w + u[k] * (256 - w) + 128) >> 8);
                        }
                    }
                    ASSERT_EQ(at(dst, x, y), want) << x << "," << y;
                }
            }
        }
    }
    // A dimmed white over black and over red, as the editor dims its widgets.
    Pixmap white = *Pixmap::make(1, 1), below = *Pixmap::make(1, 1);
    white.fill(raster::Color::from_rgba8(255, 255, 255, 255));
    below.fill(raster::Color::from_rgba8(200, 0, 0, 255));
    raster::mix_pixels(white.as_mut(), {0, 0, 1, 1}, below.as_ref(), 102);
    // Green and blue become (26010 + 128) >> 8 = 102, and alpha stays at (65280 + 128) >> 8 = 255.
    EXPECT_EQ(white.pixel(0, 0), (Px{222, 102, 102, 255}));
}

TEST(BlitTranslatedTest, WholePixelPlacesAreCopiesAndFractionsMatchTheFilteredDraw) {
    // Premultiplied, with varied alphas.
    auto image = *Pixmap::make(9, 7);
    // There are 63 = 9·7 pixels. Each colour is scaled by a/255, and a/3 ≤ a, so the bytes stay
    // validly premultiplied.
    for (std::uint32_t i = 0; i < 63; ++i) {
        const auto a = static_cast<std::uint8_t>(i * 37 % 256);
        auto px = image.data_mut().subspan(std::size_t{i} * 4, 4);
        px[0] = static_cast<std::uint8_t>(a * (i * 13 % 256) / 255);
        px[1] = static_cast<std::uint8_t>(a / 3);
        px[2] = static_cast<std::uint8_t>(a * (i * 5 % 256) / 255);
        px[3] = a;
    }
    // Onto transparent pixels at a whole-pixel place, source-over is a copy.
    Pixmap copy = *Pixmap::make(16, 16);
    // A clip of −∞ means no clip at all.
    raster::blit_translated(copy.as_mut(), image.as_ref(), 3.0f, 5.0f, -std::numeric_limits<float>::infinity());
    for (std::int64_t y = 0; y < 16; ++y) {
        for (std::int64_t x = 0; x < 16; ++x) {
            const bool covered = x >= 3 && x < 12 && y >= 5 && y < 12;
            ASSERT_EQ(at(copy, x, y), covered ? at(image, x - 3, y - 5) : Px{}) << x << "," << y;
        }
    }
    for (const auto& [x, y] : {std::pair{2.25f, 1.5f}, std::pair{-3.75f, 4.125f}, std::pair{10.5f, 12.5f}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        Pixmap fast = *Pixmap::make(16, 16), reference = *Pixmap::make(16, 16);
        fast.fill(raster::Color::from_rgba8(10, 40, 90, 255));
        reference.fill(raster::Color::from_rgba8(10, 40, 90, 255));
        raster::blit_translated(fast.as_mut(), image.as_ref(), x, y, -std::numeric_limits<float>::infinity());
        reference.as_mut().draw_pixmap(x, y, image.as_ref(), raster::PixmapPaint{}, raster::Transform::identity());
        for (std::int64_t py = 0; py < 16; ++py) {
            for (std::int64_t px = 0; px < 16; ++px) {
                const Px a = at(fast, px, py), b = at(reference, px, py);
                for (int c = 0; c < 4; ++c) ASSERT_NEAR(a[c], b[c], 3) << px << "," << py << " channel " << c;
            }
        }
    }
}

TEST(BlitTranslatedTest, TheClipRowIsWeightedAndNothingOutsideIsTouched) {
    auto white = *Pixmap::make(4, 4);
    white.fill(raster::Color::from_rgba8(255, 255, 255, 255));
    Pixmap p = *Pixmap::make(8, 8);
    raster::blit_translated(p.as_mut(), white.as_ref(), 2.0f, 2.0f, 3.5f);
    EXPECT_EQ(p.pixel(3, 2), (Px{}));                    // above the clip
    // Clip 3.5 leaves the lower half of row 3, a coverage of 128 of 256, so white becomes 128.
    EXPECT_EQ(p.pixel(3, 3), (Px{128, 128, 128, 128}));  // the half below the clip line
    EXPECT_EQ(p.pixel(3, 4), (Px{255, 255, 255, 255}));
    // A 4-pixel image placed at x = 2 covers columns 2..5 only.
    EXPECT_EQ(p.pixel(6, 4), (Px{}));

    // Places far outside, NaN and infinite ones, and a clip below everything: a frame between guard
    // bands keeps its guards.
    constexpr std::size_t GUARD = 256;
    // The pixmap sits between two 256-byte bands of 0xCD, and a stray write on either side changes
    // them.
    std::vector<std::uint8_t> buffer(8 * 8 * 4 + 2 * GUARD, 0xCD);
    const auto target = *raster::PixmapMut::from_bytes({buffer.data() + GUARD, 8 * 8 * 4}, 8, 8);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (const auto& [x, y, clip] :
         {std::tuple{-3.5f, -3.5f, -inf}, std::tuple{7.5f, 7.5f, -inf}, std::tuple{1e9f, 0.0f, -inf},
          std::tuple{nan, 1.0f, -inf}, std::tuple{1.0f, inf, -inf}, std::tuple{1.0f, 1.0f, 100.0f},
          std::tuple{1.0f, 1.0f, nan}}) {
        raster::blit_translated(target, white.as_ref(), x, y, clip);
    }
    for (std::size_t i = 0; i < GUARD; ++i) {
        ASSERT_EQ(buffer[i], 0xCD);
        ASSERT_EQ(buffer[buffer.size() - 1 - i], 0xCD);
    }
}

// The translated blit worked out one destination pixel at a time: the four source neighbours (none
// outside the image) mixed with the offset's weights, cut to the clip row's coverage, drawn
// source-over.
Pixmap expected_blit(const Pixmap& dst, const Pixmap& src, float tx, float ty, float clip_top) {
    Pixmap out = dst;
    const float fx = std::floor(tx), fy = std::floor(ty);
    // NaN fails the < comparison, so NaN places and those whose floor is at least 1e8 away leave
    // the destination unchanged.
    if (!(std::fabs(fx) < 1e8f) || !(std::fabs(fy) < 1e8f)) return out;
    const auto ix = static_cast<std::int64_t>(fx), iy = static_cast<std::int64_t>(fy);
    // Fractions are in 256ths. For example, tx = 2.25 gives a = 64, and a fraction of 0.999 rounds
    // to a = 256.
    const auto a = static_cast<std::uint32_t>(std::lround((tx - fx) * 256.0f));
    const auto b = static_cast<std::uint32_t>(std::lround((ty - fy) * 256.0f));
    // The four weights sum to 65536, whatever a and b are.
    const std::uint32_t weights[4] = {(256 - a) * (256 - b), a * (256 - b), (256 - a) * b, a * b};
    const auto source = [&](std::int64_t x, std::int64_t y) {
        return x < 0 || y < 0 || x >= src.width() || y >= src.height() ? Px{} : at(src, x, y);
    };
    // A rounded v/255 for products up to 255·255. For example, 65025 gives (65153 + 254) >> 8 =
    // 255.
    const auto div255 = [](std::uint32_t v) { return (v + 128 + ((v + 128) >> 8)) >> 8; };
    for (std::int64_t y = 0; y < dst.height(); ++y) {
        std::uint32_t cover = 256;
        // Rows wholly above the clip are skipped. The row holding the clip gets the part below it,
        // so clip 3.5 on row 3 gives 128 and clip 7.999 on row 7 gives 0.
        if (clip_top > static_cast<float>(y)) {
            if (!(static_cast<float>(y) + 1.0f > clip_top)) continue;
            cover = static_cast<std::uint32_t>(std::lround((static_cast<float>(y) + 1.0f - clip_top) * 256.0f));
        }
        for (std::int64_t x = 0; x < dst.width(); ++x) {
            const std::int64_t sx = x - ix, sy = y - iy;
            // The image is shifted right and down by the fraction, so a destination pixel mixes
            // source (sx, sy) with its left, upper and upper-left neighbours.
            const Px near[4] = {source(sx, sy), source(sx - 1, sy), source(sx, sy - 1), source(sx - 1, sy - 1)};
            std::uint32_t mixed[4] = {};
            for (int c = 0; c < 4; ++c) {
                for (int n = 0; n < 4; ++n) mixed[c] += near[n][c] * weights[n];
                // Shifting by 16 with rounding removes the 65536 weight total, and coverage then
                // scales the result in 256ths.
                mixed[c] = (((mixed[c] + 32768) >> 16) * cover + 128) >> 8;
            }
            // A fully transparent result leaves the destination pixel untouched, not merely
            // unchanged in value.
            if (mixed[3] == 0) continue;
            auto px = out.data_mut().subspan(static_cast<std::size_t>(y * dst.width() + x) * 4, 4);
            for (int c = 0; c < 4; ++c) {
                // Source-over: the source plus the destination scaled by the remaining alpha,
                // capped at 255.
                px[c] = static_cast<std::uint8_t>(std::min(mixed[c] + div255(px[c] * (255 - mixed[3])), 255u));
            }
        }
    }
    return out;
}

TEST(BlitTranslatedTest, MatchesThePerPixelReferenceExactly) {
    // Premultiplied, varied alphas, and a transparent band longer than the blit's runs in all
    // rows but one.
    auto image = *Pixmap::make(40, 6);
    for (std::uint32_t y = 0; y < 6; ++y) {
        for (std::uint32_t x = 0; x < 40; ++x) {
            // Columns 12..32 are transparent in every row except row 2, making a band 21 pixels
            // wide.
            const bool band = x >= 12 && x < 33 && y != 2;
            const auto a = static_cast<std::uint8_t>(band ? 0 : (x * 37 + y * 91 + 11) % 256);
            auto px = image.data_mut().subspan((std::size_t{y} * 40 + x) * 4, 4);
            px[0] = static_cast<std::uint8_t>(a * ((x * 13 + y) % 256) / 255);
            px[1] = static_cast<std::uint8_t>(a / 3);
            px[2] = static_cast<std::uint8_t>(a * ((x * 5 + y * 77) % 256) / 255);
            px[3] = a;
        }
    }
    const Pixmap opaque = [] {
        auto p = *Pixmap::make(3, 2);
        p.fill(raster::Color::from_rgba8(200, 100, 50, 255));
        return p;
    }();
    const float none = -std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        const Pixmap& src;
        float x, y, clip_top;
    };
    const Case cases[] = {
        {"fractions inside", image, 2.25f, 1.5f, none},
        {"whole pixels", image, 3.0f, 4.0f, none},
        {"across the left and top edges", image, -3.75f, -2.125f, none},
        {"across the right and bottom edges", image, 20.5f, 8.625f, none},
        {"a fraction that rounds to a whole weight", image, 0.999f, 1.001f, none},
        {"negative fractions", image, -1.3f, -0.7f, none},
        {"the clip through a row", image, 1.5f, 1.25f, 3.5f},
        {"the clip on a row boundary", image, 1.5f, 1.25f, 4.0f},
        {"the clip above the image", image, 1.5f, 1.25f, 0.75f},
        {"the clip in the last row", image, 1.5f, 1.25f, 7.9f},
        {"the clip leaving no coverage", image, 1.5f, 1.25f, 7.999f},
        {"the clip below the image", image, 1.5f, 1.25f, 8.0f},
        {"the clip across the top edge", image, 4.5f, -2.5f, 1.125f},
        {"a NaN clip", image, 1.5f, 1.25f, nan},
        {"a tiny opaque image", opaque, 5.5f, 5.5f, 5.75f},
        {"far away", image, -5e7f, 3.0f, none},
        {"NaN", image, nan, 3.0f, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pixmap dst = patterned(48, 12, 5);
        const Pixmap want = expected_blit(dst, c.src, c.x, c.y, c.clip_top);
        raster::blit_translated(dst.as_mut(), c.src.as_ref(), c.x, c.y, c.clip_top);
        for (std::int64_t y = 0; y < 12; ++y) {
            for (std::int64_t x = 0; x < 48; ++x) ASSERT_EQ(at(dst, x, y), at(want, x, y)) << x << "," << y;
        }
    }
}

TEST(VisibleBoundsTest, HoldsEveryPixelThatIsNotTransparent) {
    Pixmap p = *Pixmap::make(7, 5);
    EXPECT_EQ(raster::visible_bounds(p.as_ref()), std::nullopt);
    // The index is (y·width + x)·4 + 3, the alpha byte of pixel (2, 3).
    p.data_mut()[(std::size_t{3} * 7 + 2) * 4 + 3] = 1;
    EXPECT_EQ(raster::visible_bounds(p.as_ref()), (PixelRect{2, 3, 1, 1}));
    p.data_mut()[(std::size_t{0} * 7 + 6) * 4 + 3] = 255;
    p.data_mut()[(std::size_t{4} * 7 + 0) * 4 + 0] = 255;  // colour without alpha counts as transparent
    // Alpha at (6, 0) widens the box to columns 2..6 and rows 0..3, while the colour-only pixel at
    // (0, 4) leaves it unchanged.
    EXPECT_EQ(raster::visible_bounds(p.as_ref()), (PixelRect{2, 0, 5, 4}));
}

}  // namespace
