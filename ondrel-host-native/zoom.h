#pragma once
#include <array>

// The editor's zoom steps and the two ways a zoom is chosen: from a stored value and from a
// window size the host offers.
namespace ondrel_host_native::zoom {

inline constexpr std::array<float, 5> ZOOM_STEPS = {0.75f, 1.0f, 1.25f, 1.5f, 2.0f};

// The nearest step; a later step wins only when strictly nearer, so ties keep the smaller one.
// NaN gives 0.75 (no step is nearer than the first).
float nearest_zoom(float x) noexcept;

// The step nearest to the geometric mean of the two size ratios (64-bit); 1.0 when that mean is
// not finite.
float zoom_for_size(float base_w, float base_h, double w, double h) noexcept;

}  // namespace ondrel_host_native::zoom
