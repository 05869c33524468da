/*
 * Renders one bank of eight voices, one per lane, and keeps each lane's state between blocks.
 * Construction fixes each lane's random character from the seed and sets up the oscillators, LFOs,
 * envelopes and smoothing coefficients; reset returns the playing state to that start.
 * set_envelopes and derive_lane turn the layer's envelope settings into per-lane envelopes skewed
 * by drift. trigger_lane and choke_lane only mark lanes; the next render's control stage acts on
 * the marks, and its audio stage adds the voices into the output.
 */
#include "qel7d/engine/bank/render_bank.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "base/numbers.h"
#include "qel7d/engine/bank/block.h"

namespace qel7d_engine::bank {

namespace {

using qel_dsp::adsr::AdsrStage;

constexpr std::uint32_t OSC1_SEED_OFFSET = 0xA1F70501u;
constexpr std::uint32_t OSC2_SEED_OFFSET = 0xB2E80502u;
constexpr std::uint64_t GOLDEN = 0x9E3779B97F4A7C15ull;
constexpr float FAR_BACK = std::numeric_limits<float>::max();

// The lane's fixed random character in [-1, 1): SplitMix64's output function, top 24 bits.
float character(std::uint64_t seed, std::size_t lane, std::uint64_t offset) noexcept {
    std::uint64_t x = seed + lane * GOLDEN + offset;
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    const auto u = static_cast<float>(x >> 40);
    // x >> 40 keeps 24 bits, so u * 2^-24 lies in [0, 1); u = 0 gives -1 and the largest u gives
    // just under 1.
    return 2.0f * (u * 0x1p-24f) - 1.0f;
}

// Frames are floored at 1, so the coefficient never exceeds 1 - e^-1 (about 0.632) and never
// divides by zero; at 48000 Hz, 5 ms is 240 frames, giving about 0.00416.
float one_pole(float frames) noexcept { return 1.0f - std::exp(-1.0f / std::max(frames, 1.0f)); }

// max(v, 0.0001) with NaN -> 0.0001.
float at_least_min_time(float v) noexcept { return v > 0.0001f ? v : 0.0001f; }
// NaN -> 0.
using base::clamp01;

}  // namespace

RenderBank::RenderBank(std::uint64_t s, float r, BankOptions options) noexcept
    : BankState(s, r), reference_(options.reference), skip_idle_half_(options.skip_idle_half), recall_(options.recall) {
    seed_oscillators();
    for (std::size_t i = 0; i < LANES; ++i) {
        LaneLfo& l = lfo1[i];
        // The (i + 1) term gives each lane a different generator state from the same seed.
        l.rng = ((s * GOLDEN) | 1u) + (i + 1) * 0x632BE5A6ull;
        l.control_rate = r / 32.0f;
        l.phase = 0.0f;
        // One 32-frame control period in seconds; at 48000 Hz this is about 0.000667.
        l.step = 32.0f / r;
        l.held = 0.0f;
        // Each variation uses its own offset, so a lane's time, sustain, cutoff and resonance
        // characters differ from one another.
        var_time[i] = character(s, i, 0xC3D90601u);
        var_sustain[i] = character(s, i, 0xD4EA0602u);
        var_cutoff[i] = character(s, i, 0xE5FB0603u);
        var_res[i] = character(s, i, 0xF60C0604u);
        env1[i] = AdsrCore::with_rate(r);
        env2[i] = AdsrCore::with_rate(r);
        // A NaN tail marks that nothing is cached yet.
        ring2_state[i] = {0.0f, std::numeric_limits<float>::quiet_NaN()};
    }
    // An untriggered lane counts as long past its LFO delay and fade.
    age.fill(FAR_BACK);
    lane_gain.fill(1.0f);
    env1_time_scale.fill(1.0f);
    env2_time_scale.fill(1.0f);
    filter_g_target.fill(0.5f);
    filter_k_target.fill(0.0f);
    filter_drive_target.fill(1.0f);
    filter.filter_mode = qel_dsp::filter::FilterMode::Lp;
    filter.filter_slope24 = true;
    smooth_5ms = one_pole(0.005f * r);
    smooth_5ms_16 = one_pole(0.005f * r / 16.0f);
    // This reduces to one_pole(2) at any rate, since (32 / r) * (r / 16) is 2, giving about 0.393.
    smooth_block = one_pole((32.0f / r) * 1000.0f * 0.001f * (r / 16.0f));
}

void RenderBank::seed_oscillators() noexcept {
    osc1 = PolyOscillator();
    osc2 = PolyOscillator();
    // Only the seed's low 32 bits are used; the two offsets keep the oscillators' drift apart.
    const auto low = static_cast<std::uint32_t>(seed);
    osc1.set_drift_seed(low + OSC1_SEED_OFFSET);
    osc2.set_drift_seed(low + OSC2_SEED_OFFSET);
    drift_frames = 0;
}

void RenderBank::reset() noexcept {
    seed_oscillators();
    for (auto& s : ring2_state) s = {0.0f, std::numeric_limits<float>::quiet_NaN()};
    ring2_valid = false;
    sub_phase.fill(0.0f);
    noise.clear_filters();
    filter.clear_state();
    for (std::size_t i = 0; i < LANES; ++i) {
        for (AdsrCore* e : {&env1[i], &env2[i]}) {
            e->level = 0.0f;
            e->stage = AdsrStage::Idle;
        }
        lfo1[i].phase = 0.0f;
    }
    age.fill(FAR_BACK);
    glide_note.fill(0.0f);
    glide_ready.fill(0);
    triggered.fill(0);
    choked.fill(0);
    lane_gain.fill(1.0f);
    for (Lane8* m : {&pitch_mod_a, &pitch_mod_b, &sweep_mod_a, &sweep_mod_b, &pw1_mod, &pw2_mod, &xmod_amount_mod,
                     &pan_mod, &amp_mod})
        m->fill(0.0f);
    env1_time_scale.fill(1.0f);
    env2_time_scale.fill(1.0f);
    env1_sustain_offset.fill(0.0f);
    env2_sustain_offset.fill(0.0f);
    // This must follow the time-scale and sustain-offset fills, so the envelopes are re-derived
    // from those defaults.
    for (std::size_t i = 0; i < LANES; ++i) derive_lane(i);
    lfo1_rate_mod.fill(0.0f);
}

void RenderBank::set_envelopes(const EnvelopeSettings& e1, const EnvelopeSettings& e2, float d) noexcept {
    env1_settings = e1;
    env2_settings = e2;
    drift = d;
    for (std::size_t i = 0; i < LANES; ++i) derive_lane(i);
}

void RenderBank::derive_lane(std::size_t i) noexcept {
    // With drift 1 and a time character of -0.5, tf is 0.94, so a 0.1 s attack becomes 0.094 s;
    // sustain varies by at most 3%.
    const float tf = 1.0f + 0.12f * drift * var_time[i];
    const float sf = 1.0f + 0.03f * drift * var_sustain[i];
    const auto derive = [&](AdsrCore& e, const EnvelopeSettings& s, float scale, float offset) {
        const float k = scale * tf;
        // An offset can push the sustain outside [0, 1], and the clamp brings it back.
        const float sustain = clamp01(s.sustain * sf + offset);
        e.derive(at_least_min_time(s.attack * k), at_least_min_time(s.decay * k), sustain,
                 at_least_min_time(s.release * k));
        e.exponential = s.exponential;
    };
    derive(env1[i], env1_settings, env1_time_scale[i], env1_sustain_offset[i]);
    derive(env2[i], env2_settings, env2_time_scale[i], env2_sustain_offset[i]);
}

void RenderBank::trigger_lane(std::size_t i, std::uint32_t flags, std::uint32_t start_kind, float phase) noexcept {
    assert(i < LANES);
    // This keeps an out-of-range lane harmless when the assert is compiled out.
    if (i >= LANES) return;
    triggered[i] = 1;
    choked[i] = 0;
    lane_gain[i] = 1.0f;
    age[i] = 0.0f;
    if ((flags & LFO1_FREE) == 0) {
        constexpr float START[6] = {0.0f, 0.25f, 0.5f, 0.5f, 0.0f, 0.0f};
        const std::uint32_t shape = flags >> LFO1_SHAPE_SHIFT;
        // The shape sits in the flags' top byte; any shape past the table restarts at phase 0.
        lfo1[i].phase = shape < 6 ? START[shape] : 0.0f;
    }
    sub_phase[i] = 0.0f;
    float q = phase;
    if ((start_kind & START_STACKED) == 0) {
        const float x = static_cast<float>(i + 1) * 0.618034f;
        // An unstacked start spreads phases by lane: lane 0 gets 0.618034 and lane 1 gets 1.236068
        // - 1 = 0.236068.
        q = x - std::trunc(x);
    }
    const auto start = [&](PolyOscillator& o, bool free) {
        o.sync.prev[i] = 0.0f;
        o.sync.e0[i] = 0.0f;
        o.sync.e1[i] = 0.0f;
        o.sync.e2[i] = 0.0f;
        o.sync.primed[i] = 0.0f;
        // A free-running oscillator keeps its phase, but its sync state is still cleared.
        if (!free) o.phase[i] = q;
    };
    start(osc1, (flags & OSC1_FREE) != 0);
    start(osc2, (flags & OSC2_FREE) != 0);
}

void RenderBank::choke_lane(std::size_t i) noexcept {
    assert(i < LANES);
    if (i >= LANES) return;
    // Clearing triggered drops any start that has not been rendered yet.
    triggered[i] = 0;
    choked[i] = 1;
}

void RenderBank::render(const RenderParams& p, const LaneView& view, std::span<float> left,
                        std::span<float> right) noexcept {
    // A factor of 0 is treated as 1, which avoids dividing by zero.
    const std::size_t factor = p.factor > 0 ? static_cast<std::size_t>(p.factor) : 1;
    // The two lists are one layer block and have the same length; never index past the shorter.
    assert(left.size() == right.size());
    // Buffers of 64 samples at factor 2 give 32 base frames.
    const std::size_t frames = std::min(left.size(), right.size()) / factor;
    Block b;
    // control returns false for a silent bank, and then nothing is added to the output.
    if (!control(p, view, frames, b)) return;
    audio(p, view, left.data(), right.data(), b);
}

void RenderBank::render_pair(Voiced first, Voiced second, const RenderParams& p, std::span<float> left,
                             std::span<float> right) noexcept {
    RenderBank &a = first.bank, &b = second.bank;
    const LaneView &view_a = first.view, &view_b = second.view;
    const std::size_t factor = p.factor > 0 ? static_cast<std::size_t>(p.factor) : 1;
    assert(left.size() == right.size());
    const std::size_t frames = std::min(left.size(), right.size()) / factor;
    // The banks share nothing, so both control stages may run first.
    Block block_a, block_b;
    const bool run_a = a.control(p, view_a, frames, block_a);
    const bool run_b = b.control(p, view_b, frames, block_b);
    // Only when both banks sound do they share one audio stage; otherwise each sounding bank adds
    // its voices into the same buffers on its own.
    if (run_a && run_b) {
        audio_pair({a, view_a, block_a}, {b, view_b, block_b}, p, left.data(), right.data());
        return;
    }
    if (run_a) a.audio(p, view_a, left.data(), right.data(), block_a);
    if (run_b) b.audio(p, view_b, left.data(), right.data(), block_b);
}

}  // namespace qel7d_engine::bank
