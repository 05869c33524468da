#include "ondrel-host-native/present.h"

#include <gtest/gtest.h>

#include "base/invariant.h"
#include "fakes.h"

namespace {

using ondrel_core::geom::IRect;
using ondrel_host_native::present::soft::Presenter;

struct PresenterTest : ::testing::Test {
    PresenterTest() : presenter(std::make_unique<fakes::Surface>(log)), frame(*::raster::Pixmap::make(8, 4)) {
        EXPECT_FALSE(presenter.resize(8, 4));
        auto bytes = frame.data_mut();
        for (std::size_t i = 0; i < bytes.size(); i += 4) {
            bytes[i] = 0x12;
            bytes[i + 1] = 0x34;
            bytes[i + 2] = 0x56;
            bytes[i + 3] = 0x80;
        }
    }
    bool present(std::vector<IRect> rects, bool whole, bool damaged) {
        auto r = presenter.present(frame.as_ref(), rects, whole, damaged);
        EXPECT_TRUE(std::holds_alternative<bool>(r));
        return std::get<bool>(r);
    }
    std::size_t converted() const { return std::count(log.pixels.begin(), log.pixels.end(), 0x00123456u); }
    fakes::Surface::Log log;
    Presenter presenter;
    ::raster::Pixmap frame;
};

TEST_F(PresenterTest, LostContentMeansAFullFrameWhateverTheDamage) {
    EXPECT_TRUE(present({{1, 1, 2, 2}}, false, false));  // age 0 after the resize
    EXPECT_EQ(converted(), 32u);
    ASSERT_EQ(log.presents.size(), 1u);
    EXPECT_EQ(log.presents[0].size(), 1u);
    EXPECT_EQ(log.presents[0][0].w, 8);
    EXPECT_EQ(log.presents[0][0].h, 4);
}

TEST_F(PresenterTest, OnlyDamagedRectanglesAreConvertedAndEmptyOnesNotPassed) {
    ASSERT_TRUE(present({}, true, false));
    std::fill(log.pixels.begin(), log.pixels.end(), 0u);
    EXPECT_FALSE(present({{1, 1, 2, 2}, {0, 0, 0, 3}, {7, 3, 1, 1}}, false, false));
    EXPECT_EQ(converted(), 5u);
    EXPECT_EQ(log.pixels[1 * 8 + 1], 0x00123456u);
    EXPECT_EQ(log.pixels[0], 0u);
    ASSERT_EQ(log.presents.back().size(), 2u);
    EXPECT_EQ(log.presents.back()[1].x, 7);
}

TEST_F(PresenterTest, DamagedWindowConvertsTheRectangleButPresentsTheWholeSurface) {
    ASSERT_TRUE(present({}, false, false));  // an empty list is a full present
    std::fill(log.pixels.begin(), log.pixels.end(), 0u);
    EXPECT_FALSE(present({{2, 0, 1, 1}}, false, true));
    EXPECT_EQ(converted(), 1u);
    ASSERT_EQ(log.presents.back().size(), 1u);
    EXPECT_EQ(log.presents.back()[0].w, 8);
    EXPECT_EQ(log.presents.back()[0].h, 4);
}

TEST_F(PresenterTest, DamageOutsideTheFrameIsAViolatedInvariant) {
    ASSERT_TRUE(present({}, true, false));
    EXPECT_THROW(present({{6, 0, 3, 1}}, false, false), base::Invariant);
    EXPECT_THROW(present({{-1, 0, 1, 1}}, false, false), base::Invariant);
}

}  // namespace
