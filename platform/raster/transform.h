#pragma once

// 2-D affine transform, the mapping from a drawing's own coordinates to pixmap pixels:
// x' = sx·x + kx·y + tx, y' = ky·x + sy·y + ty. Plain value type; angles in degrees, positive
// turning clockwise on the y-down pixmap.
namespace raster {

struct Point {
    float x = 0.0f;
    float y = 0.0f;
};

struct Transform {
    float sx = 1.0f;
    float ky = 0.0f;
    float kx = 0.0f;
    float sy = 1.0f;
    float tx = 0.0f;
    float ty = 0.0f;

    static constexpr Transform identity() noexcept { return {}; }
    // Components in the order sx, ky, kx, sy, tx, ty.
    static constexpr Transform from_row(float sx, float ky, float kx, float sy, float tx, float ty) noexcept {
        return {sx, ky, kx, sy, tx, ty};
    }
    static constexpr Transform from_translate(float tx, float ty) noexcept { return {1.0f, 0.0f, 0.0f, 1.0f, tx, ty}; }
    static constexpr Transform from_scale(float sx, float sy) noexcept { return {sx, 0.0f, 0.0f, sy, 0.0f, 0.0f}; }
    static Transform from_rotate(float degrees) noexcept;
    // Rotation about (cx, cy): that point stays where it is.
    static Transform from_rotate_at(float degrees, float cx, float cy) noexcept;

    // self ∘ other: `other` is applied first, then this transform.
    [[nodiscard]] Transform pre_concat(const Transform& other) const noexcept;
    // other ∘ self: this transform first, then `other`.
    [[nodiscard]] Transform post_concat(const Transform& other) const noexcept;
    [[nodiscard]] Transform pre_translate(float x, float y) const noexcept;
    [[nodiscard]] Transform pre_scale(float x, float y) const noexcept;

    [[nodiscard]] Point map_point(Point p) const noexcept;
    [[nodiscard]] bool is_finite() const noexcept;
};

}  // namespace raster
