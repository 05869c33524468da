#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "qel7d/engine/bank/render_bank.h"
#include "qel7d/engine/params/matrix.h"
#include "qel7d/engine/params/params.h"
#include "qel7d/engine/synth/layer_state.h"
#include "qel7d/engine/synth/voices.h"

// One layer of the synth: 32 voices held as four render banks of eight lanes, the layer's copy of
// the engine parameters, its 16 modulation slots, its LFO 2 (one per layer), and its pitch bend,
// mod wheel and tempo. Notes ask the voice allocator for starts and hand them to the banks; each
// control step advances LFO 2, gathers the parameters into one record, compiles the routes and
// renders the four banks into the layer's oversampled buffers.
//
// Built at activation (a fixed-size value; the engine holds it on the heap). Everything else runs
// on the audio thread and never allocates, locks or throws.
namespace qel7d_engine::synth {

inline constexpr std::size_t BANK_COUNT = 4;
inline constexpr std::size_t VOICE_COUNT = voice::VOICE_COUNT;

// Whether a layer's LFO 2 runs at its own rate in a control step or follows another layer's phase.
struct Lfo2Link {
    bool linked = false;
    float phase = 0.0f;  // the leading layer's phase, when linked

    static constexpr Lfo2Link off() noexcept { return {}; }
    static constexpr Lfo2Link to(float phase) noexcept { return {true, phase}; }
};

// Four bank seeds, then the LFO 2 seed.
using Seeds = std::array<std::uint64_t, 5>;

// LFO 2 output at phase p (0 to 1) for a shape 0 to 5 (larger counts as 5); `held` is the
// sample-and-hold value.
float lfo2_shape_value(std::size_t shape, float phase, float held) noexcept;

class Synth {
public:
    Synth(const LayerState& state, const Seeds& seeds, float sample_rate) noexcept;

    // Clears the voices and resets the banks; parameters, slots, LFO 2, generators, bend, wheel and
    // tempo stay.
    void reset() noexcept;

    void note_on(std::uint8_t channel, std::uint8_t key, float velocity) noexcept;
    // Releases the note; in solo mode a held note may start again.
    void note_off(std::uint8_t channel, std::uint8_t key) noexcept;
    // Ends the matching voices at once (channel and key may be voice::ANY): no release, only the
    // short voice-end fade. The caller has already released the keys.
    void choke(std::uint8_t channel, std::uint8_t key) noexcept;
    void fire(const voice::StartList& starts) noexcept;
    void apply_envelopes() noexcept;

    // One control step into buffers of n x factor samples each (already zeroed; the banks add).
    // LFO 2 moves by n/32 of its per-period increment, so its rate does not depend on how the
    // engine cuts the range. Linked, its phase follows the given one (layer 1's) instead.
    void render_control_block(std::span<float> left, std::span<float> right, Lfo2Link lfo2,
                              std::size_t factor) noexcept;

    // Index 110 or above and non-finite values are ignored; the value is clamped to its range.
    // Envelope settings and Drift re-send the envelopes; a slot depth also sets its slot's depth.
    void set_param(std::size_t index, float value) noexcept;
    void poly_pressure(std::uint8_t channel, std::uint8_t key, float value) noexcept;
    void channel_pressure(std::uint8_t channel, float value) noexcept;
    void set_pitch_bend(float value) noexcept;  // clamped to -1 to 1
    void set_mod_wheel(float value) noexcept;   // clamped to 0 to 1
    void set_tempo(float bpm) noexcept { tempo_ = bpm; }
    void set_lfo2_phase(float phase) noexcept { lfo2_phase_ = phase; }
    // The banks' AVX2 steps on or off (off: SSE2 only, the same bits); on where the processor has
    // AVX2. Tests switch it off.
    void set_wide(bool wide) noexcept {
        for (auto& b : banks_) b.set_wide(wide);
    }

    bool is_silent() const noexcept { return !voices_.any_active(); }

    // The record one control step hands to the banks, from the current state.
    bank::RenderParams render_params(std::size_t factor) const noexcept;
    voice::StackConfig stack_config() const noexcept { return voice::StackConfig::from_params(params_); }

    const params::Params& params() const noexcept { return params_; }
    matrix::MatrixTable& slots() noexcept { return slots_; }
    const matrix::MatrixTable& slots() const noexcept { return slots_; }
    voice::Voices& voices() noexcept { return voices_; }
    const voice::Voices& voices() const noexcept { return voices_; }
    const bank::RenderBank& bank(std::size_t b) const noexcept { return banks_[b]; }
    float lfo2_phase() const noexcept { return lfo2_phase_; }
    float lfo2_increment() const noexcept { return lfo2_increment_; }
    float lfo2_held() const noexcept { return lfo2_held_; }
    float lfo2_value() const noexcept { return lfo2_value_; }
    float pitch_bend() const noexcept { return pitch_bend_; }
    float mod_wheel() const noexcept { return mod_wheel_; }
    float tempo() const noexcept { return tempo_; }
    float sample_rate() const noexcept { return sample_rate_; }

private:
    bank::LaneView lane_view(std::size_t b) noexcept;
    void draw_held() noexcept;

    voice::Voices voices_;
    std::array<bank::RenderBank, BANK_COUNT> banks_;
    matrix::MatrixTable slots_;
    params::Params params_;
    std::uint64_t lfo2_rng_;
    float lfo2_control_rate_;
    float lfo2_phase_ = 0.0f;
    float lfo2_increment_;
    float lfo2_held_ = 0.0f;
    float lfo2_value_ = 0.0f;
    float sample_rate_;
    float pitch_bend_ = 0.0f;
    float mod_wheel_ = 0.0f;
    float tempo_ = 120.0f;
    // The routes last compiled and the slots they came from (byte for byte): a patch that keeps its
    // slots compiles them once instead of every control step.
    mutable matrix::MatrixTable compiled_slots_;
    mutable matrix::RouteList compiled_routes_;
};

}  // namespace qel7d_engine::synth
