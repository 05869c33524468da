/*
 * Implements the geometry of the measuring types. Point and Vec2 lengths come from hypot. Integer
 * rectangle overlap, intersection and union are computed on 64-bit edges, so rectangles near the
 * int range don't overflow. Float rectangles intersect, and convert to physical pixels by flooring
 * the origin and ceiling the far edge.
 */
#include "ondrel-core/input/geom.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/numbers.h"

namespace ondrel_core::geom {

float Point::distance(Point other) const noexcept { return std::hypot(x - other.x, y - other.y); }

float Vec2::length() const noexcept { return std::hypot(x, y); }

bool IRect::intersects(const IRect& o) const noexcept {
    // 64-bit sums: x + w may exceed the 32-bit range for saturated rectangles.
    const std::int64_t l = std::max<std::int64_t>(x, o.x);
    const std::int64_t r = std::min<std::int64_t>(std::int64_t{x} + w, std::int64_t{o.x} + o.w);
    const std::int64_t t = std::max<std::int64_t>(y, o.y);
    const std::int64_t b = std::min<std::int64_t>(std::int64_t{y} + h, std::int64_t{o.y} + o.h);
    return l < r && t < b;
}

// Positive overlap is confirmed first. Each resulting side is then at most the smaller input side,
// so the narrowing casts below always fit in int.
std::optional<IRect> IRect::intersect(const IRect& o) const noexcept {
    if (!intersects(o)) return std::nullopt;
    const std::int64_t l = std::max<std::int64_t>(x, o.x);
    const std::int64_t r = std::min<std::int64_t>(std::int64_t{x} + w, std::int64_t{o.x} + o.w);
    const std::int64_t t = std::max<std::int64_t>(y, o.y);
    const std::int64_t b = std::min<std::int64_t>(std::int64_t{y} + h, std::int64_t{o.y} + o.h);
    return IRect{static_cast<int>(l), static_cast<int>(t), static_cast<int>(r - l), static_cast<int>(b - t)};
}

IRect IRect::union_with(const IRect& o) const noexcept {
    // An empty side is ignored even when it has an origin: {5,5,0,0} joined with {10,10,2,2} gives
    // {10,10,2,2}, not {5,5,7,7}.
    if (w == 0 || h == 0) return o;
    if (o.w == 0 || o.h == 0) return *this;
    const std::int64_t l = std::min<std::int64_t>(x, o.x);
    const std::int64_t t = std::min<std::int64_t>(y, o.y);
    const std::int64_t r = std::max<std::int64_t>(std::int64_t{x} + w, std::int64_t{o.x} + o.w);
    const std::int64_t b = std::max<std::int64_t>(std::int64_t{y} + h, std::int64_t{o.y} + o.h);
    // The span of two rectangles can exceed int, so the sizes saturate. For example, x = -2e9 and
    // x = 2e9, each 1 wide, give 4e9. The origins are minima of ints and stay exact.
    return IRect{static_cast<int>(l), static_cast<int>(t), base::sat_cast<int>(double(r - l)),
                 base::sat_cast<int>(double(b - t))};
}

std::optional<Rect> Rect::intersect(const Rect& o) const noexcept {
    const float x0 = std::max(x, o.x), y0 = std::max(y, o.y);
    const float x1 = std::min(x + w, o.x + o.w), y1 = std::min(y + h, o.y + o.h);
    // The comparison is negated so that edges that only touch (x1 == x0) and NaN coordinates both
    // give none.
    if (!(x1 > x0 && y1 > y0)) return std::nullopt;
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

IRect Rect::to_physical(float scale) const noexcept {
    // Example: x = 0.3, w = 1, scale 2 gives x0 = floor(0.6) = 0 and x1 = ceil(2.6) = 3. The
    // result is 3 pixels wide, so the partly touched pixels 0 and 2 are included.
    const int x0 = base::sat_cast<int>(std::floor(x * scale));
    const int y0 = base::sat_cast<int>(std::floor(y * scale));
    const int x1 = base::sat_cast<int>(std::ceil((x + w) * scale));
    const int y1 = base::sat_cast<int>(std::ceil((y + h) * scale));
    // The difference is taken in 64 bits because x1 - x0 can exceed int. Clamping at 0 keeps a
    // negative width or scale from giving a negative size.
    const std::int64_t pw = std::max<std::int64_t>(0, std::int64_t{x1} - x0);
    const std::int64_t ph = std::max<std::int64_t>(0, std::int64_t{y1} - y0);
    return IRect{x0, y0, base::sat_cast<int>(double(pw)), base::sat_cast<int>(double(ph))};
}

}  // namespace ondrel_core::geom
