#pragma once
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

// Small facts about 32-bit floats that audio code and its tests share.
namespace base {

// Equal bit patterns: tells -0 from 0 and matches a NaN with the same NaN.
inline bool same_bits(float a, float b) noexcept {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// The value, or 0 when it is NaN or infinite: what recursive state stores instead of a bad sample.
inline float finite_or_zero(float v) noexcept { return std::isfinite(v) ? v : 0.0f; }

// Values tests feed to code that must survive them.
namespace floats {
inline constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float Inf = std::numeric_limits<float>::infinity();
inline constexpr float DENORM = std::numeric_limits<float>::denorm_min();
}  // namespace floats

}  // namespace base
