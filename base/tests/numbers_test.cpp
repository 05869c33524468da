/*
 * Tests the number helpers: saturating and rounding float-to-integer casts, fixed and shortest
 * decimal formatting, and strict decimal and unsigned parsing. Several cases pin exact text or
 * values at a boundary, so a change in rounding or range handling shows up as one failing value.
 */
#include "base/numbers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>
#include <string>

#include "base/floats.h"

namespace {

using base::floats::NaN;
using base::floats::Inf;

// Out-of-range values clamp to the target's limits and NaN gives 0; in range the cast truncates
// toward zero, so 255.9f gives 255 and -2.7f gives -2 rather than -3.
TEST(SatCast, NanIsZeroAndRangeSaturates) {
    EXPECT_EQ(base::sat_cast<std::int32_t>(NaN), 0);
    EXPECT_EQ(base::sat_cast<std::uint32_t>(-5.0f), 0u);
    EXPECT_EQ(base::sat_cast<std::uint32_t>(Inf), 4294967295u);
    EXPECT_EQ(base::sat_cast<std::int32_t>(-Inf), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(base::sat_cast<std::int32_t>(3e9f), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(base::sat_cast<std::uint8_t>(255.9f), 255);
    EXPECT_EQ(base::sat_cast<std::uint8_t>(256.0f), 255);
    EXPECT_EQ(base::sat_cast<std::int64_t>(9.3e18), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(base::sat_cast<std::int32_t>(-2.7f), -2);
}

TEST(RoundTo, HalvesGoAwayFromZero) {
    EXPECT_EQ(base::round_to<int>(2.5f), 3);
    EXPECT_EQ(base::round_to<int>(-2.5f), -3);
    // The float just below 0.5: adding 0.5 and truncating would give 1 here, because that float
    // sum rounds up to 1.0.
    EXPECT_EQ(base::round_to<int>(0.49999997f), 0);
    // An unsigned target gives 0 for -0.5, even though halves go away from zero.
    EXPECT_EQ(base::round_to<unsigned>(-0.5f), 0u);
}

struct FixedCase {
    double v;
    int decimals;
    const char* text;
};
// 0.125 and 0.375 are exact in binary, so they sit on a true tie and go to the even last digit:
// 0.12 and 0.38. A negative value that rounds to zero keeps its sign, as "-0.0" shows.
constexpr FixedCase FIXED[] = {
    {1000.0, 1, "1000.0"}, {0.005f, 3, "0.005"},
    {0.8f, 2, "0.80"},     {180.0, 0, "180"},
    {-12.0, 1, "-12.0"},   {-0.0, 2, "-0.00"},
    {-0.001, 1, "-0.0"},   {0.125, 2, "0.12"},
    {0.375, 2, "0.38"},    {1e20, 0, "100000000000000000000"},
};

TEST(FormatFixed, ExactDecimalsTiesToEvenNoExponent) {
    for (const auto& c : FIXED) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base::format_fixed(c.v, c.decimals), c.text);
    }
    EXPECT_EQ(base::format_fixed(NaN, 2), "nan");
    EXPECT_EQ(base::format_fixed(-Inf, 2), "-inf");
}

TEST(FormatShortest, RoundTripsWithoutExponent) {
    EXPECT_EQ(base::format_shortest(0.160918f), "0.160918");
    EXPECT_EQ(base::format_shortest(16.3516f), "16.3516");
    EXPECT_EQ(base::format_shortest(1e-7f), "0.0000001");
    EXPECT_EQ(base::format_shortest(3e10f), "30000001024");  // as short as any other, and exact
    EXPECT_EQ(base::format_shortest(-0.0f), "-0");
    // Each formatted value must parse back to the same float.
    for (float v : {0.1f, 1.0f / 3.0f, 123456.79f, 1e-30f, 3.4e38f}) {
        EXPECT_EQ(base::parse_decimal_f32(base::format_shortest(v)), v);
    }
}

TEST(ParseDecimal, AcceptsOnlyPlainDecimals) {
    EXPECT_EQ(base::parse_decimal_f32("440"), 440.0f);
    EXPECT_EQ(base::parse_decimal_f32("+1.5"), 1.5f);
    EXPECT_EQ(base::parse_decimal_f32("-.5"), -0.5f);
    EXPECT_EQ(base::parse_decimal_f32("5."), 5.0f);
    EXPECT_EQ(base::parse_decimal_f32("0.00000000000000000000000000000000000000000000000001"), 0.0f);
    // Underflow rounds to zero however far it goes, beyond any wider type too.
    for (const std::size_t zeros : {45u, 330u, 4000u, 6000u}) {
        SCOPED_TRACE(zeros);
        const std::string tiny = "0." + std::string(zeros, '0') + "1";
        EXPECT_EQ(base::parse_decimal_f32(tiny), 0.0f);
        // With 45 zeros the text is 1e-46, which a double holds; from 330 zeros on it lies below
        // the smallest double subnormal and becomes zero.
        EXPECT_EQ(base::parse_decimal_f64("-" + tiny), zeros < 330 ? -1e-46 : 0.0);
    }
    // Exponents, surrounding blanks, nan and inf are refused, and so is a value beyond the float
    // range.
    for (const char* bad : {"", ".", "+", "-", "1.2.3", "1e3", "abc", " 1", "1 ", "nan", "inf",
                            "1000000000000000000000000000000000000000000000000"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(base::parse_decimal_f32(bad).has_value());
    }
    EXPECT_EQ(base::parse_u64("395"), 395u);
    EXPECT_FALSE(base::parse_u64("-1").has_value());
    // Twenty-three nines exceed 2^64, so parsing fails instead of wrapping.
    EXPECT_FALSE(base::parse_u64("99999999999999999999999").has_value());
}

TEST(NumberText, CommaLocaleChangesNothing) {
    // Only takes effect where such a locale is installed; the text must not depend on it.
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied because a later setlocale call may overwrite the string it returned.
    const std::string saved = old ? old : "C";
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"}) std::setlocale(LC_ALL, name);
    EXPECT_EQ(base::format_fixed(1.5, 2), "1.50");
    EXPECT_EQ(base::format_shortest(0.25f), "0.25");
    EXPECT_EQ(base::parse_decimal_f32("0.25"), 0.25f);
    std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
