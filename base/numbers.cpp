/*
 * Implements the locale-free number text declared in numbers.h with std::to_chars and
 * std::from_chars. Formatting writes fixed notation into a stack buffer and maps NaN and
 * infinities to "nan", "inf" and "-inf". Parsing checks the exact grammar itself before handing
 * the digits to from_chars. An out-of-range result that is really underflow is parsed again into
 * long double and rounded, or set to zero when it is far below any denormal; overflow gives none.
 */
#include "base/numbers.h"

#include <charconv>
#include <system_error>

namespace base {
namespace {

template <class F>
std::string nonfinite_text(F v) {
    // Only NaN compares unequal to itself.
    if (v != v) return "nan";
    return v < 0 ? "-inf" : "inf";
}

template <class F>
std::string shortest(F v) {
    if (!std::isfinite(v)) return nonfinite_text(v);
    // Fixed notation of the largest double needs 309 integer digits, and of its smallest denormal
    // about 325 places, so 400 characters hold either.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

// Zeros after the point before the first significant digit beyond which a value rounds to zero
// in float and double alike (their smallest denormals are near 1e-45 and 5e-324).
constexpr std::size_t FAR_BELOW_ANY_DENORMAL = 400;

template <class F>
std::optional<F> parse_decimal(std::string_view text) noexcept {
    std::size_t i = 0;
    bool negative = false;
    // The sign is taken off here because from_chars accepts no leading '+'. It is put back at the
    // end, so "-0" gives -0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::string_view body = text.substr(i);
    int digits = 0, points = 0;
    for (char c : body) {
        if (c >= '0' && c <= '9') ++digits;
        else if (c == '.') ++points;
        else return std::nullopt;
    }
    // Rejects "", "." and "+" (no digit) and "1.2.3" (two points).
    if (digits == 0 || points > 1) return std::nullopt;
    F value{};
    auto r = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::fixed);
    if (r.ptr != body.data() + body.size()) return std::nullopt;
    // from_chars reports underflow as out of range too, so the digits decide which case this is.
    if (r.ec == std::errc::result_out_of_range) {
        // Underflow still has a nearest value (zero or a denormal); overflow has none.
        const std::size_t point = body.find('.');
        // A nonzero digit before the point means the value is at least 1, so this is overflow; a
        // 40-digit integer for float gives none here.
        if (body.substr(0, point).find_first_not_of('0') != std::string_view::npos) return std::nullopt;
        const std::string_view fraction = point == std::string_view::npos ? "" : body.substr(point + 1);
        // For example, "0." followed by 450 zeros and a 1 is set straight to zero.
        if (fraction.find_first_not_of('0') > FAR_BELOW_ANY_DENORMAL) {
            // Too small even for the wide type below; far under half the smallest denormal.
            value = F{0};
        } else {
            long double wide{};
            auto w = std::from_chars(body.data(), body.data() + body.size(), wide, std::chars_format::fixed);
            if (w.ec != std::errc() || !(wide < 1.0L)) return std::nullopt;
            // The cast rounds to the nearest float or double, which may be a denormal or zero.
            value = static_cast<F>(wide);
        }
    } else if (r.ec != std::errc()) {
        return std::nullopt;
    }
    if (!std::isfinite(value)) return std::nullopt;
    // Negating after rounding keeps the sign of a value that rounded to zero.
    return negative ? -value : value;
}

}  // namespace

std::string format_fixed(double v, int decimals) {
    if (!std::isfinite(v)) return nonfinite_text(v);
    // A negative count is treated as zero decimals.
    if (decimals < 0) decimals = 0;
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}

std::string format_shortest(float v) { return shortest(v); }
std::string format_shortest(double v) { return shortest(v); }

std::optional<float> parse_decimal_f32(std::string_view text) noexcept { return parse_decimal<float>(text); }
std::optional<double> parse_decimal_f64(std::string_view text) noexcept { return parse_decimal<double>(text); }

// from_chars takes no sign here, so "+5" and "-5" give none. "18446744073709551616" overflows and
// gives none.
std::optional<std::uint64_t> parse_u64(std::string_view text) noexcept {
    if (text.empty()) return std::nullopt;
    std::uint64_t v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v, 10);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
    return v;
}

}  // namespace base
