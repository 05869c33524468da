/*
 * Runs one synth layer. Note events go to the voice allocator, and the starts or ended voices it
 * returns go to lane v % LANES of bank v / LANES. Each control step advances LFO 2, builds one
 * RenderParams record and renders the banks in pairs into the caller's buffers. A parameter change
 * is stored in params_ and, depending on its index, re-sends the envelopes, resizes a solo stack
 * or copies a slot depth into the slots.
 */
#include "qel7d/engine/synth/synth.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/numbers.h"
#include "qel7d/engine/params/sync.h"
#include "qel7d/engine/qel_dsp/voice_math.h"

namespace qel7d_engine::synth {

using params::ParamId;

namespace {

constexpr float LFO2_MIN_HZ = 0.001f;
constexpr float LFO2_MAX_HZ = 40.0f;
// LFO 2's increment is defined per 32-frame step, and render_control_block scales it by frames/32.
constexpr float CONTROL_FRAMES = 32.0f;

std::uint32_t round_unsigned(float v) noexcept { return base::round_to<std::uint32_t>(v); }

// Seeds 0 to 3 go to banks 0 to 3 in order; seed 4 belongs to LFO 2.
std::array<bank::RenderBank, BANK_COUNT> make_banks(const Seeds& seeds, float rate) noexcept {
    return {bank::RenderBank(seeds[0], rate), bank::RenderBank(seeds[1], rate), bank::RenderBank(seeds[2], rate),
            bank::RenderBank(seeds[3], rate)};
}

// This relies on ENV1_ATTACK through ENV2_SHAPE being contiguous by index; these, plus
// MASTER_DRIFT, are what apply_envelopes reads.
bool sends_envelopes(std::size_t index) noexcept {
    return (index >= ParamId::ENV1_ATTACK.index() && index <= ParamId::ENV2_SHAPE.index()) ||
           index == ParamId::MASTER_DRIFT.index();
}

}  // namespace

float lfo2_shape_value(std::size_t shape, float p, float held) noexcept { return qel_dsp::lfo_shape(shape, p, held); }

// The control rate is steps per second (sample_rate/32). The starting increment 32/sample_rate is
// a 1 Hz cycle per step, e.g. 1/1500 at 48 kHz. OR-ing 1 keeps the xorshift state nonzero, since a
// zero state stays zero.
Synth::Synth(const LayerState& state, const Seeds& seeds, float sample_rate) noexcept
    : banks_(make_banks(seeds, sample_rate)),
      slots_(state.slots),
      params_(state.params),
      lfo2_rng_(seeds[4] | 1u),
      lfo2_control_rate_(sample_rate * 0.03125f),
      lfo2_increment_(CONTROL_FRAMES / sample_rate),
      sample_rate_(sample_rate),
      compiled_slots_(slots_),
      compiled_routes_(matrix::RouteList::from_slots(slots_)) {
    apply_envelopes();
}

void Synth::reset() noexcept {
    voices_.reset();
    for (auto& b : banks_) b.reset();
}

void Synth::note_on(std::uint8_t channel, std::uint8_t key, float velocity) noexcept {
    fire(voices_.note_on_stack(channel, key, stack_config(), velocity));
}

void Synth::note_off(std::uint8_t channel, std::uint8_t key) noexcept {
    fire(voices_.note_off_stack(channel, key, stack_config()));
}

void Synth::choke(std::uint8_t channel, std::uint8_t key) noexcept {
    // Bit v of the mask maps to lane v % 8 of bank v / 8; for example, voice 13 is lane 5 of bank
    // 1.
    const std::uint32_t ended = voices_.choke(channel, key);
    for (std::size_t v = 0; v < VOICE_COUNT; ++v)
        if ((ended >> v) & 1u) banks_[v / bank::LANES].choke_lane(v % bank::LANES);
}

void Synth::fire(const voice::StartList& starts) noexcept {
    // Flags are built once from the current params and shared by every start in the list. Switches
    // count as on at 0.5 or above, and the LFO 1 shape is capped at 5 before it is packed.
    std::uint32_t flags = 0;
    if (params_[ParamId::LFO1_FREE_RUN] >= 0.5f) flags |= bank::LFO1_FREE;
    if (params_[ParamId::OSC1_FREE_RUN] >= 0.5f) flags |= bank::OSC1_FREE;
    if (params_[ParamId::OSC2_FREE_RUN] >= 0.5f) flags |= bank::OSC2_FREE;
    flags |= std::min<std::uint32_t>(round_unsigned(params_[ParamId::LFO1_SHAPE]), 5) << bank::LFO1_SHAPE_SHIFT;
    for (const voice::VoiceStart& s : starts) {
        // Starts naming a voice at or past VOICE_COUNT are dropped.
        if (s.voice >= VOICE_COUNT) continue;
        banks_[s.voice / bank::LANES].trigger_lane(s.voice % bank::LANES, flags, s.kind, s.phase);
    }
}

void Synth::apply_envelopes() noexcept {
    const bank::EnvelopeSettings env1{
        .attack = params_[ParamId::ENV1_ATTACK],
        .decay = params_[ParamId::ENV1_DECAY],
        .sustain = params_[ParamId::ENV1_SUSTAIN],
        .release = params_[ParamId::ENV1_RELEASE],
        .exponential = round_unsigned(params_[ParamId::ENV1_SHAPE]) != 0,
    };
    const bank::EnvelopeSettings env2{
        .attack = params_[ParamId::ENV2_ATTACK],
        .decay = params_[ParamId::ENV2_DECAY],
        .sustain = params_[ParamId::ENV2_SUSTAIN],
        .release = params_[ParamId::ENV2_RELEASE],
        .exponential = round_unsigned(params_[ParamId::ENV2_SHAPE]) != 0,
    };
    for (auto& b : banks_) b.set_envelopes(env1, env2, params_[ParamId::MASTER_DRIFT]);
}

// One xorshift step (13, 7, 17). The new state, read as a signed 64-bit integer and scaled by
// 2^-63, gives a held value in [-1, 1).
void Synth::draw_held() noexcept {
    std::uint64_t x = lfo2_rng_;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    lfo2_rng_ = x;
    lfo2_held_ = static_cast<float>(static_cast<double>(static_cast<std::int64_t>(x)) * 0x1p-63);
}

// Stepped parameters are rounded and capped at their last value (cross mod 4, waves 3, filter mode
// 3, LFO 1 shape 5).
bank::RenderParams Synth::render_params(std::size_t factor) const noexcept {
    const params::Params& p = params_;
    const auto mode =
        static_cast<params::CrossModType>(std::min<std::uint32_t>(round_unsigned(p[ParamId::CROSS_MOD_TYPE]), 4));
    const auto offset = [&p](ParamId octave, ParamId coarse, ParamId fine) {
        // Gives semitones. For example, octave -1, coarse 7 and fine 50 cents give -12 + 7 + 0.5 =
        // -4.5.
        return 12.0f * std::round(p[octave]) + std::round(p[coarse]) + p[fine] / 100.0f;
    };
    bank::RenderParams r;
    r.xmod_mode = mode;
    // Routes are rebuilt only when the slot bytes differ from the last compiled copy, which also
    // catches edits made through slots().
    if (std::memcmp(compiled_slots_.data(), slots_.data(), sizeof slots_) != 0) {
        compiled_routes_ = matrix::RouteList::from_slots(slots_);
        compiled_slots_ = slots_;
    }
    r.routes = compiled_routes_;
    r.slots = &slots_;
    r.factor = factor;
    r.os_rate = sample_rate_ * static_cast<float>(factor);
    r.osc1_level = p[ParamId::OSC1_LEVEL];
    r.osc2_level = p[ParamId::OSC2_LEVEL];
    r.sub_level = p[ParamId::SUB_LEVEL];
    r.noise_level = p[ParamId::NOISE_LEVEL];
    r.pw1 = p[ParamId::OSC1_PW];
    r.pw2 = p[ParamId::OSC2_PW];
    r.osc1_offset = offset(ParamId::OSC1_OCTAVE, ParamId::OSC1_COARSE, ParamId::OSC1_FINE);
    r.osc2_offset = offset(ParamId::OSC2_OCTAVE, ParamId::OSC2_COARSE, ParamId::OSC2_FINE);
    r.fm_amount = mode == params::CrossModType::Fm ? p[ParamId::CROSS_MOD_AMOUNT] : 0.0f;
    r.cutoff = p[ParamId::CUTOFF];
    r.key_track = p[ParamId::FILTER_KEY_TRACK];
    r.resonance = p[ParamId::RESONANCE];
    r.drive = p[ParamId::DRIVE];
    // Bend range times bend (-1 to 1), plus master tune, plus layer detune in cents, all in
    // semitones.
    r.pitch_offset =
        p[ParamId::PITCH_BEND_RANGE] * pitch_bend_ + p[ParamId::MASTER_TUNE] + p[ParamId::LAYER_DETUNE] / 100.0f;
    r.lfo1_rate = sync::lfo_rate_hz(p, ParamId::LFO1_RATE, ParamId::LFO1_SYNC, tempo_);
    r.lfo1_delay = p[ParamId::LFO1_DELAY_TIME];
    r.lfo1_fade = p[ParamId::LFO1_FADE];
    r.lfo2 = lfo2_value_;
    // Glide shrinks to 0.15 of the portamento time when the stack width rounds to nonzero.
    r.glide = p[ParamId::PORTAMENTO_TIME] * (round_unsigned(p[ParamId::STACK_WIDTH]) == 0 ? 1.0f : 0.15f);
    r.drift = p[ParamId::MASTER_DRIFT];
    r.spread = p[ParamId::SPREAD];
    r.stack_gain = voices_.stack_gain();
    r.mod_wheel = mod_wheel_;
    r.pitch_wheel = pitch_bend_;
    r.pink = round_unsigned(p[ParamId::NOISE_COLOR]) >= 1;
    r.sync = mode == params::CrossModType::Sync;
    r.slope24 = round_unsigned(p[ParamId::FILTER_SLOPE]) != 0;
    r.amp_gate = p[ParamId::AMP_ENV_BYPASS] >= 0.5f;
    r.ring = bank::ring_mode_of(mode);
    r.osc1_wave = static_cast<bank::Wave>(std::min<std::uint32_t>(round_unsigned(p[ParamId::OSC1_WAVE]), 3));
    r.osc2_wave = static_cast<bank::Wave>(std::min<std::uint32_t>(round_unsigned(p[ParamId::OSC2_WAVE]), 3));
    r.filter_mode =
        static_cast<params::FilterMode>(std::min<std::uint32_t>(round_unsigned(p[ParamId::FILTER_MODE]), 3));
    r.lfo1_shape = static_cast<params::LfoShape>(std::min<std::uint32_t>(round_unsigned(p[ParamId::LFO1_SHAPE]), 5));
    return r;
}

bank::LaneView Synth::lane_view(std::size_t b) noexcept {
    const std::size_t first = b * bank::LANES;
    return bank::LaneView{
        .note = std::span<const std::uint8_t, 8>(voices_.key().data() + first, 8),
        .gate = std::span<const std::uint8_t, 8>(voices_.gate().data() + first, 8),
        .velocity = std::span<const float, 8>(voices_.velocity().data() + first, 8),
        .pressure = std::span<const float, 8>(voices_.pressure().data() + first, 8),
        .note_random = std::span<const float, 8>(voices_.note_random().data() + first, 8),
        .detune = std::span<const float, 8>(voices_.detune().data() + first, 8),
        .stack_pos = std::span<const float, 8>(voices_.stack_pos().data() + first, 8),
        .active = std::span<std::uint8_t, 8>(voices_.active_mut().data() + first, 8),
    };
}

void Synth::render_control_block(std::span<float> left, std::span<float> right, Lfo2Link lfo2,
                                 std::size_t factor) noexcept {
    // A factor of 0 counts as 1; frames is the shorter buffer divided by the factor.
    const std::size_t f = std::max<std::size_t>(factor, 1);
    const std::size_t frames = std::min(left.size(), right.size()) / f;
    if (lfo2.linked) {
        // Wraps the leader's phase into [0, 1). A phase lower than the previous one means the
        // leader wrapped, so this layer draws its next held value at the same point.
        float phase = lfo2.phase - std::floor(lfo2.phase);
        if (!(phase >= 0.0f && phase < 1.0f)) phase = 0.0f;  // NaN, or a rounding up to 1
        if (phase < lfo2_phase_) draw_held();
        lfo2_phase_ = phase;
    } else {
        const float rate = std::clamp(sync::lfo_rate_hz(params_, ParamId::LFO2_RATE, ParamId::LFO2_SYNC, tempo_),
                                      LFO2_MIN_HZ, LFO2_MAX_HZ);
        // For example, 2 Hz at 48 kHz gives 2/1500 per full step, and a 16-frame block moves the
        // phase by half of that.
        lfo2_increment_ = rate / lfo2_control_rate_;
        lfo2_phase_ += lfo2_increment_ * (static_cast<float>(frames) / CONTROL_FRAMES);
        if (lfo2_phase_ >= 1.0f) {
            lfo2_phase_ -= 1.0f;
            // If a block passes more than one cycle, only the fraction is kept, and only one held
            // value is drawn.
            if (lfo2_phase_ >= 1.0f) lfo2_phase_ -= std::floor(lfo2_phase_);
            draw_held();
        }
    }
    lfo2_value_ = lfo2_shape_value(round_unsigned(params_[ParamId::LFO2_SHAPE]), lfo2_phase_, lfo2_held_);

    // This is built after LFO 2 moves, so the record carries this step's value.
    const bank::RenderParams record = render_params(f);
    static_assert(BANK_COUNT % 2 == 0);
    for (std::size_t b = 0; b < BANK_COUNT; b += 2)
        bank::RenderBank::render_pair({banks_[b], lane_view(b)}, {banks_[b + 1], lane_view(b + 1)}, record, left,
                                      right);
}

void Synth::set_param(std::size_t index, float value) noexcept {
    if (index >= params::PARAM_COUNT || !std::isfinite(value)) return;
    const params::ParamDesc& d = params::PARAMS[index];
    const float v = std::clamp(value, d.min, d.max);
    // The width is read before the store, so a changed voice count resizes the solo stack and
    // fires its starts.
    const std::uint32_t width = stack_config().voices();
    params_.values[index] = v;
    if (stack_config().voices() != width) fire(voices_.resize_solo_stack(stack_config()));
    if (sends_envelopes(index)) apply_envelopes();
    // Only slot depth parameters have a slot index. Mirroring the value into the slot changes the
    // slot bytes, so the next render_params recompiles the routes.
    if (const auto slot = params::ParamId::from_index(index).slot_depth_index()) slots_[*slot].depth = v;
}

void Synth::poly_pressure(std::uint8_t channel, std::uint8_t key, float value) noexcept {
    voices_.poly_pressure(channel, key, value);
}

void Synth::channel_pressure(std::uint8_t channel, float value) noexcept { voices_.channel_pressure(channel, value); }

void Synth::set_pitch_bend(float value) noexcept {
    // Non-finite bends are ignored and keep the previous value.
    if (std::isfinite(value)) pitch_bend_ = std::clamp(value, -1.0f, 1.0f);
}

void Synth::set_mod_wheel(float value) noexcept {
    if (std::isfinite(value)) mod_wheel_ = std::clamp(value, 0.0f, 1.0f);
}

}  // namespace qel7d_engine::synth
