/*
 * Gives ParamSpec its value rules. clamp keeps a value within range, free of NaN and whole for
 * discrete kinds. normalize and denormalize map between values and 0..1 control positions under
 * the spec's taper, and both choose the same curve for the same spec: two logarithmic segments,
 * one skewed exponential, or linear. format and parse turn values into text and back, matching
 * labels for discrete kinds. denormalize and parse return through clamp, which stops the program
 * when the bounds are inverted or NaN.
 */
#include "ondrel-model/param.h"

#include <cmath>

#include "base/invariant.h"
#include "base/numbers.h"
#include "base/text.h"

namespace ondrel_model::param {
namespace {

// Exp taper on a range that starts above zero with `mid` inside it: two logarithmic segments that
// meet at position 0.5.
bool two_segment(const ParamSpec& s) { return s.min > 0.0f && s.min < s.taper.mid && s.taper.mid < s.max; }

// BipolarExp is only meaningful for a positive mid below half the range's top.
bool bipolar_exp_applies(const ParamSpec& s) {
    // The skew needs r = max / mid above 2 so that k is positive; otherwise both directions of
    // BipolarExp fall back to linear.
    return s.max > 0.0f && s.taper.mid > 0.0f && s.taper.mid < s.max / 2.0f;
}

constexpr auto limit01 = base::clamp01;

// The skewed curve through 0 at position 0, mid at 0.5 and max at 1: r = max/mid, k = mid/(r-2).
struct Skew {
    float r, k;
    // value(0) = 0, value(0.5) = k(r - 2) = mid and value(1) = k·r(r - 2) = max: with max 10 and
    // mid 2, r = 5, k = 2/3 and value(0.5) = 2/3 · 3 = 2.
    explicit Skew(const ParamSpec& s) : r(s.max / s.taper.mid), k(s.taper.mid / (r - 2.0f)) {}
    // Inverts value by solving magnitude = k((r - 1)^(2p) - 1) for p.
    float position(float magnitude) const { return std::log(magnitude / k + 1.0f) / (2.0f * std::log(r - 1.0f)); }
    float value(float position) const { return k * (std::exp(2.0f * std::log(r - 1.0f) * position) - 1.0f); }
};

}  // namespace

// Forwards to base::stop; being [[noreturn]], the builders need no return after calling it.
void ParamSpec::throw_invariant(const char* message) { base::stop(message); }

Labels ParamSpec::label_texts() const {
    // A toggle without labels falls back to the static OFF_ON pair, so the returned span always
    // refers to storage that outlives the call.
    if (kind.is_toggle() && kind.labels.empty()) return OFF_ON;
    return kind.labels;
}

float ParamSpec::clamp(float value) const {
    // Written as !(min <= max) so NaN bounds stop as well.
    if (!(min <= max)) base::stop(messages::MIN_ABOVE_MAX);
    if (std::isnan(value)) return default_value;
    float v = value < min ? min : (value > max ? max : value);
    // std::round sends halves away from zero: 2.5 becomes 3.
    if (!kind.is_continuous()) v = std::round(v);
    return v;
}

float ParamSpec::normalize(float value) const {
    // An empty or inverted range maps every value to position 0 without reaching clamp.
    if (max - min <= 0.0f) return 0.0f;
    const float v = clamp(value);
    switch (taper.kind) {
        case Taper::Kind::Linear:
        case Taper::Kind::Bipolar: return limit01((v - min) / (max - min));
        case Taper::Kind::Exp:
            if (two_segment(*this)) {
                const float mid = taper.mid;
                // With min 20, mid 1000 and max 20000, v = 1000 gives 0.5 and v = 200 gives 0.5 ·
                // ln 10 / ln 50 ≈ 0.29.
                if (v <= mid) return 0.5f * std::log(v / min) / std::log(mid / min);
                return 0.5f + 0.5f * std::log(v / mid) / std::log(max / mid);
            }
            // Exp ranges that fail the two-segment test use the single skew curve starting at 0.
            return limit01(Skew(*this).position(v));
        case Taper::Kind::BipolarExp: {
            if (!bipolar_exp_applies(*this)) return limit01((v - min) / (max - min));
            // The magnitude is placed on the skew and the sign picks the half: with max 10 and mid
            // 2, v = 2 gives 0.75 and v = -2 gives 0.25.
            const float t = limit01(Skew(*this).position(std::fabs(v)));
            return v >= 0.0f ? 0.5f + t / 2.0f : 0.5f - t / 2.0f;
        }
    }
    // Reached only for a Kind value outside the enumerators.
    return 0.0f;
}

float ParamSpec::denormalize(float position) const {
    const float p = limit01(position);
    // The linear value stands for Linear, Bipolar and a BipolarExp spec that fails
    // bipolar_exp_applies.
    float v = min + (max - min) * p;
    switch (taper.kind) {
        case Taper::Kind::Linear:
        case Taper::Kind::Bipolar: break;
        case Taper::Kind::Exp:
            if (two_segment(*this)) {
                const float mid = taper.mid;
                // Inverse of normalize's two segments: p = 0.5 gives mid and p = 1 gives max.
                v = p <= 0.5f ? min * std::pow(mid / min, 2.0f * p) : mid * std::pow(max / mid, 2.0f * p - 1.0f);
            } else {
                v = Skew(*this).value(p);
            }
            break;
        case Taper::Kind::BipolarExp:
            if (bipolar_exp_applies(*this)) {
                // |2p - 1| folds both halves onto 0..1: p = 0.75 gives mid and p = 0.25 gives
                // -mid.
                float m = Skew(*this).value(std::fabs(2.0f * p - 1.0f));
                if (!(m <= max)) m = max;  // also catches NaN
                v = p < 0.5f ? -m : m;
            }
            break;
    }
    // The final clamp rounds discrete kinds and pulls in any rounding overshoot at the ends.
    return clamp(v);
}

std::string ParamSpec::format(float value) const {
    if (!kind.is_continuous()) {
        const Labels labels = label_texts();
        // The clamped value indexes the labels; a position without a label falls through to the
        // number text.
        const auto i = base::sat_cast<std::uint32_t>(clamp(value));
        if (i < labels.size()) return std::string(labels[i]);
    }
    // The display mapping sees the clamped value; without one the value is printed as passed.
    const float number = display != nullptr ? display->to_display(clamp(value)) : value;
    std::string text = base::format_fixed(number, decimals);
    if (!unit.empty()) {
        text += ' ';
        text += unit;
    }
    return text;
}

std::optional<float> ParamSpec::parse(std::string_view raw) const {
    // Labels are tried first and matched ASCII case-insensitively, so "on" gives 1 for an
    // unlabelled toggle.
    const std::string_view text = base::trim(raw);
    if (!kind.is_continuous()) {
        const Labels labels = label_texts();
        for (std::size_t i = 0; i < labels.size(); ++i)
            if (base::equals_ascii_ci(text, labels[i])) return static_cast<float>(i);
    }
    std::size_t n = 0;
    if (n < text.size() && (text[n] == '+' || text[n] == '-')) ++n;
    while (n < text.size() && ((text[n] >= '0' && text[n] <= '9') || text[n] == '.')) ++n;
    // Only a leading sign, digits and points form the number and the rest is ignored: "440 Hz"
    // reads as 440.
    const std::string_view prefix = text.substr(0, n);

    std::optional<float> number = base::parse_decimal_f32(prefix);
    if (!number) {
        // Only a display mapping can give meaning to an infinite typed value.
        if (display == nullptr) return std::nullopt;
        // Covers text such as "-inf dB": the prefix is "-", the rest starts with "inf", and the
        // number becomes negative infinity.
        const bool sign_only = prefix.empty() || prefix == "+" || prefix == "-";
        const std::string_view rest = text.substr(n);
        if (!sign_only || rest.size() < 3 || !base::equals_ascii_ci(rest.substr(0, 3), "inf")) return std::nullopt;
        number = prefix == "-" ? -INFINITY : INFINITY;
        // Discrete kinds take no infinite value.
        if (!kind.is_continuous()) return std::nullopt;
    }
    float v = *number;
    if (kind.is_continuous() && display != nullptr) {
        v = display->from_display(v);
        // A display inverse that yields NaN or infinity rejects the text.
        if (!std::isfinite(v)) return std::nullopt;
    }
    // Clamping rounds discrete kinds: "2.6" on a stepped param gives 3 when 3 is within range.
    return clamp(v);
}

}  // namespace ondrel_model::param
