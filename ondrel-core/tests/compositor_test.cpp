/*
 * Tests the compositor, which tracks damaged rectangles of a frame and repaints only those from
 * the faceplate, page crops, widgets, badge and overlays. Most tests build a Compositor from a
 * layout with one widget per control and render once, which consumes the initial full-frame
 * damage. They then change damage, pages, badge, scale or overlays and check pending(),
 * damage_mark(), will_draw() or the written pixels. A sentinel-filled target shows exactly which
 * pixels render wrote. Caller errors are checked by their stop message through stop_message.
 */
#include "ondrel-core/compositor.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/floats.h"
#include "base/invariant.h"
#include "base/testing/stop_message.h"
#include "ondrel-core/assets.h"
#include "ondrel-core/messages.h"
#include "platform/raster/png.h"

namespace {

namespace oc = ondrel_core;
namespace messages = ondrel_core::messages;
namespace widget = ondrel_core::widget;
using oc::compositor::BoxedOverlay;
using oc::compositor::Compositor;
using oc::compositor::Overlay;
using oc::geom::IRect;
using oc::geom::Rect;
using oc::layout::Control;
using oc::layout::ControlKind;
using oc::layout::Layout;
using oc::layout::PageGroup;
using oc::layout::PageRef;
using oc::raster::EmbeddedPngs;
using oc::raster::PngSourceKind;
using oc::raster::PngVariant;
using oc::widget::WidgetState;
using K = ControlKind::Tag;
using Px = std::array<std::uint8_t, 4>;

// Returns the PNG bytes of a w × h image filled with c; the page images in Pages are built this
// way.
std::vector<std::uint8_t> solid_png(std::uint32_t w, std::uint32_t h, Px c) {
    auto pm = ::raster::Pixmap::make(w, h);
    pm->fill(::raster::Color::from_rgba8(c[0], c[1], c[2], c[3]));
    return *::raster::encode_png(pm->as_ref());
}

constexpr Px BLACK{0, 0, 0, 255};
constexpr Px WHITE{255, 255, 255, 255};
constexpr Px PAGE0_AT1{200, 0, 0, 255};
constexpr Px PAGE0_AT2{0, 200, 0, 255};
constexpr Px PAGE1_AT1{0, 0, 200, 255};
// Target::fill_sentinel writes these bytes directly, so any pixel still equal to them after a
// render was never written.
constexpr Px SENTINEL{1, 2, 3, 4};

// A 100 × 60 faceplate with one group of two pages over (10, 20, 80, 30); page images are solid
// colours, page 0 in another colour at scale 2 so a re-cut crop shows.
struct Pages {
    std::vector<std::uint8_t> p0_1 = solid_png(100, 60, PAGE0_AT1);
    // Exactly twice the 1.0 image, matching the 100 × 60 layout at scale 2, in a colour that
    // differs from the 1.0 image.
    std::vector<std::uint8_t> p0_2 = solid_png(200, 120, PAGE0_AT2);
    std::vector<std::uint8_t> p1_1 = solid_png(100, 60, PAGE1_AT1);
    // Each entry is its scale, the encoded bytes and an empty asset name.
    PngVariant v0[2] = {{1.0f, p0_1, {}}, {2.0f, p0_2, {}}};
    PngVariant v1[1] = {{1.0f, p1_1, {}}};
    // The first argument makes each entry carry its PNG bytes directly; 100 × 60 is the logical
    // size of each page image.
    EmbeddedPngs pngs[2] = {{PngSourceKind::Embedded, v0, 100, 60}, {PngSourceKind::Embedded, v1, 100, 60}};
    // The crop (10, 20, 80, 30) is in logical faceplate units; show_page damages exactly this
    // rectangle.
    PageGroup groups[1] = {{"main", pngs, {10, 20, 80, 30}}};
};
// A function-local static, built on first use and shared by every test that calls test_layout.
const Pages& pages() {
    static const Pages p;
    return p;
}

// Ids index CONTROLS in order; COUNT is both the control count and the first invalid id, which the
// tests use to provoke CONTROL_INDEX stops.
enum : oc::layout::ControlId { ALWAYS, ON_PAGE0, ON_PAGE1, OUTSIDE, NAN_RECT, NEGATIVE, COUNT };
// ALWAYS has no page and is drawn whatever page is shown. ON_PAGE0 and ON_PAGE1 share a rectangle
// inside the page crop but belong to pages 0 and 1 of group 0. OUTSIDE hangs off the 100 × 60
// frame and must be clipped. NAN_RECT and NEGATIVE carry rectangles that rendering must survive.
const Control CONTROLS[] = {
    {{2, 2, 6, 6}, "always", nullptr, ControlKind::of(K::Knob), ALWAYS, {}},
    {{20, 25, 10, 10}, "p0", nullptr, ControlKind::of(K::Knob), ON_PAGE0, PageRef{0, 0}},
    {{20, 25, 10, 10}, "p1", nullptr, ControlKind::of(K::Knob), ON_PAGE1, PageRef{0, 1}},
    {{95, 55, 40, 40}, "outside", nullptr, ControlKind::of(K::Knob), OUTSIDE, {}},
    {{std::numeric_limits<float>::quiet_NaN(), 5, 10, 10}, "nan", nullptr, ControlKind::of(K::Knob), NAN_RECT, {}},
    {{60, 5, -10, -10}, "neg", nullptr, ControlKind::of(K::Knob), NEGATIVE, {}},
};
const Layout& test_layout() {
    static const Layout l{CONTROLS, pages().groups, 100, 60};
    return l;
}
// No controls and no page groups, with a square 100 × 100 frame for the damage arithmetic;
// BARE_HEIGHT matches its height for SolidFace.
const Layout BARE{{}, {}, 100, 100};

// Fills its whole rectangle (logical) with one colour, counting its draws.
struct SolidWidget final : widget::Widget {
    explicit SolidWidget(Px c, int* draws = nullptr) : colour(c), draws(draws) {}
    // r is in logical units and t carries the compositor's scale: at 2.0, ON_PAGE0's (20, 25, 10,
    // 10) covers physical (40, 50) to (60, 70).
    void draw(::raster::PixmapMut& pm, const Rect& r, const ::raster::Transform& t, const WidgetState&) override {
        if (draws) ++*draws;
        // When from_xywh gives no rectangle the fill is skipped, but the draw is still counted.
        if (auto rect = ::raster::Rect::from_xywh(r.x, r.y, r.w, r.h)) {
            pm.fill_rect(
                *rect, ::raster::Paint::solid(::raster::Color::from_rgba8(colour[0], colour[1], colour[2], colour[3])),
                t);
        }
    }
    Px colour;
    int* draws;
};

struct TestOverlay final : Overlay {
    // The overlay draws nothing; only rect() and opaque() feed the compositor's damage rules.
    // Leaving opaque_rect empty makes the overlay wholly transparent.
    TestOverlay(Rect r, std::optional<Rect> opaque_rect = std::nullopt) : area(r), op(opaque_rect) {}
    Rect rect() const override { return area; }
    void draw(::raster::PixmapMut&, const ::raster::Transform&) override {}
    std::optional<Rect> opaque() const override { return op; }
    Rect area;
    std::optional<Rect> op;
};

// A faceplate image of one colour at any scale.
struct SolidFace final : oc::raster::RasterSource {
    explicit SolidFace(Px c, float h = 60) : colour(c), height(h) {}
    std::pair<float, float> size() const override { return {100, height}; }
    // Makes and fills a new pixmap on each call, at 100·scale by height·scale rounded, for example
    // 150 × 90 at 1.5. Keeping it in image keeps the returned reference valid until the next call.
    const ::raster::Pixmap& faceplate(float scale) override {
        image = ::raster::Pixmap::make(static_cast<std::uint32_t>(std::lround(100 * scale)),
                                       static_cast<std::uint32_t>(std::lround(height * scale)));
        image->fill(::raster::Color::from_rgba8(colour[0], colour[1], colour[2], colour[3]));
        return *image;
    }
    Px colour;
    float height;
    std::optional<::raster::Pixmap> image;
};

// with_widgets needs exactly one widget per control, so callers pass the layout's control count.
std::vector<widget::BoxedWidget> solid_widgets(std::size_t n, Px c = WHITE, int* draws = nullptr) {
    std::vector<widget::BoxedWidget> w;
    for (std::size_t i = 0; i < n; ++i) w.push_back(std::make_unique<SolidWidget>(c, draws));
    return w;
}

// No widgets, because BARE has no controls.
Compositor bare() { return Compositor::with_widgets(BARE, {}); }
constexpr float BARE_HEIGHT = 100;

// Copies pending() in order so EXPECT_EQ can compare whole lists.
std::vector<IRect> pending(const Compositor& c) { return {c.pending().begin(), c.pending().end()}; }

using base::testing::stop_message;

// A frame-sized target filled with the sentinel.
struct Target {
    // The size is taken from frame_size() once; after set_scale a new Target is needed, as in
    // ScaleChangeRecutsCropsAtTheNewSize.
    explicit Target(const Compositor& c)
        : pixmap(*::raster::Pixmap::make(static_cast<std::uint32_t>(c.frame_size().first),
                                         static_cast<std::uint32_t>(c.frame_size().second))) {
        fill_sentinel();
    }
    // Raw bytes, not a colour: no drawing would produce them.
    void fill_sentinel() {
        auto bytes = pixmap.data_mut();
        // Cycles through SENTINEL's four bytes, one pixel at a time.
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = SENTINEL[i % 4];
    }
    // Callers pass non-negative coordinates inside the frame, since they are cast to unsigned.
    Px at(int x, int y) const { return pixmap.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)); }
    ::raster::Pixmap pixmap;
};

TEST(CompositorDamageTest, ClipsDropsCoveredAndAbsorbsCovering) {
    struct Step {
        IRect damage;
        std::vector<IRect> expected;
    };
    // Each step adds one damage and lists pending after it. Rects are clipped to the 100 × 100
    // frame. Rects off the frame, empty, or inside a pending one add nothing. One that covers
    // pending rects replaces them. In the last step a width near INT32_MAX still clips to (90, 90,
    // 10, 10).
    const Step steps[] = {
        {{-5, -5, 10, 10}, {{0, 0, 5, 5}}},
        {{100, 0, 10, 10}, {{0, 0, 5, 5}}},  // right of the frame: nothing
        {{1, 1, 2, 2}, {{0, 0, 5, 5}}},      // inside a pending one
        {{20, 20, 10, 10}, {{0, 0, 5, 5}, {20, 20, 10, 10}}},
        {{0, 0, 0, 10}, {{0, 0, 5, 5}, {20, 20, 10, 10}}},  // empty
        {{-10, -10, 50, 50}, {{0, 0, 40, 40}}},             // covers both
        {{90, 90, 2147483647, 2147483647}, {{0, 0, 40, 40}, {90, 90, 10, 10}}},
    };
    Compositor c = bare();
    c.prepare();
    // Before any render this gives a single full-frame rectangle.
    c.damage_all();
    EXPECT_EQ(pending(c), (std::vector<IRect>{{0, 0, 100, 100}}));
    Target t(c);
    SolidFace face(BLACK, BARE_HEIGHT);
    auto m = t.pixmap.as_mut();
    // Rendering empties pending, which is why the first step leaves only its own clipped
    // rectangle.
    c.render(m, face, {});
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.damage.x << "," << s.damage.y << "," << s.damage.w << "," << s.damage.h);
        c.damage(s.damage);
        EXPECT_EQ(pending(c), s.expected);
    }
}

TEST(CompositorDamageTest, MarkHashesPendingInOrder) {
    Compositor c = bare();
    SolidFace face(BLACK, BARE_HEIGHT);
    Target t(c);
    auto m = t.pixmap.as_mut();
    c.render(m, face, {});
    // An empty pending list gives count 0 and hash 0.
    EXPECT_EQ(c.damage_mark(), (std::pair<std::size_t, std::uint64_t>{0, 0}));
    c.damage({1, 2, 3, 4});
    c.damage({50, 60, 7, 8});
    // Each rect packs x, y, w and h into 16-bit lanes by XOR. The mark folds rects in order as
    // hash·31 + next: 0·31 + h1, then h1·31 + h2. Swapping the two damage calls would therefore
    // change it.
    const auto h1 = std::uint64_t{1} ^ (std::uint64_t{2} << 16) ^ (std::uint64_t{3} << 32) ^ (std::uint64_t{4} << 48);
    const auto h2 = std::uint64_t{50} ^ (std::uint64_t{60} << 16) ^ (std::uint64_t{7} << 32) ^ (std::uint64_t{8} << 48);
    EXPECT_EQ(c.damage_mark(), (std::pair<std::size_t, std::uint64_t>{2, h1 * 31 + h2}));
}

TEST(CompositorDamageTest, PagesBadgeAndScaleDamageWhatChanged) {
    Compositor c = Compositor::with_widgets(test_layout(), solid_widgets(COUNT));
    SolidFace face(BLACK);
    Target t(c);
    auto m = t.pixmap.as_mut();
    const std::vector<WidgetState> states(COUNT);
    c.render(m, face, states);

    // Showing the page already shown damages nothing.
    c.show_page(0, 0);
    EXPECT_TRUE(c.pending().empty());
    // Switching page damages exactly the group's crop rectangle.
    c.show_page(0, 1);
    EXPECT_EQ(pending(c), (std::vector<IRect>{{10, 20, 80, 30}}));
    // Page 2 is past the group's two pages; group 1 does not exist.
    EXPECT_EQ(stop_message([&] { c.show_page(0, 2); }), "page group 0 has no page 2");
    EXPECT_EQ(stop_message([&] { c.show_page(1, 0); }), messages::GROUP_INDEX);
    c.render(m, face, states);

    // Badge "ab": (4, 60 − 17.5, 6 + 7 × 1.5, 13.5) → physical (4, 42, 17, 14).
    c.set_badge("ab");
    EXPECT_EQ(pending(c), (std::vector<IRect>{{4, 42, 17, 14}}));
    c.render(m, face, states);
    // Setting the same text again adds no damage.
    c.set_badge(std::string("ab"));
    EXPECT_TRUE(c.pending().empty());
    // Removing the badge damages the rectangle it occupied.
    c.set_badge(std::nullopt);
    EXPECT_EQ(pending(c), (std::vector<IRect>{{4, 42, 17, 14}}));

    // A scale change damages the whole new frame: 100 × 60 at 1.5 is 150 × 90.
    c.set_scale(1.5f);
    EXPECT_EQ(c.frame_size(), (std::pair<std::int32_t, std::int32_t>{150, 90}));
    EXPECT_EQ(pending(c), (std::vector<IRect>{{0, 0, 150, 90}}));
}

TEST(CompositorDamageTest, WillDrawFollowsShownPagesAndPendingDamage) {
    Compositor c = Compositor::with_widgets(test_layout(), solid_widgets(COUNT));
    // Before the first render the whole frame is pending, so every control on a shown page will
    // draw; ON_PAGE1 is not shown while page 0 is.
    EXPECT_TRUE(c.will_draw(ALWAYS));
    EXPECT_TRUE(c.will_draw(ON_PAGE0));
    EXPECT_FALSE(c.will_draw(ON_PAGE1));
    SolidFace face(BLACK);
    Target t(c);
    auto m = t.pixmap.as_mut();
    c.render(m, face, std::vector<WidgetState>(COUNT));
    // Render has consumed the damage, so nothing will draw.
    EXPECT_FALSE(c.will_draw(ALWAYS));
    // ON_PAGE0's rectangle does not overlap ALWAYS's, so ALWAYS stays undrawn.
    c.damage_control(ON_PAGE0);
    EXPECT_TRUE(c.will_draw(ON_PAGE0));
    EXPECT_FALSE(c.will_draw(ALWAYS));
    EXPECT_EQ(stop_message([&] { (void)c.will_draw(COUNT); }), messages::CONTROL_INDEX);
    EXPECT_EQ(stop_message([&] { c.damage_control(COUNT); }), messages::CONTROL_INDEX);
}

TEST(CompositorOverlayTest, OpaqueOverlayHidesControlsFullyInsideIt) {
    Compositor c = Compositor::with_widgets(test_layout(), solid_widgets(COUNT));
    SolidFace face(BLACK);
    Target t(c);
    auto m = t.pixmap.as_mut();
    const std::vector<WidgetState> states(COUNT);
    // Opaque (0, 0, 40, 40) shrunk by a pixel is (1, 1, 38, 38): it hides ALWAYS (2, 2, 6, 6) and
    // ON_PAGE0 (20, 25, 10, 10).
    c.push_overlay(std::make_unique<TestOverlay>(Rect{0, 0, 40, 40}, Rect{0, 0, 40, 40}));
    c.render(m, face, states);
    // Damage for controls hidden under an opaque overlay is dropped entirely, not just clipped.
    c.damage_control(ALWAYS);
    c.damage_control(ON_PAGE0);
    EXPECT_TRUE(c.pending().empty());
    // A top overlay whose opaque part is too thin hides nothing; the list's overlay still does.
    c.set_top(std::make_unique<TestOverlay>(Rect{0, 0, 2, 2}, Rect{0, 0, 2, 60}));
    c.render(m, face, states);
    c.damage_control(ALWAYS);
    EXPECT_TRUE(c.pending().empty());
    // Removes the list's overlay rather than the top one, and damages the rectangle it covered.
    c.pop_overlay();
    EXPECT_EQ(pending(c), (std::vector<IRect>{{0, 0, 40, 40}}));
    c.render(m, face, states);
    c.damage_control(ALWAYS);
    // Only the list overlay hid ALWAYS, so its damage now comes through.
    EXPECT_EQ(pending(c), (std::vector<IRect>{{2, 2, 6, 6}}));
    // Transparent overlays hide nothing.
    c.set_overlays({});
    c.push_overlay(std::make_unique<TestOverlay>(Rect{0, 0, 100, 60}));
    c.render(m, face, states);
    c.damage_control(ALWAYS);
    EXPECT_EQ(pending(c), (std::vector<IRect>{{2, 2, 6, 6}}));
}

// (45, 45, 5, 5) and (60, 50, 20, 20) both touch the overlay at (40, 40, 30, 30). They merge into
// their union, x 45 to 80 and y 45 to 70, which is (45, 45, 35, 25). (0, 0, 5, 5) lies outside and
// stays as it is.
TEST(CompositorOverlayTest, PrepareMergesDamageUnderAnOverlayIntoOne) {
    Compositor c = bare();
    SolidFace face(BLACK, BARE_HEIGHT);
    Target t(c);
    auto m = t.pixmap.as_mut();
    c.push_overlay(std::make_unique<TestOverlay>(Rect{40, 40, 30, 30}));
    c.render(m, face, {});
    c.damage({0, 0, 5, 5});
    c.damage({45, 45, 5, 5});
    c.damage({60, 50, 20, 20});
    c.prepare();
    EXPECT_EQ(pending(c), (std::vector<IRect>{{0, 0, 5, 5}, {45, 45, 35, 25}}));
}

// Trace: the first walk lets the second overlay merge (1, 1, 8, 8) and (1, 30, 8, 8) into (1, 1,
// 8, 37). The next walk lets the first overlay join that with (20, 16, 5, 5), giving (1, 1, 24,
// 37). (80, 50, 5, 5) touches neither overlay and is listed first. The second prepare leaves the
// list as it is.
TEST(CompositorOverlayTest, MergingWalksAgainUntilAWalkMergesNothing) {
    // The first overlay covers one rectangle only until the second has merged two others into a
    // union that reaches under it; the second walk merges that, the third merges nothing.
    Compositor c = bare();
    SolidFace face(BLACK, BARE_HEIGHT);
    Target t(c);
    auto m = t.pixmap.as_mut();
    std::vector<BoxedOverlay> overlays;
    overlays.push_back(std::make_unique<TestOverlay>(Rect{5, 15, 30, 10}));
    overlays.push_back(std::make_unique<TestOverlay>(Rect{0, 0, 10, 40}));
    c.set_overlays(std::move(overlays));
    c.render(m, face, {});
    for (const IRect r : {IRect{1, 1, 8, 8}, IRect{1, 30, 8, 8}, IRect{20, 16, 5, 5}, IRect{80, 50, 5, 5}}) c.damage(r);
    c.prepare();
    EXPECT_EQ(pending(c), (std::vector<IRect>{{80, 50, 5, 5}, {1, 1, 24, 37}}));
    c.prepare();
    EXPECT_EQ(pending(c), (std::vector<IRect>{{80, 50, 5, 5}, {1, 1, 24, 37}}));
}

TEST(CompositorRenderTest, PaintsOnlyDamagedPixels) {
    Compositor c = Compositor::with_widgets(test_layout(), solid_widgets(COUNT));
    SolidFace face(BLACK);
    Target t(c);
    auto m = t.pixmap.as_mut();
    const std::vector<WidgetState> states(COUNT);
    // render returns the rectangles it painted; the first render paints the whole frame.
    const auto full = c.render(m, face, states);
    EXPECT_EQ(std::vector<IRect>(full.begin(), full.end()), (std::vector<IRect>{{0, 0, 100, 60}}));
    EXPECT_EQ(t.at(0, 0), BLACK);
    // Inside the crop, outside any control: page 0's scale-1 image.
    EXPECT_EQ(t.at(12, 22), PAGE0_AT1);  // page crop
    EXPECT_EQ(t.at(25, 30), WHITE);      // widget over it
    EXPECT_EQ(t.at(99, 59), WHITE);      // the control hanging off the frame, clipped

    // Nothing pending: an empty list and no write.
    t.fill_sentinel();
    EXPECT_TRUE(c.render(m, face, states).empty());
    for (std::uint32_t y = 0; y < 60; ++y) {
        for (std::uint32_t x = 0; x < 100; ++x) ASSERT_EQ(t.pixmap.pixel(x, y), SENTINEL);
    }

    // Two rectangles, one of them a single pixel in the corner: exactly their pixels change.
    c.damage({99, 59, 1, 1});
    c.damage({20, 10, 30, 20});
    const auto painted = c.render(m, face, states);
    EXPECT_EQ(painted.size(), 2u);
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 100; ++x) {
            const bool inside = (x == 99 && y == 59) || (x >= 20 && x < 50 && y >= 10 && y < 30);
            if (!inside) {
                ASSERT_EQ(t.at(x, y), SENTINEL) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(t.at(99, 59), WHITE);
    // y 10 is above the crop, which starts at y 20, so the faceplate shows.
    EXPECT_EQ(t.at(20, 10), BLACK);
    EXPECT_EQ(t.at(21, 21), PAGE0_AT1);
    // Inside ON_PAGE0's rectangle, x 20 to 30 and y 25 to 35.
    EXPECT_EQ(t.at(21, 26), WHITE);
}

TEST(CompositorRenderTest, DimmedWidgetIsBlendedExactly) {
    int draws = 0;
    Compositor c = Compositor::with_widgets(test_layout(), solid_widgets(COUNT, WHITE, &draws));
    SolidFace face(BLACK);
    Target t(c);
    auto m = t.pixmap.as_mut();
    std::vector<WidgetState> states(COUNT);
    states[ALWAYS].dimmed = 1;
    c.render(m, face, states);
    // The same blend over the black faceplate: (255 × 102 + 0 × 154 + 128) >> 8 = 102 in each
    // channel.
    EXPECT_EQ(t.at(4, 4), (Px{102, 102, 102, 255}));
    // Over a page crop: (255 × 102 + 200 × 154 + 128) >> 8 = 222 for red, 102 for the others.
    states[ON_PAGE0].dimmed = 1;
    // render paints only pending damage, so a changed state shows only once its control is
    // damaged.
    c.damage_control(ON_PAGE0);
    c.render(m, face, states);
    EXPECT_EQ(t.at(25, 30), (Px{222, 102, 102, 255}));
    EXPECT_EQ(t.at(2, 2), (Px{102, 102, 102, 255}));  // untouched since
}

TEST(CompositorRenderTest, ScaleChangeRecutsCropsAtTheNewSize) {
    Compositor c = Compositor::with_widgets(test_layout(), solid_widgets(COUNT));
    SolidFace face(BLACK);
    const std::vector<WidgetState> states(COUNT);
    {
        Target t(c);
        auto m = t.pixmap.as_mut();
        c.render(m, face, states);
        EXPECT_EQ(t.at(12, 22), PAGE0_AT1);
    }
    c.set_scale(2.0f);
    Target t(c);
    auto m = t.pixmap.as_mut();
    const auto painted = c.render(m, face, states);
    // At 2.0 the crop (10, 20, 80, 30) covers physical x 20 to 180 and y 40 to 100. So (22, 42)
    // and (179, 99) lie inside it and (180, 100) lies just outside. (50, 60) lies in ON_PAGE0's
    // scaled rectangle.
    EXPECT_EQ(std::vector<IRect>(painted.begin(), painted.end()), (std::vector<IRect>{{0, 0, 200, 120}}));
    EXPECT_EQ(t.at(22, 42), PAGE0_AT2);
    EXPECT_EQ(t.at(179, 99), PAGE0_AT2);
    EXPECT_EQ(t.at(180, 100), BLACK);
    EXPECT_EQ(t.at(50, 60), WHITE);
    // Page 1 has only a 1.0 image: scaled up into the 2.0 crop.
    c.show_page(0, 1);
    c.render(m, face, states);
    EXPECT_EQ(t.at(22, 42), PAGE1_AT1);
}

TEST(CompositorRenderTest, BadgeIsDrawnOverTheFaceplate) {
    Compositor c = Compositor::with_widgets(test_layout(), solid_widgets(COUNT));
    SolidFace face(WHITE);
    Target t(c);
    auto m = t.pixmap.as_mut();
    const std::vector<WidgetState> states(COUNT);
    // Set before the first render, so the badge is part of the first full-frame paint.
    c.set_badge("1");
    c.render(m, face, states);
    // Background: white under black at 200/255; the "1" glyph's top middle cell in light grey.
    EXPECT_EQ(t.at(5, 44), (Px{55, 55, 55, 255}));
    EXPECT_EQ(t.at(9, 46), (Px{230, 230, 230, 255}));
}

// A picture in which every pixel differs from its neighbours, so a block copied from the wrong
// place or to the wrong place shows.
std::vector<std::uint8_t> patterned_png(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    auto pm = ::raster::Pixmap::make(w, h);
    auto bytes = pm->data_mut();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>((i / 4 % w) * 7 + (i / 4 / w) * 13 + i % 4 * seed);
    }
    return *::raster::encode_png(pm->as_ref());
}

// A rectangle of one translucent colour above the widgets.
struct TintOverlay final : Overlay {
    TintOverlay(Rect r, Px c) : area(r), colour(c) {}
    Rect rect() const override { return area; }
    // The area is given in logical units and mapped through t. Every use here passes a finite
    // rectangle with positive size, so the from_xywh result is taken directly.
    void draw(::raster::PixmapMut& pm, const ::raster::Transform& t) override {
        const auto c = ::raster::Color::from_rgba8(colour[0], colour[1], colour[2], colour[3]);
        pm.fill_rect(*::raster::Rect::from_xywh(area.x, area.y, area.w, area.h), ::raster::Paint::solid(c), t);
    }
    Rect area;
    Px colour;
};

// 64-bit FNV-1a over the frame bytes, so a change in any byte almost surely changes the hash.
std::uint64_t fnv1a(std::span<const std::uint8_t> bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (const std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

// Every layer at once: a patterned faceplate and page images, every stock widget kind on and off
// the pages, dimmed and not, the badge, a translucent overlay and an opaque top one, repainted
// whole, in parts and in full-width bands at two scales. The hashes pin the composed bytes, so a
// change in how any layer is copied, mixed or clipped shows here.
TEST(CompositorRenderTest, AFixedSceneComposesToTheSameBytes) {
    struct Scene {
        std::vector<std::uint8_t> face = patterned_png(100, 60, 29);
        std::vector<std::uint8_t> page0 = patterned_png(100, 60, 71);
        std::vector<std::uint8_t> page1 = patterned_png(100, 60, 113);
        PngVariant fv[1] = {{1.0f, face, {}}};
        PngVariant v0[1] = {{1.0f, page0, {}}};
        PngVariant v1[1] = {{1.0f, page1, {}}};
        EmbeddedPngs face_png{PngSourceKind::Embedded, fv, 100, 60};
        EmbeddedPngs pngs[2] = {{PngSourceKind::Embedded, v0, 100, 60}, {PngSourceKind::Embedded, v1, 100, 60}};
        PageGroup groups[1] = {{"main", pngs, {10, 20, 80, 30}}};
        std::vector<Control> controls;
        // One control per kind from 0 through K::Tab, in rows of five cells 19 logical units
        // apart, each rectangle 15 × 14. Kinds with kind % 3 == 0 sit off the pages, 1 goes on
        // page 0, 2 on page 1. For example kind 7 is at (41, 22) on page 1.
        Scene() {
            for (int kind = 0; kind <= static_cast<int>(K::Tab); ++kind) {
                const auto id = static_cast<oc::layout::ControlId>(controls.size());
                const Rect r{3.0f + static_cast<float>(kind % 5) * 19.0f, 3.0f + static_cast<float>(kind / 5) * 19.0f,
                             15, 14};
                std::optional<PageRef> page;
                if (kind % 3 != 0) page = PageRef{0, static_cast<std::uint16_t>(kind % 3 - 1)};
                controls.push_back({r, "c", nullptr, ControlKind{static_cast<K>(kind), "main", 0}, id, page});
            }
        }
    };
    // Static, so the static layout keeps referring to the controls and groups it was built from.
    static const Scene scene;
    static const Layout layout{scene.controls, scene.groups, 100, 60};
    std::vector<widget::BoxedWidget> widgets;
    for (const Control& c : scene.controls) widgets.push_back(widget::default_widget(c.kind.tag));
    Compositor c = Compositor::with_widgets(layout, std::move(widgets));
    oc::raster::EmbeddedRaster face(scene.face_png, ::raster::Color::transparent());
    std::vector<WidgetState> states(scene.controls.size());
    for (std::size_t i = 0; i < states.size(); ++i) {
        // i·17 mod 23, over 22, spreads values across 0 to 1; for example i = 2 gives 34 mod 23 =
        // 11, which is 0.5.
        states[i].value = static_cast<float>(i * 17 % 23) / 22.0f;
        states[i].origin = 0.5f;
        states[i].steps = 5;
        states[i].dimmed = i % 3 == 0;
        states[i].hot = i % 4 == 1;
        states[i].selected = i % 5 == 2;
    }
    std::vector<std::uint64_t> hashes;
    for (const float scale : {1.0f, 1.5f}) {
        // Each pass resets badge, overlays, top and page, so both scales start from the same
        // scene. The scale change damages the whole frame, so the first render repaints
        // everything.
        c.set_scale(scale);
        c.set_badge(std::nullopt);
        c.set_overlays({});
        c.set_top(nullptr);
        c.show_page(0, 0);
        const auto [fw, fh] = c.frame_size();
        auto frame = *::raster::Pixmap::make(static_cast<std::uint32_t>(fw), static_cast<std::uint32_t>(fh));
        auto m = frame.as_mut();
        c.render(m, face, states);
        hashes.push_back(fnv1a(frame.data()));

        c.set_badge("v1.2 ab");
        c.push_overlay(std::make_unique<TintOverlay>(Rect{30, 8, 40, 30}, Px{20, 40, 60, 120}));
        // Every even control is toggled and damaged, so the second render repaints them in parts.
        for (std::size_t i = 0; i < states.size(); i += 2) {
            states[i].dimmed ^= 1;
            states[i].value = 1.0f - states[i].value;
            c.damage_control(static_cast<oc::layout::ControlId>(i));
        }
        c.damage({0, fh / 3, fw, 7});  // a band as wide as the frame: painted in place
        c.render(m, face, states);
        hashes.push_back(fnv1a(frame.data()));

        // The page change damages the crop, and the top overlay is added before the third render.
        c.show_page(0, 1);
        c.set_top(std::make_unique<TintOverlay>(Rect{60, 30, 30, 20}, Px{200, 10, 10, 255}));
        c.render(m, face, states);
        hashes.push_back(fnv1a(frame.data()));
    }
    // Six hashes: three renders at each scale, in loop order.
    const std::vector<std::uint64_t> expected{662312335676300251u,   14937190455422839563u, 1491986554065151769u,
                                              10026854603918350003u, 1066161499499223633u,  18169893716665791831u};
    EXPECT_EQ(hashes, expected);
}

TEST(CompositorRenderTest, StockWidgetsWithBadInputNeverWriteOutsideTheFrame) {
    // Every stock kind placed inside, across the edge and outside the frame, with NaN and negative
    // sizes, drawn dimmed and not with NaN and out-of-range values into a target that sits between
    // guard bands of one buffer, at two scales.
    using base::floats::NaN;
    const Rect rects[] = {{10, 10, 30, 20}, {80, 40, 40, 40},  {-20, -20, 30, 30}, {200, 5, 10, 10},
                          {NaN, 5, 10, 10}, {30, 30, -10, 10}, {5, 5, 0, 0}};
    // Static, so it outlives the static layout built from it below.
    static std::vector<Control> controls;
    controls.clear();
    // Seven rectangles for each kind, with ids assigned in order.
    for (int kind = 0; kind <= static_cast<int>(K::Tab); ++kind) {
        for (const Rect& r : rects) {
            const auto id = static_cast<oc::layout::ControlId>(controls.size());
            controls.push_back({r, "c", nullptr, ControlKind{static_cast<K>(kind), "main", 0}, id, {}});
        }
    }
    static const Layout layout{controls, {}, 100, 60};
    std::vector<widget::BoxedWidget> widgets;
    for (const Control& c : controls) widgets.push_back(widget::default_widget(c.kind.tag));
    Compositor c = Compositor::with_widgets(layout, std::move(widgets));
    std::vector<WidgetState> states(controls.size());
    for (std::size_t i = 0; i < states.size(); ++i) {
        // Values cycle through NaN, −4 and 12, all outside 0 to 1.
        states[i].value = i % 3 == 0 ? NaN : (i % 3 == 1 ? -4.0f : 12.0f);
        states[i].origin = NaN;
        states[i].steps = 7;
        states[i].dimmed = i % 2;
        states[i].hot = states[i].pressed = states[i].selected = 1;
    }
    c.set_badge("nan -1 x");
    // An overlay larger than the frame, whose opaque rectangle starts with NaN.
    c.push_overlay(std::make_unique<TestOverlay>(Rect{-50, -50, 500, 500}, Rect{NaN, 0, 10, 10}));
    for (const float scale : {1.0f, 1.5f}) {
        c.set_scale(scale);
        const auto [fw, fh] = c.frame_size();
        // Four bytes per pixel: at 1.5 the frame is 150 × 90, which is 54000 bytes.
        const std::size_t bytes = static_cast<std::size_t>(fw) * static_cast<std::size_t>(fh) * 4;
        constexpr std::size_t GUARD = 8192;
        // 0xCD guard bands on both sides, and the target wraps only the middle; a write outside
        // the frame would change a guard byte.
        std::vector<std::uint8_t> buffer(bytes + 2 * GUARD, 0xCD);
        auto target = *::raster::PixmapMut::from_bytes({buffer.data() + GUARD, bytes}, static_cast<std::uint32_t>(fw),
                                                       static_cast<std::uint32_t>(fh));
        SolidFace face(BLACK);
        c.render(target, face, states);
        for (std::size_t i = 0; i < GUARD; ++i) {
            ASSERT_EQ(buffer[i], 0xCD);
            ASSERT_EQ(buffer[buffer.size() - 1 - i], 0xCD);
        }
        EXPECT_EQ(target.pixel(static_cast<std::uint32_t>(fw) - 1, 0), BLACK);  // the whole frame was damaged
        // Also exercises a partial repaint with one control and a rectangle overhanging the frame.
        c.damage_control(static_cast<oc::layout::ControlId>(controls.size() - 1));
        c.damage({-5, 50, 2000, 2000});
        c.render(target, face, states);
    }
}

TEST(CompositorRenderTest, BrokenCallerInvariantsStop) {
    // Two widgets for six controls.
    EXPECT_EQ(stop_message([] { (void)Compositor::with_widgets(test_layout(), solid_widgets(2)); }),
              messages::ONE_WIDGET_PER_CONTROL);
    Compositor c = Compositor::with_widgets(test_layout(), solid_widgets(COUNT));
    SolidFace face(BLACK);
    // One pixel narrower than the 100 × 60 frame.
    auto small = ::raster::Pixmap::make(99, 60);
    auto sm = small->as_mut();
    EXPECT_EQ(stop_message([&] { c.render(sm, face, std::vector<WidgetState>(COUNT)); }), messages::RENDER_TARGET);
    Target t(c);
    auto m = t.pixmap.as_mut();
    // One state fewer than there are controls.
    EXPECT_EQ(stop_message([&] { c.render(m, face, std::vector<WidgetState>(COUNT - 1)); }),
              messages::ONE_STATE_PER_CONTROL);
}

}  // namespace
