#pragma once
#include <array>
#include <cstdint>
#include <utility>

// The editor's zoom steps and the two ways a zoom is chosen: from a stored value and from a
// window size the host offers.
namespace ondrel_host_native::zoom {

inline constexpr std::array<float, 5> ZOOM_STEPS = {0.75f, 1.0f, 1.25f, 1.5f, 2.0f};

// Scale factors the editor takes from a host or the desktop: 48 to 384 dpi. Below, nothing is
// legible; above, no desktop scales further, and the frame at the largest zoom already holds
// 8480 × 4688 pixels.
inline constexpr double MIN_SCALE = 0.5;
inline constexpr double MAX_SCALE = 4.0;
bool usable_scale(double scale) noexcept;

// The nearest step; a later step wins only when strictly nearer, so ties keep the smaller one.
// NaN gives 0.75 (no step is nearer than the first).
float nearest_zoom(float x) noexcept;

// The editor's size in physical pixels at a zoom step and scale factor. Rounded in 32 bits from
// the UI scale (zoom × scale) as the frame is, so that the window, its frame and the size the host
// is told never differ by a pixel; at least 1 per side.
std::pair<std::uint32_t, std::uint32_t> physical_size(float base_w, float base_h, float zoom, double scale) noexcept;

// The largest step whose physical size fits into w × h; the smallest step when none fits.
float zoom_to_fit(float base_w, float base_h, double scale, std::uint32_t w, std::uint32_t h) noexcept;

}  // namespace ondrel_host_native::zoom
