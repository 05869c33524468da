#pragma once
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ondrel-model/messages.h"

// One plug-in parameter: range in plain units, default, taper between control position and value,
// kind (continuous, stepped, toggle), value text. Specs are constant data built at compile time;
// every operation is pure, single precision and safe on any thread (none allocates except format).
namespace ondrel_model::param {

using ParamIndex = std::uint32_t;
inline constexpr std::uint32_t NO_ID = std::numeric_limits<std::uint32_t>::max();

struct Taper {
    enum class Kind : std::uint8_t { Linear, Bipolar, Exp, BipolarExp };
    Kind kind = Kind::Linear;
    float mid = 0.0f;  // Exp: value at position 0.5. BipolarExp: value at 0.75 (-mid at 0.25).

    static constexpr Taper linear() { return {Kind::Linear, 0.0f}; }
    static constexpr Taper bipolar() { return {Kind::Bipolar, 0.0f}; }
    static constexpr Taper exp(float mid) { return {Kind::Exp, mid}; }
    static constexpr Taper bipolar_exp(float mid) { return {Kind::BipolarExp, mid}; }
    constexpr bool operator==(const Taper&) const = default;
};

using Labels = std::span<const std::string_view>;

struct ParamKind {
    enum class Tag : std::uint8_t { Continuous, Stepped, Toggle };
    Tag tag = Tag::Continuous;
    Labels labels{};  // Stepped: positions 0..n-1. Toggle: empty (then "Off"/"On") or two texts.

    static constexpr ParamKind continuous() { return {}; }
    constexpr bool is_continuous() const { return tag == Tag::Continuous; }
    constexpr bool is_stepped() const { return tag == Tag::Stepped; }
    constexpr bool is_toggle() const { return tag == Tag::Toggle; }
};

// A mapping between the stored value and the shown number.
struct Display {
    float (*to_display)(float);
    float (*from_display)(float);
};

struct ParamSpec {
    std::string_view name;
    float min = 0.0f;
    float max = 1.0f;
    float default_value = 0.0f;
    Taper taper{};
    ParamKind kind{};
    std::string_view unit{};
    std::uint8_t decimals = 0;
    const Display* display = nullptr;
    std::uint32_t id = NO_ID;
    bool automatable = true;

    // Limited to [min, max]; stepped and toggle values rounded half away from zero. A NaN gives the
    // default, so no caller can store one. Stops when min > max.
    float clamp(float value) const;
    // Control position 0..1 of a value (any value accepted).
    float normalize(float value) const;
    // Value of a control position; already clamped.
    float denormalize(float position) const;
    // The value text: a label, or the number with `decimals` digits and the unit.
    std::string format(float value) const;
    // The value a user typed, clamped; none when the text means nothing.
    std::optional<float> parse(std::string_view text) const;

    // The label texts of a stepped or toggle spec ("Off"/"On" for a toggle without labels).
    Labels label_texts() const;

    // Builders for constant tables. Misuse in a constant expression fails to compile; at run time
    // it stops with the fixed message.
    constexpr ParamSpec with_id(std::uint32_t n) const {
        ParamSpec s = *this;
        s.id = n;
        return s;
    }
    constexpr ParamSpec with_automatable(bool a) const {
        ParamSpec s = *this;
        s.automatable = a;
        return s;
    }
    constexpr ParamSpec with_labels(Labels pair) const {
        if (!kind.is_toggle() || pair.size() != 2) throw_invariant(messages::LABELS_ONLY_FOR_TOGGLES);
        ParamSpec s = *this;
        s.kind.labels = pair;
        return s;
    }

    [[noreturn]] static void throw_invariant(const char* message);
};

inline constexpr std::string_view OFF_ON[] = {"Off", "On"};

constexpr ParamSpec continuous(std::string_view name, float min, float max, float default_value, Taper taper,
                               std::string_view unit, std::uint8_t decimals) {
    return ParamSpec{name, min, max, default_value, taper, ParamKind::continuous(), unit, decimals};
}

constexpr ParamSpec stepped(std::string_view name, Labels labels, std::uint32_t default_position) {
    if (labels.empty()) ParamSpec::throw_invariant(messages::STEPPED_NEEDS_LABEL);
    if (default_position >= labels.size()) ParamSpec::throw_invariant(messages::DEFAULT_POSITION_OUT_OF_RANGE);
    return ParamSpec{name,
                     0.0f,
                     static_cast<float>(labels.size() - 1),
                     static_cast<float>(default_position),
                     Taper::linear(),
                     ParamKind{ParamKind::Tag::Stepped, labels},
                     {},
                     0};
}

constexpr ParamSpec toggle(std::string_view name, bool default_on) {
    return ParamSpec{name, 0.0f, 1.0f, default_on ? 1.0f : 0.0f, Taper::linear(), ParamKind{ParamKind::Tag::Toggle, {}},
                     {},   0};
}

using ParamTable = std::span<const ParamSpec>;

}  // namespace ondrel_model::param
