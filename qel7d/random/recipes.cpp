/*
 * Turns a flavour and a generator into a full set of 395 plug-in values. build() copies the
 * current values, resets the chosen layer's layer, route and arpeggiator parameters to their
 * defaults, and wraps them in a Sound bound to the generator. It then runs the flavour's recipe
 * from RECIPES and finally applies safe(). Recipes write layer parameters through Sound::at and
 * matrix slots through add_route, route and slot, and the arp recipe also writes the arpeggiator
 * fields through arp. random_sound puts the flavour step before the recipe and the name draw after
 * it, and randomiser and random_kind wrap these for the editor.
 */
#include <algorithm>
#include <array>
#include <string>

#include "base/invariant.h"
#include "ondrel/presets/random/names.h"
#include "qel7d/params.h"
#include "qel7d/random/messages.h"
#include "qel7d/random/randomizer.h"
#include "qel7d/random/sound.h"

// The eleven recipes. Each step draws exactly what it shows, in the order written; a reordered
// draw gives every seed another sound, so these are never "tidied".
namespace qel7d::random {

namespace {

using Id = EngineId;
using Interval = std::pair<std::int8_t, std::int8_t>;
using Widths = std::initializer_list<std::pair<float, float>>;

// Wave values are positions in the Wave labels: Sine 0, Triangle 1, Saw 2, Pulse 3.
constexpr float SINE = 0.0f, TRIANGLE = 1.0f, SAW = 2.0f, PULSE = 3.0f;

// Wraps the braced lists in spans so recipes can write them inline; the lists' arrays live until
// the call returns.
void widths(Sound& s, bool solo, Widths w, float amount) { s.voicing(solo, std::span(w.begin(), w.size()), amount); }
void motion(Sound& s, float amount, float max_routes, std::initializer_list<Route> routes) {
    s.motion(amount, max_routes, std::span(routes.begin(), routes.size()));
}

// Velocity scales the amplitude route with a log curve; optionally no vibrato route.
void velocity_amp(Sound& s, bool vibrato_off) {
    // With the route defaults from params.cpp, slot 0 is Env 2 to Amp and slot 1 is LFO 1 to
    // Pitch, so this makes velocity scale the amplitude route and, when asked, turns off the
    // vibrato route.
    s.route(0, route_field::SCALE_BY) = src::VELOCITY;
    s.route(0, route_field::SCALE_CURVE) = curve::LOG;
    if (vibrato_off) s.route(1, route_field::ON) = 0.0f;
}

// Sets the four Env 1 values in attack, decay, sustain, release order and draws nothing, so
// callers pass values already drawn.
void env1(Sound& s, float attack, float decay, float sustain, float release) {
    s.at(Id::ENV1_ATTACK) = attack;
    s.at(Id::ENV1_DECAY) = decay;
    s.at(Id::ENV1_SUSTAIN) = sustain;
    s.at(Id::ENV1_RELEASE) = release;
}

// Three character values are drawn first: a1 steers cutoff and resonance together, a2 the cross
// modulation, the envelope-to-cutoff depth and the motion routes, and a3 the voice width; later
// draws only add detail, and most recipes follow the same pattern.
void bass(Sound& s) {
    const float a1 = s.draw(), a2 = s.draw(), a3 = s.draw();
    s.at(Id::OSC1_WAVE) = s.rng.pick<float>({{SAW, 3.0f}, {PULSE, 2.0f}, {TRIANGLE, 0.5f}});
    s.pulse_rule(1);
    // Octave values are positions in the Octave labels, so 3 is "-1 oct".
    s.at(Id::OSC1_OCTAVE) = 3.0f;
    s.at(Id::OSC2_WAVE) = s.rng.pick<float>({{SAW, 2.0f}, {PULSE, 2.0f}, {SINE, 1.0f}});
    s.pulse_rule(2);
    const auto octaves = s.rng.pick<std::int8_t>({{-1, 2.0f}, {-2, 1.0f}, {0, 1.0f}});
    // The fine offset is drawn into a local before the call because C++ leaves the evaluation
    // order of arguments open; drawing two values inside one argument list could change the draw
    // order between compilers.
    const float fine = s.U(-8.0f, 8.0f);
    s.osc2_interval(octaves, 0, fine);
    s.at(Id::OSC2_LEVEL) = s.U(0.2f, 0.7f);
    // The level is drawn only when the chance passes, so the number of draws after this line
    // depends on the outcome.
    if (s.chance(0.6f)) s.at(Id::SUB_LEVEL) = s.U(0.3f, 0.7f);
    s.cross_mod({.sync = 0.15f, .fm = 0.15f, .ring = 0.05f, .use_lfo = false}, a2);
    s.at(Id::CUTOFF) = Sound::E(140.0f, 900.0f, s.jitter(a1));
    s.at(Id::RESONANCE) = Sound::lerp(0.1f, 0.55f, s.jitter(a1));
    s.at(Id::DRIVE) = s.U(1.0f, 2.5f);
    s.at(Id::FILTER_KEY_TRACK) = s.U(0.3f, 0.7f);
    // Slope position 1 is the "24" label; on a failed chance the filter gets "12".
    s.at(Id::FILTER_SLOPE) = s.chance(0.8f) ? 1.0f : 0.0f;
    s.at(Id::ENV1_ATTACK) = 0.001f;
    s.at(Id::ENV1_DECAY) = s.U(0.12f, 0.6f);
    s.at(Id::ENV1_SUSTAIN) = s.U(0.0f, 0.3f);
    s.at(Id::ENV1_RELEASE) = 0.1f;
    s.at(Id::ENV1_SHAPE) = 1.0f;
    s.add_route(src::ENV1, dst::CUTOFF, curve::LIN, Sound::lerp(0.3f, 0.8f, s.jitter(a2)));
    s.at(Id::ENV2_ATTACK) = 0.001f;
    s.at(Id::ENV2_DECAY) = 0.3f;
    s.at(Id::ENV2_SUSTAIN) = s.U(0.6f, 1.0f);
    s.at(Id::ENV2_RELEASE) = s.U(0.06f, 0.2f);
    // Passing true also switches off slot 1.
    velocity_amp(s, true);
    // Uses a2 as the amount and 2 as the route limit, over three candidates given as depth range,
    // source, destination and curve.
    motion(s, a2, 2.0f,
           {{0.1f, 0.3f, src::VELOCITY, dst::CUTOFF, curve::LIN, false},
            {0.02f, 0.06f, src::NOTE_RND, dst::CUTOFF, curve::BIPOLAR, false},
            {0.2f, 0.5f, src::ENV1, dst::PWM_BOTH, curve::LIN, false}});
    // One two-way draw sends either the mod wheel or aftertouch to the cutoff, each with its own
    // depth range.
    if (s.uniform_mod(2) == 0) {
        s.add_route(src::MOD_WHEEL, dst::CUTOFF, curve::LIN, s.fresh(0.2f, 0.5f));
    } else {
        s.add_route(src::AFTERTOUCH, dst::CUTOFF, curve::LIN, s.fresh(0.1f, 0.3f));
    }
    // Width values are positions in the Width labels (0 is "1", 1 is "2", 2 is "4"); true makes
    // bass voicing solo.
    widths(s, true, {{0.0f, 6.0f}, {1.0f, 2.0f}, {2.0f, 1.0f}}, a3);
    s.glide(0.4f, 0.02f, 0.12f, 0.6f);
    s.at(Id::LAYER_LEVEL) = 1.0f;
}

void pluck(Sound& s) {
    const float a1 = s.draw(), a2 = s.draw(), a3 = s.draw();
    s.at(Id::OSC1_WAVE) = s.rng.pick<float>({{SAW, 3.0f}, {PULSE, 3.0f}, {TRIANGLE, 1.0f}});
    s.pulse_rule(1);
    s.at(Id::OSC2_WAVE) = s.rng.pick<float>({{SAW, 2.0f}, {PULSE, 2.0f}, {SINE, 1.0f}, {TRIANGLE, 1.0f}});
    s.pulse_rule(2);
    // Each Interval is octaves then semitones for Osc 2; {0, 7} keeps the octave and adds seven
    // semitones.
    const auto [octaves, semitones] =
        s.rng.pick<Interval>({{{0, 0}, 3.0f}, {{1, 0}, 2.0f}, {{0, 7}, 1.0f}, {{-1, 0}, 1.0f}});
    const float fine = s.U(-7.0f, 7.0f);
    s.osc2_interval(octaves, semitones, fine);
    s.at(Id::OSC2_LEVEL) = s.U(0.2f, 0.6f);
    s.cross_mod({.sync = 0.15f, .fm = 0.2f, .ring = 0.1f, .use_lfo = false}, a2);
    s.at(Id::CUTOFF) = Sound::E(250.0f, 1800.0f, s.jitter(a1));
    s.at(Id::RESONANCE) = Sound::lerp(0.1f, 0.5f, s.jitter(a1));
    s.at(Id::FILTER_KEY_TRACK) = s.U(0.3f, 0.8f);
    // The Env 1 time uses 1 − a2 while the cutoff depth below uses a2, so both come from one draw
    // taken from opposite ends.
    const float d = Sound::E(0.06f, 0.35f, s.jitter(1.0f - a2));
    // Decay and release share d and sustain is 0, so the note fades at the same rate whether held
    // or released.
    env1(s, 0.001f, d, 0.0f, d);
    s.at(Id::ENV1_SHAPE) = 1.0f;
    s.add_route(src::ENV1, dst::CUTOFF, curve::LIN, Sound::lerp(0.45f, 0.9f, s.jitter(a2)));
    const float e = Sound::E(0.25f, 1.2f, s.jitter(1.0f - a2));
    s.at(Id::ENV2_ATTACK) = 0.001f;
    s.at(Id::ENV2_DECAY) = e;
    s.at(Id::ENV2_SUSTAIN) = 0.0f;
    // Release is 60% of the decay: e = 0.5 s gives 0.3 s.
    s.at(Id::ENV2_RELEASE) = 0.6f * e;
    s.at(Id::ENV2_SHAPE) = 1.0f;
    velocity_amp(s, true);
    motion(s, a2, 2.0f,
           {{0.15f, 0.35f, src::VELOCITY, dst::CUTOFF, curve::LIN, false},
            {-0.4f, -0.15f, src::KEY, dst::ENV2_SCALE, curve::LIN, false},
            {0.02f, 0.08f, src::NOTE_RND, dst::CUTOFF, curve::BIPOLAR, false}});
    widths(s, false, {{0.0f, 5.0f}, {1.0f, 2.0f}}, a3);
    s.at(Id::LAYER_LEVEL) = 1.0f;
}

void brass(Sound& s) {
    const float a1 = s.draw(), a2 = s.draw(), a3 = s.draw();
    s.at(Id::OSC1_WAVE) = SAW;
    s.at(Id::OSC2_WAVE) = s.chance(0.8f) ? SAW : PULSE;  // no pulse rule: the width stays at its default
    // A plain draw of 0.75 or more drops Osc 2 an octave; the draw is taken on every brass sound.
    const std::int8_t octaves = s.draw() >= 0.75f ? -1 : 0;
    const float fine = s.U(4.0f, 12.0f);
    s.osc2_interval(octaves, 0, fine);
    s.at(Id::OSC2_LEVEL) = s.U(0.5f, 0.8f);
    s.cross_mod({.sync = 0.1f, .fm = 0.1f, .ring = 0.0f, .use_lfo = false}, a2);
    s.at(Id::CUTOFF) = Sound::E(300.0f, 1400.0f, s.jitter(a1));
    s.at(Id::RESONANCE) = s.U(0.0f, 0.25f);
    s.at(Id::FILTER_KEY_TRACK) = s.U(0.4f, 0.8f);
    s.at(Id::ENV1_ATTACK) = Sound::E(0.03f, 0.18f, s.jitter(1.0f - a2));
    s.at(Id::ENV1_DECAY) = s.U(0.3f, 0.9f);
    s.at(Id::ENV1_SUSTAIN) = s.U(0.35f, 0.7f);
    s.at(Id::ENV1_RELEASE) = 0.3f;
    s.add_route(src::ENV1, dst::CUTOFF, curve::LIN, Sound::lerp(0.35f, 0.6f, s.jitter(a2)));
    s.at(Id::ENV2_ATTACK) = s.U(0.01f, 0.08f);
    s.at(Id::ENV2_DECAY) = 0.4f;
    s.at(Id::ENV2_SUSTAIN) = s.U(0.8f, 1.0f);
    s.at(Id::ENV2_RELEASE) = s.U(0.15f, 0.4f);
    // Wheel, delay and depth are drawn in this order before the vibrato call, so argument
    // evaluation order cannot reorder them.
    const bool wheel = s.chance(0.5f);
    const float delay = s.U(0.2f, 0.5f);
    const float depth = s.U(0.2f, 0.35f);
    s.vibrato(wheel, depth, 4.5f, 6.0f, delay);
    motion(s, a2, 2.0f,
           {{0.1f, 0.3f, src::VELOCITY, dst::CUTOFF, curve::LIN, false},
            {0.15f, 0.25f, src::ENV1, dst::PITCH, curve::LIN, false},
            {0.1f, 0.18f, src::NOTE_RND, dst::PITCH, curve::BIPOLAR, false}});
    const std::uint8_t source = s.uniform_mod(2) == 0 ? src::AFTERTOUCH : src::MOD_WHEEL;
    s.add_route(source, dst::CUTOFF, curve::LIN, s.fresh(0.15f, 0.35f));
    widths(s, false, {{0.0f, 3.0f}, {1.0f, 3.0f}, {2.0f, 0.5f}}, a3);
    s.at(Id::LAYER_LEVEL) = 0.5f;
}

void lead(Sound& s) {
    // A fourth value, a4, is drawn up front but read only at the end to choose solo or poly
    // voicing.
    const float a1 = s.draw(), a2 = s.draw(), a3 = s.draw(), a4 = s.draw();
    s.at(Id::OSC1_WAVE) = s.rng.pick<float>({{SAW, 3.0f}, {PULSE, 2.0f}, {TRIANGLE, 0.5f}});
    s.pulse_rule(1);
    // b lifts Osc 1 from position 4 ("0 oct") to 5 ("1 oct") when a draw reaches 0.75, and Osc 2's
    // octave pick centres on b.
    const std::int8_t b = s.draw() >= 0.75f ? 1 : 0;
    s.at(Id::OSC1_OCTAVE) = static_cast<float>(4 + b);
    s.at(Id::OSC2_WAVE) = s.chance(0.5f) ? SAW : PULSE;
    s.pulse_rule(2);
    // Here the fine offset is drawn before the octave pick; swapping the two would give every lead
    // seed another sound.
    const float fine = s.U(-10.0f, 10.0f);
    const auto octaves = s.rng.pick<std::int8_t>(
        {{b, 3.0f}, {static_cast<std::int8_t>(b - 1), 1.0f}, {static_cast<std::int8_t>(b + 1), 1.0f}});
    s.osc2_interval(octaves, 0, fine);
    s.at(Id::OSC2_LEVEL) = s.U(0.3f, 0.7f);
    s.cross_mod({.sync = 0.35f, .fm = 0.15f, .ring = 0.1f, .use_lfo = false}, a2);
    s.at(Id::CUTOFF) = Sound::E(900.0f, 5000.0f, s.jitter(a1));
    s.at(Id::RESONANCE) = Sound::lerp(0.1f, 0.5f, s.jitter(a1));
    s.at(Id::FILTER_KEY_TRACK) = s.U(0.3f, 0.7f);
    s.at(Id::ENV1_ATTACK) = 0.005f;
    s.at(Id::ENV1_DECAY) = s.U(0.2f, 0.8f);
    s.at(Id::ENV1_SUSTAIN) = s.U(0.2f, 0.6f);
    s.at(Id::ENV1_RELEASE) = 0.3f;
    s.add_route(src::ENV1, dst::CUTOFF, curve::LIN, Sound::lerp(0.15f, 0.45f, s.jitter(a2)));
    s.at(Id::ENV2_ATTACK) = s.U(0.002f, 0.03f);
    s.at(Id::ENV2_DECAY) = 0.3f;
    s.at(Id::ENV2_SUSTAIN) = 1.0f;
    s.at(Id::ENV2_RELEASE) = s.U(0.1f, 0.4f);
    const bool wheel = s.chance(0.6f);
    // With the wheel vibrato the delay is 0 and no draw is taken.
    const float delay = wheel ? 0.0f : s.U(0.2f, 0.6f);
    const float depth = s.U(0.25f, 0.4f);
    s.vibrato(wheel, depth, 4.5f, 6.5f, delay);
    // 0.2 × 10^draw spans 0.2 to 2 Hz; a draw of 0.5 gives about 0.63 Hz.
    s.at(Id::LFO2_RATE) = 0.2f * power(10.0f, s.draw());
    motion(s, a2, 2.0f,
           {{0.1f, 0.35f, src::LFO2, dst::PWM_BOTH, curve::LIN, false},
            {0.1f, 0.3f, src::VELOCITY, dst::CUTOFF, curve::LIN, false},
            {0.12f, 0.2f, src::ENV1, dst::PITCH, curve::LIN, false}});
    s.add_route(src::AFTERTOUCH, dst::CUTOFF, curve::LIN, s.fresh(0.15f, 0.4f));
    // a4 below 0.7 picks solo voicing with four width choices; otherwise poly with two.
    const bool solo = a4 < 0.7f;
    if (solo) {
        widths(s, true, {{0.0f, 4.0f}, {1.0f, 2.0f}, {2.0f, 2.0f}, {3.0f, 1.0f}}, a3);
    } else {
        widths(s, false, {{0.0f, 3.0f}, {1.0f, 2.0f}}, a3);
    }
    s.glide(0.5f, 0.03f, 0.15f, 0.6f);
    s.at(Id::LAYER_LEVEL) = 0.9f;
}

void pad(Sound& s) {
    const float a1 = s.draw(), a2 = s.draw(), a3 = s.draw();
    s.at(Id::OSC1_WAVE) = s.rng.pick<float>({{SAW, 3.0f}, {PULSE, 2.0f}, {TRIANGLE, 1.0f}});
    s.pulse_rule(1);
    s.at(Id::OSC2_WAVE) = s.rng.pick<float>({{SAW, 3.0f}, {PULSE, 2.0f}, {TRIANGLE, 1.0f}, {SINE, 0.5f}});
    s.pulse_rule(2);
    const auto [octaves, semitones] =
        s.rng.pick<Interval>({{{0, 0}, 4.0f}, {{-1, 0}, 2.0f}, {{1, 0}, 1.0f}, {{0, 7}, 1.0f}});
    const float fine = s.U(4.0f, 14.0f);
    s.osc2_interval(octaves, semitones, fine);
    s.at(Id::OSC2_LEVEL) = s.U(0.4f, 0.8f);
    if (s.chance(0.2f)) {
        s.at(Id::NOISE_LEVEL) = s.U(0.03f, 0.12f);
        // Noise colour position 1 is Pink.
        s.at(Id::NOISE_COLOR) = 1.0f;
    }
    s.cross_mod({.sync = 0.1f, .fm = 0.15f, .ring = 0.1f, .use_lfo = true}, a2);
    // 500 × 2^(3 × jitter): a jitter of 0 gives 500 Hz and 1 gives 4000 Hz, three octaves higher.
    s.at(Id::CUTOFF) = 500.0f * power(2.0f, 3.0f * s.jitter(a1));
    s.at(Id::RESONANCE) = Sound::lerp(0.0f, 0.35f, s.jitter(a1));
    s.at(Id::FILTER_KEY_TRACK) = s.U(0.2f, 0.6f);
    // Slope "24" when 3 × draw is below 2, otherwise "12".
    s.at(Id::FILTER_SLOPE) = 3.0f * s.draw() < 2.0f ? 1.0f : 0.0f;
    // 0.3 × 10^jitter(a2) runs from 0.3 s at 0 to 3 s at 1.
    s.at(Id::ENV1_ATTACK) = 0.3f * power(10.0f, s.jitter(a2));
    s.at(Id::ENV1_DECAY) = 2.0f;
    s.at(Id::ENV1_SUSTAIN) = s.U(0.2f, 0.6f);
    s.at(Id::ENV1_RELEASE) = 2.0f;
    s.add_route(src::ENV1, dst::CUTOFF, curve::LIN, Sound::lerp(0.08f, 0.3f, s.jitter(a2)));
    s.at(Id::ENV2_ATTACK) = s.U(0.3f, 2.0f);
    s.at(Id::ENV2_DECAY) = 1.0f;
    s.at(Id::ENV2_SUSTAIN) = s.U(0.7f, 1.0f);
    s.at(Id::ENV2_RELEASE) = s.U(1.0f, 4.0f);
    s.vibrato(true, 0.3f, 4.0f, 5.5f, 0.0f);
    s.at(Id::LFO2_RATE) = 0.05f * power(10.0f, s.draw());
    // LFO 2 gets Sine when 5 × draw is below 3, otherwise Tri.
    s.at(Id::LFO2_SHAPE) = 5.0f * s.draw() < 3.0f ? 0.0f : 1.0f;
    // Pad passes 3 as the route limit over five candidates.
    motion(s, a2, 3.0f,
           {{0.04f, 0.12f, src::LFO2, dst::CUTOFF, curve::LIN, false},
            {0.2f, 0.5f, src::LFO2, dst::PWM_BOTH, curve::LIN, false},
            {0.2f, 0.5f, src::LFO2, dst::PAN, curve::LIN, false},
            {0.1f, 0.18f, src::NOTE_RND, dst::PITCH, curve::BIPOLAR, false},
            {0.03f, 0.1f, src::NOTE_RND, dst::CUTOFF, curve::BIPOLAR, false}});
    if (s.uniform_mod(2) == 0) {
        s.add_route(src::MOD_WHEEL, dst::CUTOFF, curve::LIN, s.fresh(0.15f, 0.4f));
    } else {
        // The aftertouch route uses the Exp curve, the mod wheel route Lin.
        s.add_route(src::AFTERTOUCH, dst::CUTOFF, curve::EXP, s.fresh(0.15f, 0.4f));
    }
    widths(s, false, {{0.0f, 2.0f}, {1.0f, 3.0f}, {2.0f, 1.5f}}, a3);
    s.at(Id::LAYER_LEVEL) = 0.47f;
}

void keys(Sound& s) {
    const float a1 = s.draw(), a2 = s.draw(), a3 = s.draw();
    s.at(Id::OSC1_WAVE) = s.rng.pick<float>({{TRIANGLE, 3.0f}, {SINE, 2.0f}, {PULSE, 2.0f}, {SAW, 1.0f}});
    s.pulse_rule(1);
    s.at(Id::OSC2_WAVE) = s.rng.pick<float>({{SINE, 2.0f}, {TRIANGLE, 2.0f}, {PULSE, 1.0f}, {SAW, 1.0f}});
    s.pulse_rule(2);
    const auto [octaves, semitones] =
        s.rng.pick<Interval>({{{1, 0}, 3.0f}, {{0, 0}, 2.0f}, {{2, 0}, 1.0f}, {{1, 7}, 1.0f}});
    const float fine = s.U(-4.0f, 4.0f);
    s.osc2_interval(octaves, semitones, fine);
    s.at(Id::OSC2_LEVEL) = s.U(0.2f, 0.6f);
    // Keys uses a3 for cross modulation and the motion routes, and a fixed 0.3 for the width
    // amount.
    s.cross_mod({.sync = 0.05f, .fm = 0.35f, .ring = 0.1f, .use_lfo = false}, a3);
    s.at(Id::CUTOFF) = Sound::E(900.0f, 5000.0f, s.jitter(a1));
    s.at(Id::RESONANCE) = s.U(0.0f, 0.3f);
    s.at(Id::FILTER_KEY_TRACK) = s.U(0.4f, 0.9f);
    s.at(Id::ENV1_ATTACK) = 0.001f;
    s.at(Id::ENV1_DECAY) = s.U(0.2f, 0.8f);
    s.at(Id::ENV1_SUSTAIN) = 0.2f;
    s.at(Id::ENV1_RELEASE) = 0.4f;
    s.at(Id::ENV1_SHAPE) = 1.0f;
    s.add_route(src::ENV1, dst::CUTOFF, curve::LIN, Sound::lerp(0.1f, 0.35f, s.jitter(a1)));
    s.at(Id::ENV2_ATTACK) = 0.002f;
    s.at(Id::ENV2_DECAY) = Sound::E(0.6f, 3.5f, s.jitter(a2));
    // Env 2 decay and sustain both follow a2, the sustain spanning 0 to 0.5 with it.
    s.at(Id::ENV2_SUSTAIN) = 0.5f * s.jitter(a2);
    s.at(Id::ENV2_RELEASE) = s.U(0.25f, 0.7f);
    s.at(Id::ENV2_SHAPE) = 1.0f;
    // Passing false keeps slot 1's LFO 1 to Pitch route on.
    velocity_amp(s, false);
    s.add_route(src::VELOCITY, dst::CUTOFF, curve::LIN, s.fresh(0.15f, 0.4f));
    s.vibrato(true, 0.3f, 4.5f, 6.0f, 0.0f);
    motion(s, a3, 2.0f,
           {{-0.4f, -0.15f, src::KEY, dst::ENV2_SCALE, curve::LIN, false},
            {0.1f, 0.16f, src::NOTE_RND, dst::PITCH, curve::BIPOLAR, false},
            {0.15f, 0.4f, src::LFO2, dst::PAN, curve::LIN, false}});
    widths(s, false, {{0.0f, 6.0f}, {1.0f, 1.0f}}, 0.3f);
    s.at(Id::LAYER_LEVEL) = 0.9f;
}

// Only sines and triangles are chosen, so no pulse rule runs.
void bell(Sound& s) {
    const float a1 = s.draw();
    s.at(Id::OSC1_WAVE) = s.chance(0.75f) ? SINE : TRIANGLE;
    s.at(Id::OSC2_WAVE) = s.chance(0.75f) ? SINE : TRIANGLE;
    const auto octaves = s.rng.pick<std::int8_t>({{1, 2.0f}, {2, 2.0f}, {0, 1.0f}});
    const auto semitones = s.rng.pick<std::int8_t>({{2, 2.0f}, {3, 1.0f}, {4, 1.0f}, {6, 1.0f}, {-2, 1.0f}, {5, 1.0f}});
    const float fine = s.U(-30.0f, 30.0f);
    s.osc2_interval(octaves, semitones, fine);
    // A draw of 0.3 or more chooses FM (Cross Mod position 2) with a small amount; otherwise Ring
    // 1 or Ring 2 (positions 3 and 4). Both branches set Osc 2's level to 0.
    const bool fm = s.draw() >= 0.3f;
    if (fm) {
        s.at(Id::CROSS_MOD_TYPE) = 2.0f;
        s.at(Id::OSC2_LEVEL) = 0.0f;
        s.at(Id::CROSS_MOD_AMOUNT) = Sound::lerp(0.03f, 0.15f, s.jitter(a1));
    } else {
        s.at(Id::CROSS_MOD_TYPE) = s.chance(0.5f) ? 3.0f : 4.0f;
        s.at(Id::OSC2_LEVEL) = 0.0f;
    }
    s.at(Id::CUTOFF) = Sound::E(3000.0f, 14000.0f, s.jitter(a1));
    s.at(Id::RESONANCE) = 0.0f;
    const float d = s.U(0.4f, 2.0f);
    env1(s, 0.001f, d, 0.0f, d);
    s.at(Id::ENV1_SHAPE) = 1.0f;
    // The same flag gives only FM bells the two routes to Cross Mod Amt.
    if (fm) {
        s.add_route(src::ENV1, dst::XMOD_AMT, curve::LIN, s.fresh(0.05f, 0.15f));
        s.add_route(src::VELOCITY, dst::XMOD_AMT, curve::LIN, s.fresh(0.02f, 0.08f));
    }
    s.at(Id::ENV2_ATTACK) = 0.001f;
    s.at(Id::ENV2_DECAY) = s.U(1.5f, 5.0f);
    s.at(Id::ENV2_SUSTAIN) = 0.0f;
    s.at(Id::ENV2_RELEASE) = s.U(1.2f, 3.0f);
    s.at(Id::ENV2_SHAPE) = 1.0f;
    velocity_amp(s, true);
    // On this chance, LFO 2 modulates pitch at a rate of 3 to 6 Hz.
    if (s.chance(0.3f)) {
        s.add_route(src::LFO2, dst::PITCH, curve::LIN, s.fresh(0.08f, 0.14f));
        s.at(Id::LFO2_RATE) = s.U(3.0f, 6.0f);
    }
    widths(s, false, {{0.0f, 6.0f}, {1.0f, 1.0f}}, 0.2f);
    s.at(Id::LAYER_LEVEL) = 0.62f;
}

void poly(Sound& s) {
    const float a1 = s.draw(), a2 = s.draw(), a3 = s.draw();
    s.at(Id::OSC1_WAVE) = s.chance(0.6f) ? SAW : PULSE;
    s.pulse_rule(1);
    s.at(Id::OSC2_WAVE) = s.chance(0.6f) ? SAW : PULSE;
    s.pulse_rule(2);
    const auto [octaves, semitones] =
        s.rng.pick<Interval>({{{0, 0}, 4.0f}, {{-1, 0}, 2.0f}, {{0, 7}, 1.0f}, {{1, 0}, 1.0f}});
    const float fine = s.U(3.0f, 12.0f);
    s.osc2_interval(octaves, semitones, fine);
    s.at(Id::OSC2_LEVEL) = s.U(0.4f, 0.8f);
    s.cross_mod({.sync = 0.2f, .fm = 0.15f, .ring = 0.1f, .use_lfo = false}, a2);
    s.at(Id::CUTOFF) = Sound::E(700.0f, 4500.0f, s.jitter(a1));
    s.at(Id::RESONANCE) = Sound::lerp(0.05f, 0.4f, s.jitter(a1));
    s.at(Id::FILTER_KEY_TRACK) = s.U(0.3f, 0.7f);
    s.at(Id::ENV1_ATTACK) = 0.003f;
    s.at(Id::ENV1_DECAY) = s.U(0.2f, 1.0f);
    s.at(Id::ENV1_SUSTAIN) = s.U(0.1f, 0.5f);
    s.at(Id::ENV1_RELEASE) = 0.4f;
    s.add_route(src::ENV1, dst::CUTOFF, curve::LIN, Sound::lerp(0.15f, 0.45f, s.jitter(a2)));
    s.at(Id::ENV2_ATTACK) = s.U(0.002f, 0.06f);
    s.at(Id::ENV2_DECAY) = 0.6f;
    s.at(Id::ENV2_SUSTAIN) = s.U(0.6f, 0.95f);
    s.at(Id::ENV2_RELEASE) = s.U(0.2f, 0.7f);
    s.vibrato(true, 0.3f, 4.5f, 6.0f, 0.0f);
    // 0.1 × 15^draw spans 0.1 to 1.5 Hz.
    s.at(Id::LFO2_RATE) = 0.1f * power(15.0f, s.draw());
    motion(s, a2, 2.0f,
           {{0.03f, 0.1f, src::LFO2, dst::CUTOFF, curve::LIN, false},
            {0.15f, 0.4f, src::LFO2, dst::PWM_BOTH, curve::LIN, false},
            {0.1f, 0.3f, src::VELOCITY, dst::CUTOFF, curve::LIN, false},
            {0.1f, 0.16f, src::NOTE_RND, dst::PITCH, curve::BIPOLAR, false}});
    s.add_route(src::MOD_WHEEL, dst::CUTOFF, curve::LIN, s.fresh(0.15f, 0.4f));
    widths(s, false, {{0.0f, 3.0f}, {1.0f, 3.0f}, {2.0f, 1.0f}}, a3);
    s.at(Id::LAYER_LEVEL) = 0.55f;
}

// Env 1 and Env 2 times of the FX recipe: 4 x^2 + 0.001 with x = U(0.001, 1), short times likely.
float fx_time(Sound& s) {
    // x = 0.5 gives 1.001 s and x = 1 gives 4.001 s, while x near 0.001 stays near 1 ms.
    const float x = s.U(0.001f, 1.0f);
    return 4.0f * x * x + 0.001f;
}

void fx(Sound& s) {
    const float a1 = s.draw(), a2 = s.draw();
    // Both oscillators choose among all four waves with equal weights, and the widths are drawn
    // directly rather than through the pulse rule.
    s.at(Id::OSC1_WAVE) = s.rng.pick<float>({{SINE, 1.0f}, {TRIANGLE, 1.0f}, {SAW, 1.0f}, {PULSE, 1.0f}});
    s.at(Id::OSC2_WAVE) = s.rng.pick<float>({{SINE, 1.0f}, {TRIANGLE, 1.0f}, {SAW, 1.0f}, {PULSE, 1.0f}});
    s.at(Id::OSC1_PW) = s.U(0.1f, 0.9f);
    s.at(Id::OSC2_PW) = s.U(0.1f, 0.9f);
    // Positions 2 to 6 span "-2 oct" to "2 oct".
    s.at(Id::OSC1_OCTAVE) = static_cast<float>(2 + s.uniform_mod(5));
    // Osc 2 gets -2 to 2 octaves and -7 to 7 semitones, the full Coarse range.
    const auto octaves = static_cast<std::int8_t>(static_cast<int>(s.uniform_mod(5)) - 2);
    const auto semitones = static_cast<std::int8_t>(static_cast<int>(s.uniform_mod(15)) - 7);
    const float fine = s.U(-50.0f, 50.0f);
    s.osc2_interval(octaves, semitones, fine);
    s.at(Id::OSC2_LEVEL) = s.U(0.0f, 0.9f);
    // Mode values are Cross Mod positions: 0 Off, 1 Sync, 2 FM, 3 Ring 1, 4 Ring 2.
    const auto mode = s.rng.pick<std::uint8_t>({{0, 1.0f}, {1, 1.0f}, {2, 1.0f}, {3, 1.0f}, {4, 1.0f}});
    // Sync caps Osc 1 at position 4 ("0 oct") and goes through Sound::sync instead of writing the
    // type here.
    if (mode == 1) {
        s.at(Id::OSC1_OCTAVE) = std::min(s.at(Id::OSC1_OCTAVE), 4.0f);
        const float amount = s.draw();
        const bool use_lfo = s.chance(0.3f);
        s.sync(use_lfo, amount);
    } else {
        s.at(Id::CROSS_MOD_TYPE) = mode;
        if (mode == 2) s.at(Id::CROSS_MOD_AMOUNT) = s.U(0.0f, 0.5f);
    }
    if (s.chance(0.4f)) {
        s.at(Id::NOISE_LEVEL) = s.U(0.05f, 0.5f);
        s.at(Id::NOISE_COLOR) = s.chance(0.5f) ? 0.0f : 1.0f;
    }
    enum : std::uint8_t { LP = 0, HP = 1, BP = 2, NOTCH = 3 };
    // The enum values match the Filter Mode labels; LP is weighted 4, BP 2, HP and Notch 1.
    const auto filter = s.rng.pick<std::uint8_t>({{LP, 4.0f}, {BP, 2.0f}, {HP, 1.0f}, {NOTCH, 1.0f}});
    s.at(Id::FILTER_MODE) = filter;
    // High-pass and band-pass redraw Osc 1 as Saw or Pulse, an extra draw taken only for those two
    // modes.
    if (filter == HP || filter == BP) s.at(Id::OSC1_WAVE) = s.chance(0.5f) ? SAW : PULSE;
    // LP and Notch share 400–8000 Hz.
    const auto [lo, hi] = filter == BP   ? std::pair{300.0f, 2000.0f}
                          : filter == HP ? std::pair{100.0f, 800.0f}
                                         : std::pair{400.0f, 8000.0f};
    const float u = s.draw();
    s.at(Id::CUTOFF) = Sound::E(lo, hi, s.jitter(u));
    s.at(Id::RESONANCE) = s.U(0.0f, 0.7f);
    // 0.5 × 6^draw puts drive between 0.5 and 3.
    s.at(Id::DRIVE) = 0.5f * power(6.0f, s.draw());
    s.at(Id::FILTER_KEY_TRACK) = s.U(0.0f, 1.0f);
    // The times are drawn attack, decay, release and then sustain, so sustain comes after release
    // in the draw order.
    s.at(Id::ENV1_ATTACK) = fx_time(s);
    s.at(Id::ENV1_DECAY) = fx_time(s);
    s.at(Id::ENV1_RELEASE) = fx_time(s);
    s.at(Id::ENV1_SUSTAIN) = s.U(0.0f, 1.0f);
    s.at(Id::ENV2_ATTACK) = s.U(0.001f, 1.0f);
    s.at(Id::ENV2_DECAY) = fx_time(s);
    s.at(Id::ENV2_RELEASE) = s.U(0.1f, 3.0f);
    s.at(Id::ENV2_SUSTAIN) = s.U(0.3f, 1.0f);
    // LFO shape values index the LFO labels: LFO 1 picks Sine, Square, S&H (weighted 2), Saw+ or
    // Saw-, never Tri; LFO 2 below picks Sine, Tri or S&H.
    s.at(Id::LFO1_SHAPE) = s.rng.pick<float>({{0.0f, 1.0f}, {4.0f, 1.0f}, {5.0f, 2.0f}, {2.0f, 1.0f}, {3.0f, 1.0f}});
    // 0.2 × 100^draw spans 0.2 to 20 Hz; LFO 2's 0.05 × 200^draw spans 0.05 to 10 Hz.
    s.at(Id::LFO1_RATE) = 0.2f * power(100.0f, s.draw());
    s.at(Id::LFO2_SHAPE) = s.rng.pick<float>({{0.0f, 1.0f}, {1.0f, 1.0f}, {5.0f, 2.0f}});
    s.at(Id::LFO2_RATE) = 0.05f * power(200.0f, s.draw());
    // A synced LFO 1 overwrites the free rate already drawn, so that draw is still taken.
    if (s.chance(0.3f)) {
        s.at(Id::LFO1_SYNC) = 1.0f;
        s.at(Id::LFO1_RATE) =
            synced(Id::LFO1_RATE,
                   s.rng.pick<std::string_view>({{"1/8", 1.0f}, {"1/16", 1.0f}, {"1/4", 1.0f}, {"1/8T", 1.0f}}));
    }
    // Slot 1's LFO 1 to Pitch default is switched off before the random slots are added.
    s.route(1, route_field::ON) = 0.0f;

    static constexpr std::uint8_t SOURCES[] = {src::ENV1,       src::ENV2,    src::LFO1,      src::LFO2,
                                               src::VELOCITY,   src::KEY,     src::MOD_WHEEL, src::PITCH_WHEEL,
                                               src::AFTERTOUCH, src::NOTE_RND};
    // Every destination but Amp, with how far a route may go there.
    static constexpr std::pair<std::uint8_t, float> DESTS[] = {
        {dst::PITCH, 0.6f},        {dst::XMOD_SWEEP, 1.0f},  {dst::PWM_BOTH, 1.0f},   {dst::CUTOFF, 0.4f},
        {dst::RESONANCE, 0.5f},    {dst::XMOD_AMT, 0.5f},    {dst::PAN, 1.0f},        {dst::OSC1_PWM, 1.0f},
        {dst::OSC2_PWM, 1.0f},     {dst::ENV1_SCALE, 1.0f},  {dst::ENV2_SCALE, 0.5f}, {dst::LFO1_RATE, 1.0f},
        {dst::ENV1_SUSTAIN, 1.0f}, {dst::ENV2_SUSTAIN, 0.3f}};
    // Example: a1 = 0.5 and a draw of 0.4 give 3 + 0.4 − 0.5 = 2.9, which rounds to 3 routes; the
    // clamp keeps at least 1 and at most 6.
    const float n_f = std::clamp(base::round_half(6.0f * a1 + s.draw() - 0.5f), 1.0f, 6.0f);
    for (int i = 0, n = static_cast<int>(n_f); i < n; ++i) {
        // Each route draws source, destination, curve, Scale By chance and depth in this order.
        const std::uint8_t source = SOURCES[s.uniform_mod(10)];
        const auto [dest, scale] = DESTS[s.uniform_mod(14)];
        // Curves 0–8 run from Lin to Abs Log; the three Unipolar curves are never picked.
        const auto curve_ = static_cast<std::uint8_t>(s.uniform_mod(9));
        // The Scale By source is drawn only when the chance passes; otherwise no source scales the
        // route.
        const std::uint8_t scale_by = s.chance(0.25f) ? SOURCES[s.uniform_mod(10)] : src::NONE;
        // The destination's limit times U(0.2, 1): Pitch's 0.6 with 0.5 gives 0.3, negated half
        // the time.
        float depth = scale * s.U(0.2f, 1.0f);
        if (s.chance(0.5f)) depth = -depth;
        s.slot(source, dest, curve_, scale_by, depth);
    }
    const bool solo = s.chance(0.5f);
    widths(s, solo, {{0.0f, 3.0f}, {1.0f, 1.0f}, {2.0f, 1.0f}, {3.0f, 0.5f}}, a2);
    s.glide(0.3f, 0.05f, 0.5f, 0.5f);
    s.at(Id::LAYER_LEVEL) = 0.7f;
}

void string(Sound& s) {
    const float a1 = s.draw(), a2 = s.draw(), a3 = s.draw();
    // A draw of 0.35 or more makes both oscillators Saw; otherwise both are Pulse with narrow
    // widths and one LFO width sweep each.
    if (s.draw() >= 0.35f) {
        s.at(Id::OSC1_WAVE) = SAW;
        s.at(Id::OSC2_WAVE) = SAW;
    } else {
        s.at(Id::OSC1_WAVE) = PULSE;
        s.at(Id::OSC2_WAVE) = PULSE;
        s.at(Id::OSC1_PW) = s.U(0.3f, 0.45f);
        s.at(Id::OSC2_PW) = s.U(0.3f, 0.45f);
        const float v = s.draw();  // one character shared by both width sweeps
        s.add_route(src::LFO1, dst::OSC1_PWM, curve::LIN, Sound::lerp(0.2f, 0.4f, s.jitter(v)));
        s.add_route(src::LFO2, dst::OSC2_PWM, curve::LIN, Sound::lerp(0.2f, 0.4f, s.jitter(v)));
    }
    const auto octaves = s.rng.pick<std::int8_t>({{0, 3.0f}, {1, 1.0f}, {-1, 1.0f}});
    const float fine = s.U(5.0f, 15.0f);
    s.osc2_interval(octaves, 0, fine);
    s.at(Id::OSC2_LEVEL) = s.U(0.5f, 0.8f);
    s.cross_mod({.sync = 0.05f, .fm = 0.1f, .ring = 0.0f, .use_lfo = false}, a2);
    s.at(Id::CUTOFF) = Sound::E(1500.0f, 7000.0f, s.jitter(a1));
    s.at(Id::RESONANCE) = s.U(0.0f, 0.2f);
    s.at(Id::FILTER_KEY_TRACK) = s.U(0.3f, 0.6f);
    // Here the test is reversed: "12" when 3 × draw is below 2, otherwise "24".
    s.at(Id::FILTER_SLOPE) = 3.0f * s.draw() < 2.0f ? 0.0f : 1.0f;
    // 60 × 5^draw spans 60 to 300 Hz.
    s.at(Id::HPF_CUTOFF) = 60.0f * power(5.0f, s.draw());
    s.at(Id::ENV1_ATTACK) = s.U(0.1f, 0.6f);
    s.at(Id::ENV1_DECAY) = 1.0f;
    s.at(Id::ENV1_SUSTAIN) = 0.6f;
    s.at(Id::ENV1_RELEASE) = 1.0f;
    s.add_route(src::ENV1, dst::CUTOFF, curve::LIN, Sound::lerp(0.05f, 0.2f, s.jitter(a2)));
    s.at(Id::ENV2_ATTACK) = Sound::E(0.12f, 0.8f, s.jitter(a2));
    s.at(Id::ENV2_DECAY) = 1.0f;
    s.at(Id::ENV2_SUSTAIN) = 0.9f;
    s.at(Id::ENV2_RELEASE) = s.U(0.5f, 2.0f);
    const float delay = s.U(0.3f, 0.8f);
    const float depth = s.U(0.18f, 0.28f);
    s.vibrato(false, depth, 4.5f, 5.8f, delay);
    s.at(Id::LFO2_RATE) = 0.1f * power(10.0f, s.draw());
    motion(s, a2, 2.0f,
           {{0.2f, 0.45f, src::LFO2, dst::PWM_BOTH, curve::LIN, false},
            {0.1f, 0.18f, src::NOTE_RND, dst::PITCH, curve::BIPOLAR, false},
            {0.05f, 0.15f, src::KEY, dst::CUTOFF, curve::LIN, false}});
    s.add_route(src::MOD_WHEEL, dst::CUTOFF, curve::LIN, s.fresh(0.15f, 0.35f));
    widths(s, false, {{0.0f, 1.0f}, {1.0f, 3.0f}, {2.0f, 2.0f}}, a3);
    s.at(Id::LAYER_LEVEL) = 0.43f;
}

void arp(Sound& s) {
    const float a1 = s.draw(), a2 = s.draw();
    s.at(Id::OSC1_WAVE) = s.rng.pick<float>({{SAW, 3.0f}, {PULSE, 3.0f}, {TRIANGLE, 1.0f}});
    s.pulse_rule(1);
    s.at(Id::OSC2_WAVE) = s.rng.pick<float>({{SAW, 2.0f}, {PULSE, 2.0f}, {SINE, 1.0f}});
    s.pulse_rule(2);
    const auto [octaves, semitones] =
        s.rng.pick<Interval>({{{0, 0}, 3.0f}, {{1, 0}, 2.0f}, {{0, 7}, 1.0f}, {{-1, 0}, 1.0f}});
    const float fine = s.U(-7.0f, 7.0f);
    s.osc2_interval(octaves, semitones, fine);
    s.at(Id::OSC2_LEVEL) = s.U(0.2f, 0.6f);
    s.cross_mod({.sync = 0.25f, .fm = 0.2f, .ring = 0.1f, .use_lfo = false}, a2);
    s.at(Id::CUTOFF) = Sound::E(300.0f, 2500.0f, s.jitter(a1));
    s.at(Id::RESONANCE) = Sound::lerp(0.15f, 0.55f, s.jitter(a1));
    s.at(Id::FILTER_KEY_TRACK) = s.U(0.3f, 0.8f);
    const float d = Sound::E(0.05f, 0.3f, s.jitter(1.0f - a2));
    env1(s, 0.001f, d, 0.0f, d);
    s.at(Id::ENV1_SHAPE) = 1.0f;
    s.add_route(src::ENV1, dst::CUTOFF, curve::LIN, Sound::lerp(0.35f, 0.8f, s.jitter(a2)));
    s.at(Id::ENV2_ATTACK) = 0.001f;
    s.at(Id::ENV2_DECAY) = s.U(0.2f, 0.6f);
    // Env 2 sustain is 0 when 3 × draw is below 2, otherwise 0.6.
    s.at(Id::ENV2_SUSTAIN) = 3.0f * s.draw() < 2.0f ? 0.0f : 0.6f;
    s.at(Id::ENV2_RELEASE) = 0.15f;
    velocity_amp(s, true);
    s.add_route(src::MOD_WHEEL, dst::CUTOFF, curve::LIN, s.fresh(0.2f, 0.5f));
    // On this chance, a synced LFO 2 also modulates the cutoff.
    if (s.chance(0.4f)) {
        s.add_route(src::LFO2, dst::CUTOFF, curve::LIN, s.fresh(0.05f, 0.15f));
        s.at(Id::LFO2_SYNC) = 1.0f;
        s.at(Id::LFO2_RATE) =
            synced(Id::LFO2_RATE, s.rng.pick<std::string_view>({{"1/1", 1.0f}, {"1/2", 1.0f}, {"1/1.", 1.0f}}));
    }
    widths(s, false, {{0.0f, 4.0f}, {1.0f, 1.0f}}, 0.3f);
    s.at(Id::LAYER_LEVEL) = 1.0f;
    // Arp mode positions: Up and Up/Down weighted 3, Down, Random and Played 1.
    const auto mode = s.rng.pick<float>({{0.0f, 3.0f}, {1.0f, 1.0f}, {2.0f, 3.0f}, {3.0f, 1.0f}, {4.0f, 1.0f}});
    // Positions 0–2 are the labels "1" to "3"; "4" is never chosen.
    const auto arp_octaves = s.rng.pick<float>({{0.0f, 1.0f}, {1.0f, 3.0f}, {2.0f, 2.0f}});
    // Rate positions: 3 ("1/16") weighted 4, 1 ("1/8") 2, 4 ("1/16T") and 2 ("1/8T") 1; "1/4" and
    // "1/32" are never chosen.
    const auto rate = s.rng.pick<float>({{3.0f, 4.0f}, {1.0f, 2.0f}, {4.0f, 1.0f}, {2.0f, 1.0f}});
    const float gate = s.U(25.0f, 80.0f);
    // Swing is drawn only when the chance passes.
    const float swing = s.chance(0.4f) ? s.U(5.0f, 30.0f) : 0.0f;
    // Every arpeggiator draw is taken before the fields are written; Hold keeps its reset value.
    s.arp(arp_field::ARP) = 1.0f;
    s.arp(arp_field::MODE) = mode;
    s.arp(arp_field::OCTAVES) = arp_octaves;
    s.arp(arp_field::RATE) = rate;
    s.arp(arp_field::GATE) = gate;
    s.arp(arp_field::SWING) = swing;
}

using Recipe = void (*)(Sound&);
// Indexed by Flavour::index(), so the order must match the Flavour enum, Bass first and Arp last.
constexpr std::array<Recipe, Flavour::COUNT> RECIPES{bass, pluck, brass, lead, pad, keys, bell, poly, fx, string, arp};

// Stops unless the span holds exactly the 395 plug-in values.
void check_size(std::span<const float> values) {
    if (values.size() != PARAM_COUNT) base::stop(messages::PARAM_COUNT);
}

}  // namespace

// For layer 1, ids 75–149, 281–376 and 388–394 return to their defaults, 178 in all; everything
// else, including the other layer, the globals and the setup toggles, is copied from current.
std::vector<float> build(Flavour flavour, std::size_t layer, ondrel::random::Rng& rng, std::span<const float> current,
                         std::span<const float> defaults) {
    check_size(current);
    check_size(defaults);
    // Layers are only 0 or 1; anything else stops before any value is touched.
    if (layer > 1) base::stop(messages::LAYER);
    std::vector<float> values(current.begin(), current.end());
    const auto l = static_cast<std::uint32_t>(layer);
    auto reset = [&](std::uint32_t first, std::uint32_t count) {
        for (std::uint32_t id = first; id < first + count; ++id) values[id] = defaults[id];
    };
    reset(layer_param_id(l, 0), LAYER_PARAM_COUNT);
    reset(route_param_id(l, 0, 0), ROUTE_SLOTS * ROUTE_FIELDS);
    reset(arp_param_id(l, 0), ARP_FIELDS);
    // The vector is moved into the Sound and the recipe edits sound.values in place; safe() runs
    // last, told whether the flavour is Arp.
    Sound sound(layer, std::move(values), rng);
    RECIPES[flavour.index()](sound);
    safe(layer, sound.values, flavour == Flavour::Arp);
    return std::move(sound.values);
}

ondrel::presets::RandomPatch random_sound(std::size_t layer, ondrel::random::Rng& rng, std::span<const float> current,
                                          std::span<const float> defaults) {
    // The first generator step chooses the flavour, the recipe's draws follow and the name draw
    // comes last; moving the name draw earlier would change every seed's sound.
    const Flavour flavour = Flavour::from_step(rng.next());
    ondrel::presets::RandomPatch patch;
    patch.values = build(flavour, layer, rng, current, defaults);
    patch.name = ondrel::random::names::name(rng);
    patch.category = std::string(flavour.name());
    // A Bass gives category "Bass" and title "Random Bass".
    patch.title = "Random " + std::string(flavour.name());
    return patch;
}

}  // namespace qel7d::random

namespace qel7d::random {

// edited_layer is moved into the closure and called on every request, so the layer is read when
// each sound is asked for.
ondrel::editor::Randomiser randomiser(std::function<std::uint32_t()> edited_layer) {
    return [edited_layer = std::move(edited_layer)](ondrel::random::Rng& rng, std::span<const float> current,
                                                    std::span<const float> defaults) {
        return random_sound(edited_layer(), rng, current, defaults);
    };
}

ondrel::editor::RandomKind random_kind() {
    // Runs the same first step on a fresh generator from the seed, giving the flavour index
    // without building the sound.
    return [](std::uint32_t seed) -> unsigned { return Flavour::of(ondrel::random::Seed{seed}).index(); };
}

}  // namespace qel7d::random
