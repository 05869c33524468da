/*
 * Tests the geometry helpers: rounding of logical rectangles to physical pixels, half-open
 * containment, intersection and union of integer and float rectangles, and point distance and
 * vector length. Table-driven cases use SCOPED_TRACE, so a failure reports the name of its case.
 */
#include "ondrel-core/input/geom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
using namespace ondrel_core::geom;

TEST(GeomTest, ToPhysicalFloorsOriginAndCeilsFarEdge) {
    struct Case {
        const char* name;
        Rect r;
        float scale;
        IRect want;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // In "half pixel at 1.5", the origin 0.5 × 1.5 = 0.75 floors to 0 and the far edge 1.5 × 1.5 =
    // 2.25 ceils to 3, giving width 3. A negative width collapses to 0, a NaN origin gives 0 with
    // zero width, and 1e20 saturates at int max.
    const Case cases[] = {
        {"half pixel at 1.5", {0.5f, 0.5f, 1, 1}, 1.5f, {0, 0, 3, 3}},
        {"integral", {10, 20, 30, 40}, 2.0f, {20, 40, 60, 80}},
        {"negative width", {5, 5, -3, 2}, 1.0f, {5, 5, 0, 2}},
        {"negative origin", {-0.5f, -1.5f, 1, 1}, 1.0f, {-1, -2, 2, 2}},
        {"nan origin", {nan, 0, 4, 4}, 1.0f, {0, 0, 0, 4}},
        {"huge", {0, 0, 1e20f, 1}, 1.0f, {0, 0, std::numeric_limits<int>::max(), 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.r.to_physical(c.scale), c.want);
    }
}

TEST(GeomTest, ContainsIsHalfOpenAndRejectsNan) {
    const Rect r{10, 10, 20, 20};
    // Left and top edges are inside, while right and bottom edges at 30 are outside. A NaN
    // coordinate is never contained.
    EXPECT_TRUE(r.contains(10, 10));
    EXPECT_TRUE(r.contains(29.99f, 29.99f));
    EXPECT_FALSE(r.contains(30, 15));
    EXPECT_FALSE(r.contains(15, 30));
    EXPECT_FALSE(r.contains(std::nanf(""), 15));
}

TEST(GeomTest, IntersectionNeedsPositiveOverlap) {
    const IRect a{0, 0, 10, 10};
    // Rectangles that only share an edge, or that have zero width, do not count as intersecting.
    EXPECT_FALSE(a.intersects({10, 0, 5, 5}));  // shared edge
    EXPECT_FALSE(a.intersect({10, 0, 5, 5}).has_value());
    EXPECT_FALSE(a.intersects({2, 2, 0, 5}));  // empty
    EXPECT_TRUE(a.intersects({9, 9, 5, 5}));
    // {5, -5, 10, 10} overlaps a on x 5..10 and y 0..5, giving {5, 0, 5, 5}.
    EXPECT_EQ(a.intersect({5, -5, 10, 10}), (IRect{5, 0, 5, 5}));

    const Rect f{0.0f, 0.0f, 10.0f, 10.0f};
    EXPECT_FALSE(f.intersect({10.0f, 0.0f, 5.0f, 5.0f}).has_value());  // shared edge
    EXPECT_FALSE(f.intersect({2.0f, 2.0f, 0.0f, 5.0f}).has_value());   // empty
    EXPECT_EQ(f.intersect({5.5f, -5.0f, 10.0f, 10.25f}), (Rect{5.5f, 0.0f, 4.5f, 5.25f}));
}

TEST(GeomTest, UnionIgnoresEmptySide) {
    // Each of these rectangles is empty, one with zero width and the other with zero height.
    const IRect empty{100, 100, 0, 5};
    const IRect other_empty{-50, -50, 3, 0};
    const IRect r{1, 2, 3, 4};
    EXPECT_EQ(empty.union_with(r), r);
    EXPECT_EQ(r.union_with(empty), r);
    // When both sides are empty, the result is the argument, not the receiver.
    EXPECT_EQ(empty.union_with(other_empty), other_empty);
    // {1, 2, 3, 4} reaches (4, 6) and {10, 10, 2, 2} reaches (12, 12), so the union spans 1..12 by
    // 2..12, which is {1, 2, 11, 10}.
    EXPECT_EQ(r.union_with({10, 10, 2, 2}), (IRect{1, 2, 11, 10}));
}

TEST(GeomTest, DistanceAndLength) {
    // A 3-4-5 triangle gives distance 5, and the length of (-6, 8) is 10.
    EXPECT_FLOAT_EQ((Point{0, 0}).distance({3, 4}), 5.0f);
    EXPECT_FLOAT_EQ((Vec2{-6, 8}).length(), 10.0f);
}

}  // namespace
