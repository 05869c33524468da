#pragma once
#include <algorithm>
#include <cstdint>

#include "ondrel-core/input/geom.h"

namespace ondrel_core::widget {

// Per-control drawing state, filled anew before each render. value, origin, steps and dimmed come
// from the control's binding; hot, pressed, focused and selected from the editor view. Flags are
// 0 or 1.
struct WidgetState {
    float value = 0.0f;       // normalised 0..1 (widgets clamp where they use it)
    float origin = 0.0f;      // where a knob's arc starts: 0 unipolar, 0.5 bipolar
    std::uint16_t steps = 0;  // positions of a stepped control; 0 continuous
    std::uint8_t hot = 0;
    std::uint8_t pressed = 0;
    std::uint8_t focused = 0;
    std::uint8_t selected = 0;  // a tab's page, or the panel an action opened, is shown
    std::uint8_t dimmed = 0;

    constexpr bool operator==(const WidgetState&) const = default;
};
static_assert(sizeof(WidgetState) == 16);

// A fader's rectangle and cap height (logical pixels); turns values into cap positions and
// pointer positions into values.
struct FaderGeometry {
    geom::Rect rect;
    float cap = 0.0f;

    // Never 0, so a cap as tall as the fader still divides safely.
    float travel() const noexcept { return std::max(rect.h - cap, 1.0f); }
    geom::Rect cap_rect(float value) const noexcept {
        const float v = std::clamp(value, 0.0f, 1.0f);
        return {rect.x, rect.y + (1.0f - v) * travel(), rect.w, cap};
    }
    // The cap's centre follows the pointer.
    float value_at(float y) const noexcept {
        return std::clamp(1.0f - (y - (rect.y + cap / 2.0f)) / travel(), 0.0f, 1.0f);
    }
    constexpr bool operator==(const FaderGeometry&) const = default;
};

}  // namespace ondrel_core::widget
