/*
 * Tests the vector-drawn stock widgets. It checks the geometry helpers (rounded-rect paths, knob
 * arc segmentation, fader cap size, selector tick count, bat dot rule) and the colours drawn at
 * chosen logical points by the knob, fader, selector, bat, lamp, push, field and tab. Canvas turns
 * logical coordinates into physical pixels through its scale, so each expected point is given in
 * widget units. A final sweep draws every stock kind with bad rects and values into a pixmap
 * between guard bands, checking that nothing is written outside it.
 */
#include "ondrel-core/widget.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "base/floats.h"

namespace {

namespace w = ondrel_core::widget;
using ondrel_core::geom::Point;
using w::Rect;
using w::WidgetState;
using K = ondrel_core::layout::ControlKind::Tag;
using Px = std::array<std::uint8_t, 4>;

using base::floats::NaN;
constexpr float INF = std::numeric_limits<float>::infinity();

// Pixmap pixels are stored premultiplied in 8 bits, so expected colours go through the same
// conversion.
Px px(const ::raster::Color& c) { return c.premultiplied8(); }

// A transparent pixmap of size × size physical pixels, drawn at `scale`.
struct Canvas {
    Canvas(std::uint32_t size, float scale) : pixmap(*::raster::Pixmap::make(size, size)), scale(scale) {}
    ::raster::Transform t() const { return ::raster::Transform::from_scale(scale, scale); }
    void draw(w::Widget& widget, const Rect& r, const WidgetState& s) {
        auto m = pixmap.as_mut();
        widget.draw(m, r, t(), s);
    }
    // The pixel under a logical point.
    Px at(float x, float y) const {
        // Truncates the scaled coordinate, so at scale 2 the logical point (90.6, 10) reads pixel
        // (181, 20).
        return pixmap.pixel(static_cast<std::uint32_t>(x * scale), static_cast<std::uint32_t>(y * scale));
    }
    bool blank() const {
        for (const auto b : pixmap.data()) {
            if (b != 0) return false;
        }
        return true;
    }
    ::raster::Pixmap pixmap;
    float scale;
};

// Sets both value and origin. Knob arcs run between the two.
WidgetState state(float value, float origin = 0.0f) {
    WidgetState s;
    s.value = value;
    s.origin = origin;
    return s;
}

TEST(RoundedRectTest, RadiusIsClampedToTheSidesAndDegenerateRectsGiveNone) {
    struct Case {
        Rect r;
        float radius;
        float expected;  // x of the first point minus the rectangle's x
    };
    // The radius is clamped to half the shorter side, so 10 on a 6-wide or 6-high rect gives 3. A
    // NaN radius also gives that maximum, a negative one gives 0, and an offset rect still starts
    // at x + radius on its top edge.
    const Case cases[] = {
        {{0, 0, 6, 30}, 10, 3},  {{0, 0, 30, 6}, 10, 3}, {{0, 0, 6, 30}, NaN, 3},
        {{0, 0, 20, 20}, -4, 0}, {{5, 5, 20, 20}, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radius);
        const auto path = w::rounded_rect(c.r, c.radius);
        ASSERT_TRUE(path);
        EXPECT_FLOAT_EQ(path->points()[0].x - c.r.x, c.expected);
        EXPECT_FLOAT_EQ(path->points()[0].y, c.r.y);
        EXPECT_EQ(path->verbs().back(), ::raster::Verb::Close);
    }
    // Zero, negative, NaN and infinite sizes produce no path rather than a degenerate one.
    for (const Rect r :
         {Rect{0, 0, 0, 10}, Rect{0, 0, -5, 10}, Rect{0, 0, 10, NaN}, Rect{NaN, 0, 10, 10}, Rect{0, 0, INF, 10}}) {
        EXPECT_FALSE(w::rounded_rect(r, 2));
    }
}

TEST(KnobTest, ArcHasAboutOneSegmentPerThreePhysicalPixels) {
    struct Case {
        float radius, start, end, scale;
        std::uint32_t segments;
    };
    // A 270° arc of radius 17.6 is 82.9 long. At scale 2 that is 165.9 physical pixels, and 165.9
    // / 3 = 55.3 rounds up to 56; at scale 1, 27.6 gives 28. Direction does not matter. Tiny, NaN
    // and zero sweeps give the minimum of 2, and radius 1000 at scale 4 caps at 512.
    const Case cases[] = {
        {17.6f, -135, 135, 2, 56},  // 40 × 40 knob at scale 2
        {17.6f, -135, 135, 1, 28}, {17.6f, 135, -135, 1, 28}, {0.5f, -135, 135, 1, 2},
        {1000, -135, 135, 4, 512}, {NaN, -135, 135, 1, 2},    {17.6f, 0, 0, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radius);
        EXPECT_EQ(w::Knob::arc_segments(c.radius, c.start, c.end, c.scale), c.segments);
    }
    // Angles run clockwise from straight up, so −90° is left of the centre and 90° is right. The
    // verbs are one move plus one per segment.
    const auto arc = w::Knob::arc({20, 20}, 10, -90, 90, 1);
    ASSERT_TRUE(arc);
    ASSERT_EQ(arc->verbs().size(), 1u + w::Knob::arc_segments(10, -90, 90, 1));
    EXPECT_NEAR(arc->points().front().x, 10, 1e-4);  // −90°: left of the centre
    EXPECT_NEAR(arc->points().front().y, 20, 1e-4);
    EXPECT_NEAR(arc->points().back().x, 30, 1e-4);
    EXPECT_NEAR(arc->points().back().y, 20, 1e-4);
}

// The pixel on the knob's arc at an angle (knob 40 × 40 at the origin, drawn at scale 4).
Px arc_pixel(const Canvas& c, float degrees) {
    // Uses the same clockwise-from-up angle convention as the arc, on the knob's arc radius of
    // 17.6.
    const float rad = degrees * 3.14159265f / 180.0f;
    return c.at(20 + 17.6f * std::sin(rad), 20 - 17.6f * std::cos(rad));
}

TEST(KnobTest, ValueArcRunsFromOriginToValue) {
    const Px accent = px(w::colours::KNOB.accent), track = px(w::colours::KNOB.track);
    struct Case {
        float origin, value;
        float angle;
        Px expected;
    };
    // Angle = −135 + 270 × value, so origin 0.5 sits at 0°. Origin 0.5 with value 0 lights −135°
    // to 0°, so −60° is accent and 60° is track. Value 7 clamps to 1, and NaN lights nothing.
    const Case cases[] = {
        {0.5f, 0.5f, -60, track},  {0.5f, 0.5f, 60, track},  // no value arc at all
        {0.5f, 0.0f, -60, accent}, {0.5f, 0.0f, 60, track},  // −135° to 0°
        {0.0f, 1.0f, 120, accent}, {0.0f, 0.5f, 30, track},
        {0.0f, 7.0f, 120, accent}, {0.0f, NaN, -120, track},  // clamped
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.origin << " " << k.value << " " << k.angle);
        Canvas c(160, 4);
        w::Knob knob(w::colours::KNOB);
        c.draw(knob, {0, 0, 40, 40}, state(k.value, k.origin));
        EXPECT_EQ(arc_pixel(c, k.angle), k.expected);
    }
}

TEST(KnobTest, BodyAndPointerFollowStateAndValue) {
    Canvas c(160, 4);
    w::Knob knob(w::colours::KNOB);
    WidgetState s = state(0.5f);
    c.draw(knob, {0, 0, 40, 40}, s);
    // At 0.5 the pointer points straight up, through (20, 12). (12, 20) is on the body, off the
    // pointer.
    EXPECT_EQ(c.at(20, 12), px(w::colours::KNOB.pointer));  // pointer straight up at 0.5
    EXPECT_EQ(c.at(12, 20), px(w::colours::KNOB.body));
    // Pressing switches the pointer to the accent colour and the body to body_hot.
    s.pressed = 1;
    c.draw(knob, {0, 0, 40, 40}, s);
    EXPECT_EQ(c.at(20, 12), px(w::colours::KNOB.accent));
    EXPECT_EQ(c.at(12, 20), px(w::colours::KNOB.body_hot));
}

TEST(FaderTest, SlotIsLitBelowTheValueAndTheCapFollowsIt) {
    // 20 × 100: cap 12, travel 88, slot 3.6 wide from y 6 to 94; grip 1.44 high at the cap's centre.
    const auto& fc = w::colours::FADER;
    struct Case {
        float value;
        Px slot_at_50, slot_at_90, cap_edge_at_cap_top, grip;
        float cap_y;
    };
    // The cap top is (1 − v) × 88: 1 gives 0, 0 gives 88, −3 clamps to 88, and 0.25 gives 66. The
    // slot is lit below the cap centre, so at 0.25 y 90 is lit but y 50 is not.
    const Case cases[] = {
        {1.0f, px(fc.accent), px(fc.accent), px(fc.cap), px(fc.grip), 0},
        {0.0f, px(fc.slot), px(fc.slot), px(fc.cap), px(fc.grip), 88},
        {-3.0f, px(fc.slot), px(fc.slot), px(fc.cap), px(fc.grip), 88},
        {0.25f, px(fc.slot), px(fc.accent), px(fc.cap), px(fc.grip), 66},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.value);
        Canvas c(200, 2);
        w::Fader fader(fc);
        c.draw(fader, {0, 0, 20, 100}, state(k.value));
        // The slot is sampled only where the cap (12 high, plus a small margin) does not cover the
        // row.
        if (k.cap_y > 56 || k.cap_y + 12 < 44) {
            EXPECT_EQ(c.at(10, 50), k.slot_at_50);
        }
        if (k.cap_y > 92 || k.cap_y + 12 < 88) {
            EXPECT_EQ(c.at(10, 90), k.slot_at_90);
        }
        EXPECT_EQ(c.at(2, k.cap_y + 2), k.cap_edge_at_cap_top);
        EXPECT_EQ(c.at(5, k.cap_y + 6), k.grip);
        // x 1 is outside the 3.6-wide centred slot. The sample row is below the cap when the cap
        // is in the upper half and above it otherwise.
        EXPECT_EQ(c.at(1, k.cap_y < 50 ? k.cap_y + 14 : k.cap_y - 2), (Px{0, 0, 0, 0}));  // beside the slot
    }
    const w::FaderGeometry g{{0, 0, 20, 100}, w::fader_cap({0, 0, 20, 100})};
    EXPECT_FLOAT_EQ(g.cap, 12);
    // A NaN width leaves 25 for height 100, the bound that 12 wins against when the width is 20.
    EXPECT_FLOAT_EQ(w::fader_cap({0, 0, NaN, 100}), 25);
}

TEST(SelectorTest, TicksSitWhereTheCapCentreLandsForEachStep) {
    struct Case {
        std::uint16_t steps;
        std::uint32_t ticks;
    };
    // Fewer than three steps still give two ticks (the ends). From three steps on, there is one
    // tick per step.
    for (const Case k : {Case{0, 2}, Case{1, 2}, Case{2, 2}, Case{3, 3}, Case{5, 5}}) {
        SCOPED_TRACE(k.steps);
        EXPECT_EQ(w::Selector::tick_count(k.steps), k.ticks);
        Canvas c(400, 4);
        w::Selector sel(w::colours::FADER, w::colours::TICK);
        WidgetState s = state(1.0f);
        s.steps = k.steps;
        c.draw(sel, {0, 0, 20, 100}, s);  // cap at the top, out of the way of the lower ticks
        // Tick i centred at (1 − i/(n − 1)) × 88 + 6; the left tick spans x 0..6.4.
        for (std::uint32_t i = 0; i + 1 < k.ticks; ++i) {
            // For three ticks, i = 0 lands at 94 and i = 1 at 50. The loop skips the top tick at y
            // 6, where the cap sits at value 1.
            const float y = (1.0f - static_cast<float>(i) / static_cast<float>(k.ticks - 1)) * 88.0f + 6.0f;
            EXPECT_EQ(c.at(3, y), px(w::colours::TICK)) << i;
            EXPECT_EQ(c.at(17, y), px(w::colours::TICK)) << i;
            EXPECT_EQ(c.at(3, y + 3), (Px{0, 0, 0, 0})) << i;
        }
    }
}

TEST(BatTest, ThreePositionToggleShowsADotNearTheMiddle) {
    struct Case {
        std::uint16_t steps;
        float value;
        bool dot;
    };
    // With three steps the dot shows for values within about a quarter of 0.5 (0.26 and 0.74 yes,
    // 0.76 no). Two steps and NaN never show it.
    for (const Case k : {Case{3, 0.5f, true}, Case{3, 0.74f, true}, Case{3, 0.26f, true}, Case{3, 0.76f, false},
                         Case{2, 0.5f, false}, Case{3, NaN, false}}) {
        SCOPED_TRACE(k.value);
        WidgetState s = state(k.value);
        s.steps = k.steps;
        EXPECT_EQ(w::Bat::shows_dot(s), k.dot);
    }
    const auto& bc = w::colours::BAT;
    Canvas c(160, 4);
    w::Bat bat(bc);
    c.draw(bat, {0, 0, 40, 40}, state(1.0f));
    // Value 1 swings the lever up to 20 − 0.85 × 20 = 3, leaving the lower half empty at (20, 35).
    EXPECT_EQ(c.at(20, 5), px(bc.lever));  // up: to cy − 0.85r = 3
    EXPECT_EQ(c.at(20, 35), (Px{0, 0, 0, 0}));
    WidgetState down = state(0.0f);
    // Pressed and at 0, the lever points down and is drawn in the accent colour.
    down.pressed = 1;
    c.draw(bat, {0, 0, 40, 40}, down);
    EXPECT_EQ(c.at(20, 35), px(bc.accent));
    Canvas d(160, 4);
    WidgetState mid = state(0.5f);
    mid.steps = 3;
    d.draw(bat, {0, 0, 40, 40}, mid);
    EXPECT_EQ(d.at(20, 20), px(bc.lever));
    // The dot is 3.52 across and the base 9, so 5 above centre falls on the base, not the dot.
    EXPECT_EQ(d.at(20, 15), px(bc.base));  // the dot is 3.52 across, the base 9
}

TEST(LampPushFieldTabTest, ColoursFollowValueAndPointer) {
    const auto& lc = w::colours::LAMP;
    struct LampCase {
        float value;
        bool hot;
        Px expected;
    };
    // 0.5 or more is on. Below that, hover shows hot and otherwise off. NaN counts as off.
    for (const LampCase k : {LampCase{0.5f, false, px(lc.on)}, LampCase{0.49f, true, px(lc.hot)},
                             LampCase{0.49f, false, px(lc.off)}, LampCase{NaN, false, px(lc.off)}}) {
        SCOPED_TRACE(k.value);
        Canvas c(80, 4);
        w::Lamp lamp(lc);
        WidgetState s = state(k.value);
        s.hot = k.hot;
        c.draw(lamp, {0, 0, 20, 20}, s);
        EXPECT_EQ(c.at(10, 10), k.expected);
        EXPECT_EQ(c.at(1, 10), (Px{0, 0, 0, 0}));  // inset 2.4
    }

    Canvas c(80, 4);
    w::Push push(w::colours::PUSH);
    // An unhovered plain push draws nothing even at value 1. Hovering draws the hover fill.
    c.draw(push, {0, 0, 20, 20}, state(1.0f));
    EXPECT_TRUE(c.blank());
    WidgetState hot = state(0.0f);
    hot.hot = 1;
    c.draw(push, {0, 0, 20, 20}, hot);
    EXPECT_EQ(c.at(10, 10), px(w::colours::PUSH.hover));
    // The plain action ignores its value and a shown panel; one that opens a panel lights for either.
    WidgetState shown = state(0.0f);
    shown.selected = 1;
    // Value 1 and a selected (shown) state are both tried. The plain push stays blank for both,
    // while the panel push lights for either.
    for (const WidgetState& s : {state(1.0f), shown}) {
        Canvas plain(80, 4);
        plain.draw(push, {0, 0, 20, 20}, s);
        EXPECT_TRUE(plain.blank());
        Canvas lit(80, 4);
        w::Push panel_push(w::colours::PUSH_LIT);
        lit.draw(panel_push, {0, 0, 20, 20}, s);
        EXPECT_EQ(lit.at(10, 10), px(*w::colours::PUSH_LIT.lit));
    }
    Canvas unlit(80, 4);
    w::Push panel_push(w::colours::PUSH_LIT);
    // 0.49 neither reaches the lit threshold nor marks a shown panel, so the panel push stays
    // blank.
    unlit.draw(panel_push, {0, 0, 20, 20}, state(0.49f));
    EXPECT_TRUE(unlit.blank());

    Canvas f(200, 2);
    w::Field field(w::colours::FIELD);
    f.draw(field, {0, 0, 100, 20}, state(0.0f));
    EXPECT_EQ(f.at(20, 10), px(w::colours::FIELD.fill));
    // 90.6 lies on the chevron's left leg, which runs from (89.12, 8.56) to (92, 11.44).
    EXPECT_EQ(f.at(90.6f, 10), px(w::colours::FIELD.chevron));  // on its left leg, (89.12, 8.56) to (92, 11.44)

    Canvas t(200, 2);
    w::Tab tab(w::colours::TAB);
    WidgetState sel = state(1.0f);
    sel.selected = 1;
    t.draw(tab, {0, 0, 100, 20}, sel);
    EXPECT_EQ(t.at(20, 10), px(w::colours::TAB.fill_selected));
    // The indicator dot spans x 89.2 to 95.2, so 92 is on it and 97 falls back to the selected
    // fill.
    EXPECT_EQ(t.at(92, 10), px(w::colours::TAB.indicator_on));  // dot 6 across from x 89.2
    EXPECT_EQ(t.at(97, 10), px(w::colours::TAB.fill_selected));
}

TEST(DefaultWidgetTest, BadRectanglesAndValuesNeverWriteOutsideThePixmap) {
    // Every stock kind, with values out of range and rectangles off the pixmap, degenerate or NaN,
    // drawn into a pixmap that sits between two guard bands of the same buffer.
    constexpr std::uint32_t SIDE = 32;
    constexpr std::size_t GUARD = 4096;
    const K kinds[] = {K::Knob,   K::Fader, K::Selector, K::Toggle, K::Button, K::Dropdown, K::Preset,
                       K::Action, K::Scope, K::Meter,    K::Canvas, K::Radio,  K::Tab};
    const Rect rects[] = {{-10, -10, 60, 60}, {20, 20, 40, 40}, {0, 0, 0, 0},         {0, 0, -8, 12},
                          {NaN, 0, 10, 10},   {0, 0, INF, 10},  {1e9f, 1e9f, 10, 10}, {-1e9f, 0, 2e9f, 20}};
    const float values[] = {NaN, -1.0f, 0.5f, 9.0f, INF};
    // 0xAB guard bytes around the pixmap's own bytes. Any write outside the 32 × 32 region changes
    // a guard byte.
    std::vector<std::uint8_t> buffer(GUARD * 2 + SIDE * SIDE * 4, 0xAB);
    auto pm = *::raster::PixmapMut::from_bytes({buffer.data() + GUARD, SIDE * SIDE * 4}, SIDE, SIDE);
    for (const K kind : kinds) {
        auto widget = w::default_widget(kind);
        for (const Rect& r : rects) {
            for (const float v : values) {
                // The value doubles as the origin. 300 steps and every flag set push each drawing
                // branch to its extremes.
                WidgetState s = state(v, v);
                s.steps = 300;
                s.hot = s.pressed = s.selected = 1;
                widget->draw(pm, r, ::raster::Transform::from_scale(1.5f, 1.5f), s);
            }
        }
    }
    // Checks 4096 bytes at each end, matching the guard sizes placed before and after the pixmap.
    for (std::size_t i = 0; i < GUARD; ++i) {
        ASSERT_EQ(buffer[i], 0xAB) << i;
        ASSERT_EQ(buffer[buffer.size() - 1 - i], 0xAB) << i;
    }
}

}  // namespace
