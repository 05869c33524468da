/*
 * Picks zoom steps and turns a logical size, zoom and scale factor into whole physical pixels.
 * zoom_to_fit tries each step through physical_size, so the size it checks is the size the window
 * is made with.
 */
#include "ondrel-host-native/zoom.h"

#include <algorithm>
#include <cmath>

#include "base/numbers.h"

namespace ondrel_host_native::zoom {
namespace {

float nearest_step(double x) noexcept {
    // Far above the last step the distances round to ties, which would keep a smaller step.
    // Infinity stays with the first step, like NaN.
    if (x >= ZOOM_STEPS.back() && std::isfinite(x)) return ZOOM_STEPS.back();
    float choice = ZOOM_STEPS[0];
    for (std::size_t i = 1; i < ZOOM_STEPS.size(); ++i)
        if (std::fabs(ZOOM_STEPS[i] - x) < std::fabs(choice - x)) choice = ZOOM_STEPS[i];
    return choice;
}

std::uint32_t side(float logical, float ui) noexcept {
    // E.g. 400 logical at a UI scale of 1.5 gives 600; a result below 1 becomes 1.
    return static_cast<std::uint32_t>(std::max(base::round_to<std::int32_t>(logical * ui), std::int32_t{1}));
}

}  // namespace

bool usable_scale(double scale) noexcept { return scale >= MIN_SCALE && scale <= MAX_SCALE; }

float nearest_zoom(float x) noexcept { return nearest_step(x); }

std::pair<std::uint32_t, std::uint32_t> physical_size(float base_w, float base_h, float zoom, double scale) noexcept {
    const auto ui = static_cast<float>(static_cast<double>(zoom) * scale);
    return {side(base_w, ui), side(base_h, ui)};
}

float zoom_to_fit(float base_w, float base_h, double scale, std::uint32_t w, std::uint32_t h) noexcept {
    float fit = ZOOM_STEPS.front();
    for (const float z : ZOOM_STEPS) {
        const auto [pw, ph] = physical_size(base_w, base_h, z, scale);
        // The steps rise, so the last one that fits is the largest: base 400 × 300 at scale 1 in
        // 550 × 400 fits 1.25 (500 × 375) but not 1.5 (600 × 450).
        if (pw <= w && ph <= h) fit = z;
    }
    return fit;
}

}  // namespace ondrel_host_native::zoom
