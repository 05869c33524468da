#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ondrel-model/param.h"

// A named set of parameter values with a few optional texts, and its line-based text format
// (user preset files, exported presets, factory presets). Main thread; parse takes outside input
// and never fails other than with a message.
namespace ondrel_model::preset {

using param::ParamTable;

struct Preset {
    std::string name;
    std::vector<std::pair<std::uint32_t, float>> values;  // (spec id, value) in file order
    std::optional<std::string> product;
    std::optional<std::string> version;
    std::optional<std::string> category;
    std::optional<std::string> author;
    std::optional<std::string> comment;

    // One (id, value) pair per parameter in table order; no optional text.
    static Preset capture(std::string name, ParamTable specs, std::span<const float> values);
    // One value per ParamSpec: the first pair with its id, clamped; else the default.
    std::vector<float> values_for(ParamTable specs) const;
    // The preset text; every line ends in "\n"; values in the shortest round-trip form.
    std::string to_text(ParamTable specs) const;

    bool operator==(const Preset&) const = default;
};

// The message of the first error met; no partial preset is returned.
struct PresetError {
    std::string message;
    bool operator==(const PresetError&) const = default;
};

using PresetParse = std::variant<Preset, PresetError>;

[[nodiscard]] PresetParse parse(std::string_view text);

// Splits at every "\n" and "\r", trims each piece, drops empty ones, joins with single blanks.
std::string one_line(std::string_view text);

// Major and minor number of "major.minor.patch" (pieces cut at ".", "-", "+"; the first three
// must be decimal digits; the patch is checked but unused; further pieces ignored).
std::optional<std::pair<std::uint64_t, std::uint64_t>> major_minor(std::string_view version);

// The running product and version, for deciding whether a preset may be loaded.
struct AppVersion {
    std::string product;
    std::string version;

    // Nothing when accepted, else the message to refuse the preset with. A missing version
    // counts as "0.1.0".
    [[nodiscard]] std::optional<std::string> accepts(std::optional<std::string_view> product,
                                                     std::optional<std::string_view> version) const;
};

// One built-in preset: category, name and its text in the format above.
struct FactoryPreset {
    std::string_view category;
    std::string_view name;
    std::string_view text;
};

}  // namespace ondrel_model::preset
