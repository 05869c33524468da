/*
 * Implements the runtime side of the engine parameter table: value texts, control tapers, and the
 * two-way mapping between engine parameters and plug-in ids. Two constexpr lookups invert
 * PATCH_IDS and GLOBAL_IDS so that a ParamId finds its plug-in slot in constant time. Static
 * asserts check the table and the partition at compile time, so a bad descriptor or list fails the
 * build. Route and setup ids past the engine range are decoded into PatchStateRef, with defaults
 * taken from the matrix's default patch.
 */
#include "qel7d/engine/params/params.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/invariant.h"
#include "base/numbers.h"
#include "qel7d/engine/params/matrix.h"
#include "qel7d/engine/params/messages.h"

namespace qel7d_engine::params {

namespace {

// Marks a parameter absent from a list; no list exceeds 75 entries, so a real position never
// reaches 0xFF.
constexpr std::uint8_t NOT_LISTED = 0xFF;

// Inverts a list: the result, indexed by ParamId, gives that id's place in the list. If an id is
// listed twice, the later place wins.
template <std::size_t N>
constexpr std::array<std::uint8_t, PARAM_COUNT> positions_in(const std::array<ParamId, N>& list) {
    std::array<std::uint8_t, PARAM_COUNT> pos{};
    pos.fill(NOT_LISTED);
    for (std::size_t i = 0; i < N; ++i) pos[list[i].index()] = static_cast<std::uint8_t>(i);
    return pos;
}

// Where each engine parameter sits in PATCH_IDS and GLOBAL_IDS.
constexpr auto PATCH_POSITION = positions_in(PATCH_IDS);
constexpr auto GLOBAL_POSITION = positions_in(GLOBAL_IDS);

// Checks each descriptor: min <= max and default inside the range; a choice spans exactly 0 to n -
// 1 and has no unit; names are unique (quadratic scan, compile time only).
constexpr bool table_is_sound() {
    for (std::size_t i = 0; i < PARAM_COUNT; ++i) {
        const ParamDesc& d = PARAMS[i];
        if (!(d.min <= d.max) || d.default_value < d.min || d.default_value > d.max) return false;
        if (d.kind.tag == DescTag::Choice &&
            (d.kind.names.empty() || d.min != 0.0f || d.max != static_cast<float>(d.kind.names.size() - 1)))
            return false;
        if (d.kind.tag == DescTag::Choice && !d.unit.empty()) return false;
        for (std::size_t j = 0; j < i; ++j)
            if (PARAMS[j].name == d.name) return false;
    }
    return true;
}
static_assert(table_is_sound(), "engine parameter table breaks its own rules");

constexpr bool lists_partition_the_table() {
    for (std::size_t i = 0; i < PARAM_COUNT; ++i)
        if ((PATCH_POSITION[i] == NOT_LISTED) == (GLOBAL_POSITION[i] == NOT_LISTED)) return false;
    return true;
}
static_assert(lists_partition_the_table(), "every engine parameter is per-layer or global, never both");
static_assert(ParamId::from_name("cutoff") == ParamId::CUTOFF &&
              ParamId::from_name("dynamics_mix") == ParamId::DYNAMICS_MIX);

using base::clamp01;

// The space goes in only when a unit follows, so unitless values carry no trailing blank.
std::string with_unit(std::string number, std::string_view unit) {
    if (!unit.empty()) {
        number += ' ';
        number += unit;
    }
    return number;
}

}  // namespace

// ---- ParamDesc ----

std::string ParamDesc::display(float value) const {
    switch (kind.tag) {
        case DescTag::Linear:
        case DescTag::Exp:
        case DescTag::BipolarExp:
            if (unit.empty()) return base::format_fixed(value, 3);
            return with_unit(base::format_fixed(value, 2), unit);
        case DescTag::Integer: {
            char buf[24];
            // 24 bytes hold any int64 in decimal, sign included, so to_chars cannot run out of
            // room.
            const auto r = std::to_chars(buf, buf + sizeof buf, base::round_to<std::int64_t>(value));
            return with_unit(std::string(buf, r.ptr), unit);
        }
        case DescTag::Toggle: return std::string(value >= 0.5f ? messages::TOGGLE_ON : messages::TOGGLE_OFF);
        case DescTag::Choice:
            if (kind.names.empty()) return {};
            return std::string(kind.names[read_index(value, kind.names.size())]);
    }
    return {};
}

float ParamDesc::position(float value) const noexcept {
    // Only NaN compares unequal to itself.
    if (value != value) return 0.0f;
    const float m = kind.mid;
    if (kind.tag == DescTag::Exp) {
        const float v = std::clamp(value, min, max);
        // Two log segments meet at mid. For cutoff (16.3516, 800, 16000), 800 gives 0.5 and 16000
        // gives 1.
        if (min > 0.0f && min < m && m < max) {
            if (v <= m) return 0.5f * std::log(v / min) / std::log(m / min);
            return 0.5f + 0.5f * std::log(v / m) / std::log(max / m);
        }
        // Skewed curve from 0 through mid to max, for ranges that start at or below 0.
        const float r = max / m - 1.0f;
        const float a = m / (r - 1.0f);
        return clamp01(std::log(v / a + 1.0f) / (2.0f * std::log(r)));
    }
    // Requiring mid < max/2 keeps r above 1, so log r and a stay positive. For detune (mid 20, max
    // 50): r = 1.5, a = 40, and 20 gives 0.75.
    if (kind.tag == DescTag::BipolarExp && m > 0.0f && m < max / 2.0f) {
        const float r = max / m - 1.0f;
        const float a = m / (r - 1.0f);
        const float u = std::clamp(value, -max, max);
        const float q = clamp01(std::log(std::fabs(u) / a + 1.0f) / (2.0f * std::log(r))) * 0.5f;
        return u >= 0.0f ? 0.5f + q : 0.5f - q;
    }
    // A degenerate range would otherwise divide by zero.
    if (min >= max) return 0.0f;
    return clamp01((value - min) / (max - min));
}

float ParamDesc::value_at(float position) const noexcept {
    const float t = clamp01(position);
    const float m = kind.mid;
    if (kind.tag == DescTag::Exp) {
        if (min > 0.0f && min < m && m < max) {
            if (t <= 0.5f) return min * std::pow(m / min, 2.0f * t);
            return m * std::pow(max / m, 2.0f * t - 1.0f);
        }
        // Same as a * (r^(2t) - 1) with r = max/mid - 1, so t = 0.5 yields a * (r - 1) = mid.
        return m / (max / m - 2.0f) * (std::exp(2.0f * std::log(max / m - 1.0f) * t) - 1.0f);
    }
    if (kind.tag == DescTag::BipolarExp && m > 0.0f && m < 0.5f * max) {
        const float u = std::fabs(2.0f * t - 1.0f);
        float v = m / (max / m - 2.0f) * (std::exp(2.0f * std::log(max / m - 1.0f) * u) - 1.0f);
        // Float rounding can overshoot max at the ends of travel.
        v = std::min(v, max);
        return t < 0.5f ? -v : v;
    }
    return min + (max - min) * t;
}

// ---- Plug-in ids ----

std::optional<std::size_t> patch_clap_id(std::size_t layer, ParamId id) noexcept {
    if (id.is_none() || PATCH_POSITION[id.index()] == NOT_LISTED) return std::nullopt;
    // Example: CUTOFF (place 19) on layer index 1 gives 75 + 19 = 94.
    return layer * PATCH_COUNT + PATCH_POSITION[id.index()];
}

std::optional<std::size_t> global_clap_id(ParamId id) noexcept {
    if (id.is_none() || GLOBAL_POSITION[id.index()] == NOT_LISTED) return std::nullopt;
    return FIRST_GLOBAL_CLAP_ID + GLOBAL_POSITION[id.index()];
}

std::size_t clap_id_of(std::size_t layer, ParamId id) {
    if (const auto p = patch_clap_id(layer, id)) return *p;
    if (const auto g = global_clap_id(id)) return *g;
    // The partition assert means only a none id gets here.
    base::stop(messages::NEITHER_PATCH_NOR_GLOBAL);
}

ParamId param_id_of_clap(std::size_t clap_id) noexcept {
    // The modulo folds layer 2 back onto PATCH_IDS: 94 % 75 = 19, which is CUTOFF.
    if (clap_id < FIRST_GLOBAL_CLAP_ID) return PATCH_IDS[clap_id % PATCH_COUNT];
    if (clap_id < ENGINE_CLAP_ID_END) return GLOBAL_IDS[clap_id - FIRST_GLOBAL_CLAP_ID];
    return ParamId::NONE;
}

float qel_value(std::size_t clap_id, float value) noexcept {
    const ParamId id = param_id_of_clap(clap_id);
    if (id.is_none()) return value;
    const ParamDesc& d = desc(id);
    // Example: osc1_coarse stored as label index 7 reads as 7 + (-7) = 0 semitones.
    return d.kind.tag == DescTag::Integer ? value + d.min : value;
}

// ---- Patch state ----

std::optional<PatchStateRef> patch_state_ref(std::size_t clap_id) noexcept {
    if (clap_id >= FIRST_ROUTE_CLAP_ID && clap_id < FIRST_SETUP_CLAP_ID) {
        // Example: id 296 gives k = 111, which is layer 1, slot (111 / 6) % 16 = 2, field 111 % 6
        // = 3 (Curve).
        const std::size_t k = clap_id - FIRST_ROUTE_CLAP_ID;
        return RouteRef{.layer = k / ROUTE_CLAP_IDS_PER_LAYER,
                        .slot = (k / ROUTE_FIELD_COUNT) % ROUTE_SLOT_COUNT,
                        .field = static_cast<RouteField>(k % ROUTE_FIELD_COUNT)};
    }
    if (clap_id >= FIRST_SETUP_CLAP_ID && clap_id < FIRST_SETUP_CLAP_ID + SETUP_FIELD_COUNT)
        return SetupRef{.field = static_cast<SetupField>(clap_id - FIRST_SETUP_CLAP_ID)};
    return std::nullopt;
}

float patch_state_default(const PatchStateRef& ref) noexcept {
    if (const auto* setup = std::get_if<SetupRef>(&ref)) return setup->field == SetupField::SplitPoint ? 60.0f : 0.0f;
    // The variant has only these two alternatives, so this get_if cannot return null.
    const RouteRef& route = *std::get_if<RouteRef>(&ref);
    // Guards the indexing of default_patch for slots past the matrix's own count.
    if (route.slot >= matrix::SLOT_COUNT) return 0.0f;
    const matrix::MatrixSlot s = matrix::default_patch()[route.slot];
    switch (route.field) {
        case RouteField::On: return s.enabled ? 1.0f : 0.0f;
        case RouteField::Source: return static_cast<float>(s.source);
        case RouteField::Dest: return static_cast<float>(s.dest);
        case RouteField::Curve: return static_cast<float>(matrix::curve_of(s.curve_polarity, s.curve_shape));
        case RouteField::ScaleBy: return static_cast<float>(s.scale_source);
        case RouteField::ScaleCurve: return static_cast<float>(matrix::curve_of(s.scale_polarity, s.scale_shape));
    }
    return 0.0f;
}

float slot_depth_default(std::size_t slot) noexcept {
    return slot < matrix::SLOT_COUNT ? matrix::default_patch()[slot].depth : 0.0f;
}

}  // namespace qel7d_engine::params
