#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "ondrel/presets/random/rng.h"
#include "qel7d/engine/params/params.h"

// The building blocks of the sound randomizer's recipes: the recipe context with its random draws
// and shared operations, the safety rules every random sound passes through, and tempo-synced
// rate values. Every draw is one step of the sound's generator and the order of draws is part of
// each seed's sound, so no operation may draw more, less or in another order than it does.
// Main thread; nothing here keeps state between sounds.
namespace qel7d::random {

using EngineId = qel7d_engine::params::ParamId;

// Label indices of the route parameters.
namespace src {
inline constexpr std::uint8_t NONE = 0, ENV1 = 1, ENV2 = 2, LFO1 = 3, LFO2 = 4, VELOCITY = 5, KEY = 6, MOD_WHEEL = 7,
                              PITCH_WHEEL = 8, AFTERTOUCH = 9, NOTE_RND = 10;
}
namespace dst {
inline constexpr std::uint8_t PITCH = 1, XMOD_SWEEP = 2, PWM_BOTH = 3, CUTOFF = 4, RESONANCE = 5, AMP = 6, XMOD_AMT = 7,
                              PAN = 8, OSC1_PWM = 9, OSC2_PWM = 10, ENV1_SCALE = 11, ENV2_SCALE = 12, LFO1_RATE = 13,
                              ENV1_SUSTAIN = 14, ENV2_SUSTAIN = 15;
}
namespace curve {
inline constexpr std::uint8_t LIN = 0, EXP = 1, LOG = 2, BIPOLAR = 3;
}
namespace route_field {
inline constexpr std::uint32_t ON = 0, SOURCE = 1, DEST = 2, CURVE = 3, SCALE_BY = 4, SCALE_CURVE = 5;
}
namespace arp_field {
inline constexpr std::uint32_t ARP = 0, HOLD = 1, MODE = 2, OCTAVES = 3, RATE = 4, GATE = 5, SWING = 6;
}

// An entry of a motion list: a route whose depth lies between lo and hi.
struct Route {
    float lo = 0.0f;
    float hi = 0.0f;
    std::uint8_t source = 0;
    std::uint8_t dest = 0;
    std::uint8_t curve = 0;
    bool bipolar = false;  // a coin decides the depth's sign
};

// How likely each cross modulation is; what is left up to 1 is "none".
struct CrossModWeights {
    float sync = 0.0f;
    float fm = 0.0f;
    float ring = 0.0f;
    bool use_lfo = false;  // a sync sweep from LFO 2 instead of Env 1
};

// b^t rounded to a 32-bit float: computed in double so the result does not hang on the quality of
// one C library's powf.
float power(float b, float t);

// The context of one random sound for one layer. `values` holds all 395 plug-in values.
class Sound {
public:
    Sound(std::size_t layer, std::vector<float> values, ondrel::random::Rng& rng);

    std::size_t layer;
    std::vector<float> values;
    ondrel::random::Rng& rng;
    std::uint8_t slots = 3;  // slots in use from the first; the first three keep their default routes

    // ---- Parameters of the edited layer ----
    float& at(EngineId id);
    float& route(std::uint32_t slot, std::uint32_t field);  // slot 0 to 15
    float& depth(std::uint32_t slot);
    float& arp(std::uint32_t field);

    // ---- Draws ----
    float draw() { return rng.next_f32(); }
    float U(float lo, float hi) { return lo + draw() * (hi - lo); }
    static float lerp(float lo, float hi, float t) { return lo + (hi - lo) * t; }
    static float E(float lo, float hi, float t) { return lo * power(hi / lo, t); }
    float jitter(float a);
    bool chance(float p) { return draw() < p; }
    std::uint64_t uniform_mod(std::uint64_t n) { return rng.next() % n; }
    // One draw, then a jitter of it (one more): a depth between lo and hi.
    float fresh(float lo, float hi);
    // Osc k PW = U(0.2, 0.5) when Osc k's wave is "Pulse"; nothing drawn otherwise.
    void pulse_rule(int osc);

    // ---- Operations shared by the recipes ----
    void osc2_interval(std::int8_t octaves, std::int8_t semitones, float fine);
    // The next free slot from slot 4 on, with its depth clamped to -1..1; nothing once all 16 are
    // used.
    void slot(std::uint8_t source, std::uint8_t dest, std::uint8_t curve, std::uint8_t scale_by, float depth);
    void add_route(std::uint8_t source, std::uint8_t dest, std::uint8_t curve, float d) {
        slot(source, dest, curve, 0, d);
    }
    void sync(bool use_lfo, float amount);
    void glide(float probability, float lo, float hi, float legato_probability);
    void motion(float amount, float max_routes, std::span<const Route> routes);
    void vibrato(bool mod_wheel, float depth, float rate_lo, float rate_hi, float delay);
    void voicing(bool solo, std::span<const std::pair<float, float>> widths, float amount);
    void cross_mod(const CrossModWeights& weights, float amount);

private:
    // Osc 1 Octave - 4 as a signed octave count.
    std::int8_t osc1_octaves();
};

// The safety rules of every random sound: the layer unmuted, its filter kept open enough, its
// resonance tamed, its drive at most 1 outside low-pass, the amplitude on Env 2 through slot 1
// only, the arpeggiator off unless keep_arp and never held, and Layer 2 switched on for a Layer 2
// sound. Nothing else is touched.
void safe(std::size_t layer, std::span<float> values, bool keep_arp);

// The plain value that a rate with its sync switch on reads back as the named subdivision ("1/1"
// to "1/32T"). Stops for a name that is no subdivision.
float synced(EngineId rate, std::string_view subdivision);

}  // namespace qel7d::random
