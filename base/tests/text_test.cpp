/*
 * Tests the UTF-8 helpers: White_Space trimming, ASCII-only caseless comparison, lenient and
 * strict decoding, full lower-casing with the final-sigma rule, and shortening names to a bounded
 * number of code points. Most groups include malformed bytes, to pin whether each helper keeps
 * them, skips them or stops on them.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace {

struct TrimCase {
    const char* in;
    const char* out;
};
// Two- and three-byte spaces are trimmed just like ASCII ones; an input of spaces alone leaves an
// empty view.
const TrimCase TRIMS[] = {
    {"  16  ", "16"},
    {"\t\n\v\f\r x \r\n", "x"},
    {"\u00A0\u2003abc\u3000\u202F", "abc"},
    {"\u0085a b\u2028", "a b"},
    {"", ""},
    {"   ", ""},
    {"\u200Bx", "\u200Bx"},  // zero-width space is not White_Space
    {"x\xC2", "x\xC2"},      // truncated scalar at the end stays
    {"\xE3\x80\x80", ""},    // U+3000 alone
};

TEST(Trim, UnicodeWhiteSpaceAtBothEnds) {
    for (const auto& c : TRIMS) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(base::trim(c.in), c.out);
    }
}

TEST(AsciiCaseless, FoldsOnlyAsciiLetters) {
    EXPECT_TRUE(base::equals_ascii_ci("On", "oN"));
    EXPECT_TRUE(base::equals_ascii_ci("1/16T", "1/16t"));
    EXPECT_FALSE(base::equals_ascii_ci("On", "On "));
    EXPECT_FALSE(base::equals_ascii_ci("\u00C9", "\u00E9"));
    // '[' and '{' differ by the same bit as a letter's case, yet only letters are folded.
    EXPECT_FALSE(base::equals_ascii_ci("[", "{"));
}

TEST(Utf8, DecodeEncodeRoundTripAndMalformed) {
    const std::string s = "a\u00E9\u2014\U0001F600";
    std::string back;
    for (std::size_t i = 0; i < s.size();) base::append_utf8(back, base::decode_utf8(s, i));
    EXPECT_EQ(back, s);
    // An overlong form, a surrogate, a value above U+10FFFF and a lone continuation byte: each
    // gives U+FFFD and consumes exactly one byte, so decoding resumes at the next byte.
    for (const char* bad : {"\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80"}) {
        std::size_t i = 0;
        EXPECT_EQ(base::decode_utf8(bad, i), U'\uFFFD');
        EXPECT_EQ(i, 1u);
    }
}

TEST(Utf8, StrictDecodingTellsARealReplacementCharacterFromABadByte) {
    std::size_t i = 0;
    // A genuine U+FFFD in the text decodes as a value, while a bad byte gives none.
    EXPECT_EQ(base::decode_utf8_strict("\uFFFD", i), U'\uFFFD');
    i = 0;
    EXPECT_FALSE(base::decode_utf8_strict("\xFF", i).has_value());
    EXPECT_EQ(i, 1u);
    EXPECT_TRUE(base::is_valid_utf8("a\u00E9\uFFFD\U0001F600"));
    EXPECT_TRUE(base::is_valid_utf8(""));
    for (const char* bad : {"\xFF\xFE", "ab\xC3", "\xED\xA0\x80"}) EXPECT_FALSE(base::is_valid_utf8(bad)) << bad;
}

}  // namespace

namespace {

struct LowerCase {
    const char* name;
    const char* in;
    const char* out;
};
const LowerCase LOWERS[] = {
    {"ascii", "Bass 2", "bass 2"},
    {"latin", "\u00C9T\u00C9", "\u00E9t\u00E9"},
    {"dotted capital I", "\u0130stanbul", "i\u0307stanbul"},
    {"final sigma", "\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},
    {"sigma inside a word", "\u03A3\u039F\u03A3\u039F", "\u03C3\u03BF\u03C3\u03BF"},
    {"sigma alone", "\u03A3", "\u03C3"},
    {"sigma before a blank", "\u0391\u03A3 x", "\u03B1\u03C2 x"},
    {"sigma before an apostrophe then a letter", "\u0391\u03A3'\u0391", "\u03B1\u03C3'\u03B1"},
    {"cyrillic and deseret", "\u0416\U00010400", "\u0436\U00010428"},
    {"malformed byte kept",
     "A\xFF"
     "B",
     "a\xFF"
     "b"},
    {"empty", "", ""},
};

TEST(Lower, FullUnicodeLowerCase) {
    for (const auto& c : LOWERS) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base::to_lower(c.in), c.out);
    }
}

}  // namespace

namespace {

TEST(Trim, EndOnly) {
    // Leading blanks stay; only the tail, an ideographic space and a newline included, is removed.
    EXPECT_EQ(base::trim_end("  a b \u3000\n"), "  a b");
    EXPECT_EQ(base::trim_end("   "), "");
    EXPECT_EQ(base::trim_end("x\xC2"), "x\xC2");
}

// A name a message quotes keeps its first code points up to the bound, cut on a code point and
// marked; a malformed byte counts as one.
TEST(ShownName, CutAfterABoundedNumberOfCodePoints) {
    constexpr std::size_t MAX = base::SHOWN_NAME_MAX;
    const auto times = [](std::string_view s, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += s;
        return out;
    };
    struct Case {
        std::string name, shown;
    };
    // In the last case the start of a three-byte sequence is cut short: its first byte counts as
    // the MAX-th code point, so the cut falls before its second byte.
    const Case cases[] = {
        {"", ""},
        {"Pad 3", "Pad 3"},
        {times("a", MAX), times("a", MAX)},
        {times("a", MAX + 1), times("a", MAX) + "\u2026"},
        {times("\U0001D11E", MAX + 1), times("\U0001D11E", MAX) + "\u2026"},
        {times("\u00e9", 450'000), times("\u00e9", MAX) + "\u2026"},
        {"x" + times("\xFF", MAX), "x" + times("\xFF", MAX - 1) + "\u2026"},
        {times("b", MAX - 1) + "\xE2\x80", times("b", MAX - 1) + "\xE2\u2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 16));
        EXPECT_EQ(base::shown_name(c.name), c.shown);
    }
}

}  // namespace
