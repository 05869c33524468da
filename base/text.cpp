/*
 * Decodes, encodes, trims, cuts and lower-cases UTF-8 without consulting the locale.
 * decode_utf8_strict is the one decoder: the lenient decode_utf8, validation, trimming and name
 * shortening all build on it, and each treats a malformed byte as one unit that advances a single
 * byte. to_lower decodes the whole input up front, takes categories and one-to-one mappings from
 * utf8proc, and handles the two context- or length-dependent cases itself.
 */
#include "base/text.h"

#include <utf8proc.h>

#include <algorithm>
#include <vector>

namespace base {

// The code points with the Unicode White_Space property, as ranges and single values; 0x200B lies
// outside 0x2000–0x200A, so zero-width space is excluded.
bool is_white_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Requires pos < s.size(), since the lead byte is read unchecked. Every failure moves pos by
// exactly one byte, so a scanning caller always makes progress and resynchronises at the following
// byte.
std::optional<char32_t> decode_utf8_strict(std::string_view s, std::size_t& pos) noexcept {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = byte(pos);
    int len = 0;
    char32_t cp = 0, min = 0;
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    // The lead byte fixes the sequence length and gives its payload bits; min is the smallest code
    // point that needs that length, used later to reject overlong forms.
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        ++pos;
        return std::nullopt;
    }
    // A sequence cut off by the end of the text fails here, before any byte past the end is read.
    if (pos + len > s.size()) {
        ++pos;
        return std::nullopt;
    }
    for (int i = 1; i < len; ++i) {
        const unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return std::nullopt;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Example: C0 80 yields cp 0, below min 0x80, so this overlong form is refused; surrogates and
    // values above U+10FFFF are refused as well.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return std::nullopt;
    }
    pos += len;
    return cp;
}

char32_t decode_utf8(std::string_view s, std::size_t& pos) noexcept {
    return decode_utf8_strict(s, pos).value_or(0xFFFD);
}

bool is_valid_utf8(std::string_view s) noexcept {
    for (std::size_t i = 0; i < s.size();)
        if (!decode_utf8_strict(s, i)) return false;
    return true;
}

void append_utf8(std::string& out, char32_t cp) {
    // A value that is not a Unicode scalar is written as U+FFFD, never as invalid bytes.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {

// The end of s[begin, end) after stepping back over trailing white space.
std::size_t trailing_end(std::string_view s, std::size_t begin) noexcept {
    // Step back over continuation bytes to the start of the last scalar.
    std::size_t end = s.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
        std::size_t next = start;
        const char32_t cp = decode_utf8(s, next);
        // Stops when the decode fails or does not end exactly at end. Example: in "x\xC2" the lone
        // lead byte is malformed, so end stays at 2.
        if (next != end || cp == 0xFFFD || !is_white_space(cp)) break;
        end = start;
    }
    return end;
}

}  // namespace

std::string_view trim(std::string_view s) noexcept {
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t next = begin;
        const char32_t cp = decode_utf8(s, next);
        if (cp == 0xFFFD || !is_white_space(cp)) break;
        begin = next;
    }
    // trailing_end is bounded by begin, so an input that is all white space gives an empty view at
    // its end.
    return s.substr(begin, trailing_end(s, begin) - begin);
}

std::string_view trim_end(std::string_view s) noexcept { return s.substr(0, trailing_end(s, 0)); }

std::string_view cut_utf8(std::string_view text, std::size_t max_bytes) noexcept {
    if (text.size() <= max_bytes) return text;
    std::size_t end = max_bytes;
    // Step back over continuation bytes (10xxxxxx) to the start of the character that would be
    // split; cutting there drops the whole character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::string shown_name(std::string_view name) {
    std::size_t end = 0;
    // Counts code points by decoding, so a malformed byte counts as one, and stops after
    // SHOWN_NAME_MAX of them.
    for (std::size_t n = 0; n < SHOWN_NAME_MAX && end < name.size(); ++n) (void)decode_utf8(name, end);
    // Reaching the end within the bound means the whole name fits, so no ellipsis is added.
    if (end == name.size()) return std::string(name);
    return std::string(name.substr(0, end)) + "\u2026";
}

namespace {

// Cased: an upper-, lower- or title-case letter, or any code point that has a lower- or upper-case
// mapping of its own.
bool is_cased(char32_t c) {
    const auto cp = static_cast<utf8proc_int32_t>(c);
    const auto cat = utf8proc_category(cp);
    return cat == UTF8PROC_CATEGORY_LU || cat == UTF8PROC_CATEGORY_LL || cat == UTF8PROC_CATEGORY_LT ||
           utf8proc_tolower(cp) != cp || utf8proc_toupper(cp) != cp;
}

// Case-ignorable besides the categories below: the word-break classes MidLetter, MidNumLet and
// Single_Quote. Ascending, for a binary search.
constexpr char32_t IGNORABLE_MARKS[] = {0x27,   0x2E,   0x3A,   0x5E,   0x60,   0xA8,   0xAD,   0xAF,
                                        0xB4,   0xB7,   0xB8,   0x387,  0x55F,  0x5F4,  0x2018, 0x2019,
                                        0x2024, 0xFE13, 0xFE52, 0xFE55, 0xFF07, 0xFF0E, 0xFF1A};
// Nonspacing and enclosing marks, format characters, modifier letters and modifier symbols.
constexpr utf8proc_category_t IGNORABLE_CATEGORIES[] = {UTF8PROC_CATEGORY_MN, UTF8PROC_CATEGORY_ME,
                                                        UTF8PROC_CATEGORY_CF, UTF8PROC_CATEGORY_LM,
                                                        UTF8PROC_CATEGORY_SK};
static_assert(std::ranges::is_sorted(IGNORABLE_MARKS));

bool is_case_ignorable(char32_t c) {
    if (std::ranges::binary_search(IGNORABLE_MARKS, c)) return true;
    const auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    return std::ranges::find(IGNORABLE_CATEGORIES, cat) != std::ranges::end(IGNORABLE_CATEGORIES);
}

}  // namespace

std::string to_lower(std::string_view text) {
    // Decode once so the final-sigma rule can look both ways; a malformed byte is kept as a raw byte
    // and counts as neither cased nor case-ignorable.
    struct Unit {
        std::optional<char32_t> cp;
        std::size_t begin, end;
    };
    std::vector<Unit> units;
    units.reserve(text.size());
    // plain stays true only while every unit is valid ASCII outside A-Z; lower-casing then changes
    // nothing and the input is copied as it is.
    bool plain = true;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t begin = pos;
        const auto cp = decode_utf8_strict(text, pos);
        if (!cp || *cp >= 0x80 || (*cp >= 'A' && *cp <= 'Z')) plain = false;
        units.push_back({cp, begin, pos});
    }
    if (plain) return std::string(text);

    const auto cased = [&](std::size_t i) { return units[i].cp && is_cased(*units[i].cp); };
    const auto ignorable = [&](std::size_t i) { return units[i].cp && is_case_ignorable(*units[i].cp); };
    // Example: in "ΑΣ'Α" the apostrophe is skipped and the cased Α follows, so σ is used; in "ΑΣ
    // x" the blank is neither ignorable nor cased, so the sigma is final.
    const auto final_sigma = [&](std::size_t i) {
        std::size_t j = i;
        while (j > 0 && ignorable(j - 1)) --j;
        if (j == 0 || !cased(j - 1)) return false;
        std::size_t k = i + 1;
        while (k < units.size() && ignorable(k)) ++k;
        return k == units.size() || !cased(k);
    };

    std::string out;
    // Reserves slightly more than the input, because U+0130 grows from two bytes to three.
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < units.size(); ++i) {
        const Unit& u = units[i];
        if (!u.cp) {
            out.append(text.substr(u.begin, u.end - u.begin));
        } else if (*u.cp == 0x130) {
            out += 'i';
            append_utf8(out, 0x307);
        } else if (*u.cp == 0x3A3) {
            append_utf8(out, final_sigma(i) ? 0x3C2 : 0x3C3);
        } else {
            append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(*u.cp))));
        }
    }
    return out;
}

// Differing lengths fail at once; only the bytes A-Z are folded, so the bytes of a multi-byte
// sequence must match exactly.
bool equals_ascii_ci(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace base
