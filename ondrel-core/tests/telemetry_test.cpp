#include "ondrel-core/telemetry.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/floats.h"
#include "base/invariant.h"
#include "base/testing/stop_message.h"
#include "ondrel-core/messages.h"

namespace {

namespace oc = ondrel_core;
using oc::telemetry::Ballistics;
using oc::telemetry::Meter;
using oc::telemetry::MeterStyle;
using oc::telemetry::NEG_INF;
using oc::telemetry::Scope;
using oc::telemetry::trigger;
using ::raster::Color;
using Px = std::array<std::uint8_t, 4>;

using base::floats::NaN;

using base::testing::stop_message;

void expect_db(float actual, float expected) {
    if (std::isinf(expected)) {
        EXPECT_EQ(actual, expected);
    } else {
        EXPECT_NEAR(actual, expected, 1e-3);
    }
}

TEST(BallisticsTest, LevelFallsAtOnceAndPeakHoldsThenFalls) {
    // 0 dB at t = 0, then silence every 100 ms: the level falls 2.4 dB a step; the peak holds to
    // 1500 ms, then falls 2.4 dB a step, never below the level; below −49 dB both become −∞.
    const MeterStyle style;
    Ballistics b;
    EXPECT_TRUE(b.update(1, {1.0f, 0.0f}, style, 0));
    struct Step {
        double t;
        float level, peak;
        bool changed;
    };
    const Step steps[] = {
        {100, -2.4f, 0, true},          {1500, -36.0f, 0, true},         {1600, -38.4f, -2.4f, true},
        {2000, -48.0f, -12.0f, true},   {2100, NEG_INF, -14.4f, true},   {3500, NEG_INF, -48.0f, true},
        {3600, NEG_INF, NEG_INF, true}, {3700, NEG_INF, NEG_INF, false},
    };
    double t = 0;
    for (const Step& s : steps) {
        bool changed = false;
        while (t < s.t) {
            t += 100;
            changed = b.update(1, {0.0f, 0.0f}, style, t);
        }
        SCOPED_TRACE(s.t);
        expect_db(b.level()[0], s.level);
        expect_db(b.peak()[0], s.peak);
        EXPECT_EQ(changed, s.changed);
    }
    EXPECT_EQ(b.channels_seen(), 1u);
    EXPECT_EQ(b.level()[1], NEG_INF);  // channel 1 never seen, never touched
}

TEST(BallisticsTest, FirstUpdateSetsBothChannelsAndASteadySignalReportsNoChange) {
    const MeterStyle style;
    Ballistics b;
    EXPECT_TRUE(b.update(2, {1.0f, 0.5f}, style, 1000));
    expect_db(b.level()[0], 0);
    expect_db(b.level()[1], -6.0206f);
    expect_db(b.peak()[1], -6.0206f);
    EXPECT_FALSE(b.update(2, {1.0f, 0.5f}, style, 1010));
    // Channels seen never shrink: a mono update keeps channel 1 falling from its own input.
    EXPECT_FALSE(b.update(1, {1.0f, 0.5f}, style, 1020));
    EXPECT_EQ(b.channels_seen(), 2u);
    // NaN and negative peaks count as no new input: the level falls.
    EXPECT_TRUE(b.update(2, {NaN, -1.0f}, style, 1520));
    expect_db(b.level()[0], -12.0f);
}

TEST(BallisticsTest, GrowingChannelsAlwaysRedraws) {
    const MeterStyle style;
    Ballistics b;
    EXPECT_TRUE(b.update(0, {0.0f, 0.0f}, style, 0) == false);
    EXPECT_TRUE(b.update(1, {0.0f, 0.0f}, style, 10));
    EXPECT_TRUE(b.update(5, {0.0f, 0.0f}, style, 20));
    EXPECT_EQ(b.channels_seen(), 2u);
}

TEST(TriggerTest, LastArmedRisingCrossingWithAFullWindow) {
    std::vector<float> flat(4096, 0.5f);
    EXPECT_EQ(trigger(flat, 1024, 0.01f), 3072u);
    EXPECT_EQ(trigger(std::vector<float>(1024, 0.0f), 1024, 0.01f), 0u);
    EXPECT_EQ(trigger({}, 0, 0.01f), 0u);

    std::vector<float> s(100, 0.2f);
    s[10] = -0.005f;  // a crossing without a dip below −threshold: ignored
    EXPECT_EQ(trigger(s, 50, 0.01f), 50u);
    s[20] = -0.5f;  // dip, then crossing at 21
    EXPECT_EQ(trigger(s, 50, 0.01f), 21u);
    s[40] = -0.5f;  // a later crossing wins
    EXPECT_EQ(trigger(s, 50, 0.01f), 41u);
    s[60] = -0.5f;  // beyond len − window: no full window after it
    EXPECT_EQ(trigger(s, 50, 0.01f), 41u);
}

TEST(MeterStyleTest, ColoursInterpolateBetweenStops) {
    const MeterStyle style;
    const Color green = style.stops[0].colour, amber = style.stops[1].colour, red = style.stops[2].colour;
    const Color at9 = style.colour_at(-9);
    EXPECT_FLOAT_EQ(at9.r, green.r + 0.75f * (amber.r - green.r));
    EXPECT_FLOAT_EQ(at9.g, green.g + 0.75f * (amber.g - green.g));
    EXPECT_EQ(style.colour_at(-40).r, green.r);
    EXPECT_EQ(style.colour_at(5).r, red.r);
    EXPECT_EQ(style.colour_at(-6).g, amber.g);
    const Color unlit = style.unlit_at(-40);
    EXPECT_FLOAT_EQ(unlit.g, style.background.g + 0.18f * (green.g - style.background.g));
    MeterStyle broken;
    broken.unlit_mix = NaN;
    EXPECT_EQ(broken.unlit_at(-40).g, broken.background.g);
    broken.stops[1].colour.g = NaN;  // an invalid stop colour falls back to the lower stop
    EXPECT_EQ(broken.colour_at(-12).g, green.g);
}

// A meter 21 × 296 at the origin: columns 10 wide, segments 10 high, segment i from
// y = 286 − 11i.
struct MeterCanvas {
    MeterCanvas() : pixmap(*::raster::Pixmap::make(21, 296)) {}
    void draw(Meter& m) {
        auto pm = pixmap.as_mut();
        m.draw(pm, {0, 0, 21, 296}, ::raster::Transform::identity(), {});
    }
    Px segment(std::uint32_t column, std::uint32_t i) const { return pixmap.pixel(column * 11 + 5, 291 - 11 * i); }
    ::raster::Pixmap pixmap;
};

TEST(MeterTest, SegmentsLightBelowTheLevelAndAtThePeak) {
    Meter m = Meter::make_default();
    const MeterStyle& st = m.style;
    {
        auto lv = m.levels.try_borrow_mut();
        (*lv)->channels = 1;
        (*lv)->level = {-10.0f, NEG_INF};
        (*lv)->peak = {-8.0f, NEG_INF};
    }
    MeterCanvas c;
    c.draw(m);
    const auto lit = [&](std::uint32_t i) {
        return st.colour_at(-48.0f + 2.0f * static_cast<float>(i) + 1.0f).premultiplied8();
    };
    const auto unlit = [&](std::uint32_t i) {
        return st.unlit_at(-48.0f + 2.0f * static_cast<float>(i) + 1.0f).premultiplied8();
    };
    for (std::uint32_t column = 0; column < 2; ++column) {  // one channel shows in both columns
        SCOPED_TRACE(column);
        EXPECT_EQ(c.segment(column, 0), lit(0));
        EXPECT_EQ(c.segment(column, 18), lit(18));  // −12..−10, below the level
        EXPECT_EQ(c.segment(column, 19), lit(19));  // −10..−8 holds the peak
        EXPECT_EQ(c.segment(column, 20), unlit(20));
        EXPECT_EQ(c.segment(column, 26), unlit(26));
    }
    {
        auto lv = m.levels.try_borrow_mut();
        (*lv)->channels = 2;
        (*lv)->peak = {-8.5f, NEG_INF};
        (*lv)->level = {-10.0f, NaN};
    }
    c.draw(m);
    EXPECT_EQ(c.segment(0, 19), lit(19));
    EXPECT_EQ(c.segment(1, 0), unlit(0));  // a NaN level lights nothing
    {
        auto lv = m.levels.try_borrow_mut();
        (*lv)->channels = 0;
    }
    c.draw(m);
    EXPECT_EQ(c.segment(0, 0), unlit(0));
    const auto writer = m.levels.try_borrow_mut();
    EXPECT_EQ(stop_message([&] { c.draw(m); }), oc::messages::METER_BORROWED);
}

struct ScopeCanvas {
    ScopeCanvas() : pixmap(*::raster::Pixmap::make(100, 40)) {}
    void draw(Scope& s) {
        auto pm = pixmap.as_mut();
        s.draw(pm, {0, 0, 100, 40}, ::raster::Transform::identity(), {});
    }
    std::uint8_t alpha(std::uint32_t x, std::uint32_t y) const { return pixmap.pixel(x, y)[3]; }
    bool blank() const {
        for (const auto b : pixmap.data()) {
            if (b != 0) return false;
        }
        return true;
    }
    ::raster::Pixmap pixmap;
};

TEST(ScopeTest, TraceSpansTheWidthAndClampsToTheLimit) {
    Scope s = Scope::make_default();
    s.width = 4.0f;
    {
        ScopeCanvas c;  // no samples: the flat centre line
        c.draw(s);
        EXPECT_EQ(c.alpha(50, 19), 255);
        EXPECT_EQ(c.alpha(50, 10), 0);
    }
    {
        ScopeCanvas c;
        **s.samples.try_borrow_mut() = {0.5f};  // one sample: nothing
        c.draw(s);
        EXPECT_TRUE(c.blank());
    }
    {
        ScopeCanvas c;  // two samples, clamped to ±1: from (0, 4) to (100, 36) (scale (20 − 4) / 1)
        **s.samples.try_borrow_mut() = {5.0f, -1.0f};
        c.draw(s);
        EXPECT_EQ(c.alpha(50, 19), 255);
        EXPECT_EQ(c.alpha(2, 5), 255);
        EXPECT_EQ(c.alpha(97, 35), 255);
        EXPECT_EQ(c.alpha(2, 34), 0);
    }
    {
        ScopeCanvas c;  // NaN samples sit on the centre line; the baseline is drawn over the trace
        **s.samples.try_borrow_mut() = {NaN, NaN, 1.0f};
        s.baseline = oc::telemetry::Baseline{Color::from_rgba8(0, 0, 255, 255), 2.0f};
        c.draw(s);
        EXPECT_EQ(c.pixmap.pixel(20, 20), (Px{0, 0, 255, 255}));
        EXPECT_EQ(c.alpha(99, 4), 255);
    }
    s.limit = -1.0f;
    ScopeCanvas c;
    EXPECT_EQ(stop_message([&] { c.draw(s); }), oc::messages::SCOPE_LIMIT);
    s.limit = NaN;
    EXPECT_EQ(stop_message([&] { c.draw(s); }), oc::messages::SCOPE_LIMIT);
    s.limit = 1.0f;
    const auto writer = s.samples.try_borrow_mut();
    EXPECT_EQ(stop_message([&] { c.draw(s); }), oc::messages::SCOPE_BORROWED);
}

}  // namespace
