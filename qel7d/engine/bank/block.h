#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "qel7d/engine/bank/render_bank.h"

// The working values of one render: what the control stage hands to the audio stage, and each
// stage's own. They live on the audio thread's stack for one render; nothing in them survives the
// block.
namespace qel7d_engine::bank {

using Flags8 = std::array<std::uint8_t, 8>;
using FadeTargets = qel_dsp::poly::oscillator::FadeTargets;

struct RenderBank::Block {
    std::size_t frames = 0;
    qel_dsp::Halves halves;  // the lanes that render this block
    float base_rate = 0.0f;
    // Targets of the smoothed values and the envelope weights of the plain "Amp" routes.
    alignas(16) Lane8 note1{}, note2{};  // oscillator notes without the "Pitch" route
    alignas(16) Lane8 pitch_target{}, sweep_target{};
    alignas(16) Lane8 pw1_target{}, pw2_target{};
    alignas(16) Lane8 xmod_target{}, pan_target{}, amp_target{};
    alignas(16) Lane8 env1_amp_weight{}, env2_amp_weight{};
    // Working values the refresh keeps updating.
    alignas(16) Lane8 pw1{}, pw2{};
    alignas(16) Lane8 xmod_amount{};
    alignas(16) Lane8 gain_l{}, gain_r{};
    FadeTargets fade1{}, fade2{}, fade_sub{};
    bool faded1 = false, faded2 = false, faded_sub = false;
    Flags8 pitch_moving{}, pw_moving{}, xmod_moving{}, pan_moving{};
    bool any_pitch = false, any_pw = false, any_xmod = false, any_pan = false;
    Flags8 started{};
    float sweep1 = 1.0f, sweep2 = 1.0f;
    bool env1_amp = false, env2_amp = false;  // the layer has "Amp" routes from Env 1 / Env 2
    bool envelopes_steady = false, steady = false;
    bool osc1_needed = false, osc2_needed = false, fm_active = false;
    alignas(16) Lane8 steady_amp{};
    float lane_fade_step = 0.0f;
};

// One "Amp" slot as the control stage reads it.
struct AmpSlot {
    float depth;
    std::uint8_t source;  // zero-based
    bool has_scale;
    std::uint8_t scale_source;  // zero-based
    std::uint8_t scale_mode, scale_shape, curve_polarity, curve_shape;
};

struct RenderBank::Routing {
    static constexpr std::size_t SOURCES = 12;
    static constexpr std::size_t DESTS = 15;
    // The sum of the routes to d on one lane.
    float sum(matrix::DestId d, std::size_t lane) const noexcept { return sums[static_cast<std::size_t>(d) - 1][lane]; }

    AmpSlot amp_slots[matrix::SLOT_COUNT];
    std::size_t amp_count = 0;
    float sources[SOURCES][LANES];  // per source, per lane
    float sums[DESTS][LANES] = {};  // route sums per destination, per lane
    alignas(16) Lane8 fc{}, res{};  // cutoff (Hz) and resonance before their limits
};

struct RenderBank::Frame {
    // An oscillator that is not processed contributes 0.
    alignas(16) Lane8 out1{}, out2{}, ring{}, base{}, corr{}, phi{}, nz{}, mix{}, y{};
    alignas(16) Lane8 amp{}, amp_l{}, amp_r{};
    bool gains_dirty = true;
};

}  // namespace qel7d_engine::bank
