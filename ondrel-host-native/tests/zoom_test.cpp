#include "ondrel-host-native/zoom.h"

#include <gtest/gtest.h>

#include <limits>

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

TEST(Zoom, ForSizeUsesTheGeometricMean) {
    EXPECT_EQ(zoom_for_size(1060, 586, 1590, 879), 1.5f);
    EXPECT_EQ(zoom_for_size(1060, 586, 2120, 586), 1.5f);
    EXPECT_EQ(zoom_for_size(1060, 586, 1200, 600), 1.0f);
    EXPECT_EQ(zoom_for_size(1060, 586, 0, 0), 0.75f);
    EXPECT_EQ(zoom_for_size(0, 586, 1060, 586), 1.0f);
    EXPECT_EQ(zoom_for_size(1060, 586, 1e18, 1e18), 2.0f);
}

}  // namespace
