#pragma once
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

// Rounding, saturating conversions and locale-free number text. Every float-to-integer conversion
// of the project goes through sat_cast, so a NaN or an out-of-range value never becomes undefined
// behaviour.
namespace base {

// Half away from zero.
inline float round_half(float v) noexcept { return std::round(v); }
inline double round_half(double v) noexcept { return std::round(v); }

// NaN -> 0, otherwise truncation toward zero clamped to the range of I.
template <std::integral I, std::floating_point F>
constexpr I sat_cast(F v) noexcept {
    if (v != v) return 0;
    constexpr F lo = static_cast<F>(std::numeric_limits<I>::min());
    // The largest F strictly below max()+1 is the highest value that converts without overflow.
    constexpr F hi_exclusive = static_cast<F>(std::numeric_limits<I>::max() / 2 + 1) * F(2);
    if (v <= lo) return std::numeric_limits<I>::min();
    if (v >= hi_exclusive) return std::numeric_limits<I>::max();
    return static_cast<I>(v);
}

// Limited to [lo, hi]; NaN (and -0 against lo = 0) gives lo.
constexpr float clamp_or_lo(float v, float lo, float hi) noexcept { return v > lo ? (v < hi ? v : hi) : lo; }
constexpr float clamp01(float v) noexcept { return clamp_or_lo(v, 0.0f, 1.0f); }

// Round half away from zero, then saturate.
template <std::integral I, std::floating_point F>
constexpr I round_to(F v) noexcept {
    return sat_cast<I>(std::round(v));
}

// Fixed notation with exactly `decimals` digits, correctly rounded from the binary value (ties to
// even); never an exponent; negative zero keeps its sign. Non-finite values give "nan", "inf", "-inf".
std::string format_fixed(double v, int decimals);

// Shortest text that reads back to the same float, in plain decimal notation (no exponent).
std::string format_shortest(float v);
std::string format_shortest(double v);

// Exact decimal (optional sign, digits, at most one point, at least one digit, nothing else)
// rounded to the nearest float. None for anything else or for a value out of float range.
std::optional<float> parse_decimal_f32(std::string_view text) noexcept;
std::optional<double> parse_decimal_f64(std::string_view text) noexcept;

// Unsigned decimal integer, digits only; none when empty, not all digits, or too large.
std::optional<std::uint64_t> parse_u64(std::string_view text) noexcept;

}  // namespace base
