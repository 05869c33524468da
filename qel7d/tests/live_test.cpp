#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "base/invariant.h"
#include "ondrel/panels/tests/preview.h"
#include "qel7d/live.h"

namespace {

using namespace qel7d::live;

std::vector<float> sine_ring(float cycles_per_window, float phase, std::size_t n = SCOPE_RING) {
    std::vector<float> ring(n);
    for (std::size_t i = 0; i < n; ++i)
        ring[i] =
            std::sin(2.0f * std::numbers::pi_v<float> * (static_cast<float>(i) / 1536.0f * cycles_per_window) + phase);
    return ring;
}

TEST(ScopeWindow, TakesEveryFourthOfTheNewest) {
    std::vector<float> ring(SCOPE_RING);
    for (std::size_t i = 0; i < ring.size(); ++i) ring[i] = static_cast<float>(i);
    std::vector<float> window{1.0f};
    scope_window(ring, window);
    ASSERT_EQ(window.size(), 384u);
    EXPECT_EQ(window[0], 2563.0f);
    EXPECT_EQ(window[1], 2567.0f);
    EXPECT_EQ(window[383], 4095.0f);
    scope_window(std::vector<float>(1535, 0.0f), window);
    EXPECT_TRUE(window.empty());
    scope_window(std::vector<float>(1536, 0.0f), window);
    EXPECT_EQ(window.size(), 384u);
}

TEST(ScopeStart, RisingCrossingInTheFirstQuarter) {
    struct Case {
        const char* name;
        std::vector<float> x;
        std::size_t limit;
        std::optional<std::size_t> cross;
    };
    const std::vector<Case> cases = {
        {"empty", {}, 5, std::nullopt},
        {"one", {-1.0f}, 5, std::nullopt},
        {"from zero", {0.0f, 0.5f}, 5, 1},
        {"falling only", {1.0f, 0.0f, -1.0f}, 5, std::nullopt},
        {"zero then up", {-1.0f, 0.0f, 0.0f, 1.0f}, 5, 3},
        {"beyond the limit", {-1.0f, -1.0f, -1.0f, 1.0f}, 2, std::nullopt},
        {"at the limit", {-1.0f, -1.0f, -1.0f, 1.0f}, 3, 3},
        {"NaN is no crossing", {NAN, 1.0f, -1.0f, 1.0f}, 5, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(first_rising_cross(c.x, c.limit), c.cross) << c.name;

    EXPECT_EQ(scope_start(std::vector<float>(3, 1.0f)), 0u);      // quarter 0
    EXPECT_EQ(scope_start(std::vector<float>(384, 0.25f)), 96u);  // constant: no crossing
    std::vector<float> w(384, -1.0f);
    w[40] = 0.5f;
    EXPECT_EQ(scope_start(w), 40u);
    w[40] = -1.0f;
    w[97] = 0.5f;  // beyond the quarter
    EXPECT_EQ(scope_start(w), 96u);
}

TEST(LayerScopeUpdate, RedrawsOnlyWhenTheVisibleTraceChanges) {
    LayerScope scope;
    // A constant signal starts at 96 and leaves 288 points.
    EXPECT_TRUE(scope.take(1, std::vector<float>(SCOPE_RING, 0.5f)));
    EXPECT_EQ(scope.trace().size(), 288u);
    EXPECT_FALSE(scope.take(1, std::vector<float>(SCOPE_RING, 0.9f)));  // no new reading
    EXPECT_FALSE(scope.take(2, std::vector<float>(SCOPE_RING, 0.5f)));  // same trace

    // A ring whose window crosses upward at index 40.
    std::vector<float> ring(SCOPE_RING, -0.5f);
    for (std::size_t k = 40; k < 384; ++k) ring[4096 - 1533 + 4 * k] = 0.5f;
    EXPECT_TRUE(scope.take(3, ring));
    EXPECT_EQ(scope.trace().size(), 344u);
    EXPECT_FALSE(scope.take(4, ring));
    ring[4095] = NAN;
    EXPECT_TRUE(scope.take(5, ring));
    EXPECT_TRUE(scope.take(6, ring));  // a NaN always differs
}

TEST(TraceRasterTables, BuiltOncePerScale) {
    TraceRaster r;
    r.make_glow(1.0f);
    EXPECT_EQ(r.core_radius(), 0.75f);  // a core 1.5 pixels wide
    ASSERT_FALSE(r.glow().empty());
    EXPECT_LE(r.glow()[0], 0.4f);
    for (std::size_t k = 1; k < r.glow().size(); ++k) EXPECT_LE(r.glow()[k], r.glow()[k - 1] + 1e-6f) << k;
    EXPECT_GE(r.glow().back() * 255.0f, 0.5f);
    EXPECT_EQ(r.ramp().size(), 6u * 32u + 1u);  // o = 32 entries at scale 1
    EXPECT_EQ(r.ramp_offset(), 6.0f);
    EXPECT_NEAR(r.ramp()[96], 0.5f, 0.02f);  // the blurred step passes its middle at the offset
    EXPECT_NEAR(r.ramp().front(), 0.0f, 1e-5f);
    EXPECT_EQ(r.reach(), std::max(1.75f, static_cast<float>(r.glow().size() - 1) / 16.0f));

    // Shading: a pixel on the centre line takes the trace colour; one beyond the glow is unchanged.
    std::uint8_t px[4] = {0, 0, 0, 255};
    r.shade(px, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(px[0], 108);
    EXPECT_EQ(px[1], 177);
    EXPECT_EQ(px[2], 255);
    std::uint8_t far[4] = {10, 20, 30, 255};
    r.shade(far, 100.0f, 1.0f, 1.0f);
    EXPECT_EQ(far[0], 10);
    EXPECT_EQ(far[2], 30);
    std::uint8_t glow[4] = {0, 0, 0, 255};
    r.shade(glow, 2.0f, 1.0f, 1.0f);  // beyond the core, inside the glow: tinted, not covered
    EXPECT_GT(glow[2], 0);
    EXPECT_LT(glow[2], 128);
}

struct Drawn : ::testing::Test {
    raster::Pixmap pixmap = *raster::Pixmap::make(340, 70);
    const Rect rect{10, 10, 320, 50};
    void SetUp() override { pixmap.fill(raster::Color::from_rgba8(20, 20, 20, 255)); }
    int brightest_row(int column) {
        int best = -1, value = -1;
        for (std::uint32_t y = 0; y < pixmap.height(); ++y) {
            const int b = pixmap.pixel(static_cast<std::uint32_t>(column), y)[2];
            if (b > value) value = b, best = static_cast<int>(y);
        }
        return best;
    }
};

TEST_F(Drawn, GridWithoutATrace) {
    LayerScope scope;
    auto mut = pixmap.as_mut();
    scope.draw(mut, rect, raster::Transform::identity());
    // The centre line at y + 25 - 0.5 covers half of rows 34 and 35.
    EXPECT_GT(pixmap.pixel(100, 34)[0], 20);
    EXPECT_EQ(pixmap.pixel(100, 30)[0], 20);
    EXPECT_EQ(scope.raster().try_borrow().value()->builds(), 0u);  // no trace, no tables
    EXPECT_THROW(scope.draw(mut, Rect{0, 0, 10, 1.5f}, raster::Transform::identity()), base::Invariant);
}

TEST_F(Drawn, SamplesBeyondTheLimitSitOnTheEdge) {
    LayerScope scope;
    std::vector<float> ring(SCOPE_RING, 3.0f);
    for (std::size_t k = 0; k < 200; ++k) ring[4096 - 1533 + 4 * k] = -3.0f;  // low, then high
    ASSERT_TRUE(scope.take(1, ring));
    auto mut = pixmap.as_mut();
    scope.draw(mut, rect, raster::Transform::identity());
    EXPECT_EQ(brightest_row(40), 10 + 50 - 1 - 1);  // the centre line at y + h − 1 lies on row 58/59
    EXPECT_EQ(brightest_row(300), 10 + 1 - 1);
    ondrel_test::write_preview("layer_scope_clipped", pixmap.as_ref());
}

TEST_F(Drawn, TablesFollowTheScale) {
    LayerScope scope;
    ASSERT_TRUE(scope.take(1, sine_ring(3.0f, 0.3f)));
    auto mut = pixmap.as_mut();
    scope.draw(mut, rect, raster::Transform::identity());
    scope.draw(mut, rect, raster::Transform::identity());
    EXPECT_EQ(scope.raster().try_borrow().value()->builds(), 1u);
    ondrel_test::write_preview("layer_scope_sine_x1", pixmap.as_ref());

    raster::Pixmap big = *raster::Pixmap::make(510, 105);
    big.fill(raster::Color::from_rgba8(20, 20, 20, 255));
    auto big_mut = big.as_mut();
    const raster::Transform zoom = raster::Transform::from_scale(1.5f, 1.5f);
    scope.draw(big_mut, rect, zoom);
    scope.draw(big_mut, rect, zoom);
    EXPECT_EQ(scope.raster().try_borrow().value()->builds(), 2u);
    EXPECT_TRUE(scope.raster().try_borrow().value()->built_for(1.5f));
    ondrel_test::write_preview("layer_scope_sine_x1.5", big.as_ref());

    // Off the pixmap: nothing drawn, nothing written outside.
    raster::Pixmap small = *raster::Pixmap::make(5, 5);
    auto small_mut = small.as_mut();
    scope.draw(small_mut, Rect{100, 100, 320, 50}, raster::Transform::identity());
    EXPECT_EQ(small.pixel(4, 4)[3], 0);
}

// ---- gain-reduction meter ----

TEST(GrMeterBallistics, RisesAtOnceFallsAtSixtyDbPerSecond) {
    struct Step {
        double now;
        float gain;
        bool repaint;
        float shown;
    };
    const Step script[] = {
        {0.0, -3.0f, true, 3.0f},      // the first reading shows at once
        {16.0, -3.04f, false, 3.04f},  // less than 0.05 dB: no repaint
        {32.0, -6.0f, true, 6.0f},     // rise: instant
        {48.0, 0.0f, true, 5.04f},     // fall: 60 dB/s × 16 ms = 0.96 dB
        {148.0, 0.0f, true, 0.0f},     // gone after 0.1 s more
        {200.0, -30.0f, true, 30.0f},  // beyond 20 dB: the bar is full
        {200.0, NAN, false, 30.0f},    // no time passed; a NaN gain reads as no reduction
        {216.0, -1.0f, true, 29.04f},
    };
    GrMeter m;
    for (const Step& s : script) {
        SCOPED_TRACE(s.now);
        EXPECT_EQ(m.step(s.now, s.gain), s.repaint);
        EXPECT_NEAR(m.reduction(), s.shown, 1e-4f);
    }
}

TEST(GrMeterBallistics, BarHangsFromTheTop) {
    raster::Pixmap p = *raster::Pixmap::make(20, 150);
    auto mut = p.as_mut();
    GrMeter m;
    m.draw(mut, Rect{2, 5, 12, 136}, raster::Transform::identity());
    EXPECT_EQ(p.pixel(8, 5)[3], 0);  // nothing at 0 dB
    m.step(0.0, -6.0f);              // 0.3 of the height
    m.draw(mut, Rect{2, 5, 12, 136}, raster::Transform::identity());
    EXPECT_EQ(p.pixel(8, 6)[0], 217);
    EXPECT_EQ(p.pixel(8, 5 + 39)[0], 217);  // 0.3 × 136 = 40.8
    EXPECT_NEAR(p.pixel(8, 5 + 40)[3], 0.8 * 255, 2);
    EXPECT_EQ(p.pixel(8, 5 + 41)[3], 0);
    EXPECT_EQ(p.pixel(2, 10)[3], 0);  // one pixel in from each side
    EXPECT_EQ(p.pixel(3, 10)[3], 255);
    EXPECT_EQ(p.pixel(13, 10)[3], 0);
}

}  // namespace
