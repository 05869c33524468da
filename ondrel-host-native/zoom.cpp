#include "ondrel-host-native/zoom.h"

#include <cmath>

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

}  // namespace

float nearest_zoom(float x) noexcept { return nearest_step(x); }

float zoom_for_size(float base_w, float base_h, double w, double h) noexcept {
    double s = std::sqrt((h / base_h) * (w / base_w));
    if (!std::isfinite(s)) s = 1.0;
    return nearest_step(s);
}

}  // namespace ondrel_host_native::zoom
