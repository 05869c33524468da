/*
 * Joins five effects into one stereo chain that runs dynamics, chorus, phaser, delay and reverb in
 * that order. FxParams::from_params reads the engine parameters and turns a synced delay into
 * seconds at the given tempo. set_params compares the result with the last applied set and pushes
 * it to each effect's kernel only when something differs. process_block lets settled dynamics and
 * phaser skip a silent block, fixes which effects run from the block's start, runs those frame by
 * frame while collecting input and post-dynamics peaks, and publishes them with the deepest gain
 * reduction when meters are attached.
 */
#include "qel7d/engine/qel_core_dsp/fx_chain.h"

#include <cmath>
#include <cstdint>

#include "base/floats.h"
#include "base/numbers.h"
#include "korvane-dsp/blocks.h"
#include "qel7d/engine/params/sync.h"

namespace qel7d_engine::fx {

using korvane_dsp::fx::clamp_lo;
using korvane_dsp::fx::Frame;
using params::ParamId;

FxParams FxParams::from_params(const params::Params& p, float tempo_bpm) noexcept {
    // Switches count as on at 0.5 and above.
    auto on = [&](ParamId id) noexcept { return p[id] >= 0.5f; };
    FxParams f;
    f.chorus_rate = p[ParamId::CHORUS_RATE];
    f.chorus_depth = p[ParamId::CHORUS_DEPTH];
    f.chorus_mix = p[ParamId::CHORUS_MIX];
    f.phaser_rate = p[ParamId::PHASER_RATE];
    f.phaser_depth = p[ParamId::PHASER_DEPTH];
    f.phaser_feedback = p[ParamId::PHASER_FB];
    f.phaser_mix = p[ParamId::PHASER_MIX];
    // The phaser stereo amount is divided by 180, so 90 becomes 0.5.
    f.phaser_stereo = p[ParamId::PHASER_STEREO] / 180.0f;
    const float time = p[ParamId::DELAY_TIME];
    if (on(ParamId::DELAY_SYNC)) {
        // The free time range 0.01-2 s is mapped to a position. For example, 1.005 gives 0.5,
        // which is index 9 ("1/8", 0.5 beats), and at 120 bpm that is 0.25 s. The result is capped
        // at 4 s.
        const float t = clamp_lo((time - 0.01f) / 1.99f, 0.0f, 1.0f);
        const std::size_t index = sync::subdivision_index(t);
        const float seconds = sync::SUBDIVISIONS[index < 17 ? index : 17].beats / (tempo_bpm / 60.0f);
        f.delay_time = clamp_lo(seconds, 0.0f, 4.0f);
    } else {
        f.delay_time = time;
    }
    f.delay_feedback = p[ParamId::DELAY_FEEDBACK];
    f.delay_mix = p[ParamId::DELAY_MIX];
    f.reverb_size = p[ParamId::REVERB_SIZE];
    f.reverb_decay = p[ParamId::REVERB_DECAY];
    f.reverb_damp = p[ParamId::REVERB_DAMP];
    f.reverb_mix = p[ParamId::REVERB_MIX];
    f.dyn_threshold = p[ParamId::DYNAMICS_THRESHOLD];
    f.dyn_ratio = p[ParamId::DYNAMICS_RATIO];
    f.dyn_attack = p[ParamId::DYNAMICS_ATTACK];
    f.dyn_release = p[ParamId::DYNAMICS_RELEASE];
    f.dyn_makeup = p[ParamId::DYNAMICS_MAKEUP];
    f.dyn_drive = p[ParamId::DYNAMICS_DRIVE];
    f.dyn_mix = p[ParamId::DYNAMICS_MIX];
    // Quality is rounded to an integer, and any non-zero result counts as high.
    f.high_quality = base::round_to<std::int64_t>(p[ParamId::QUALITY]) != 0;
    f.chorus_on = on(ParamId::CHORUS_ON);
    f.phaser_on = on(ParamId::PHASER_ON);
    f.delay_on = on(ParamId::DELAY_ON);
    f.ping_pong = on(ParamId::DELAY_PINGPONG);
    f.reverb_on = on(ParamId::REVERB_ON);
    f.dynamics_on = on(ParamId::DYNAMICS_ON);
    return f;
}

namespace {

// One compare per field, unrolled: this runs for every sub-block.
template <float FxParams::*... F>
bool same_amounts(const FxParams& a, const FxParams& b) noexcept {
    // The fold stops at the first field that differs.
    return (base::same_bits(a.*F, b.*F) && ...);
}
template <bool FxParams::*... F>
bool same_switches(const FxParams& a, const FxParams& b) noexcept {
    return ((a.*F == b.*F) && ...);
}

}  // namespace

// This compares 22 amounts and 7 switches. set_params returns early when this says equal, so a
// field left out of these lists never causes a change to be applied.
bool FxParams::same_bits(const FxParams& o) const noexcept {
    using P = FxParams;
    return same_amounts<&P::chorus_rate, &P::chorus_depth, &P::chorus_mix, &P::phaser_rate, &P::phaser_depth,
                        &P::phaser_feedback, &P::phaser_mix, &P::phaser_stereo, &P::delay_time, &P::delay_feedback,
                        &P::delay_mix, &P::reverb_size, &P::reverb_decay, &P::reverb_damp, &P::reverb_mix,
                        &P::dyn_threshold, &P::dyn_ratio, &P::dyn_attack, &P::dyn_release, &P::dyn_makeup,
                        &P::dyn_drive, &P::dyn_mix>(*this, o) &&
           same_switches<&P::high_quality, &P::chorus_on, &P::phaser_on, &P::delay_on, &P::ping_pong, &P::reverb_on,
                         &P::dynamics_on>(*this, o);
}

FxChain::FxChain(float sample_rate)
    : reverb_(sample_rate), phaser_(sample_rate), dynamics_(sample_rate), chorus_(sample_rate), delay_(sample_rate) {}

void FxChain::set_params(const FxParams& p) noexcept {
    // An unchanged set is not applied again.
    if (applied_valid_ && p.same_bits(applied_)) return;
    applied_ = p;
    applied_valid_ = true;
    chorus_.kernel().set_params({.rate_mode = 1,
                                 .rate = p.chorus_rate,
                                 .rate_scale = 1.0f,
                                 .depth = p.chorus_depth,
                                 .mix = p.chorus_mix,
                                 .noise = 0.0625f,
                                 .wobble = 0.3f,
                                 .ripple = 0.0f,
                                 .on = p.chorus_on,
                                 .second_rate = false,
                                 .saturation = true});
    const qel_core_dsp::phaser::PhaserParams ph{.rate = p.phaser_rate,
                                                .depth = p.phaser_depth,
                                                .feedback = p.phaser_feedback,
                                                .mix = p.phaser_mix,
                                                .stereo = p.phaser_stereo,
                                                .on = p.phaser_on};
    // Every StereoPhaser in the kernel gets the same settings, and the quality switch requests 2x
    // processing.
    phaser_.kernel().each([&](qel_core_dsp::phaser::StereoPhaser& k) noexcept { k.set_params(ph); });
    phaser_.kernel().set_want_2x(p.high_quality);
    // Sync is already resolved in from_params, so the delay gets a fixed time in ms with sync off.
    // The subdivision is then not used, and damping is fixed at 0.3.
    delay_.kernel().set_params({.subdivision = 0,
                                .time = p.delay_time * 1000.0f,
                                .feedback = p.delay_feedback,
                                .damping = 0.3f,
                                .mix = p.delay_mix,
                                .on = p.delay_on,
                                .sync = false,
                                .ping_pong = p.ping_pong});
    reverb_.kernel().set_params({.size = p.reverb_size,
                                 .decay = p.reverb_decay,
                                 .damp = p.reverb_damp,
                                 .mix = p.reverb_mix,
                                 .on = p.reverb_on});
    const qel_core_dsp::dynamics::DynamicsParams dy{.threshold = p.dyn_threshold,
                                                    .ratio = p.dyn_ratio,
                                                    .attack = p.dyn_attack,
                                                    .release = p.dyn_release,
                                                    .makeup = p.dyn_makeup,
                                                    .drive = p.dyn_drive,
                                                    .mix = p.dyn_mix,
                                                    .on = p.dynamics_on};
    // Both dynamics instances get the same settings, which is why publish can read either one's
    // gain reduction.
    dynamics_.kernel().each([&](qel_core_dsp::dynamics::DynamicsBlock& k) noexcept { k.set_from(dy); });
    // Oversampling the dynamics only pays while its saturation is in use.
    dynamics_.kernel().set_want_2x(p.high_quality && p.dyn_drive > 0.0f);
}

namespace {
// Raises peak to the absolute value of v when that is larger.
void raise(float& peak, float v) noexcept {
    const float a = std::fabs(v);
    if (a > peak) peak = a;
}
}  // namespace

// Only a silent block can skip. Dynamics skips when its kernel allows, and then only its envelope
// moves.
FxChain::Skipped FxChain::skip_settled(bool silent, std::uint64_t frames) noexcept {
    Skipped s;
    if (!silent) return s;
    Dynamics& dynamics = dynamics_.kernel();
    Phaser& phaser = phaser_.kernel();
    if (dynamics.can_skip()) {
        s.dynamics = true;
        dynamics.skip(frames);
    }
    // The phaser settles only behind settled dynamics and a quiet chorus.
    if ((s.dynamics || dynamics.idle()) && !chorus_.live() && phaser.can_skip()) {
        s.phaser = true;
        phaser.skip(frames);
    }
    return s;
}

// The input peak is taken before the dynamics and the second peak after it, whether or not the
// dynamics ran.
FxChain::Peaks FxChain::run_frames(std::span<float> left, std::span<float> right, std::size_t frames,
                                   Runs runs) noexcept {
    Peaks p;
    for (std::size_t i = 0; i < frames; ++i) {
        Frame f{left[i], right[i]};
        raise(p.in_l, f.l);
        raise(p.in_r, f.r);
        if (runs.dynamics) f = dynamics_.step(f);
        raise(p.dyn_l, f.l);
        raise(p.dyn_r, f.r);
        if (runs.chorus) f = chorus_.step(f);
        if (runs.phaser) f = phaser_.step(f);
        if (runs.delay) f = delay_.step(f);
        if (runs.reverb) f = reverb_.step(f);
        left[i] = f.l;
        right[i] = f.r;
    }
    return p;
}

void FxChain::publish(const Peaks& p) noexcept {
    namespace slot = output::meter_slot;
    meters_->peak(slot::FX_IN_LEFT, p.in_l);
    meters_->peak(slot::FX_IN_RIGHT, p.in_r);
    meters_->peak(slot::DYNAMICS_LEFT, p.dyn_l);
    meters_->peak(slot::DYNAMICS_RIGHT, p.dyn_r);
    Dynamics& dynamics = dynamics_.kernel();
    const float a = dynamics.base().gr_min(), b = dynamics.over().gr_min();
    // Takes the deeper (more negative) reduction of the two instances, using b when a is NaN. Both
    // are then cleared so each publish covers one block.
    meters_->deepest(slot::GAIN_REDUCTION, (b < a || a != a) ? b : a);
    dynamics.each([](qel_core_dsp::dynamics::DynamicsBlock& k) noexcept { k.clear_gr_min(); });
}

void FxChain::process_block(std::span<float> left, std::span<float> right) noexcept {
    // A block is silent only when every sample in both channels is zero.
    const bool silent = korvane_dsp::blocks::all_zero(left) && korvane_dsp::blocks::all_zero(right);
    skipped_ = skip_settled(silent, left.size());

    // An effect that does not run at the start of the block passes every frame of it: passing
    // leaves its state as it is, so it cannot start again before the next parameters.
    const Runs runs{.dynamics = !skipped_.dynamics && dynamics_.runs(),
                    .chorus = chorus_.runs(),
                    .phaser = !skipped_.phaser && phaser_.runs(),
                    .delay = delay_.runs(),
                    .reverb = reverb_.runs()};

    // Only as many frames as the shorter channel holds are processed.
    const std::size_t frames = left.size() < right.size() ? left.size() : right.size();
    Peaks peaks;
    if (runs.any()) {
        peaks = run_frames(left, right, frames, runs);
    } else {
        // When nothing runs, the buffers are left as they are and the post-dynamics peaks equal
        // the input peaks.
        peaks.in_l = peaks.dyn_l = korvane_dsp::blocks::peak(left.first(frames));
        peaks.in_r = peaks.dyn_r = korvane_dsp::blocks::peak(right.first(frames));
    }
    if (meters_) publish(peaks);
}

void FxChain::reset() noexcept {
    // Clearing applied_valid_ makes the next set_params apply even if it is identical to the last
    // set.
    applied_valid_ = false;
    chorus_.reset();
    phaser_.reset();
    reverb_.reset();
    delay_.reset();
    dynamics_.reset();
}

}  // namespace qel7d_engine::fx
