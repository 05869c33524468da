/*
 * Exercises the panel kit by drawing into small pixmaps and checking exact pixels and rectangles.
 * It covers theme scoping through `with`, the floor of the close-button arm, dialog placement,
 * button fills, label clipping, tooltip placement and glyph-cache sharing. The theme tests expect
 * every test to begin on the default theme, which holds only if each `with` restores its theme on
 * exit. PreviewSheet draws the whole kit at two zooms and writes each image out for inspection.
 */
#include "ondrel/panels/theme.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "ondrel/panels/dialog.h"
#include "ondrel/panels/tests/preview.h"
#include "ondrel/panels/tooltip.h"

namespace {

using namespace ondrel;
using ondrel_core::geom::Rect;
using theme::Rgba;
using theme::Theme;

// Same alpha as the default accent {226, 38, 46, 150} but different colour channels, so a sampled
// pixel shows which theme was in force when it was painted.
constexpr Rgba BLUE_ACCENT{31, 156, 255, 150};

// True only if every pixel from column x0 to the right edge, in every row, has zero alpha; used to
// prove that nothing was painted past a clip edge.
bool blank_right_of(const raster::Pixmap& pm, std::uint32_t x0) {
    for (std::uint32_t y = 0; y < pm.height(); ++y)
        for (std::uint32_t x = x0; x < pm.width(); ++x)
            if (pm.pixel(x, y)[3] != 0) return false;
    return true;
}

// Returns on the first pixel inside r with non-zero alpha. The edges of r are truncated to
// unsigned, so r must have a non-negative origin and lie within the pixmap.
bool any_ink(const raster::Pixmap& pm, Rect r) {
    for (auto y = static_cast<std::uint32_t>(r.y); y < static_cast<std::uint32_t>(r.y + r.h); ++y)
        for (auto x = static_cast<std::uint32_t>(r.x); x < static_cast<std::uint32_t>(r.x + r.w); ++x)
            if (pm.pixel(x, y)[3] != 0) return true;
    return false;
}

TEST(ThemeTest, WithInstallsAndRestoresOnEveryWayOut) {
    EXPECT_EQ(theme::current(), Theme{});
    EXPECT_EQ(theme::current().accent, (Rgba{226, 38, 46, 150}));
    Theme blue;
    blue.accent = BLUE_ACCENT;
    Theme coral;
    coral.coral = Rgba{1, 2, 3, 4};
    // The coral theme keeps the default accent, so if the inner `with` failed to put blue back,
    // `seen` would be the default red rather than BLUE_ACCENT.
    const Rgba seen = theme::with(blue, [&] {
        theme::with(coral, [] { EXPECT_EQ(theme::current().coral, (Rgba{1, 2, 3, 4})); });
        return theme::current().accent;
    });
    EXPECT_EQ(seen, BLUE_ACCENT);
    EXPECT_EQ(theme::current(), Theme{});
    // The throw leaves `with` during unwinding; Restore's destructor still runs, so the check
    // below sees the default again.
    EXPECT_THROW(theme::with(blue, []() -> int { throw std::runtime_error("draw failed"); }), std::runtime_error);
    EXPECT_EQ(theme::current(), Theme{});
}

// The arm is max(0.2·min(w, h), 2.5): for 10×10, 0.2·10 = 2.0 is raised to the 2.5 floor, and for
// 30×20 it is 0.2·20 = 4.0.
TEST(ThemeTest, CloseArmHasAFloor) {
    EXPECT_EQ(theme::close_arm({0, 0, 10, 10}), 2.5f);
    EXPECT_EQ(theme::close_arm({0, 0, 30, 20}), 4.0f);
}

TEST(DialogTest, CentredOverStaysInsideTheFrame) {
    struct Case {
        const char* name;
        float w, h;
        Rect over;
        Rect expected;
    };
    // Each expected box is centred on `over`, for example 270 + 520/2 − 280/2 = 390 and 133 +
    // 320/2 − 130/2 = 228. Far right, the centred x of 880 would end at 1180, so it is pulled in
    // to 1058 − 300 = 758. A box wider than the frame sits at x 2.
    const Case cases[] = {
        {"centred", 300, 120, {0, 0, 1060, 586}, {380, 233, 300, 120}},
        {"far right", 300, 120, {1000, 0, 60, 586}, {758, 233, 300, 120}},
        {"wider than the frame", 2000, 120, {0, 0, 1060, 586}, {2, 233, 2000, 120}},
        {"save as over the browser", 280, 130, {270, 133, 520, 320}, {390, 228, 280, 130}},
        {"small layout", 280, 130, {8, 8, 384, 284}, {60, 85, 280, 130}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the "small layout" case (over.w 384) uses a 400×300 frame; every other case uses
        // 1060×586.
        const float frame_w = c.over.w == 384 ? 400.0f : 1060.0f, frame_h = c.over.w == 384 ? 300.0f : 586.0f;
        EXPECT_EQ(dialog::centred_over(c.w, c.h, frame_w, frame_h, c.over), c.expected);
    }
}

TEST(DialogTest, ButtonsLayerTheirFillsAndUseTheCurrentAccent) {
    auto pm = *raster::Pixmap::make(120, 40);
    const auto lettering = tooltip::Lettering::shared();
    auto mut = pm.as_mut();
    const auto t = raster::Transform::identity();
    // Empty labels leave the sampled centre pixels with nothing but fills on them.
    dialog::button(lettering, mut, "", {0, 0, 40, 20}, false, true, t);
    dialog::button(lettering, mut, "", {40, 0, 40, 20}, true, true, t);
    Theme blue;
    blue.accent = BLUE_ACCENT;
    // Drawn inside `with`, so the button reads the blue accent from theme::current() at draw time.
    theme::with(blue, [&] { dialog::button(lettering, mut, "", {80, 0, 40, 20}, false, true, t); });
    const auto primary = pm.pixel(20, 10), both = pm.pixel(60, 10), themed = pm.pixel(100, 10);
    EXPECT_EQ(primary, (raster::Color::from_rgba8(226, 38, 46, 150).premultiplied8()));
    EXPECT_GT(both[3], primary[3]);  // the hover fill lies over the accent
    EXPECT_GT(both[1], primary[1]);
    EXPECT_EQ(themed, (raster::Color::from_rgba8(31, 156, 255, 150).premultiplied8()));
}

TEST(DialogTest, LabelsAreClippedNotShortened) {
    auto pm = *raster::Pixmap::make(200, 30);
    auto mut = pm.as_mut();
    const Rect box{10, 5, 40, 20};
    dialog::label(tooltip::Lettering::shared(), mut, "A label much longer than its box", box, 12,
                  Rgba{255, 255, 255, 255}, raster::Transform::identity());
    // Columns 45–49 are the last five inside the box (10 + 40 = 50).
    EXPECT_TRUE(any_ink(pm, {45, 5, 5, 20}));  // ink runs right up to the edge ...
    EXPECT_TRUE(blank_right_of(pm, 50));       // ... and not a pixel beyond it
}

TEST(TooltipTest, PlacementKeepsTheBoxInsideTheFrame) {
    const auto lettering = tooltip::Lettering::shared();
    const auto [ascent, descent] = lettering.line_metrics(11.0f);
    const float bh = ascent - descent + 6.0f;
    // Fits below: y = 100 + 40 + 4 = 144, centred so that x + w/2 = 100 + 40/2 = 120, with text 6
    // in from the left and its baseline 3 + ascent below the top.
    const tooltip::Tip below("Cutoff  440 Hz", {100, 100, 40, 40}, lettering, 1060, 586, 1.0f);
    EXPECT_EQ(below.rect().y, 144.0f);
    EXPECT_FLOAT_EQ(below.rect().h, bh);
    EXPECT_FLOAT_EQ(below.rect().x + below.rect().w / 2, 120.0f);
    EXPECT_FLOAT_EQ(below.text_origin().x, below.rect().x + 6);
    EXPECT_FLOAT_EQ(below.text_origin().y, 144.0f + 3.0f + ascent);

    // Less than bh + 6 below the control: above it.
    const tooltip::Tip above("x", {100, 586 - bh - 5, 40, 0}, lettering, 1060, 586, 1.0f);
    // Below would start at 586 − bh − 1 and end at 585, past the 584 limit (frame − 2), so the box
    // goes above: anchor.y − 4 − bh.
    EXPECT_FLOAT_EQ(above.rect().y, 586 - bh - 5 - 4 - bh);
    const tooltip::Tip left("Cutoff", {0, 10, 4, 4}, lettering, 1060, 586, 1.0f);
    // Centred on x 2, the box would start at a negative x, so it is clamped to the 2-unit left
    // margin.
    EXPECT_EQ(left.rect().x, 2.0f);
    const tooltip::Tip right("Cutoff", {1056, 10, 4, 4}, lettering, 1060, 586, 2.0f);
    // At scale 2 the box is measured wider but is still pulled in so that its right edge sits at
    // 1060 − 2.
    EXPECT_FLOAT_EQ(right.rect().x + right.rect().w, 1058.0f);
    const tooltip::Tip top("x", {10, 0, 4, 580}, lettering, 1060, 586, 1.0f);
    // The anchor fills nearly the whole height, so below does not fit and above would be negative;
    // the 2-unit floor wins.
    EXPECT_EQ(top.rect().y, 2.0f);
}

TEST(TooltipTest, EveryLetteringOfAThreadSharesOneGlyphCache) {
    const auto first = tooltip::Lettering::shared();
    const auto second = tooltip::Lettering::shared();
    EXPECT_TRUE(first.shares_cache_with(second));
    auto pm = *raster::Pixmap::make(100, 20);
    auto mut = pm.as_mut();
    first.draw(mut, "Qz", raster::Color{1, 1, 1, 1}, 11.0f, raster::Transform::identity(), 2, 14);
    // Counted after "Qz" is drawn; drawing "zQ" at the same size through the other Lettering
    // should find both glyphs already cached and add no entries.
    const std::size_t cached = second.cached();
    second.draw(mut, "zQ", raster::Color{1, 1, 1, 1}, 11.0f, raster::Transform::identity(), 2, 14);
    EXPECT_EQ(second.cached(), cached);
}

// A sheet of the kit's drawing at two zooms, for looking at.
TEST(DialogTest, PreviewSheet) {
    // Coordinates stay in 320×120 layout units; the scale transform and the pixmap size both grow
    // with the zoom, so the 2x sheet shows the same layout with twice the pixels.
    for (const float zoom : {1.0f, 2.0f}) {
        auto pm = *raster::Pixmap::make(static_cast<std::uint32_t>(320 * zoom), static_cast<std::uint32_t>(120 * zoom));
        pm.fill(raster::Color::from_rgba8(60, 62, 68, 255));
        auto mut = pm.as_mut();
        const auto t = raster::Transform::from_scale(zoom, zoom);
        const auto lettering = tooltip::Lettering::shared();
        const Theme th = theme::current();
        const Rect panel{8, 8, 300, 100};
        dialog::fill_rounded(mut, panel, th.background, t);
        dialog::outline(mut, panel, t);
        dialog::label(lettering, mut, "Save preset as", {16, 12, 200, 20}, 16, th.text, t);
        theme::draw_close(mut, {284, 12, 18, 18}, false, t);
        // The idle close cross and the hot one (with its hover fill) side by side, for comparison.
        theme::draw_close(mut, {262, 12, 18, 18}, true, t);
        dialog::button(lettering, mut, "Cancel", {150, 78, 70, 22}, true, false, t);
        dialog::button(lettering, mut, "Save", {228, 78, 70, 22}, false, true, t);
        dialog::dots(mut, th.text, t, 30, 90);
        tooltip::Tip tip("Cutoff  1.20 kHz", {60, 40, 30, 10}, lettering, 320, 120, zoom);
        tip.draw(mut, t);
        EXPECT_FALSE(
            ondrel_test::write_preview(zoom == 1.0f ? "dialog_sheet_1x" : "dialog_sheet_2x", pm.as_ref()).empty());
    }
}

}  // namespace
