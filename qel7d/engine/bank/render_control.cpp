// The control stage of a render: everything that is computed once per block.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "base/floats.h"
#include "korvane-dsp/lanes.h"
#include "qel7d/engine/bank/block.h"
#include "qel7d/engine/bank/constants.h"

#include "base/numbers.h"
#include "qel7d/engine/bank/render_bank.h"
#include "qel7d/engine/qel_dsp/voice_math.h"

namespace qel7d_engine::bank {

namespace {

using matrix::DestId;
using matrix::SourceId;
using qel_dsp::fast2;
using qel_dsp::lfo_shape;
using qel_dsp::adsr::AdsrStage;
namespace osc = qel_dsp::poly::oscillator;

// Threshold for moved(): a value or a difference no larger than 0.0001 in magnitude counts as
// still.
constexpr float EPS = 0.0001f;

constexpr auto clampf = base::clamp_or_lo;
// NaN gives false here, because any comparison with NaN is false.
bool moved(float v) noexcept { return std::fabs(v) > EPS; }
// Turns a SourceId into its row in the source table by subtracting one. collect_amp_slots filters
// out SourceId::None before it calls this.
std::size_t src(SourceId s) noexcept { return static_cast<std::size_t>(s) - 1; }

// Brings a scale source into 0..1 by its scale mode, then shapes it.
float scale_of(std::uint8_t mode, std::uint8_t shape, float s) noexcept {
    // Maps the source into 0..1 before the clamp. Half up takes -1..1 to 0..1, so -0.5 becomes
    // 0.25. Bipolar takes 0.75 to 0.5, and 0.25 to -0.5, which the clamp then makes 0. Any other
    // mode leaves s as it is.
    switch (mode) {
        case matrix::SCALE_HALF_UP: s = (s + 1.0f) * 0.5f; break;
        case matrix::SCALE_ABSOLUTE: s = std::fabs(s); break;
        case matrix::SCALE_BIPOLAR: s = 2.0f * s - 1.0f; break;
        default: break;
    }
    s = clampf(s, 0.0f, 1.0f);
    // Because s is already clamped to 0..1, exp gives 0.5 -> 0.25 and log gives 0.25 -> 0.5, and
    // neither can leave the range.
    if (shape == matrix::SHAPE_EXP) return s * s;
    if (shape == matrix::SHAPE_LOG) return std::sqrt(s);
    return s;
}

// Polarity is applied first, then the shape acts on the result.
float curve_of(std::uint8_t polarity, std::uint8_t shape, float v) noexcept {
    return matrix::apply_shape(shape, matrix::apply_polarity(polarity, v));
}

// tan(w) / (1 + tan(w)) from fixed Taylor polynomials of sin and cos, w = pi f / os_rate.
float one_pole_gain(float f, float os_rate) noexcept {
    // tan(w) = s/c, so tan/(1+tan) reduces to s/(c+s) and no tan or division by c is needed. For
    // example, f = os_rate/4 gives w = pi/4 and s = c, so the gain is 0.5. filter_ramps limits f
    // to 0.45 os_rate, which keeps w below about 1.414.
    const float w = PI * f / os_rate;
    const float w2 = w * w;
    const float s =
        w * (1.0f + w2 * (-1.0f / 6.0f + w2 * (1.0f / 120.0f + w2 * (-1.0f / 5040.0f +
                                                                     w2 * (1.0f / 362880.0f + w2 * -2.5052108e-8f)))));
    const float c =
        1.0f +
        w2 * (-0.5f + w2 * (1.0f / 24.0f + w2 * (-1.0f / 720.0f + w2 * (1.0f / 40320.0f + w2 * (-1.0f / 3628800.0f +
                                                                                                w2 * 2.0876756e-9f)))));
    // Whatever the polynomials give, the gain stays within 0.00001..0.999.
    return clampf(s / (c + s), 0.00001f, 0.999f);
}

// A one-pole target jump or step stores 0 rather than a non-finite value.
using base::finite_or_zero;

// The conversion of inputs a and b through `convert` (pure: the same bits in give the same bits
// out), reused while both inputs keep their bits.
template <class Recall, class Convert>
void recall(Recall& m, bool on, float a, float b, Convert&& convert) noexcept {
    // The keys are raw bits, not float compares. So -0.0 and 0.0 count as different inputs, and a
    // NaN input still hits when its bits repeat, even though NaN never equals itself as a float.
    const auto ka = std::bit_cast<std::uint32_t>(a);
    const auto kb = std::bit_cast<std::uint32_t>(b);
    // With `on` false, every call recomputes. convert writes only the outputs it sets, so out2
    // keeps its old value for a one-output conversion.
    if (on && m.valid && m.a == ka && m.b == kb) return;
    convert(m.out, m.out2);
    m.a = ka;
    m.b = kb;
    m.valid = true;
}

}  // namespace

// Moves each lane's LFO 1 phase for the block and draws a new sample-and-hold value on each wrap.
// The rate routes it uses are the ones route_targets stored in the previous block.
void RenderBank::advance_lfo1(const RenderParams& p, std::size_t frames) noexcept {
    // A short sub-block moves the phase by its share of a 32-frame control period.
    const float share = static_cast<float>(frames) / static_cast<float>(CONTROL_FRAMES);
    // exp2 of either zero is exactly 1, and 1 x rate is the rate: most lanes have no rate route.
    const float plain_hz = clampf(p.lfo1_rate, 0.001f, 40.0f);
    for (std::size_t i = 0; i < LANES; ++i) {
        LaneLfo& l = lfo1[i];
        // The rate modulation is limited to two octaves either way, so the rate is multiplied by
        // 0.25..4. For example, 2 Hz with a modulation of 1 gives 4 Hz, which is then clamped to
        // 0.001..40.
        const float octaves = clampf(lfo1_rate_mod[i], -2.0f, 2.0f);
        const float hz = octaves == 0.0f ? plain_hz : clampf(std::exp2(octaves) * p.lfo1_rate, 0.001f, 40.0f);
        // The step is the phase advance per control period at this lane's control rate; the share
        // then scales it down for a short block.
        l.step = hz / l.control_rate;
        l.phase += l.step * share;
        if (l.phase >= 1.0f) {
            l.phase -= 1.0f;
            // An xorshift step with shifts 13, 7 and 17. The new state, read as a signed 64-bit
            // integer and multiplied by 2^-63, gives a held value in [-1, 1).
            l.rng ^= l.rng << 13;
            l.rng ^= l.rng >> 7;
            l.rng ^= l.rng << 17;
            l.held = static_cast<float>(static_cast<std::int64_t>(l.rng)) * 0x1p-63f;
        }
    }
}

// A depth that is not positive (zero, negative or NaN) ticks the walk once per call and leaves the
// frame counter where it is. A positive depth ticks once for each 32 frames gathered.
void RenderBank::advance_drift(float depth, std::size_t frames) noexcept {
    if (!(depth > 0.0f)) {
        osc1.tick_drift(depth);
        osc2.tick_drift(depth);
        return;
    }
    // The walk steps once per 32 base frames however the host cuts the blocks.
    drift_frames += static_cast<std::uint32_t>(frames);
    // For example, 80 frames with 0 carried gives two ticks, and 16 frames are kept for the next
    // block.
    while (drift_frames >= CONTROL_FRAMES) {
        drift_frames -= static_cast<std::uint32_t>(CONTROL_FRAMES);
        osc1.tick_drift(depth);
        osc2.tick_drift(depth);
    }
}

// Writes lane i's fade amount and gain for osc 1, osc 2 and the sub. Any of them that is switched
// off gets the neutral pair, amount 0 and gain 1.
void RenderBank::fade_targets_of(const RenderParams& p, std::size_t i, Block& b) const noexcept {
    const auto set = [i](FadeTargets& t, bool on, float inc, float os_rate) {
        const osc::FadeTarget f = on ? osc::fade_target(inc, os_rate) : osc::FadeTarget{0.0f, 1.0f};
        t.amount[i] = f.amount;
        t.gain[i] = f.gain;
    };
    set(b.fade1, p.osc1_wave != Wave::Sine && p.ring == RingMode::None && !p.sync && p.osc1_level != 0.0f, osc1.inc[i],
        p.os_rate);
    set(b.fade2, p.osc2_wave != Wave::Sine && p.osc2_level != 0.0f, osc2.inc[i], p.os_rate);
    // The sub uses half the increment of the oscillator it follows: osc 2 under sync, otherwise
    // osc 1.
    const float sub_inc = 0.5f * (p.sync ? osc2.inc[i] : osc1.inc[i]);
    set(b.fade_sub, p.sub_level != 0.0f, sub_inc, p.os_rate);
}

// Runs the control stage for one block of n base frames and returns whether there is audio to
// render. The order matters. The modulators move first, so even a silent bank ages. sum_routes
// needs the table filled by compute_sources. lane_targets reads `triggered` before prepare_voices
// copies and clears it. filter_ramps uses the fc and res that lane_targets wrote. steady_test
// reads b.started. fade_targets reads the increments set in lane_targets. It returns false when
// choose_halves finds the whole bank idle, or when n is zero.
bool RenderBank::control(const RenderParams& p, const LaneView& v, std::size_t n, Block& b) noexcept {
    // A factor of zero or below is treated as 1. The base rate is the oversampled rate divided by
    // the factor, so 192000 with a factor of 4 gives 48000.
    const std::size_t factor = p.factor > 0 ? static_cast<std::size_t>(p.factor) : 1;
    b.frames = n;
    b.base_rate = p.os_rate / static_cast<float>(factor);
    advance_modulators(p, n);
    if (!choose_halves(p, v, b)) return false;
    Routing r;
    collect_amp_slots(p, r, b);
    compute_sources(p, v, r, b);
    sum_routes(p, r, b);
    lane_targets(p, v, r, b);
    filter_ramps(p, r, b);
    prepare_voices(p, b);
    steady_test(p, v, b);
    fade_targets(p, v, b);
    // Less than one base frame: nothing to render.
    return n > 0;
}

// Runs before the idle test, so LFO 1 and the drift walk move on even in a block that renders
// nothing.
void RenderBank::advance_modulators(const RenderParams& p, std::size_t n) noexcept {
    // LFO 1 runs with last block's rate routes.
    advance_lfo1(p, n);
    advance_drift(p.drift, n);
}

bool RenderBank::choose_halves(const RenderParams& p, const LaneView& v, Block& b) noexcept {
    // A bank with nothing sounding and nothing starting only ages. A half of the bank (four
    // lanes, one vector) with nothing sounding and nothing starting holds still in the same way
    // while the other half renders: its oscillator phases, envelopes, glides, smoothed values,
    // filter coefficients and memories, sub phases and noise generators stay where they are, and
    // only LFO 1, the drift walk and the ages move on, exactly as for a silent bank. The reference
    // mode renders every lane.
    bool live[2] = {false, false};
    // Lanes 0-3 count toward the low half and lanes 4-7 toward the high half. A lane triggered for
    // this block makes its half live even before it becomes active.
    for (std::size_t i = 0; i < LANES; ++i) live[i / 4] |= v.active[i] != 0 || triggered[i] != 0;
    if (!live[0] && !live[1] && !reference_) {
        // Ages only need to reach delay + fade, because past that point compute_sources gives an
        // LFO gain of 1. Holding them at the limit keeps them from growing without end.
        const float age_limit = p.lfo1_delay + p.lfo1_fade;
        const float dt = static_cast<float>(b.frames) / b.base_rate;
        // Four lanes per instruction, no branch per lane: a lane below the limit moves on, never past it.
        using namespace korvane_dsp::lanes;
        const F4 limit = splat(age_limit);
        for (std::size_t h = 0; h < LANES; h += 4) {
            const F4 a = load(age.data() + h);
            const F4 moved = a + splat(dt);
            // A lane below the limit moves to min(age + dt, limit); any other lane keeps its age.
            // With a limit of 1.5 and dt of 0.02, an age of 1.49 becomes 1.5 and an age of 2.0
            // stays 2.0.
            store(age.data() + h, select(a < limit, select(limit < moved, limit, moved), a));
        }
        return false;
    }
    // Both halves are rendered in reference mode, when skipping is off, or when both halves are
    // live. Otherwise only the live half is rendered.
    b.halves = reference_ || !skip_idle_half_ || (live[0] && live[1]) ? qel_dsp::BOTH_HALVES
               : live[0]                                              ? qel_dsp::LOW_HALF
                                                                      : qel_dsp::HIGH_HALF;
    return true;
}

// Gathers enabled Amp slots that have a source and a non-zero depth into r.amp_slots, keeping each
// slot's scale and curve settings. It also records whether Env1 or Env2 feeds Amp, so amp_weights
// can split them off later.
void RenderBank::collect_amp_slots(const RenderParams& p, Routing& r, Block& b) const noexcept {
    // "Amp" routes come from the raw slots.
    if (p.slots == nullptr) return;
    for (const matrix::MatrixSlot& s : *p.slots) {
        if (!s.enabled || s.dest != DestId::Amp || s.source == SourceId::None || s.depth == 0.0f) continue;
        const bool has_scale = s.scale_source != SourceId::None;
        r.amp_slots[r.amp_count++] = {s.depth,
                                      static_cast<std::uint8_t>(src(s.source)),
                                      has_scale,
                                      static_cast<std::uint8_t>(has_scale ? src(s.scale_source) : 0),
                                      matrix::scale_mode_of(s.scale_polarity, s.scale_source),
                                      s.scale_shape,
                                      s.curve_polarity,
                                      s.curve_shape};
        b.env1_amp |= s.source == SourceId::Env1;
        b.env2_amp |= s.source == SourceId::Env2;
    }
}

// Fills one column of the source table per rendered lane. LFO 1 is scaled by its delay and fade: 0
// before the delay, 1 when the fade is zero or less, and a ramp otherwise. For example, delay 0.5,
// fade 1.0 and age 1.0 give 0.5.
void RenderBank::compute_sources(const RenderParams& p, const LaneView& v, Routing& r, const Block& b) const noexcept {
    for (std::size_t i = b.halves.begin; i < b.halves.end; ++i) {
        const float a = age[i];
        float lfo_gain = 0.0f;
        if (!(p.lfo1_delay > a))
            lfo_gain = p.lfo1_fade <= 0.0f ? 1.0f : std::min((a - p.lfo1_delay) / p.lfo1_fade, 1.0f);
        r.sources[src(SourceId::Env1)][i] = env1[i].level;
        r.sources[src(SourceId::Env2)][i] = env2[i].level;
        // LFO 1's shape is read only for the lanes that render.
        const float lfo_out = lfo_shape(static_cast<std::size_t>(p.lfo1_shape), lfo1[i].phase, lfo1[i].held);
        r.sources[src(SourceId::Lfo1)][i] = lfo_out * lfo_gain;
        r.sources[src(SourceId::Lfo2)][i] = p.lfo2;
        r.sources[src(SourceId::Velocity)][i] = v.velocity[i];
        // Key is measured in octaves from note 60, so note 72 gives 1 and note 48 gives -1.
        r.sources[src(SourceId::Key)][i] = (static_cast<float>(v.note[i]) - 60.0f) / 12.0f;
        r.sources[src(SourceId::ModWheel)][i] = p.mod_wheel;
        r.sources[src(SourceId::PitchWheel)][i] = p.pitch_wheel;
        r.sources[src(SourceId::Aftertouch)][i] = v.pressure[i];
        r.sources[src(SourceId::NoteRnd)][i] = v.note_random[i];
        r.sources[src(SourceId::Spread)][i] = p.spread * v.stack_pos[i];
        r.sources[src(SourceId::StackPos)][i] = v.stack_pos[i];
    }
}

// Adds each route's depth × scale × curved source into r.sums, for the rendered lanes only. A
// route whose source or destination index is out of the table is skipped, and only the first
// ROUTE_CAPACITY routes are read.
void RenderBank::sum_routes(const RenderParams& p, Routing& r, const Block& b) const noexcept {
    // Routes in list order.
    const std::size_t route_count = std::min(p.routes.count, matrix::ROUTE_CAPACITY);
    for (std::size_t k = 0; k < route_count; ++k) {
        const matrix::Route& route = p.routes.routes[k];
        if (route.source >= Routing::SOURCES || route.dest >= Routing::DESTS) continue;
        // A scale index outside the table is ignored and the scale is 1.
        const bool scaled = route.has_scale && route.scale_source < Routing::SOURCES;
        for (std::size_t i = b.halves.begin; i < b.halves.end; ++i) {
            const float scale =
                scaled ? scale_of(route.scale_mode, route.scale_shape, r.sources[route.scale_source][i]) : 1.0f;
            const float value = curve_of(route.curve_polarity, route.curve_shape, r.sources[route.source][i]);
            // For example, depth 0.5, scale 0.8 and a curved value of 1 add 0.4 to that
            // destination.
            r.sums[route.dest][i] += route.depth * scale * value;
        }
    }
}

// On a trigger, the glide jumps straight to the new key when glide is off or when the lane has
// never sounded. Otherwise it starts from the previous note. Each block then moves glide_note by
// glide_c of the remaining distance, so a glide_c of 1 lands on the key at once.
inline void RenderBank::glide_and_notes(const RenderParams& p, const LaneView& v, std::size_t i, float glide_c,
                                        Block& b) noexcept {
    const auto key = static_cast<float>(v.note[i]);
    if (triggered[i] != 0) {
        if (p.glide <= 0.0f || glide_ready[i] == 0) glide_note[i] = key;
        glide_ready[i] = 1;
    }
    // A NaN or infinite step resets the glide to 0 so it does not stay poisoned.
    glide_note[i] = finite_or_zero(glide_note[i] + (key - glide_note[i]) * glide_c);
    const float base_note = glide_note[i] + p.pitch_offset;
    // Detune is divided by 100 before it is added, and each oscillator adds its own drift.
    b.note1[i] = base_note + p.osc1_offset + v.detune[i] / 100.0f + osc1.drift[i];
    b.note2[i] = base_note + p.osc2_offset + v.detune[i] / 100.0f + osc2.drift[i];
}

// Turns the route sums into this block's per-lane targets. PwmBoth adds to both pulse widths.
// CrossModAmt counts only in FM mode. Pan is clamped to -1..1.
inline void RenderBank::route_targets(const RenderParams& p, const Routing& r, std::size_t i, Block& b) noexcept {
    b.pitch_target[i] = r.sum(DestId::Pitch, i);
    b.sweep_target[i] = r.sum(DestId::CrossModSweep, i);
    b.pw1_target[i] = r.sum(DestId::Osc1Pwm, i) + r.sum(DestId::PwmBoth, i);
    b.pw2_target[i] = r.sum(DestId::Osc2Pwm, i) + r.sum(DestId::PwmBoth, i);
    b.xmod_target[i] = p.xmod_mode == params::CrossModType::Fm ? r.sum(DestId::CrossModAmt, i) : 0.0f;
    b.pan_target[i] = clampf(r.sum(DestId::Pan, i), -1.0f, 1.0f);
    // Rate routes act on the next block.
    lfo1_rate_mod[i] = finite_or_zero(r.sum(DestId::Lfo1Rate, i));
}

// A slot with polarity 0 and shape 0 fed by Env1 or Env2 becomes a weight, which steady_test later
// multiplies by the envelope's level. Every other slot is summed as depth × scale × curved source.
// Two plain Env1 slots of depth 0.5 therefore give env1 a weight of 1.
inline void RenderBank::amp_weights(const Routing& r, std::size_t i, Block& b) const noexcept {
    // Plain envelope routes become weights, the rest the amp target.
    float env1_weight = 0.0f, env2_weight = 0.0f, amp_target = 0.0f;
    for (std::size_t k = 0; k < r.amp_count; ++k) {
        const AmpSlot& a = r.amp_slots[k];
        const float scale = a.has_scale ? scale_of(a.scale_mode, a.scale_shape, r.sources[a.scale_source][i]) : 1.0f;
        const float g = a.depth * scale;
        const bool plain = a.curve_polarity == 0 && a.curve_shape == 0;
        if (plain && a.source == src(SourceId::Env1)) {
            env1_weight += g;
        } else if (plain && a.source == src(SourceId::Env2)) {
            env2_weight += g;
        } else {
            amp_target += g * curve_of(a.curve_polarity, a.curve_shape, r.sources[a.source][i]);
        }
    }
    b.env1_amp_weight[i] = env1_weight;
    b.env2_amp_weight[i] = env2_weight;
    b.amp_target[i] = amp_target;
}

// Runs only for a triggered lane. Scale sums are clamped to ±1 and passed through exp2, giving
// time factors of 0.5..2. derive_lane runs only if a factor or a sustain offset changed. The
// modulation values then snap to the new targets, so a new note does not glide in from the old
// note's modulation.
inline void RenderBank::note_start(const Routing& r, std::size_t i, const Block& b) noexcept {
    // The start latches the lane's envelope scaling and drops the old note's modulation.
    const float k1 = std::exp2(clampf(r.sum(DestId::Env1Scale, i), -1.0f, 1.0f));
    const float k2 = std::exp2(clampf(r.sum(DestId::Env2Scale, i), -1.0f, 1.0f));
    const float o1 = finite_or_zero(r.sum(DestId::Env1Sustain, i));
    const float o2 = finite_or_zero(r.sum(DestId::Env2Sustain, i));
    if (k1 != env1_time_scale[i] || k2 != env2_time_scale[i] || o1 != env1_sustain_offset[i] ||
        o2 != env2_sustain_offset[i]) {
        env1_time_scale[i] = k1;
        env2_time_scale[i] = k2;
        env1_sustain_offset[i] = o1;
        env2_sustain_offset[i] = o2;
        derive_lane(i);
    }
    pitch_mod_a[i] = pitch_mod_b[i] = finite_or_zero(b.pitch_target[i]);
    sweep_mod_a[i] = sweep_mod_b[i] = finite_or_zero(b.sweep_target[i]);
    pw1_mod[i] = finite_or_zero(b.pw1_target[i]);
    pw2_mod[i] = finite_or_zero(b.pw2_target[i]);
    xmod_amount_mod[i] = finite_or_zero(b.xmod_target[i]);
    pan_mod[i] = finite_or_zero(b.pan_target[i]);
    amp_mod[i] = finite_or_zero(b.amp_target[i]);
}

// A lane counts as moving while its current modulation or its distance to the target is more than
// EPS. The pitch flag also covers the sweep and both stored pitch and sweep values. The xmod flag
// is set only in FM mode.
inline void RenderBank::moving_flags(const RenderParams& p, const Routing& r, std::size_t i, Block& b) const noexcept {
    b.pw_moving[i] = moved(pw1_mod[i]) || moved(b.pw1_target[i] - pw1_mod[i]) || moved(b.pw2_target[i] - pw2_mod[i]) ||
                     moved(pw2_mod[i]);
    b.pan_moving[i] = moved(pan_mod[i]) || moved(b.pan_target[i] - pan_mod[i]);
    if (p.xmod_mode == params::CrossModType::Fm)
        b.xmod_moving[i] = moved(xmod_amount_mod[i]) || moved(r.sum(DestId::CrossModAmt, i) - xmod_amount_mod[i]);
    b.pitch_moving[i] = moved(b.pitch_target[i]) || moved(pitch_mod_b[i]) || moved(b.sweep_target[i]) ||
                        moved(pitch_mod_a[i]) || moved(sweep_mod_b[i]) || moved(sweep_mod_a[i]);
}

inline void RenderBank::widths_and_amount(const RenderParams& p, std::size_t i, Block& b) const noexcept {
    // Pulse widths stay within 0.05..0.95, and the FM amount never goes below zero.
    b.pw1[i] = clampf(p.pw1 + pw1_mod[i], 0.05f, 0.95f);
    b.pw2[i] = clampf(p.pw2 + pw2_mod[i], 0.05f, 0.95f);
    b.xmod_amount[i] = std::max(p.fm_amount + xmod_amount_mod[i], 0.0f);
}

// The frequency is NOTE0_HZ × 2^(note/12), so 12 notes up doubles it. The result is cached per
// lane and keyed on the note and os_rate. In FM mode a sine gets the pure shaper; otherwise the
// lane's profile is read at inc × os_rate.
inline void RenderBank::increments(const RenderParams& p, std::size_t i, const Block& b) noexcept {
    // Without the "Pitch" route, which the audio stage's refresh adds; sine shapers follow them.
    const auto increment_of = [&p](float note) {
        return [note, &p](float& inc, float&) { inc = osc::increment(NOTE0_HZ * fast2(note / 12.0f), p.os_rate); };
    };
    recall(inc1_recall_[i], recall_, b.note1[i], p.os_rate, increment_of(b.note1[i]));
    recall(inc2_recall_[i], recall_, b.note2[i], p.os_rate, increment_of(b.note2[i]));
    osc1.inc[i] = inc1_recall_[i].out;
    osc2.inc[i] = inc2_recall_[i].out;
    const bool fm_mode = p.xmod_mode == params::CrossModType::Fm;
    if (p.osc1_wave == Wave::Sine) osc1.sine.set(i, fm_mode ? PURE_SINE : osc1.profiles[i].at(osc1.inc[i] * p.os_rate));
    if (p.osc2_wave == Wave::Sine) osc2.sine.set(i, fm_mode ? PURE_SINE : osc2.profiles[i].at(osc2.inc[i] * p.os_rate));
}

inline void RenderBank::cutoff_and_resonance(const RenderParams& p, const LaneView& v, std::size_t i,
                                             Routing& r) noexcept {
    // The cutoff offset in semitones comes from the Cutoff route, key tracking from note 12, the
    // average drift and a small per-lane variation. Dividing by 12 gives octaves. For example,
    // key_track 1 on note 24 with nothing else gives 1 octave, or twice p.cutoff.
    const float note_track = p.key_track * (static_cast<float>(v.note[i]) - 12.0f);
    const float drift_track = p.key_track * 0.5f * (osc1.drift[i] + osc2.drift[i]);
    const float octaves =
        (r.sum(DestId::Cutoff, i) + note_track + drift_track + 0.03f * p.drift * var_cutoff[i]) / 12.0f;
    recall(cutoff_recall_[i], recall_, octaves, p.cutoff, [&](float& fc, float&) { fc = p.cutoff * fast2(octaves); });
    r.fc[i] = cutoff_recall_[i].out;
    // The resonance is clamped to 0..1 before the drift variation, so the product can go past 1.
    // filter_ramps clamps it again.
    r.res[i] = clampf(p.resonance + r.sum(DestId::Resonance, i), 0.0f, 1.0f) * (1.0f + 0.07f * p.drift * var_res[i]);
}

void RenderBank::lane_targets(const RenderParams& p, const LaneView& v, Routing& r, Block& b) noexcept {
    // The glide coefficient per block is 1 - exp(-dt/glide). With 32 frames at 48000 and a glide
    // of 0.1 s, dt is about 0.000667 and the coefficient is about 0.0066. A glide of zero gives 1.
    const float glide_c =
        p.glide > 0.0f ? 1.0f - std::exp(-(static_cast<float>(b.frames) / b.base_rate) / p.glide) : 1.0f;
    for (std::size_t i = b.halves.begin; i < b.halves.end; ++i) {
        // route_targets has to run before note_start, which latches those targets. note_start has
        // to run before widths_and_amount, which reads the latched values. glide_and_notes has to
        // run before increments.
        glide_and_notes(p, v, i, glide_c, b);
        route_targets(p, r, i, b);
        amp_weights(r, i, b);
        if (triggered[i] != 0) note_start(r, i, b);
        if (v.active[i] != 0) moving_flags(p, r, i, b);
        widths_and_amount(p, i, b);
        increments(p, i, b);
        cutoff_and_resonance(p, v, i, r);
    }
    // The block's flags.
    for (std::size_t i = b.halves.begin; i < b.halves.end; ++i) {
        // Only active lanes set their moving flags, so these block flags reflect those lanes.
        b.any_pitch |= b.pitch_moving[i] != 0;
        b.any_pw |= b.pw_moving[i] != 0;
        b.any_xmod |= b.xmod_moving[i] != 0;
        b.any_pan |= b.pan_moving[i] != 0;
    }
}

// The gain target comes from fc clamped to 5..0.45 os_rate. Resonance becomes k = 4.2 × res, and a
// drive that is not positive becomes 0. Blocks of two frames or more ramp linearly to the target:
// g going from 0.2 to 0.3 over 32 frames steps 0.003125 each frame. Shorter blocks jump straight
// to the target with no step.
void RenderBank::filter_ramps(const RenderParams& p, const Routing& r, Block& b) noexcept {
    // 9, 10. Filter targets and their per-frame ramps.
    for (std::size_t i = b.halves.begin; i < b.halves.end; ++i) {
        recall(gain_recall_[i], recall_, r.fc[i], p.os_rate,
               [&](float& g, float&) { g = one_pole_gain(clampf(r.fc[i], 5.0f, 0.45f * p.os_rate), p.os_rate); });
        filter_g_target[i] = gain_recall_[i].out;
        filter_k_target[i] = 4.2f * clampf(r.res[i], 0.0f, 1.0f);
        filter_drive_target[i] = p.drive > 0.0f ? p.drive : 0.0f;
    }
    const std::size_t n = b.frames;
    const float per_frame = n >= 2 ? 1.0f / static_cast<float>(n) : 0.0f;
    for (std::size_t i = b.halves.begin; i < b.halves.end; ++i) {
        if (n < 2) {
            filter.filter_g[i] = filter_g_target[i];
            filter.filter_k[i] = filter_k_target[i];
            filter.filter_drive[i] = filter_drive_target[i];
            filter.filter_g_step[i] = filter.filter_k_step[i] = filter.filter_drive_step[i] = 0.0f;
        } else {
            filter.filter_g_step[i] = (filter_g_target[i] - filter.filter_g[i]) * per_frame;
            filter.filter_k_step[i] = (filter_k_target[i] - filter.filter_k[i]) * per_frame;
            filter.filter_drive_step[i] = (filter_drive_target[i] - filter.filter_drive[i]) * per_frame;
        }
    }
    // 11. Mode and slope.
    filter.filter_mode = p.filter_mode;
    filter.filter_slope24 = p.slope24;
}

void RenderBank::prepare_voices(const RenderParams& p, Block& b) noexcept {
    // 12. Started lanes.
    b.started = triggered;
    triggered.fill(0);

    // 13. Pan gains.
    for (std::size_t i = b.halves.begin; i < b.halves.end; ++i) {
        // Constant-power pan. Angle runs 0..pi/2. At centre, cos and sin are both about 0.7071,
        // and × SQRT2 gives stack_gain on each side. Full left gives SQRT2 × stack_gain on the
        // left and 0 on the right. The result is cached on pan_mod and stack_gain.
        recall(pan_recall_[i], recall_, pan_mod[i], p.stack_gain, [&](float& l, float& r) {
            const float angle = (clampf(pan_mod[i], -1.0f, 1.0f) + 1.0f) * (PI / 4.0f);
            l = std::cos(angle) * SQRT2 * p.stack_gain;
            r = std::sin(angle) * SQRT2 * p.stack_gain;
        });
        b.gain_l[i] = pan_recall_[i].out;
        b.gain_r[i] = pan_recall_[i].out2;
    }

    // 14. A new run of Ring 2 on a Sine or Triangle starts its shaper afresh.
    if (!(p.ring == RingMode::Ring2 && (p.osc2_wave == Wave::Sine || p.osc2_wave == Wave::Triangle)))
        ring2_valid = false;

    // 15. Noise design follows the factor.
    const std::size_t factor = p.factor > 0 ? static_cast<std::size_t>(p.factor) : 1;
    // The noise rate is reset only when the factor changes.
    if (noise.rate.factor != factor) noise.set_rate(qel_dsp::noise::NoiseRate::at(factor));

    // 16. Oscillators needed.
    b.fm_active = p.fm_amount != 0.0f || b.any_xmod;
    if (p.sync) {
        b.osc1_needed = b.osc2_needed = true;
    } else {
        // Osc 1 is also needed for the sub, which takes its increment from it outside sync. Ring
        // and FM need both oscillators. Without sync, the rendered lanes' sync priming is cleared.
        b.osc1_needed = p.sub_level != 0.0f || p.osc1_level != 0.0f || p.ring != RingMode::None || b.fm_active;
        b.osc2_needed = p.ring != RingMode::None || b.fm_active || p.osc2_level != 0.0f;
        std::fill(osc1.sync.primed.begin() + b.halves.begin, osc1.sync.primed.begin() + b.halves.end, 0.0f);
        std::fill(osc2.sync.primed.begin() + b.halves.begin, osc2.sync.primed.begin() + b.halves.end, 0.0f);
    }
    if (reference_) b.osc1_needed = b.osc2_needed = true;
}

// Sets the steady flags and, when steady, each lane's constant amp. Any started lane or reference
// mode makes nothing steady. The scan stops at the first active lane that is not steady. Inactive
// lanes are ignored.
void RenderBank::steady_test(const RenderParams& p, const LaneView& v, Block& b) const noexcept {
    // 17. Steady blocks. An envelope counts as steady only while it sits exactly on its sustain
    // level, so a sustain change made during a held note is still ticked in.
    bool any_started = false;
    for (std::uint8_t s : b.started) any_started |= s != 0;
    bool env_steady = !any_started && !reference_;
    bool steady = env_steady;
    for (std::size_t i = b.halves.begin; i < b.halves.end && env_steady; ++i) {
        if (v.active[i] == 0) continue;
        const auto sits = [](const AdsrCore& e) { return e.stage == AdsrStage::Sustain && e.level == e.sustain; };
        env_steady = v.gate[i] != 0 && sits(env1[i]) && sits(env2[i]);
        // A fully steady block also needs the amp modulation to sit on its target.
        steady = env_steady && steady && !moved(amp_mod[i] - b.amp_target[i]);
    }
    b.envelopes_steady = env_steady;
    b.steady = env_steady && steady;
    if (b.steady) {
        for (std::size_t i = b.halves.begin; i < b.halves.end; ++i) {
            float a = 0.0f;
            if (v.active[i] != 0) {
                if (p.amp_gate) {
                    a = v.gate[i] != 0 ? 1.0f : 0.0f;
                } else {
                    // For example, an amp_mod of 0.2 plus an Env1 weight of 1 at level 0.5 gives
                    // 0.7, which is then scaled by the lane gain. A negative sum gives 0.
                    a = std::max(0.0f, amp_mod[i] + b.env1_amp_weight[i] * env1[i].level +
                                           b.env2_amp_weight[i] * env2[i].level);
                }
            }
            b.steady_amp[i] = a * lane_gain[i];
        }
    }
}

void RenderBank::fade_targets(const RenderParams& p, const LaneView& v, Block& b) const noexcept {
    // 18. Fade targets.
    for (std::size_t i = b.halves.begin; i < b.halves.end; ++i) {
        // Inactive lanes get amount 0 and gain 1, which is the neutral pair and leaves the faded
        // flags false.
        if (v.active[i] != 0) {
            fade_targets_of(p, i, b);
        } else {
            b.fade1.amount[i] = b.fade2.amount[i] = b.fade_sub.amount[i] = 0.0f;
            b.fade1.gain[i] = b.fade2.gain[i] = b.fade_sub.gain[i] = 1.0f;
        }
        b.faded1 |= b.fade1.amount[i] > 0.0f;
        b.faded2 |= b.fade2.amount[i] > 0.0f;
        b.faded_sub |= b.fade_sub.amount[i] > 0.0f;
    }
    if (reference_) b.faded1 = b.faded2 = b.faded_sub = true;

    // The sweep does not reach osc 1 in FM mode, nor osc 2 in Sync mode.
    b.sweep1 = p.xmod_mode == params::CrossModType::Fm ? 0.0f : 1.0f;
    b.sweep2 = p.xmod_mode == params::CrossModType::Sync ? 0.0f : 1.0f;
    // Lane fades last 8 ms. At a base rate of 48000 that is 384 frames, so the step is about
    // 0.0026.
    b.lane_fade_step = 1.0f / (0.008f * b.base_rate);
}

}  // namespace qel7d_engine::bank
