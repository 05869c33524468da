/*
 * Tests the preset text format. Preset::to_text writes a header, metadata fields folded to one
 * line, and one `p<id> = value` line per stored pair, adding the param name and label when the id
 * is in the given specs. parse reads text back into either a Preset or a PresetError whose message
 * names the line, and values_for maps the stored pairs onto a spec table. one_line,
 * AppVersion::accepts and major_minor cover text folding and checks of product and version.
 */
#include "ondrel-model/preset.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "ondrel-model/model_messages.h"
#include "ondrel-model/tests/test_specs.h"
#include "testkit/params.h"

namespace {
using namespace ondrel_model::preset;
namespace msg = ondrel_model::messages;

// Unwraps a parse result. On an error it records a test failure and returns a shared empty Preset
// so the test can keep going.
const Preset& ok(const PresetParse& r) {
    if (const auto* e = std::get_if<PresetError>(&r)) ADD_FAILURE() << "parse failed: " << e->message;
    static const Preset empty{};
    const auto* p = std::get_if<Preset>(&r);
    return p != nullptr ? *p : empty;
}

// Returns the error message, or "<parsed>" when parsing succeeded, so each error case compares as
// one string.
std::string error(const PresetParse& r) {
    const auto* e = std::get_if<PresetError>(&r);
    return e != nullptr ? e->message : std::string("<parsed>");
}

TEST(PresetTextTest, WritesByteExact) {
    Preset p;
    p.name = "  Warm\n Pad ";
    p.product = "qel-7d";
    p.version = "0.1.4";
    p.category = "Pad";
    p.author = " \r\n ";  // folds to nothing: no line
    p.comment = "first line\r\nsecond line";
    p.values = {{10, 0.8f}, {11, 4.0f}, {12, 0.0f}, {14, 1000.0f}, {13, -0.0f}, {99, 0.160918f}, {14, 0.005f}};
    // Fields are written in a fixed order, and name is trimmed, with inner runs of blanks joined
    // by single spaces. Values keep their stored order, including the duplicate p14. Only ids
    // found in the specs get a "# Name" or "# Name: Label" tail, so p99 gets none. Each number is
    // written in the shortest form that reads back.
    EXPECT_EQ(p.to_text(test_specs::SPECS),
              "# ondrel preset\n"
              "format = 1\n"
              "product = qel-7d\n"
              "version = 0.1.4\n"
              "name = Warm Pad\n"
              "category = Pad\n"
              "comment = first line second line\n"
              "p10 = 0.8  # Level\n"
              "p11 = 4  # Mode: E\n"
              "p12 = 0  # Switch: Off\n"
              "p14 = 1000  # Cutoff\n"
              "p13 = -0  # Pan\n"
              "p99 = 0.160918\n"
              "p14 = 0.005  # Cutoff\n");
}

TEST(PresetTextTest, EmptyNameStillWritesTheNameLine) {
    Preset p;
    // With no fields and no values, only the header, the format line and an empty name line
    // remain.
    EXPECT_EQ(p.to_text({}), "# ondrel preset\nformat = 1\nname = \n");
}

TEST(PresetTextTest, ValueLinesCarryNamesAndLabels) {
    const auto& specs = testkit::PARAMS;
    std::vector<float> values;
    for (const auto& s : specs) values.push_back(s.default_value);
    values[testkit::CUTOFF] = 1000.0f;
    // capture pairs each spec's id with the value at the same index, and the tail shows the spec's
    // label, as Saw for p0 = 2 shows.
    const std::string text = Preset::capture("Init", specs, values).to_text(specs);
    EXPECT_NE(text.find("\np0 = 2  # Osc Wave: Saw\n"), std::string::npos);
    EXPECT_NE(text.find("\np5 = 1000  # Cutoff\n"), std::string::npos);
}

TEST(PresetTextTest, RoundTripsEveryKindOfValueBitForBit) {
    const auto& specs = testkit::PARAMS;
    std::mt19937 rng(1234);  // fixed seed
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::vector<float> values;
        for (const auto& s : specs) {
            std::uniform_real_distribution<float> pos(0.0f, 1.0f);
            // Random positions mapped through each spec's taper give values of every kind, stepped
            // and continuous.
            values.push_back(s.denormalize(pos(rng)));
        }
        // The float just above 1000 checks that the written text keeps every bit instead of
        // rounding to 1000.
        if (round == 0) values[testkit::CUTOFF] = std::nextafter(1000.0f, 2000.0f);
        Preset p = Preset::capture("R", specs, values);
        p.comment = "c";
        const Preset back = ok(parse(p.to_text(specs)));
        ASSERT_EQ(back.values.size(), specs.size());
        for (std::size_t i = 0; i < specs.size(); ++i) {
            ASSERT_EQ(back.values[i].first, specs[i].id);
            // Raw bits are compared, so -0 and the last bit of a value both count.
            ASSERT_EQ(std::bit_cast<std::uint32_t>(back.values[i].second), std::bit_cast<std::uint32_t>(values[i]))
                << i;
        }
        // values_for gives back the same vector because each id appears once, in table order.
        EXPECT_EQ(back.values_for(specs), values);
        EXPECT_EQ(back.comment, "c");
    }
}

TEST(PresetTextTest, RoundTripFoldsTextsAndDropsEmptyOnes) {
    Preset p;
    p.name = "a\nb";
    p.product = "\n";
    p.author = " x ";
    p.values = {{1, -0.0f}, {2, 1e-30f}, {3, 3.4028235e38f}, {4, std::numeric_limits<float>::denorm_min()}};
    // A product made only of a newline folds to nothing and reads back as absent. The tiny, huge
    // and subnormal values must still come back bit for bit.
    const Preset back = ok(parse(p.to_text({})));
    EXPECT_EQ(back.name, "a b");
    EXPECT_EQ(back.product, std::nullopt);
    EXPECT_EQ(back.author, "x");
    ASSERT_EQ(back.values.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(back.values[i].second),
                  std::bit_cast<std::uint32_t>(p.values[i].second));
}

TEST(PresetParseTest, ReadsFields) {
    const Preset p =
        ok(parse("name = first\r\n"
                 "\n"
                 "   # a comment line\n"
                 "name = Bass #2\r\n"
                 "format = +1\n"
                 "format = 01\n"
                 "p3 = 0.5 # note\n"
                 "p5 = 1\n"
                 "p5 = 2\n"
                 "p+7 = 1e3\n"
                 "p0008 = -inf\n"
                 "p4294967295 = -1.5E-1\n"
                 "category =\n"
                 "comment = a = b # c"));
    // For repeated keys the last name wins, while both p5 lines are kept in order. A # starts a
    // trailing note on value lines but stays part of the name and comment texts.
    EXPECT_EQ(p.name, "Bass #2");
    EXPECT_EQ(p.category, "");
    EXPECT_EQ(p.comment, "a = b # c");
    // A key that never appears stays nullopt, while an empty `category =` line gives an empty
    // string.
    EXPECT_EQ(p.product, std::nullopt);
    const std::vector<std::pair<std::uint32_t, float>> want = {{3, 0.5f},
                                                               {5, 1.0f},
                                                               {5, 2.0f},
                                                               {7, 1000.0f},
                                                               {8, -std::numeric_limits<float>::infinity()},
                                                               {4294967295u, -0.15f}};
    EXPECT_EQ(p.values, want);
}

TEST(PresetParseTest, OnlyANameGivesDefaults) {
    const Preset p = ok(parse("name = X"));
    EXPECT_EQ(p.name, "X");
    EXPECT_TRUE(p.values.empty());
    std::vector<float> defaults;
    for (const auto& s : test_specs::SPECS) defaults.push_back(s.default_value);
    // values_for fills every spec missing from the preset with its default.
    EXPECT_EQ(p.values_for(test_specs::SPECS), defaults);
}

TEST(PresetParseTest, ValuesForTakesFirstPairClampsAndIgnoresUnknownIds) {
    const Preset p = ok(parse("name = x\np11 = 2.5\np11 = 0\np10 = -inf\np77 = 1\np12 = 0.7\n"));
    // For p11 the first pair, 2.5, is used and rounded to 3. The -inf for p10 clamps to 0, p77 is
    // ignored, and p12's 0.7 becomes 1.
    EXPECT_EQ(p.values_for(test_specs::SPECS), (std::vector<float>{0.0f, 3.0f, 1.0f, 0.0f, 1000.0f}));
}

TEST(PresetParseTest, Errors) {
    struct Case {
        const char* name;
        const char* text;
        std::string want;
    };
    // Each case expects the full message. Line numbers start at 1, only the first error is
    // reported, keys are case-sensitive, and an id that doesn't fit in 32 bits is an unknown key.
    // A missing name is reported without a line, since it concerns the whole text.
    const Case cases[] = {
        {"no equals", "name = a\n\n  junk here # tail\n", "line 3: expected `key = value`, found \"junk here\""},
        {"format 2", "# ondrel preset\nname = a\nformat = 2\n",
         "line 3: preset format \"2\" is not supported (this build reads format 1)"},
        {"format empty", "format =\n", "line 1: preset format \"\" is not supported (this build reads format 1)"},
        {"format plus only", "format = +\n",
         "line 1: preset format \"+\" is not supported (this build reads format 1)"},
        {"empty value", "name = a\np3 = # 0.5\n", "line 2: \"\" is not a number"},
        {"nan", "p3 = nan\n", "line 1: \"nan\" is not a number"},
        {"NaN", "p3 = NaN\n", "line 1: \"NaN\" is not a number"},
        {"trailing text", "p3 = 1.5x\n", "line 1: \"1.5x\" is not a number"},
        {"hex", "p3 = 0x10\n", "line 1: \"0x10\" is not a number"},
        {"double sign", "p3 = +-1\n", "line 1: \"+-1\" is not a number"},
        {"capital key", "Name = a\n",
         "line 1: unknown key \"Name\" (expected `format`, `product`, `version`, `name`, "
         "`category`, `author`, `comment` or `p<id>`)"},
        {"lone p", "p = 1\n",
         "line 1: unknown key \"p\" (expected `format`, `product`, `version`, `name`, "
         "`category`, `author`, `comment` or `p<id>`)"},
        {"p minus", "p-2 = 1\n",
         "line 1: unknown key \"p-2\" (expected `format`, `product`, `version`, `name`, "
         "`category`, `author`, `comment` or `p<id>`)"},
        {"p beyond 32 bits", "p4294967296 = 1\n",
         "line 1: unknown key \"p4294967296\" (expected `format`, `product`, `version`, `name`, "
         "`category`, `author`, `comment` or `p<id>`)"},
        {"empty key", " = 1\n",
         "line 1: unknown key \"\" (expected `format`, `product`, `version`, `name`, "
         "`category`, `author`, `comment` or `p<id>`)"},
        {"first error wins", "bad\nformat = 3\n", "line 1: expected `key = value`, found \"bad\""},
        {"no name", "# ondrel preset\nformat = 1\np1 = 2\n", "no `name = ...` line"},
        {"empty text", "", "no `name = ...` line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error(parse(c.text)), c.want);
    }
    // msg::fill puts the line number and the found text into the template, giving the same message
    // parse produced above.
    EXPECT_EQ(msg::fill(msg::PRESET_NO_EQUALS, {"3", "junk here"}),
              "line 3: expected `key = value`, found \"junk here\"");
}

TEST(PresetParseTest, ExtremeNumbersRoundLikeNearest) {
    // Out-of-range numbers round as to nearest: overflow becomes infinity, underflow becomes zero
    // and keeps its sign, and Infinity is accepted although nan is not.
    const Preset p = ok(parse("name = x\np1 = 1e50\np2 = -1e-50\np3 = 1e999999\np4 = 1e-999999\np5 = Infinity\n"));
    const float inf = std::numeric_limits<float>::infinity();
    ASSERT_EQ(p.values.size(), 5u);
    EXPECT_EQ(p.values[0].second, inf);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(p.values[1].second), std::bit_cast<std::uint32_t>(-0.0f));
    EXPECT_EQ(p.values[2].second, inf);
    EXPECT_EQ(p.values[3].second, 0.0f);
    EXPECT_EQ(p.values[4].second, inf);
}

TEST(PresetTest, OneLine) {
    // one_line trims both ends and turns each inner run of CR, LF or spaces into one space.
    EXPECT_EQ(one_line("  a \r\n\r\n b\rc  "), "a b c");
    EXPECT_EQ(one_line(" \n \r "), "");
    EXPECT_EQ(one_line("\xE2\x80\x83x\xC2\xA0"), "x");  // Unicode white space trimmed
}

TEST(AppVersionTest, Accepts) {
    const AppVersion app{"qel-7d", "0.1.4"};
    using O = std::optional<std::string_view>;
    struct Case {
        const char* name;
        O product;
        O version;
        std::optional<std::string> want;
    };
    // The product must match, ignoring case and surrounding blanks, and a missing product or
    // version is accepted. A version must have three numeric pieces, split by dots or dashes and
    // fitting in 64 bits, and anything after the patch is ignored. Only major and minor must equal
    // the app's.
    const Case cases[] = {
        {"same", "qel-7d", "0.1.4", std::nullopt},
        {"case and blanks", "  QEL-7D ", "0.1.0", std::nullopt},
        {"no product, no version", std::nullopt, std::nullopt, std::nullopt},
        {"other patch and suffix", std::nullopt, " 0.1.99-beta+7 ", std::nullopt},
        {"dash separated", std::nullopt, "0-1-2", std::nullopt},
        {"other product", " other ", "0.1.4", "it is a other preset, not qel-7d"},
        {"longer product", "qel-7d2", std::nullopt, "it is a qel-7d2 preset, not qel-7d"},
        {"two pieces", std::nullopt, "0.1", "its version \u201c0.1\u201d isn't major.minor.patch"},
        {"letter patch", std::nullopt, "0.1.x", "its version \u201c0.1.x\u201d isn't major.minor.patch"},
        {"empty piece", std::nullopt, "1..2.3", "its version \u201c1..2.3\u201d isn't major.minor.patch"},
        {"leading v", std::nullopt, "v0.1.4", "its version \u201cv0.1.4\u201d isn't major.minor.patch"},
        {"too big", std::nullopt, "18446744073709551616.1.0",
         "its version \u201c18446744073709551616.1.0\u201d isn't major.minor.patch"},
        {"other minor", std::nullopt, "0.2.0", "it was made by qel-7d 0.2.0; this is 0.1.4, which reads 0.1.x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app.accepts(c.product, c.version), c.want);
    }
    const AppVersion odd{"qel-7d", "dev"};
    // An app version that can't be read counts as 0.0, so a 0.1.0 preset is refused and the
    // message says 0.0.x.
    EXPECT_EQ(odd.accepts(std::nullopt, "0.1.0"), "it was made by qel-7d 0.1.0; this is dev, which reads 0.0.x");
}

TEST(AppVersionTest, MajorMinor) {
    using MM = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
    // major_minor needs all three numeric pieces, so "1.2" and a trailing empty patch as in "1.2."
    // are refused.
    EXPECT_EQ(major_minor("1.2.3"), MM({1, 2}));
    EXPECT_EQ(major_minor("1.2.3-beta+7"), MM({1, 2}));
    EXPECT_EQ(major_minor("1-2-3"), MM({1, 2}));
    EXPECT_EQ(major_minor("1.2"), std::nullopt);
    EXPECT_EQ(major_minor("1.2."), std::nullopt);
}

}  // namespace
