/*
 * Tests ParamSpec over the testkit::PARAMS table: tapers that map values to positions in [0, 1]
 * and back, clamping that rounds stepped values and replaces NaN, formatting with labels, decimals
 * and units, and parsing of typed text. parse tries labels before numbers, reads a number prefix
 * followed by a unit, and applies an optional Display mapping in both directions. The builders
 * continuous, stepped and toggle check their arguments and throw base::Invariant on malformed
 * tables.
 */
#include "ondrel-model/param.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "base/floats.h"
#include "base/invariant.h"
#include "testkit/params.h"

namespace {

using namespace ondrel_model::param;
using base::floats::NaN;
using base::floats::Inf;

// Returns a reference into testkit::PARAMS, so the names below alias that table.
const ParamSpec& P(std::uint32_t id) { return testkit::PARAMS[id]; }
const ParamSpec& CUTOFF = P(testkit::CUTOFF);
const ParamSpec& GLIDE = P(testkit::GLIDE);
const ParamSpec& DETUNE = P(testkit::DETUNE);
const ParamSpec& WIDTH = P(testkit::WIDTH);
const ParamSpec& COARSE = P(testkit::COARSE);
const ParamSpec& LEVEL = P(testkit::LEVEL);
const ParamSpec& FREE = P(testkit::FREE);  // toggle without labels

TEST(ParamSpecTaper, ExpTwoSegmentAndSkewedCurves) {
    // Cutoff uses two exponential segments that meet at position 0.5, which is 800. Below the
    // middle, a value maps to half of log(value / bottom) divided by log(800 / bottom), where the
    // bottom is 16.3516.
    EXPECT_FLOAT_EQ(CUTOFF.normalize(20), 0.5f * std::log(20 / 16.3516f) / std::log(800 / 16.3516f));
    EXPECT_EQ(CUTOFF.normalize(16000), 1.0f);
    EXPECT_EQ(CUTOFF.denormalize(0.5f), 800.0f);
    EXPECT_EQ(CUTOFF.denormalize(0.0f), 16.3516f);
    // Glide is skewed so that the middle position gives 0.1 of its 0 to 0.5 range, and normalize
    // inverts it exactly.
    EXPECT_EQ(GLIDE.denormalize(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(GLIDE.denormalize(0.5f), 0.1f);
    EXPECT_FLOAT_EQ(GLIDE.denormalize(1.0f), 0.5f);
    EXPECT_FLOAT_EQ(GLIDE.normalize(0.1f), 0.5f);
}

TEST(ParamSpecTaper, BipolarExpMirrorsAboutTheMiddle) {
    struct Case {
        float position, value;
    };
    // Detune mirrors about the middle: 0.25 and 0.75 give -20 and 20, the ends give -50 and 50,
    // and the middle gives 0.
    const Case cases[] = {{0.5f, 0}, {0.75f, 20}, {0.25f, -20}, {1.0f, 50}, {0.0f, -50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_NEAR(DETUNE.denormalize(c.position), c.value, 1e-4f);
        EXPECT_NEAR(DETUNE.normalize(c.value), c.position, 1e-6f);
    }
}

TEST(ParamSpecClamp, RangesRoundingAndNan) {
    // WIDTH is stepped, so clamp rounds 2.5 up to 3 and pins values outside the range to 0 or 5.
    EXPECT_EQ(WIDTH.clamp(2.5f), 3.0f);
    EXPECT_EQ(WIDTH.clamp(-0.5f), 0.0f);
    EXPECT_EQ(WIDTH.clamp(99), 5.0f);
    EXPECT_EQ(LEVEL.clamp(0.123f), 0.123f);
    EXPECT_EQ(LEVEL.clamp(Inf), 1.0f);
    EXPECT_EQ(LEVEL.clamp(-Inf), 0.0f);
    // A NaN never becomes a stored value: it falls back to the default.
    EXPECT_EQ(LEVEL.clamp(NaN), 0.8f);
    // For WIDTH the default is position 0.
    EXPECT_EQ(WIDTH.clamp(NaN), 0.0f);
    EXPECT_EQ(LEVEL.normalize(NaN), LEVEL.normalize(0.8f));
    EXPECT_EQ(CUTOFF.denormalize(NaN), 16.3516f);  // a NaN position is the bottom

    const ParamSpec flat = continuous("Flat", 3, 3, 3, Taper::exp(5), "", 1);
    // With min equal to max, every value normalizes to 0 and every position denormalizes to 3.
    EXPECT_EQ(flat.normalize(42), 0.0f);
    EXPECT_EQ(flat.denormalize(0.7f), 3.0f);

    const ParamSpec broken = continuous("Broken", 2, 1, 1, Taper::linear(), "", 1);
    // The spec is built without complaint, but the first clamp throws with the MIN_ABOVE_MAX
    // message.
    try {
        (void)broken.clamp(1.5f);
        FAIL();
    } catch (const base::Invariant& e) {
        EXPECT_STREQ(e.what(), ondrel_model::messages::MIN_ABOVE_MAX);
    }
}

TEST(ParamSpecFormat, LabelsNumbersAndUnits) {
    // A toggle without labels clamps before showing its state, so 5 shows On and -3 shows Off.
    EXPECT_EQ(FREE.format(1), "On");
    EXPECT_EQ(FREE.format(5), "On");
    EXPECT_EQ(FREE.format(-3), "Off");
    EXPECT_EQ(COARSE.format(7), "0 st");
    EXPECT_EQ(COARSE.format(20), "7 st");
    EXPECT_EQ(LEVEL.format(1.5f), "1.50");  // continuous values are shown unclamped
    EXPECT_EQ(LEVEL.format(-0.001f), "-0.00");
    // The number of decimals comes from the spec (one for CUTOFF, three for ATTACK), and the unit
    // follows after a space.
    EXPECT_EQ(CUTOFF.format(440), "440.0 Hz");
    EXPECT_EQ(P(testkit::ATTACK).format(0.005f), "0.005 s");
}

// One parse expectation: spec index, typed text, and the stored value, or nullopt when the text is
// refused.
struct ParseCase {
    std::uint32_t id;
    const char* text;
    std::optional<float> value;
};
// A matching label beats a number: WIDTH reads "4" as its label at position 2 and "16" as position
// 4, while "3" matches no label and is read as 3. "1e3", "-5" and "1,5" all end at the CUTOFF
// bottom, and infinities, "+-1" and an overflowing digit string are refused.
const ParseCase PARSES[] = {
    {testkit::WIDTH, "4", 2.0f},
    {testkit::WIDTH, "3", 3.0f},
    {testkit::WIDTH, " 16 ", 4.0f},
    {testkit::WIDTH, "\u00A016\u3000", 4.0f},
    {testkit::FREE, "on", 1.0f},
    {testkit::FREE, "ON", 1.0f},
    {testkit::FREE, "On", 1.0f},
    {testkit::FREE, "off", 0.0f},
    {testkit::FREE, "0.6", 1.0f},
    {testkit::FREE, "2", 1.0f},
    {testkit::CUTOFF, "440", 440.0f},
    {testkit::CUTOFF, "440Hz", 440.0f},
    {testkit::CUTOFF, "440 Hz", 440.0f},
    {testkit::CUTOFF, "1e3", 16.3516f},
    {testkit::CUTOFF, "-5", 16.3516f},
    {testkit::CUTOFF, "abc", std::nullopt},
    {testkit::CUTOFF, "", std::nullopt},
    {testkit::CUTOFF, ".", std::nullopt},
    {testkit::CUTOFF, "1.2.3", std::nullopt},
    {testkit::CUTOFF, "1,5", 16.3516f},
    {testkit::CUTOFF, "-inf", std::nullopt},
    {testkit::CUTOFF, "inf", std::nullopt},
    {testkit::COARSE, "-7 ST", 0.0f},
    {testkit::COARSE, "3", 3.0f},
    {testkit::WAVE, "pulse", 3.0f},
    {testkit::SOURCE, "\u2014", 0.0f},
    {testkit::DEST, "\u2014", 0.0f},
    {testkit::CURVE, "bipolar EXP", 4.0f},
    {testkit::LEVEL, "+0.25", 0.25f},
    {testkit::LEVEL, "+-1", std::nullopt},
    {testkit::SPLIT_POINT, "c#4", 61.0f},
    {testkit::LEVEL, "99999999999999999999999999999999999999999999999", std::nullopt},
};

TEST(ParamSpecParse, LabelsBeforeNumbersAndPrefixes) {
    for (const auto& c : PARSES) {
        SCOPED_TRACE(std::string(P(c.id).name) + " <- '" + c.text + "'");
        // parse returns an optional that is compared whole, so a refusal must be nullopt and a
        // success must match exactly.
        EXPECT_EQ(P(c.id).parse(c.text), c.value);
    }
    // -inf is refused by every spec in the table.
    for (const auto& p : testkit::PARAMS) EXPECT_FALSE(p.parse("-inf").has_value()) << p.name;
}

float plus_one(float v) { return v + 1.0f; }
float minus_one(float v) { return v - 1.0f; }
float to_zero(float v) { return std::isinf(v) ? 0.0f : v; }
// A Display takes the function toward shown values first and the function back second. OFFSET
// shows a stored 2 as 3 and parses 3 back to 2, while CAPS_INFINITY turns an infinite parsed
// number into 0.
constexpr Display OFFSET{&plus_one, &minus_one};
constexpr Display CAPS_INFINITY{&plus_one, &to_zero};

TEST(ParamSpecDisplay, MappingAppliesBothWays) {
    ParamSpec s = continuous("Shifted", 0, 10, 0, Taper::linear(), "dB", 1);
    s.display = &OFFSET;
    EXPECT_EQ(s.format(2), "3.0 dB");
    EXPECT_EQ(s.format(20), "11.0 dB");  // clamped before the mapping
    EXPECT_EQ(s.parse("3"), 2.0f);
    EXPECT_FALSE(s.parse("-inf").has_value());  // mapped value not finite
    s.display = &CAPS_INFINITY;
    // Here the reverse mapping turns the infinite number into a finite 0, so -inf and +INFinity
    // are now accepted.
    EXPECT_EQ(s.parse("-inf"), 0.0f);
    EXPECT_EQ(s.parse("+INFinity"), 0.0f);
    EXPECT_EQ(s.parse("1inf"), 1.0f);  // a number prefix wins; the rest is ignored
}

TEST(ParamSpecBuilders, RefuseMalformedTables) {
    const std::string_view none[] = {"x"};
    // A stepped spec with zero labels throws.
    EXPECT_THROW((void)stepped("S", std::span<const std::string_view>(none, 0), 0), base::Invariant);
    try {
        (void)stepped("S", none, 1);
        FAIL();
    } catch (const base::Invariant& e) {
        EXPECT_STREQ(e.what(), "default position out of range");
    }
    const std::string_view pair[] = {"Mono", "Stereo"};
    // with_labels names a toggle's two states, and position 1 shows the second label.
    EXPECT_EQ(toggle("T", true).with_labels(pair).format(1), "Stereo");
    try {
        (void)stepped("S", none, 0).with_labels(pair);
        FAIL();
    } catch (const base::Invariant& e) {
        EXPECT_STREQ(e.what(), "labels() is for toggles; stepped params take labels in `stepped`");
    }
}

TEST(ParamSpecText, CommaLocaleChangesNothing) {
    // The name is copied into a string because a later setlocale call may overwrite the buffer it
    // points to.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    // Whichever of the two comma-decimal locales exists stays set. If neither exists, setlocale
    // fails and leaves the locale unchanged.
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8"}) std::setlocale(LC_ALL, name);
    EXPECT_EQ(CUTOFF.format(1000), "1000.0 Hz");
    EXPECT_EQ(CUTOFF.parse("440.5"), 440.5f);
    // Restores the locale so later tests run under the one that was in effect before.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(ParamSpecText, EveryDefaultRoundTripsThroughItsText) {
    for (const auto& p : testkit::PARAMS) {
        SCOPED_TRACE(p.name);
        // Formats each default and parses it back. Stepped and toggle values must match exactly;
        // continuous ones must land within half a unit of the last shown decimal, plus 1e-6 for
        // float error.
        const auto back = p.parse(p.format(p.default_value));
        ASSERT_TRUE(back.has_value());
        if (!p.kind.is_continuous()) EXPECT_EQ(*back, p.default_value);
        else EXPECT_NEAR(*back, p.default_value, 0.5f * std::pow(10.0f, -p.decimals) + 1e-6f);
    }
}

}  // namespace
