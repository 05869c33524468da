/*
 * Links each tempo-synced rate parameter to its sync switch and turns a synced rate into a note
 * subdivision. PAIRS holds the three rate/sync pairs. partner resolves a plug-in id to its engine
 * parameter, finds it on one side of a pair and returns the other side's plug-in id, using the
 * same layer. subdivision_of maps a stored rate onto the 18 SUBDIVISIONS through the rate's
 * control position. lfo_rate_hz uses that subdivision to turn tempo into Hz, and
 * sync_aware_display uses it to show the note name while the switch in the stored values is on.
 */
#include "qel7d/engine/params/sync.h"

#include "base/numbers.h"

namespace qel7d_engine::sync {

using params::ParamId;

namespace {

struct Pair {
    ParamId rate;
    ParamId sync;
};
constexpr std::array<Pair, 3> PAIRS{{
    {ParamId::LFO1_RATE, ParamId::LFO1_SYNC},
    {ParamId::LFO2_RATE, ParamId::LFO2_SYNC},
    {ParamId::DELAY_TIME, ParamId::DELAY_SYNC},
}};

// Plug-in ids 75-149 belong to layer 2; the globals map the same from either layer.
std::size_t layer_of(std::size_t clap_id) noexcept {
    // Ids at or past PATCH_COUNT but below the first global id are layer 1; everything else,
    // globals included, gives 0, which global_clap_id ignores anyway.
    return clap_id >= params::PATCH_COUNT && clap_id < params::FIRST_GLOBAL_CLAP_ID ? 1 : 0;
}

// Maps `from` to its partner in the same layer; the pair lists are all in the engine table.
template <class From, class To>
std::optional<std::size_t> partner(std::size_t clap_id, From from, To to) noexcept {
    const ParamId id = params::param_id_of_clap(clap_id);
    if (id.is_none()) return std::nullopt;
    for (const Pair& pair : PAIRS) {
        if (from(pair) != id) continue;
        const std::size_t layer = layer_of(clap_id);
        // A patch partner is looked up in the caller's layer; when the partner has no patch id in
        // that layer it is a global, and the single global id serves both layers.
        if (auto p = params::patch_clap_id(layer, to(pair))) return p;
        return params::global_clap_id(to(pair));
    }
    return std::nullopt;
}

}  // namespace

std::size_t subdivision_index(float position) noexcept {
    const float p = position > 0.0f ? (position < 1.0f ? position : 1.0f) : 0.0f;
    // Example: position 0.3 gives 0.3 * 17 = 5.1, which rounds to 5, the "1/2T" entry.
    const auto i = base::round_to<std::size_t>(p * static_cast<float>(SUBDIVISION_COUNT - 1));
    // With p at most 1 the product is at most 17, so this only guards the rounding.
    return i < SUBDIVISION_COUNT ? i : SUBDIVISION_COUNT - 1;
}

std::size_t subdivision_of(ParamId rate, float value) noexcept {
    return subdivision_index(params::desc(rate).position(value));
}

float lfo_rate_hz(const params::Params& p, ParamId rate, ParamId sync, float tempo_bpm) noexcept {
    // Written as a negated >= so that a NaN switch counts as off.
    if (!(p[sync] >= 0.5f)) return p[rate];
    // Example: 120 bpm on a rate whose position selects "1/4" (1 beat) gives 120 / 60 / 1 = 2 Hz.
    return tempo_bpm / 60.0f / SUBDIVISIONS[subdivision_of(rate, p[rate])].beats;
}

std::string sync_aware_display(std::span<const float> stored, std::size_t clap_id, float value) {
    const ParamId id = params::param_id_of_clap(clap_id);
    if (id.is_none()) return {};
    // The switch is read from the plug-in's stored values at its own plug-in id; an id past the
    // end of `stored` leaves sync off.
    if (const auto s = sync_partner_clap_id(clap_id); s && *s < stored.size()) {
        // The stored switch goes through qel_value before the 0.5 threshold, and the subdivision
        // comes from this rate's own value.
        if (params::qel_value(*s, stored[*s]) >= 0.5f) return std::string(SUBDIVISIONS[subdivision_of(id, value)].name);
    }
    return params::desc(id).display(value);
}

std::optional<std::size_t> rate_partner_clap_id(std::size_t clap_id) noexcept {
    return partner(
        clap_id, [](const Pair& p) { return p.sync; }, [](const Pair& p) { return p.rate; });
}

std::optional<std::size_t> sync_partner_clap_id(std::size_t clap_id) noexcept {
    return partner(
        clap_id, [](const Pair& p) { return p.rate; }, [](const Pair& p) { return p.sync; });
}

}  // namespace qel7d_engine::sync
