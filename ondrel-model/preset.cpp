/*
 * Reads and writes the line-based preset text and checks a preset's product and version against
 * the running app. parse reads "key = value" lines with "#" comments, collecting the optional
 * texts, the required name and p<id> values in file order, and returns a PresetError at the first
 * bad line. to_text writes the same keys back with each value in shortest float form, which
 * parse_value reads back. values_for maps parsed values onto a param table by id, taking the first
 * value for each id. accepts compares the product case-insensitively and the version by major and
 * minor only.
 */
#include "ondrel-model/preset.h"

#include <charconv>
#include <cmath>
#include <system_error>
#include <unordered_map>

#include "base/numbers.h"
#include "base/text.h"
#include "ondrel-model/model_messages.h"

namespace ondrel_model::preset {

namespace {

// The only format number parse accepts.
constexpr std::uint64_t FORMAT_VERSION = 1;

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string_view drop_plus(std::string_view s) { return !s.empty() && s[0] == '+' ? s.substr(1) : s; }

// ASCII digits with an optional leading "+".
std::optional<std::uint64_t> parse_unsigned(std::string_view s) {
    // One leading "+" is allowed; "++1" fails the digit check.
    s = drop_plus(s);
    if (!all_digits(s)) return std::nullopt;
    // Leading zeros do not count towards the size limit.
    const auto nz = s.find_first_not_of('0');
    // "0007" is read as "7" and "000" as "0", so runs of leading zeros can't push a small number
    // past parse_u64's limit.
    return base::parse_u64(nz == std::string_view::npos ? std::string_view("0") : s.substr(nz));
}

bool is_format_one(std::string_view s) {
    s = drop_plus(s);
    if (!all_digits(s)) return false;
    const auto nz = s.find_first_not_of('0');
    // "1", "001" and "+1" pass; "0", "10" and "1.0" do not.
    return nz != std::string_view::npos && s.substr(nz) == "1";
}

// A decimal floating-point number correctly rounded to 32 bits: optional sign, digits with an
// optional point, optional exponent, or a word for infinity. Overflow rounds to infinity and
// underflow to zero, as round-to-nearest does. NaN is refused.
std::optional<float> parse_value(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // A second sign is refused; without this, "+-1" would reach from_chars, which accepts a
    // leading "-".
    if (s.empty() || s[0] == '+' || s[0] == '-') return std::nullopt;
    const char* first = s.data();
    const char* last = s.data() + s.size();
    float f = 0.0f;
    // general accepts fixed and scientific forms and the words for infinity and NaN.
    auto r = std::from_chars(first, last, f, std::chars_format::general);
    // Any trailing character rejects the whole value, as in "1.5x".
    if (r.ptr != last) return std::nullopt;
    if (r.ec == std::errc::result_out_of_range) {
        double d = 0.0;
        // Out of float range, the text is parsed again as a double and the cast brings that value
        // to float.
        auto rd = std::from_chars(first, last, d, std::chars_format::general);
        if (rd.ptr != last) return std::nullopt;
        if (rd.ec == std::errc()) {
            f = static_cast<float>(d);
        } else {
            // Beyond double too: the exponent's sign tells overflow from underflow.
            const auto e = s.find_first_of("eE");
            // "1e-999999" becomes 0 and "1e999999" infinity; a leading minus was removed earlier
            // and is applied at the end.
            const bool tiny = e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-';
            f = tiny ? 0.0f : std::numeric_limits<float>::infinity();
        }
    } else if (r.ec != std::errc()) {
        return std::nullopt;
    }
    // Refuses "nan" and its variants, which from_chars accepts.
    if (std::isnan(f)) return std::nullopt;
    // The sign is applied last, so "-0" keeps negative-zero bits.
    return negative ? -f : f;
}

std::string line_no(std::size_t n) { return std::to_string(n); }

// First spec in table order for each id.
std::unordered_map<std::uint32_t, std::size_t> index_by_id(ParamTable specs) {
    std::unordered_map<std::uint32_t, std::size_t> by_id;
    by_id.reserve(specs.size());
    // emplace keeps the first spec for a repeated id; to_text takes that spec's name for its
    // trailing comment.
    for (std::size_t i = 0; i < specs.size(); ++i) by_id.emplace(specs[i].id, i);
    return by_id;
}

void write_optional(std::string& out, std::string_view key, const std::optional<std::string>& value) {
    if (!value) return;
    const std::string folded = one_line(*value);
    if (folded.empty()) return;
    // A key whose folded text is empty is left out, so parse reads it back as absent.
    out.append(key).append(" = ").append(folded).push_back('\n');
}

}  // namespace

Preset Preset::capture(std::string name, ParamTable specs, std::span<const float> values) {
    Preset p;
    p.name = std::move(name);
    p.values.reserve(specs.size());
    // Pairs by table position up to the shorter of the two lists, taking each id from the spec.
    for (std::size_t i = 0; i < specs.size() && i < values.size(); ++i) p.values.emplace_back(specs[i].id, values[i]);
    return p;
}

std::vector<float> Preset::values_for(ParamTable specs) const {
    std::unordered_map<std::uint32_t, float> first;
    first.reserve(values.size());
    // emplace keeps the first value of a repeated id and ignores later ones.
    for (const auto& [id, v] : values) first.emplace(id, v);
    std::vector<float> out;
    out.reserve(specs.size());
    for (const auto& s : specs) {
        const auto it = first.find(s.id);
        // Present values are clamped, so NaN becomes the default; absent ids take default_value as
        // written.
        out.push_back(it == first.end() ? s.default_value : s.clamp(it->second));
    }
    return out;
}

std::string Preset::to_text(ParamTable specs) const {
    // parse skips the first line as a comment.
    std::string out = "# ondrel preset\nformat = 1\n";
    write_optional(out, "product", product);
    write_optional(out, "version", version);
    // The name line is always written, even when empty, so parse always finds one.
    out.append("name = ").append(one_line(name)).push_back('\n');
    write_optional(out, "category", category);
    write_optional(out, "author", author);
    write_optional(out, "comment", comment);
    const auto by_id = index_by_id(specs);
    for (const auto& [id, v] : values) {
        // Writes values in stored order, duplicates and unknown ids included; the trailing "# ..."
        // note is dropped again by parse.
        out.append("p").append(std::to_string(id)).append(" = ").append(base::format_shortest(v));
        if (const auto it = by_id.find(id); it != by_id.end()) {
            const auto& spec = specs[it->second];
            out.append("  # ").append(spec.name);
            // Discrete params also get their label text in the note.
            if (!spec.kind.is_continuous()) out.append(": ").append(spec.format(v));
        }
        out.push_back('\n');
    }
    return out;
}

PresetParse parse(std::string_view text) {
    namespace m = messages;
    Preset p;
    bool has_name = false;
    std::size_t number = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto nl = text.find('\n', pos);
        // Splits on LF; a last line without a newline is still read, and text ending in "\n"
        // yields no extra empty line.
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        ++number;
        // Strips the CR of a CRLF line.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        // Everything from the first "#" is ignored when finding the key and value.
        const std::string_view content = base::trim(line.substr(0, line.find('#')));
        if (content.empty()) continue;
        const auto eq = content.find('=');
        // Line numbers count from 1 and include blank and comment lines.
        if (eq == std::string_view::npos) return PresetError{m::fill(m::PRESET_NO_EQUALS, {line_no(number), content})};
        const std::string_view key = base::trim(content.substr(0, eq));
        const std::string_view value = base::trim(content.substr(eq + 1));

        // A format line may appear anywhere and more than once, but every one must say 1.
        if (key == "format") {
            if (!is_format_one(value))
                return PresetError{
                    m::fill(m::PRESET_BAD_FORMAT, {line_no(number), value, std::to_string(FORMAT_VERSION)})};
            continue;
        }
        std::optional<std::string>* text_field = nullptr;
        if (key == "product") text_field = &p.product;
        else if (key == "version") text_field = &p.version;
        else if (key == "category") text_field = &p.category;
        else if (key == "author") text_field = &p.author;
        else if (key == "comment") text_field = &p.comment;
        if (key == "name" || text_field != nullptr) {
            // Texts take the whole line after the first "=": a "#" there is part of the text.
            const std::string whole(base::trim(line.substr(line.find('=') + 1)));
            if (text_field != nullptr) {
                *text_field = whole;
            } else {
                p.name = whole;
                has_name = true;
            }
            continue;
        }
        // "p" plus digits with an optional "+" ("p+007" gives id 7); an id above 32 bits falls
        // through to the unknown-key error.
        if (key.size() > 1 && key[0] == 'p') {
            const auto id = parse_unsigned(key.substr(1));
            if (id && *id <= 0xFFFFFFFFu) {
                const auto v = parse_value(value);
                if (!v) return PresetError{m::fill(m::PRESET_NOT_A_NUMBER, {line_no(number), value})};
                // Repeated ids are all kept in order; values_for later takes the first.
                p.values.emplace_back(static_cast<std::uint32_t>(*id), *v);
                continue;
            }
        }
        return PresetError{m::fill(m::PRESET_UNKNOWN_KEY, {line_no(number), key})};
    }
    // Text with only blanks and comments fails here.
    if (!has_name) return PresetError{std::string(messages::PRESET_NO_NAME)};
    return p;
}

std::string one_line(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    // The <= lets empty text run once; pieces are split at every CR or LF, trimmed, and the
    // non-empty ones joined by single spaces: "a\r\n\r\n  b " gives "a b".
    while (pos <= text.size()) {
        const auto cut = text.find_first_of("\r\n", pos);
        const auto piece =
            base::trim(text.substr(pos, cut == std::string_view::npos ? std::string_view::npos : cut - pos));
        if (!piece.empty()) {
            if (!out.empty()) out.push_back(' ');
            out.append(piece);
        }
        if (cut == std::string_view::npos) break;
        pos = cut + 1;
    }
    return out;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> major_minor(std::string_view version) {
    version = base::trim(version);
    std::uint64_t nums[3] = {};
    std::size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        // Fewer than three parts fail: for "1.2" the third round starts at 4, past the size 3.
        if (pos > version.size()) return std::nullopt;
        // Any of ".", "-" and "+" separates parts, and what follows the third part is not
        // examined: "1.2.3-beta" gives (1, 2).
        const auto cut = version.find_first_of(".-+", pos);
        const auto piece = version.substr(pos, cut == std::string_view::npos ? std::string_view::npos : cut - pos);
        // An empty part, as in "1..3", fails.
        if (!all_digits(piece)) return std::nullopt;
        const auto n = base::parse_u64(piece);
        if (!n) return std::nullopt;
        nums[i] = *n;
        pos = cut == std::string_view::npos ? version.size() + 1 : cut + 1;
    }
    // The patch number must parse but is not returned.
    return std::pair{nums[0], nums[1]};
}

std::optional<std::string> AppVersion::accepts(std::optional<std::string_view> preset_product,
                                               std::optional<std::string_view> preset_version) const {
    namespace m = messages;
    if (preset_product) {
        const std::string_view p = base::trim(*preset_product);
        // Both sides are compared trimmed and ASCII case-insensitively.
        if (!base::equals_ascii_ci(p, product)) return m::fill(m::PRESET_OTHER_PRODUCT, {p, product});
    }
    // A preset without a version is treated as 0.1.0.
    const std::string_view v = preset_version ? base::trim(*preset_version) : std::string_view("0.1.0");
    const auto theirs = major_minor(v);
    if (!theirs) return m::fill(m::PRESET_BAD_VERSION, {v});
    const auto ours = major_minor(version);
    // An app version that doesn't parse never matches, and the message then shows 0.0.
    if (ours && *ours == *theirs) return std::nullopt;
    const auto [major, minor] = ours.value_or(std::pair<std::uint64_t, std::uint64_t>{0, 0});
    // An app at 0.1.4 given a 0.2.0 preset reports that it reads 0.1.x.
    return m::fill(m::PRESET_OTHER_VERSION, {product, v, version, std::to_string(major), std::to_string(minor)});
}

}  // namespace ondrel_model::preset
