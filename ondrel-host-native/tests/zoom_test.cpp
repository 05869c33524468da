#include "ondrel-host-native/zoom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fakes.h"
#include "ondrel-core/compositor.h"

namespace {

using namespace ondrel_host_native::zoom;

TEST(Zoom, NearestStepTiesKeepTheSmaller) {
    struct Case {
        float in, out;
    };
    const Case cases[] = {{1.3f, 1.25f},
                          {0.875f, 0.75f},
                          {-5.0f, 0.75f},
                          {1.75f, 1.5f},
                          {1.7500001f, 2.0f},
                          {100.0f, 2.0f},
                          {1e16f, 2.0f},
                          {3e38f, 2.0f},
                          {std::numeric_limits<float>::infinity(), 0.75f},
                          {1.125f, 1.0f},
                          {std::numeric_limits<float>::quiet_NaN(), 0.75f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(nearest_zoom(c.in), c.out);
    }
}

// The window is made at the size the host is told, and the frame drawn into it must have that
// size too: the whole grid of desktop factors (48 to 960 dpi, in half steps) and zoom steps.
TEST(Zoom, PhysicalSizeIsTheFramesSizeForEveryDesktopFactor) {
    auto compositor = ondrel_core::compositor::Compositor::with_widgets(fakes::LAYOUT, {});
    int pairs = 0;
    for (int half_dpi = 96; half_dpi <= 1920; ++half_dpi) {
        const double scale = half_dpi / 2.0 / 96.0;
        for (const float z : ZOOM_STEPS) {
            // What the window gives its view: the UI scale zoom × factor.
            compositor.set_scale(static_cast<float>(static_cast<double>(z) * scale));
            const auto [fw, fh] = compositor.frame_size();
            const auto [w, h] = physical_size(1060.0f, 586.0f, z, scale);
            ASSERT_EQ(std::pair(std::int64_t{w}, std::int64_t{h}), std::pair(std::int64_t{fw}, std::int64_t{fh}))
                << half_dpi / 2.0 << " dpi, zoom " << z;
            ++pairs;
        }
    }
    EXPECT_EQ(pairs, 1825 * 5);
}

TEST(Zoom, SizesBetweenStepsGetTheLargestStepThatFits) {
    struct Case {
        double scale;
        std::uint32_t w, h;
        float zoom;
    };
    const Case cases[] = {
        {1.0, 1200, 700, 1.0f},   // nearest would be 1.25, 1325 × 733: cut off
        {1.0, 1325, 733, 1.25f},  // a step exactly
        {1.0, 1325, 732, 1.0f},   // one pixel short
        {1.0, 5000, 5000, 2.0f},  // more than the largest step
        {1.0, 1, 1, 0.75f},       // nothing fits: the smallest step, never a zero size
        {2.0, 2120, 1172, 1.0f},  // the host's pixels at factor 2
        {2.0, 2000, 1400, 0.75f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(c.scale));
        EXPECT_EQ(zoom_to_fit(1060.0f, 586.0f, c.scale, c.w, c.h), c.zoom);
    }
    EXPECT_EQ(physical_size(1060.0f, 586.0f, 0.75f, 1.0), (std::pair{795u, 440u}));
}

TEST(Zoom, UsableScaleFactors) {
    for (const double s : {0.5, 1.0, 1.25, 2.0, 4.0}) EXPECT_TRUE(usable_scale(s)) << s;
    for (const double s : {0.0, -1.0, std::nan(""), 1e-9, 0.49, 4.01, 1e9, std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(usable_scale(s)) << s;
}

}  // namespace
