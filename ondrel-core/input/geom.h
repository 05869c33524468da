#pragma once
#include <optional>

// The editor's measuring types. Logical pixels (faceplate units, 32-bit floats, y down) for
// everything the layout, the pointer and the panels use; physical pixels (32-bit integers) for the
// frame, damage and presentation. Plain values, usable on any thread.
namespace ondrel_core::geom {

struct Point {
    float x = 0.0f;
    float y = 0.0f;

    float distance(Point other) const noexcept;  // hypot of the differences
    constexpr bool operator==(const Point&) const = default;
};

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;

    float length() const noexcept;
    constexpr bool operator==(const Vec2&) const = default;
};

constexpr Vec2 operator-(Point a, Point b) noexcept { return {a.x - b.x, a.y - b.y}; }

struct IRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;

    // Positive overlap only: shared edges and empty rectangles never intersect.
    bool intersects(const IRect& other) const noexcept;
    std::optional<IRect> intersect(const IRect& other) const noexcept;
    // An empty side (w or h 0) yields the other side unchanged, so an empty rectangle's origin
    // never widens the result.
    IRect union_with(const IRect& other) const noexcept;
    constexpr bool operator==(const IRect&) const = default;
};

struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;

    // Half-open: the left and top edges are inside, the right and bottom edges outside; a NaN
    // coordinate is never inside.
    bool contains(float px, float py) const noexcept { return px >= x && px < x + w && py >= y && py < y + h; }
    bool contains(Point p) const noexcept { return contains(p.x, p.y); }
    // The part this rectangle shares with `other`; none when they only touch or either is empty.
    std::optional<Rect> intersect(const Rect& other) const noexcept;
    // Origin floored, far edge ceiled, so every touched pixel is covered; conversions saturate
    // (NaN gives 0) and sizes never go negative.
    IRect to_physical(float scale) const noexcept;
    constexpr bool operator==(const Rect&) const = default;
};

}  // namespace ondrel_core::geom
