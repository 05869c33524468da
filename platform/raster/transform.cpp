/*
 * Non-constexpr operations of `Transform`. `pre_concat` is the matrix product that composes two
 * transforms. `post_concat`, `pre_translate`, `pre_scale` and `from_rotate_at` are built from it,
 * so all share its order convention.
 */
#include "platform/raster/transform.h"

#include <cmath>
#include <numbers>

namespace raster {

Transform Transform::from_rotate(float degrees) noexcept {
    // The angle is converted and passed to sin and cos in double, then narrowed to float.
    const double rad = static_cast<double>(degrees) * std::numbers::pi / 180.0;
    const auto s = static_cast<float>(std::sin(rad));
    const auto c = static_cast<float>(std::cos(rad));
    // (1, 0) maps to (c, s). At 90° that is (0, 1), one step down the y-down grid, hence
    // clockwise.
    return {c, s, -s, c, 0.0f, 0.0f};
}

Transform Transform::from_rotate_at(float degrees, float cx, float cy) noexcept {
    // The point is moved by (−cx, −cy), rotated, then moved back. For 90° about (5, 5): (6, 5) →
    // (1, 0) → (0, 1) → (5, 6).
    return from_translate(cx, cy).pre_concat(from_rotate(degrees)).pre_translate(-cx, -cy);
}

Transform Transform::pre_concat(const Transform& o) const noexcept {
    // Product of the two 3×3 affine matrices with this one on the left. The new translation is
    // this transform applied to `o`'s translation.
    return {sx * o.sx + kx * o.ky, ky * o.sx + sy * o.ky,      sx * o.kx + kx * o.sy,
            ky * o.kx + sy * o.sy, sx * o.tx + kx * o.ty + tx, ky * o.tx + sy * o.ty + ty};
}

// Swapping the operands puts `o` on the left, so it is applied last.
Transform Transform::post_concat(const Transform& o) const noexcept { return o.pre_concat(*this); }

Transform Transform::pre_translate(float x, float y) const noexcept { return pre_concat(from_translate(x, y)); }

Transform Transform::pre_scale(float x, float y) const noexcept { return pre_concat(from_scale(x, y)); }

Point Transform::map_point(Point p) const noexcept { return {sx * p.x + kx * p.y + tx, ky * p.x + sy * p.y + ty}; }

// True only when all six components are finite, neither NaN nor infinite.
bool Transform::is_finite() const noexcept {
    return std::isfinite(sx) && std::isfinite(ky) && std::isfinite(kx) && std::isfinite(sy) && std::isfinite(tx) &&
           std::isfinite(ty);
}

}  // namespace raster
