/*
 * Runs a four-stage all-pass phaser per channel. Each live frame advances one LFO phase, and every
 * 16th frame it schedules a 16-frame coefficient glide in both channels toward the swept
 * frequencies. It then blends wet and dry through a gliding WetMix. skip jumps the phase and sets
 * the coefficients at once; follow copies another instance's sweep, phase and mix so the
 * oversampling wrapper can switch between its two instances.
 */
#include "qel7d/engine/qel_core_dsp/phaser.h"

#include <cmath>
#include <initializer_list>
#include <numbers>

namespace qel7d_engine::qel_core_dsp::phaser {

using korvane_dsp::fx::clamp_lo;
using korvane_dsp::fx::finite_or_zero;
using korvane_dsp::fx::WetMix;

// Example: 600 Hz at 48 kHz gives x = 0.0125 and tan(pi x) ≈ 0.0393, so the coefficient is about
// -0.924.
float allpass_coef(float freq, float sample_rate) noexcept {
    const float x = clamp_lo(freq / sample_rate, 0.0001f, 0.49f);
    const float t = std::tan(std::numbers::pi_v<float> * x);
    return (t - 1.0f) / (t + 1.0f);
}

float triangle(float phase) noexcept {
    // Wraps any phase, negatives included, into [0, 1); a phase of 0.25 then gives 0, midway
    // between the -1 and +1 ends.
    const float q = phase - std::floor(phase);
    return clamp_lo(4.0f * std::fabs(q - std::floor(q + 0.5f)) - 1.0f, -1.0f, 1.0f);
}

PhaserChannel::PhaserChannel(const float (&spread)[4], float sample_rate) noexcept : sample_rate_(sample_rate) {
    for (int k = 0; k < 4; ++k) spread_[k] = spread[k];
    set_direct(600.0f);
}

void PhaserChannel::schedule(float freq) noexcept {
    // Each step is a sixteenth of the gap, so sixteen ramp_step calls reach the target just as
    // process schedules the next glide.
    for (int k = 0; k < 4; ++k) step_[k] = (allpass_coef(freq * spread_[k], sample_rate_) - coef_[k]) * 0.0625f;
    ramp_ = 16;
}

void PhaserChannel::set_direct(float freq) noexcept {
    for (int k = 0; k < 4; ++k) {
        coef_[k] = allpass_coef(freq * spread_[k], sample_rate_);
        stages_[k].a = coef_[k];
    }
}

void PhaserChannel::ramp_step() noexcept {
    if (ramp_ == 0) return;
    for (int k = 0; k < 4; ++k) {
        coef_[k] += step_[k];
        stages_[k].a = coef_[k];
    }
    --ramp_;
}

float PhaserChannel::process(float in, float feedback) noexcept {
    float x = in + korvane_dsp::fx::rational_tanh(last_ * feedback);
    for (Stage& s : stages_) {
        const float y = s.a * (x - s.y1) + s.x1;
        // Stage memories keep only finite values so a bad sample cannot stay in the loop.
        s.x1 = finite_or_zero(x);
        s.y1 = finite_or_zero(y);
        x = y;
    }
    // Only normal values feed back, so subnormal and non-finite outputs leave the loop.
    last_ = std::isnormal(x) ? x : 0.0f;
    return x;
}

void PhaserChannel::clear_memory() noexcept {
    for (Stage& s : stages_) s.x1 = s.y1 = 0.0f;
    last_ = 0.0f;
    ramp_ = 0;
}

float PhaserChannel::abs_max() const noexcept {
    float m = std::fabs(last_);
    for (const Stage& s : stages_) {
        for (float v : {std::fabs(s.x1), std::fabs(s.y1)}) {
            if (v > m) m = v;
        }
    }
    return m;
}

StereoPhaser::StereoPhaser(float sample_rate) noexcept
    : sample_rate_(sample_rate),
      max_freq_(0.45f * sample_rate),
      left_(SPREAD_L, sample_rate),
      right_(SPREAD_R, sample_rate),
      mix_coef_(korvane_dsp::fx::smoothing_coef(WetMix::GLIDE_S, sample_rate)) {}

void StereoPhaser::set_sweep(float rate, float depth, float feedback, float stereo) noexcept {
    rate_ = clamp_lo(rate, 0.05f, 10.0f);
    depth_ = clamp_lo(depth, 0.0f, 1.0f);
    feedback_ = clamp_lo(feedback, -0.9f, 0.9f);
    stereo_ = clamp_lo(stereo, 0.0f, 1.0f);
    phase_inc_ = rate_ / sample_rate_;
}

void StereoPhaser::set_params(const PhaserParams& p) noexcept {
    set_sweep(p.rate, p.depth, p.feedback, p.stereo);
    mix_.set(p.on, p.mix);
}

Frame StereoPhaser::sweep() const noexcept {
    // The right phase is offset by stereo * 0.5 cycle; at stereo 1 the two sweeps run in
    // opposition.
    const float pr = (phase_ + stereo_ * 0.5f) - std::floor(phase_ + stereo_ * 0.5f);
    // Depth 0.7 sweeps 600 * 2^(±1.4), about 227 Hz to 1583 Hz, before the clamp to [40 Hz, 0.45 *
    // rate].
    const float fl = 600.0f * std::exp2(triangle(phase_) * 2.0f * depth_);
    const float fr = 600.0f * std::exp2(triangle(pr) * 2.0f * depth_);
    return {clamp_lo(fl, 40.0f, max_freq_), clamp_lo(fr, 40.0f, max_freq_)};
}

void StereoPhaser::set_coefficients_direct() noexcept {
    const Frame f = sweep();
    left_.set_direct(f.l);
    right_.set_direct(f.r);
}

Frame StereoPhaser::process(float l, float r) noexcept {
    // A bypassed phaser leaves its LFO and memories untouched.
    if (!mix_.live()) return {l, r};
    phase_ += phase_inc_;
    if (phase_ >= 1.0f) phase_ -= 1.0f;
    if (tick_ == 0) {
        const Frame f = sweep();
        left_.schedule(f.l);
        right_.schedule(f.r);
        tick_ = 1;
    } else {
        tick_ = (tick_ + 1) % 16;
    }
    left_.ramp_step();
    right_.ramp_step();
    const float yl = left_.process(l, feedback_);
    const float yr = right_.process(r, feedback_);

    mix_.step(mix_coef_);
    const float m = mix_.level();
    // m = 0.5 gives a wet gain of 0.6875 against a dry gain of 0.5; at m = 0 and m = 1 the wet
    // gain equals m.
    const float wet = m * (1.0f + 1.5f * m * (1.0f - m));
    return {l * (1.0f - m) + yl * wet, r * (1.0f - m) + yr * wet};
}

void StereoPhaser::skip(std::uint64_t frames) noexcept {
    // Computing in double keeps the fraction over long skips; the next check catches a fraction
    // that rounds up to 1.0f in the cast.
    const double p = static_cast<double>(phase_) + static_cast<double>(phase_inc_) * static_cast<double>(frames);
    phase_ = static_cast<float>(p - std::floor(p));
    if (phase_ >= 1.0f) phase_ = 0.0f;
    set_coefficients_direct();
    left_.stop_ramp();
    right_.stop_ramp();
    tick_ = 0;
}

void StereoPhaser::follow(const StereoPhaser& o) noexcept {
    // set_sweep recomputes phase_inc_ at this instance's own rate; stage memories are cleared
    // rather than copied, and the coefficients are set for the shared phase.
    set_sweep(o.rate_, o.depth_, o.feedback_, o.stereo_);
    phase_ = o.phase_;
    mix_ = o.mix_;
    left_.clear_memory();
    right_.clear_memory();
    tick_ = 0;
    set_coefficients_direct();
}

bool StereoPhaser::quiescent() const noexcept {
    // Settled needs the mix level within 1e-4 of its target when on, or exactly 0 when off, and
    // every stage memory and the feedback sample below 1e-5.
    const bool settled = mix_.on() ? std::fabs(mix_.level() - mix_.target()) < 1e-4f : mix_.level() == 0.0f;
    return settled && state_abs_max() < 1e-5f;
}

float StereoPhaser::state_abs_max() const noexcept {
    const float a = left_.abs_max(), b = right_.abs_max();
    return a > b ? a : b;
}

void StereoPhaser::clear() noexcept {
    phase_ = 0.0f;
    tick_ = 0;
    left_.clear_memory();
    right_.clear_memory();
    left_.set_direct(600.0f);
    right_.set_direct(600.0f);
}

void StereoPhaser::reset() noexcept {
    // reset also returns the mix to its initial state; clear keeps the mix and the sweep settings.
    clear();
    mix_.reset();
}

}  // namespace qel7d_engine::qel_core_dsp::phaser
