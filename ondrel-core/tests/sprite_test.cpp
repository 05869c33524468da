/*
 * Tests the sprite widgets (fader, knob, switch, tab), which draw frames taken from a skin of PNG
 * images. Frames encodes solid-colour or hand-made pixmaps as PNGs at scale 1 and wraps each set
 * in a SharedSkinRaster. Canvas draws a widget into a square pixmap under a uniform scale and
 * reads pixels back. Since each frame has its own colour, a pixel shows which frame was drawn. The
 * tests cover the frame-choice rules, placement and scaling, a fractional blit against the
 * rasteriser's filtered draw, stops on bad indices and borrowed skins, asset requests at a new
 * scale, and bad rectangles.
 */
#include "ondrel-core/sprite.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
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

namespace w = ondrel_core::widget;
namespace oc = ondrel_core;
using oc::raster::EmbeddedPngs;
using oc::raster::PngSourceKind;
using oc::raster::PngVariant;
using w::Rect;
using w::WidgetState;
using Px = std::array<std::uint8_t, 4>;

using base::floats::NaN;
// The colour an untouched canvas pixel reads as, since the tests expect new pixmaps to start fully
// zero.
constexpr Px CLEAR{0, 0, 0, 0};
// Seven distinct opaque colours, so a sampled pixel identifies the frame that produced it.
constexpr Px COLOURS[] = {{200, 0, 0, 255},   {0, 200, 0, 255},   {0, 0, 200, 255},    {200, 200, 0, 255},
                          {0, 200, 200, 255}, {200, 0, 200, 255}, {100, 100, 100, 255}};

// Frames that are solid colours (frame k in COLOURS[k], cycling past the table's end), or an image
// given pixel by pixel, each stored at scale 1; the storage stays put while skins point into it.
struct Frames {
    // Fills a w × h pixmap and hands it to the pixmap overload. The returned reference is copied
    // into a set by callers.
    EmbeddedPngs& add(std::uint32_t w, std::uint32_t h, Px c) {
        auto pm = ::raster::Pixmap::make(w, h);
        pm->fill(::raster::Color::from_rgba8(c[0], c[1], c[2], c[3]));
        return add(*pm);
    }
    EmbeddedPngs& add(const ::raster::Pixmap& pm) {
        // Dereferences the encode result directly, so the test relies on encoding never failing
        // for these pixmaps.
        bytes.push_back(*::raster::encode_png(pm.as_ref()));
        // One variant at scale 1.0 that spans the bytes just stored. The name field is left empty
        // because the image is embedded rather than looked up.
        variants.push_back({PngVariant{1.0f, bytes.back(), {}}});
        // The logical size equals the pixel size, so a frame drawn at scale 1 maps one image pixel
        // to one canvas pixel.
        return pngs.emplace_back(EmbeddedPngs{PngSourceKind::Embedded, variants.back(), static_cast<float>(pm.width()),
                                              static_cast<float>(pm.height())});
    }
    // n solid frames of one size.
    oc::raster::SharedSkinRaster skin(std::size_t n, std::uint32_t w, std::uint32_t h) {
        // Frame k takes COLOURS[k % 7], so skin(9, …) repeats COLOURS[0] and COLOURS[1] for frames
        // 7 and 8.
        std::vector<EmbeddedPngs> set;
        for (std::size_t k = 0; k < n; ++k) set.push_back(add(w, h, COLOURS[k % std::size(COLOURS)]));
        sets.push_back(std::move(set));
        // The raster receives a pointer to the stored set plus a span over it, so the set must
        // outlive the raster; keeping it in `sets` ensures that.
        return oc::raster::SharedSkinRaster::make(&sets.back(), std::span<const EmbeddedPngs>(sets.back()));
    }
    // Deques, because appending to a deque leaves references to earlier elements valid. Each
    // variant spans an element of `bytes`, and each set lives on while skins point into it; a
    // vector could move them on growth.
    std::deque<std::vector<std::uint8_t>> bytes;
    std::deque<std::array<PngVariant, 1>> variants;
    std::deque<EmbeddedPngs> pngs;
    std::deque<std::vector<EmbeddedPngs>> sets;
};

// A side × side pixmap that widgets draw into. It starts transparent, which the CLEAR and all-zero
// checks rely on.
struct Canvas {
    explicit Canvas(std::uint32_t side) : pixmap(*::raster::Pixmap::make(side, side)) {}
    // The scale becomes the transform, so a 10-wide rect at scale 2 covers 20 physical pixels.
    void draw(w::Widget& widget, const Rect& r, const WidgetState& s, float scale = 1.0f) {
        auto m = pixmap.as_mut();
        widget.draw(m, r, ::raster::Transform::from_scale(scale, scale), s);
    }
    Px at(std::uint32_t x, std::uint32_t y) const { return pixmap.pixel(x, y); }
    ::raster::Pixmap pixmap;
};

WidgetState state(float value, bool dimmed = false) {
    WidgetState s;
    s.value = value;
    s.dimmed = dimmed;
    return s;
}

using base::testing::stop_message;

// Frame-choice functions checked against tables of expected frames, with no drawing involved.
TEST(SpriteFrameTest, FrameChoiceTables) {
    struct Film {
        std::size_t n;
        float v;
        std::size_t frame;
    };
    // Out-of-range values clamp: 1.2 gives the last of 64 frames, while −1 and NaN give frame 0.
    // Empty and single-frame strips both yield 0.
    for (const Film f : {Film{64, 0.5f, 32}, Film{64, 1.2f, 63}, Film{64, -1, 0}, Film{64, NaN, 0}, Film{0, 0.7f, 0},
                         Film{1, 0.7f, 0}}) {
        EXPECT_EQ(w::filmstrip_frame(f.n, f.v), f.frame) << f.n << " " << f.v;
    }
    struct Pattern {
        std::size_t n;
        float v, sweep, step;
        std::size_t frame;
    };
    // Frame 0 is the pointer, so pattern frames are 1..n−1. Value 0.5 is 0° (frame 1). Value 0.6
    // turns 27°; 27/30 × 6 = 5.4 rounds to 5, giving frame 6. Value 0.4 turns −27°, whose phase is
    // 3° and gives frame 2. Value 0.52 with step 15 turns 5.4°; 5.4/15 × 8 = 2.88 rounds to 3,
    // giving frame 4.
    for (const Pattern p : {Pattern{7, 0.5f, 270, 30, 1}, Pattern{7, 0.6f, 270, 30, 6}, Pattern{7, 0.4f, 270, 30, 2},
                            Pattern{9, 1.0f, 270, 15, 1}, Pattern{9, 0.52f, 270, 15, 4}}) {
        EXPECT_EQ(w::SpriteKnob::pattern_frame(p.n, p.v, p.sweep, p.step), p.frame) << p.v;
    }
    // A single frame leaves no pattern frames to pick, so the call stops with SKIN_FRAME_INDEX
    // instead of returning an index.
    EXPECT_EQ(stop_message([] { (void)w::SpriteKnob::pattern_frame(1, 0.5f, 270, 15); }),
              oc::messages::SKIN_FRAME_INDEX);
    struct Switch {
        std::size_t n;
        float v;
        std::size_t frame;
    };
    // The table matches round(v × (n − 1)) clamped to the last frame. For example, 0.8 × 4 = 3.2
    // gives frame 3, 4.0 clamps to 4, and 0.5 with two frames rounds up to 1. NaN gives 0.
    for (const Switch s : {Switch{3, 0.5f, 1}, Switch{2, 0.5f, 1}, Switch{2, 0.49f, 0}, Switch{5, 0.8f, 3},
                           Switch{5, 4.0f, 4}, Switch{2, NaN, 0}}) {
        EXPECT_EQ(w::SpriteSwitch::frame_for(s.n, s.v), s.frame) << s.n << " " << s.v;
    }
    struct Tab {
        std::size_t n;
        bool selected;
        float v;
        std::size_t frame;
    };
    // With two or three frames only selection decides, choosing between 0 and 1. With four frames,
    // selection picks the pair 2–3 and a value of 0.5 or more picks the upper one.
    for (const Tab t : {Tab{2, false, 1, 0}, Tab{2, true, 0, 1}, Tab{3, true, 1, 1}, Tab{4, false, 1, 1},
                        Tab{4, true, 0, 2}, Tab{4, true, 0.5f, 3}}) {
        WidgetState s = state(t.v);
        s.selected = t.selected;
        EXPECT_EQ(w::SpriteTab::frame_for(t.n, s), t.frame) << t.n;
    }
    struct Cap {
        std::size_t n;
        bool dimmed;
        std::size_t frame;
    };
    // With four frames, the undimmed cap is frame 2 and the dimmed cap is frame 3. For the other
    // counts listed, the last frame is the cap.
    for (const Cap c :
         {Cap{4, false, 2}, Cap{4, true, 3}, Cap{3, true, 2}, Cap{2, false, 1}, Cap{1, false, 0}, Cap{6, false, 5}}) {
        EXPECT_EQ(w::SpriteFader::cap_frame(c.n, c.dimmed), c.frame) << c.n;
    }
}

// A four-frame skin: track, lit track, cap and dimmed cap.
TEST(SpriteFaderTest, FourFrameFaderDimsItselfWithoutLitTrack) {
    Frames f;
    // Track, lit track 20 × 100; caps 20 × 12 (cap = min(12, 25)).
    std::vector<EmbeddedPngs> set{f.add(20, 100, COLOURS[0]), f.add(20, 100, COLOURS[1]), f.add(20, 12, COLOURS[2]),
                                  f.add(20, 12, COLOURS[3])};
    auto raster = oc::raster::SharedSkinRaster::make(&set, std::span<const EmbeddedPngs>(set));
    w::SpriteFader fader(raster, false);
    // Only the four-frame skin with a false second argument reports drawing dimmed; passing true,
    // or using three frames, gives false.
    EXPECT_TRUE(fader.draws_dimmed());
    EXPECT_FALSE(w::SpriteFader(raster, true).draws_dimmed());
    EXPECT_FALSE(w::SpriteFader(f.skin(3, 20, 100), false).draws_dimmed());

    // Value 0.5: cap y = 88 × 0.5 = 44, lit from y 50 down.
    Canvas c(120);
    // The cap is 12 high, leaving 88 of travel. At 0.5 the cap spans y 44–56, so y 20 shows the
    // track, y 45 the cap and y 70 the lit track below the cap's centre.
    c.draw(fader, {0, 0, 20, 100}, state(0.5f));
    EXPECT_EQ(c.at(10, 20), COLOURS[0]);
    EXPECT_EQ(c.at(10, 45), COLOURS[2]);
    EXPECT_EQ(c.at(10, 70), COLOURS[1]);
    Canvas d(120);
    // When dimmed, the cap uses frame 3 and the part below the cap shows the plain track (frame 0)
    // instead of the lit one.
    d.draw(fader, {0, 0, 20, 100}, state(0.5f, true));
    EXPECT_EQ(d.at(10, 45), COLOURS[3]);
    EXPECT_EQ(d.at(10, 70), COLOURS[0]);
}

// The single frame is the cap only, so the slot and ticks below it come from the vector colours.
TEST(SpriteFaderTest, SingleFrameCapRidesOverAVectorSlot) {
    Frames f;
    w::SpriteFader fader(f.skin(1, 20, 12), true);
    Canvas c(400);
    WidgetState s = state(0.0f);
    // Three steps put ticks at logical y 94, 50 and 6. At scale 4, the middle tick at y 50 is
    // pixel row 200.
    s.steps = 3;
    // Value 0 puts the cap at the bottom, logical y 88–100. The sample at pixel (40, 376) is
    // logical (10, 94).
    c.draw(fader, {0, 0, 20, 100}, s, 4.0f);
    EXPECT_EQ(c.at(40, 376), COLOURS[0]);                               // cap at the bottom (y 94)
    EXPECT_EQ(c.at(40, 120), w::colours::FADER.slot.premultiplied8());  // unlit slot (y 30)
    EXPECT_EQ(c.at(8, 200), w::colours::TICK.premultiplied8());         // the middle tick (y 50)
}

TEST(SpriteKnobTest, PatternFrameUnderARotatedPointer) {
    Frames f;
    // Frame 0: a pointer block at the top centre of a transparent 20 × 20 square; frames 1..6
    // solid, so the pattern frame shows as the background colour.
    auto pointer = *::raster::Pixmap::make(20, 20);
    {
        auto m = pointer.as_mut();
        m.fill_rect(*::raster::Rect::from_xywh(8, 0, 4, 4),
                    ::raster::Paint::solid(::raster::Color::from_rgba8(255, 255, 255, 255)),
                    ::raster::Transform::identity());
    }
    std::vector<EmbeddedPngs> set{f.add(pointer)};
    for (std::size_t k = 1; k < 7; ++k) set.push_back(f.add(20, 20, COLOURS[k]));
    auto raster = oc::raster::SharedSkinRaster::make(&set, std::span<const EmbeddedPngs>(set));
    // Sweep 270° and step 30°, the same arguments as the pattern_frame cases above. A non-zero
    // step selects pattern mode.
    w::SpriteKnob knob(raster, 270, 30);
    Canvas c(40);
    // At 0.5 the pointer is unrotated, so its block covers (10, 1). Elsewhere the solid frame 1
    // shows through the transparent pointer image.
    c.draw(knob, {0, 0, 20, 20}, state(0.5f));
    EXPECT_EQ(c.at(10, 1), (Px{255, 255, 255, 255}));
    EXPECT_EQ(c.at(4, 10), COLOURS[1]);
    // Value 1: the pointer turns 135° clockwise, from (10, 2) to about (15.7, 15.7); the phase is
    // 135° mod 30° = 15°, frame 1 + round(0.5 × 6) = 4.
    c.draw(knob, {0, 0, 20, 20}, state(1.0f));
    EXPECT_EQ(c.at(15, 15), (Px{255, 255, 255, 255}));
    EXPECT_EQ(c.at(10, 1), COLOURS[4]);
    // Value 0.6: phase 27°, frame 6.
    c.draw(knob, {0, 0, 20, 20}, state(0.6f));
    EXPECT_EQ(c.at(4, 10), COLOURS[6]);

    // The rotation for value 1 about (10, 10) moves the point 8 above centre by 135° clockwise, to
    // 10 + 8·√½ on both axes.
    const auto rot = w::knob_rotation(10, 10, 1.0f, 270);
    const auto p = rot.map_point({10, 2});
    EXPECT_NEAR(p.x, 10 + 8 * std::sqrt(0.5f), 1e-4);
    EXPECT_NEAR(p.y, 10 + 8 * std::sqrt(0.5f), 1e-4);
}

TEST(SpriteKnobTest, FilmstripAndBaseWithRotatingFrame) {
    Frames f;
    // A step of 0 selects a filmstrip. Value 0.75 over 5 frames gives 0.75 × 4 = 3, so frame 3
    // fills the square.
    w::SpriteKnob film(f.skin(5, 20, 20), 270, 0);
    Canvas c(40);
    c.draw(film, {0, 0, 20, 20}, state(0.75f));
    EXPECT_EQ(c.at(10, 10), COLOURS[3]);
    // With two frames and step 0, frame 0 is a fixed base and frame 1 rotates over it. At 0 it is
    // turned −135°, which leaves the base visible in the corners.
    w::SpriteKnob two(f.skin(2, 20, 20), 270, 0);
    c.draw(two, {0, 0, 20, 20}, state(0.0f));
    EXPECT_EQ(c.at(10, 10), COLOURS[1]);  // the rotating frame covers the base
    EXPECT_EQ(c.at(0, 0), COLOURS[0]);    // the base shows at the corners of the turned square
}

TEST(SpriteSwitchTest, SwitchAndTabDrawTheirFrameAtTheScale) {
    Frames f;
    // The skin's two frames are 10 × 10, placed at (2, 2).
    w::SpriteSwitch sw(f.skin(2, 10, 10));
    Canvas c(40);
    // 0.49 rounds to frame 0. Pixel (1, 1) lies outside the rect and must stay clear.
    c.draw(sw, {2, 2, 10, 10}, state(0.49f));
    EXPECT_EQ(c.at(5, 5), COLOURS[0]);
    EXPECT_EQ(c.at(1, 1), CLEAR);
    // At scale 2 the rect covers physical 4..24, so (22, 22) is inside and (25, 25) is past its
    // edge.
    c.draw(sw, {2, 2, 10, 10}, state(0.5f), 2.0f);  // the 1.0 image scaled up: one image pixel per physical pixel
    EXPECT_EQ(c.at(22, 22), COLOURS[1]);
    EXPECT_EQ(c.at(25, 25), CLEAR);
    // Two frames and selected, so frame 1 is drawn.
    w::SpriteTab tab(f.skin(2, 10, 10));
    WidgetState s = state(1.0f);
    s.selected = 1;
    Canvas t(20);
    t.draw(tab, {0, 0, 10, 10}, s);
    EXPECT_EQ(t.at(5, 5), COLOURS[1]);
}

TEST(SpriteSwitchTest, FractionalPlacementMatchesTheRasterisersBilinearDraw) {
    // A frame of varied colours and alphas (premultiplied), placed at fractional positions: the
    // sprite's own translation blit agrees with the rasteriser's filtered draw to within rounding.
    auto image = *::raster::Pixmap::make(23, 17);
    // Builds a 23 × 17 image whose alpha varies with position.
    for (std::uint32_t y = 0; y < 17; ++y) {
        for (std::uint32_t x = 0; x < 23; ++x) {
            // Each colour channel is a × c / 255, which keeps it no larger than alpha, as
            // premultiplied pixels require.
            const auto a = static_cast<std::uint8_t>((x * 37 + y * 11) % 256);
            // Rows are stored one after another at 4 bytes per pixel, so pixel (x, y) starts at
            // byte (y × 23 + x) × 4.
            auto px = image.data_mut().subspan((std::size_t{y} * 23 + x) * 4, 4);
            px[0] = static_cast<std::uint8_t>(a * ((x * 7) % 256) / 255);
            px[1] = static_cast<std::uint8_t>(a * ((y * 13) % 256) / 255);
            px[2] = static_cast<std::uint8_t>(a / 2);
            px[3] = a;
        }
    }
    Frames f;
    // Both frames are the same image, so value 0 draws exactly the image the reference draws.
    std::vector<EmbeddedPngs> set{f.add(image), f.add(image)};
    auto raster = oc::raster::SharedSkinRaster::make(&set, std::span<const EmbeddedPngs>(set));
    w::SpriteSwitch sw(raster);
    // Offsets with quarter, half and eighth fractions, including a negative x that clips the left
    // edge.
    for (const auto& [x, y] : {std::pair{2.3f, 1.7f}, std::pair{3.5f, 4.0f}, std::pair{-1.25f, 0.875f}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        Canvas fast(32), reference(32);
        // An opaque background on both canvases, so any blending differences show up in the
        // comparison.
        fast.pixmap.fill(::raster::Color::from_rgba8(10, 40, 90, 255));
        reference.pixmap.fill(::raster::Color::from_rgba8(10, 40, 90, 255));
        fast.draw(sw, {x, y, 23, 17}, state(0.0f));
        auto m = reference.pixmap.as_mut();
        // The reference is the rasteriser's own draw with default paint, so any difference
        // reflects the sprite's blit.
        m.draw_pixmap(x, y, image.as_ref(), ::raster::PixmapPaint{}, ::raster::Transform::identity());
        for (std::uint32_t py = 0; py < 32; ++py) {
            for (std::uint32_t px = 0; px < 32; ++px) {
                const Px a = fast.at(px, py), b = reference.at(px, py);
                // A tolerance of 3 per channel allows for rounding differences between the two
                // filtering paths.
                for (int c = 0; c < 4; ++c) ASSERT_NEAR(a[c], b[c], 3) << px << "," << py << " channel " << c;
            }
        }
    }
}

TEST(SpriteSwitchTest, BrokenSkinsAndBorrowedRastersStop) {
    Frames f;
    auto one = f.skin(1, 10, 10);
    w::SpriteSwitch sw(one);
    Canvas c(20);
    c.draw(sw, {0, 0, 10, 10}, state(0.0f));
    // With one frame, value 1 asks for frame 1, which is out of range, so drawing stops with
    // SKIN_FRAME_INDEX.
    EXPECT_EQ(stop_message([&] { c.draw(sw, {0, 0, 10, 10}, state(1.0f)); }), oc::messages::SKIN_FRAME_INDEX);
    // The mutable borrow stays held until the test ends, so the next draw cannot read the raster
    // and stops with SKIN_BORROWED.
    const auto held = one.try_borrow_mut();
    EXPECT_EQ(stop_message([&] { c.draw(sw, {0, 0, 10, 10}, state(0.0f)); }), oc::messages::SKIN_BORROWED);
}

TEST(SpriteSwitchTest, ANewScaleWantsEveryFrameFirst) {
    const PngVariant v0[] = {{1.0f, {}, "sprite_test.frame0"}};
    const PngVariant v1[] = {{1.0f, {}, "sprite_test.frame1"}};
    // Frames looked up by asset name, each with only a 1.0 variant.
    const EmbeddedPngs set[] = {{PngSourceKind::Assets, v0, 10, 10}, {PngSourceKind::Assets, v1, 10, 10}};
    auto raster = oc::raster::SharedSkinRaster::make(&set, std::span<const EmbeddedPngs>(set));
    w::SpriteSwitch sw(raster);
    Canvas c(40);
    // Drawing at scale 2 shows frame 0, yet both names must appear in the wanted list: a new scale
    // requests every frame of the set, not just the one drawn.
    c.draw(sw, {0, 0, 10, 10}, state(0.0f), 2.0f);
    const auto& wanted = oc::assets::wanted();
    EXPECT_NE(std::find(wanted.begin(), wanted.end(), "sprite_test.frame0"), wanted.end());
    EXPECT_NE(std::find(wanted.begin(), wanted.end(), "sprite_test.frame1"), wanted.end());
}

TEST(SpriteSwitchTest, BadRectanglesDrawNothing) {
    Frames f;
    w::SpriteSwitch sw(f.skin(2, 10, 10));
    w::SpriteFader fader(f.skin(4, 10, 10), false);
    w::SpriteKnob knob(f.skin(9, 10, 10), 270, 15);
    // Zero width, negative width, NaN x and NaN height.
    const Rect bad[] = {{0, 0, 0, 10}, {0, 0, -4, 10}, {NaN, 0, 10, 10}, {0, 0, 10, NaN}};
    Canvas c(20);
    for (const Rect& r : bad) {
        c.draw(sw, r, state(1.0f));
        c.draw(fader, r, state(NaN));
        c.draw(knob, r, state(0.3f));
        // Valid rects drawn at scale 0 and at scale NaN must also leave the canvas untouched.
        c.draw(sw, {0, 0, 10, 10}, state(1.0f), 0.0f);
        c.draw(sw, {0, 0, 10, 10}, state(1.0f), NaN);
    }
    // Every byte still zero means no widget wrote anything in any of these cases.
    for (const auto b : c.pixmap.data()) ASSERT_EQ(b, 0);
}

}  // namespace
