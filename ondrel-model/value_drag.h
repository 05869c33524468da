#pragma once
#include <algorithm>

#include "ondrel-core/input/input.h"

// How pointer travel moves a normalised value: shared by the faceplate's knobs and faders and the
// parameter table's value bars, with the sensitivities they share.
namespace ondrel_model::value_drag {

using ondrel_core::input::Modifiers;

inline constexpr float FINE_FACTOR = 0.1f;  // shift scales drags and wheel lines by this
inline constexpr float WHEEL_STEP = 0.01f;  // of the range per wheel line

// 1, or `fine` while shift is held.
constexpr float scale(const Modifiers& m, float fine = FINE_FACTOR) noexcept { return m.shift ? fine : 1.0f; }

struct ValueDrag {
    float range;  // pixels of travel that cover the whole range
    float fine = FINE_FACTOR;

    // The change of a normalised value for `pixels` of travel (signed).
    constexpr float offset(float pixels, const Modifiers& m) const noexcept { return pixels / range * scale(m, fine); }
    // `from` moved by `pixels` of travel and kept in [0, 1]; NaN passes through.
    constexpr float moved(float from, float pixels, const Modifiers& m) const noexcept {
        return std::clamp(from + offset(pixels, m), 0.0f, 1.0f);
    }
};

}  // namespace ondrel_model::value_drag
