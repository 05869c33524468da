#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/raster/transform.h"

// Vector paths for the rasteriser: lines, quadratic curves, rectangles and circles, built with a
// PathBuilder and drawn by PixmapMut. A finished Path always has at least two finite points;
// anything less (empty, a lone move, a NaN or infinite coordinate) finishes as "none", and callers
// then draw nothing.
namespace raster {

// An axis-aligned rectangle; none when a side is negative or a value is not finite.
class Rect {
public:
    static std::optional<Rect> from_xywh(float x, float y, float w, float h) noexcept;
    float x() const noexcept { return x_; }
    float y() const noexcept { return y_; }
    float width() const noexcept { return w_; }
    float height() const noexcept { return h_; }

private:
    Rect(float x, float y, float w, float h) noexcept : x_(x), y_(y), w_(w), h_(h) {}
    float x_, y_, w_, h_;
};

enum class Verb : std::uint8_t { Move, Line, Quad, Cubic, Close };

class Path {
public:
    const std::vector<Verb>& verbs() const noexcept { return verbs_; }
    // Points of the verbs in order: Move and Line one, Quad two, Cubic three, Close none.
    const std::vector<Point>& points() const noexcept { return points_; }

private:
    friend class PathBuilder;
    std::vector<Verb> verbs_;
    std::vector<Point> points_;
};

class PathBuilder {
public:
    void move_to(float x, float y);
    // Without a preceding move_to, a segment starts at the last point (or at the origin).
    void line_to(float x, float y);
    void quad_to(float cx, float cy, float x, float y);
    void close();
    // A closed clockwise rectangle starting at its top-left corner.
    void push_rect(const Rect& r);
    // A closed circle of four cubic arcs; a radius that is not positive and finite adds nothing.
    void push_circle(float cx, float cy, float r);
    // A closed rectangle with quadratic corners, clockwise from the end of its top-left corner. The
    // radius is held to [0, half the shorter side]; a NaN radius takes that half.
    void push_rounded_rect(float x, float y, float w, float h, float radius);

    // The path, or none when it is degenerate (see above). The builder is left empty.
    [[nodiscard]] std::optional<Path> finish();

    [[nodiscard]] static std::optional<Path> from_rect(const Rect& r);
    [[nodiscard]] static std::optional<Path> from_circle(float cx, float cy, float r);

private:
    void ensure_move();
    void cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y);

    std::vector<Verb> verbs_;
    std::vector<Point> points_;
    bool open_ = false;  // a contour is started and not closed
    Point last_move_{};
};

enum class LineCap : std::uint8_t { Butt, Round };
enum class LineJoin : std::uint8_t { Miter, Round };

// Stroke geometry in the path's own units (the transform scales it). A miter join whose length
// over the line width exceeds miter_limit is drawn bevelled.
struct Stroke {
    float width = 1.0f;
    float miter_limit = 4.0f;
    LineCap line_cap = LineCap::Butt;
    LineJoin line_join = LineJoin::Miter;
};

enum class FillRule : std::uint8_t { Winding };

}  // namespace raster
