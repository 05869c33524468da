/*
 * Randomizes one layer's part of a flat parameter array. Sound keeps the layer index, owns the
 * value vector and borrows an rng. Each method writes chosen values through at, route, depth or
 * arp, which turn an engine id or a route slot and field into a flat index and stop on any index
 * past the array. slot() hands out route slots in order through the slots counter and does nothing
 * once ROUTE_SLOTS are used. cross_mod chooses among no cross-mod, sync, FM and ring. The free
 * functions clamp a finished layer into bounds (safe) and turn a subdivision name into a rate
 * value (synced).
 */
#include "qel7d/random/sound.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/invariant.h"
#include "base/numbers.h"
#include "qel7d/engine/params/sync.h"
#include "qel7d/params.h"
#include "qel7d/random/messages.h"

namespace qel7d::random {

namespace P = qel7d_engine::params;

namespace {

// Wave value for the pulse shape; pulse_rule compares against it exactly.
constexpr float PULSE = 3.0f;

std::uint32_t id_of(std::size_t layer, EngineId id) { return static_cast<std::uint32_t>(P::clap_id_of(layer, id)); }

// Every accessor goes through here, so a bad id stops the program instead of indexing past the
// span.
float& value_at(std::span<float> values, std::uint32_t id) {
    if (id >= values.size()) base::stop(messages::PARAM_COUNT);
    return values[id];
}

}  // namespace

// Computed in double and narrowed back, so power(2, 0.5) gives about 1.414f.
float power(float b, float t) { return static_cast<float>(std::pow(static_cast<double>(b), static_cast<double>(t))); }

// The vector is moved in and must hold exactly PARAM_COUNT values, otherwise construction stops.
Sound::Sound(std::size_t layer_, std::vector<float> values_, ondrel::random::Rng& rng_)
    : layer(layer_), values(std::move(values_)), rng(rng_) {
    if (values.size() != PARAM_COUNT) base::stop(messages::PARAM_COUNT);
}

float& Sound::at(EngineId id) { return value_at(values, id_of(layer, id)); }
float& Sound::route(std::uint32_t slot, std::uint32_t field) {
    return value_at(values, route_param_id(static_cast<std::uint32_t>(layer), slot, field));
}
// Only slots that have a depth parameter are accepted; a slot for which slot_depth returns none
// stops.
float& Sound::depth(std::uint32_t slot) {
    const auto id = EngineId::slot_depth(slot);
    if (id.is_none()) base::stop(messages::SLOTS_HAVE_DEPTHS);
    return at(id);
}
float& Sound::arp(std::uint32_t field) {
    return value_at(values, arp_param_id(static_cast<std::uint32_t>(layer), field));
}

// The sum is clamped to [0, 1], so an amount at either edge can only move inward.
float Sound::jitter(float a) { return base::clamp01(a + U(-0.1f, 0.1f)); }

float Sound::fresh(float lo, float hi) {
    const float u = draw();
    return lerp(lo, hi, jitter(u));
}

// Only osc == 1 selects oscillator 1; any other value acts on oscillator 2. Pulse width is set
// only when that wave is exactly PULSE.
void Sound::pulse_rule(int osc) {
    const bool first = osc == 1;
    if (at(first ? EngineId::OSC1_WAVE : EngineId::OSC2_WAVE) == PULSE)
        at(first ? EngineId::OSC1_PW : EngineId::OSC2_PW) = U(0.2f, 0.5f);
}

// The stored octave is offset by 4, so a stored 5 gives +1; the cast saturates instead of
// overflowing int8.
std::int8_t Sound::osc1_octaves() { return base::sat_cast<std::int8_t>(at(EngineId::OSC1_OCTAVE) - 4.0f); }

// Stores octave +4 and coarse +7, the inverse of osc1_octaves; octaves -1 and semitones 5 store 3
// and 12.
void Sound::osc2_interval(std::int8_t octaves, std::int8_t semitones, float fine) {
    at(EngineId::OSC2_OCTAVE) = static_cast<std::int8_t>(octaves + 4);
    at(EngineId::OSC2_COARSE) = static_cast<std::int8_t>(semitones + 7);
    at(EngineId::OSC2_FINE) = fine;
}

void Sound::slot(std::uint8_t source, std::uint8_t dest, std::uint8_t curve_, std::uint8_t scale_by, float d) {
    if (slots >= ROUTE_SLOTS) return;
    const std::uint32_t s = slots++;
    route(s, route_field::ON) = 1.0f;
    route(s, route_field::SOURCE) = source;
    route(s, route_field::DEST) = dest;
    route(s, route_field::CURVE) = curve_;
    route(s, route_field::SCALE_BY) = scale_by;
    route(s, route_field::SCALE_CURVE) = 0.0f;
    depth(s) = std::clamp(d, -1.0f, 1.0f);
}

// Parks osc 2 on osc 1's current octave with no offset, then moves osc 1 by a weighted interval.
// Pure octave {1, 0} is most likely at weight 3 of 9.
void Sound::sync(bool use_lfo, float amount) {
    at(EngineId::CROSS_MOD_TYPE) = 1.0f;
    const std::int8_t o = osc1_octaves();
    osc2_interval(o, 0, 0.0f);
    using Interval = std::pair<std::int8_t, std::int8_t>;
    const auto [octaves, semitones] = rng.pick<Interval>(
        {{{0, 5}, 1.0f}, {{0, 7}, 2.0f}, {{1, -3}, 1.0f}, {{1, 0}, 3.0f}, {{1, 4}, 1.0f}, {{1, 7}, 1.0f}});
    at(EngineId::OSC1_OCTAVE) = static_cast<std::int8_t>(o + octaves + 4);
    at(EngineId::OSC1_COARSE) = static_cast<std::int8_t>(semitones + 7);
    at(EngineId::OSC1_LEVEL) = U(0.7f, 0.9f);
    at(EngineId::OSC2_LEVEL) = U(0.0f, 0.2f);
    // An octave jump already sounds synced; the sweep is often left out there.
    if (octaves != 0 && draw() >= 0.8f) return;
    // At the same jittered amount, the LFO2 sweep depth (0.05 to 0.15) is shallower than the ENV1
    // one (0.12 to 0.40).
    const float l = jitter(amount);
    slot(use_lfo ? src::LFO2 : src::ENV1, dst::XMOD_SWEEP, curve::LIN, 0,
         use_lfo ? lerp(0.05f, 0.15f, l) : lerp(0.12f, 0.40f, l));
}

void Sound::glide(float probability, float lo, float hi, float legato_probability) {
    // Portamento changes only when the draw is below probability. Legato is decided only when
    // voice mode is at least 0.5, the value voicing writes for solo.
    if (draw() < probability) at(EngineId::PORTAMENTO_TIME) = E(lo, hi, draw());
    if (at(EngineId::VOICE_MODE) >= 0.5f) at(EngineId::LEGATO) = draw() < legato_probability ? 1.0f : 0.0f;
}

void Sound::motion(float amount, float max_routes, std::span<const Route> routes) {
    if (max_routes < 0.0f) base::stop(messages::NEGATIVE_ROUTE_COUNT);
    const float u = draw();
    // Count is amount*max_routes plus 0.6*u - 0.3, rounded, clamped to [0, max_routes] and then
    // capped by routes.size(). With amount 0.5, max 4 and u 0.5 this is round(2.0) = 2.
    const float n_f = std::clamp(base::round_half(amount * max_routes + (0.6f * u - 0.3f)), 0.0f, max_routes);
    const std::size_t n = std::min(base::sat_cast<std::size_t>(n_f), routes.size());
    std::vector<Route> pool(routes.begin(), routes.end());
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t k = uniform_mod(pool.size());
        const Route r = pool[k];
        // Draws without replacement: the last entry overwrites the chosen one and is popped, so
        // each route is used at most once.
        pool[k] = pool.back();
        pool.pop_back();
        const float t = jitter(amount);
        float d = lerp(r.lo, r.hi, t);
        // Each bipolar route gets its own sign draw.
        if (r.bipolar && draw() < 0.5f) d = -d;
        add_route(r.source, r.dest, r.curve, d);
    }
}

void Sound::vibrato(bool mod_wheel, float d, float rate_lo, float rate_hi, float delay) {
    // Edits slot 1 in place without advancing slots; only its scale source and depth change here.
    route(1, route_field::SCALE_BY) = mod_wheel ? src::MOD_WHEEL : src::NONE;
    depth(1) = d;
    at(EngineId::LFO1_SHAPE) = 0.0f;
    at(EngineId::LFO1_RATE) = U(rate_lo, rate_hi);
    at(EngineId::LFO1_DELAY_TIME) = delay;
    // Fade equals the delay and is written only for a positive delay.
    if (delay > 0.0f) at(EngineId::LFO1_FADE) = delay;
}

void Sound::voicing(bool solo, std::span<const std::pair<float, float>> widths, float amount) {
    at(EngineId::VOICE_MODE) = solo ? 1.0f : 0.0f;
    const float w = rng.pick(widths);
    at(EngineId::STACK_WIDTH) = w;
    if (w > 0.0f) {
        // Width 0 leaves detune and spread as they were. Detune runs from 6 to 22 with the
        // jittered amount, so 0.5 gives 14.
        at(EngineId::UNISON_DETUNE) = jitter(amount) * 16.0f + 6.0f;
        at(EngineId::SPREAD) = lerp(0.3f, 0.9f, jitter(amount));
    }
    // Distribution changes only for widths of 2 or more and only when the draw is below 0.3.
    if (w >= 2.0f && draw() < 0.3f) at(EngineId::STACK_DISTRIB) = draw() < 0.5f ? 1.0f : 2.0f;
}

void Sound::cross_mod(const CrossModWeights& w, float amount) {
    enum class Kind : std::uint8_t { None, Sync, Fm, Ring };
    // None gets the weight left after sync, FM and ring, floored at 0. Weights 0.2, 0.3 and 0.1
    // leave 0.4.
    const float off = std::max(1.0f - w.sync - w.fm - w.ring, 0.0f);
    const Kind kind = rng.pick<Kind>({{Kind::None, off}, {Kind::Sync, w.sync}, {Kind::Fm, w.fm}, {Kind::Ring, w.ring}});
    using Interval = std::pair<std::int8_t, std::int8_t>;
    switch (kind) {
        case Kind::None: break;
        case Kind::Sync: sync(w.use_lfo, amount); break;
        case Kind::Fm: {
            at(EngineId::CROSS_MOD_TYPE) = 2.0f;
            // Osc 1's wave changes only when the first draw is below 0.5; then 3*draw() < 2 picks
            // 0, else 1.
            if (draw() < 0.5f) at(EngineId::OSC1_WAVE) = 3.0f * draw() < 2.0f ? 0.0f : 1.0f;
            at(EngineId::OSC2_WAVE) = 4.0f * draw() < 3.0f ? 0.0f : 1.0f;
            const std::int8_t o = osc1_octaves();
            const auto [octaves, semitones] =
                rng.pick<Interval>({{{0, 0}, 3.0f}, {{1, 0}, 3.0f}, {{1, 7}, 1.0f}, {{2, 0}, 1.0f}, {{-1, 0}, 1.0f}});
            const float fine = draw() < 0.3f ? U(-4.0f, 4.0f) : 0.0f;
            osc2_interval(static_cast<std::int8_t>(o + octaves), semitones, fine);
            // Osc 2 is taken out of the mix in FM; its tuning still comes from the interval above.
            at(EngineId::OSC2_LEVEL) = 0.0f;
            at(EngineId::CROSS_MOD_AMOUNT) = lerp(0.03f, 0.25f, jitter(amount));
            if (draw() < 0.7f) add_route(src::ENV1, dst::XMOD_AMT, curve::LIN, lerp(0.03f, 0.10f, jitter(amount)));
            break;
        }
        case Kind::Ring: {
            // Type 3 or 4 with even odds; osc 1 goes to full level and osc 2 stays between 0.2 and
            // 0.45.
            at(EngineId::CROSS_MOD_TYPE) = draw() < 0.5f ? 3.0f : 4.0f;
            const std::int8_t o = osc1_octaves();
            const auto [octaves, semitones] = rng.pick<Interval>({{{0, 7}, 1.0f}, {{1, 0}, 2.0f}, {{1, 7}, 1.0f}});
            const float fine = U(-3.0f, 3.0f);
            osc2_interval(static_cast<std::int8_t>(o + octaves), semitones, fine);
            at(EngineId::OSC1_LEVEL) = 1.0f;
            at(EngineId::OSC2_LEVEL) = U(0.2f, 0.45f);
            break;
        }
    }
}

void safe(std::size_t layer, std::span<float> values, bool keep_arp) {
    const auto l = static_cast<std::uint32_t>(layer);
    // Works on a raw span for any layer, yet every index still passes value_at's bounds stop.
    auto at = [&](EngineId id) -> float& { return value_at(values, id_of(layer, id)); };
    auto route = [&](std::uint32_t slot, std::uint32_t field) -> float& {
        return value_at(values, route_param_id(l, slot, field));
    };
    at(EngineId::LAYER_MUTE) = 0.0f;
    // Filter mode rounding to 0 counts as low pass; only then is cutoff raised to at least 120.
    const bool low_pass = base::round_to<int>(at(EngineId::FILTER_MODE)) == 0;
    if (low_pass) at(EngineId::CUTOFF) = std::max(at(EngineId::CUTOFF), 120.0f);
    at(EngineId::HPF_CUTOFF) = std::min(at(EngineId::HPF_CUTOFF), 600.0f);
    at(EngineId::RESONANCE) = std::min(at(EngineId::RESONANCE), 0.75f);
    // "HP", "BP" and "Notch" carry the driven input past the saturating stages to the output, so a
    // drive above 1 there comes out as a level far above full scale.
    if (!low_pass) at(EngineId::DRIVE) = std::min(at(EngineId::DRIVE), 1.0f);
    // Slot 0 is reserved. Every other slot aimed at AMP is switched off, then slot 0 is rebuilt as
    // ENV2 to AMP at depth 1, leaving one amp route.
    for (std::uint32_t s = 1; s < ROUTE_SLOTS; ++s)
        if (route(s, route_field::DEST) == dst::AMP) route(s, route_field::ON) = 0.0f;
    route(0, route_field::ON) = 1.0f;
    route(0, route_field::SOURCE) = src::ENV2;
    route(0, route_field::DEST) = dst::AMP;
    at(EngineId::slot_depth(0)) = 1.0f;
    // Hold is always cleared; the arp itself is cleared unless keep_arp.
    if (!keep_arp) value_at(values, arp_param_id(l, arp_field::ARP)) = 0.0f;
    value_at(values, arp_param_id(l, arp_field::HOLD)) = 0.0f;
    if (layer == 1) value_at(values, SETUP_FIRST) = 1.0f;  // "Layer 2": a Layer 2 sound is heard
}

float synced(EngineId rate, std::string_view subdivision) {
    const auto& table = qel7d_engine::sync::SUBDIVISIONS;
    // An unknown name stops with that name quoted in the message.
    const auto found = std::find_if(table.begin(), table.end(), [&](const auto& s) { return s.name == subdivision; });
    if (found == table.end())
        base::stop(std::string(messages::NO_SUBDIVISION) + "\"" + std::string(subdivision) + "\"");
    const auto i = static_cast<float>(found - table.begin());
    // Index 0 gives t = 0, and index 17 or above gives 1. t is then mapped through the rate
    // parameter's descriptor.
    const float t = std::min(i / 17.0f, 1.0f);
    return P::desc(rate).value_at(t);
}

}  // namespace qel7d::random
