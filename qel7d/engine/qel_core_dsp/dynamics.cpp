/*
 * Implements the compressor-plus-drive block one frame at a time. A stereo-linked peak envelope
 * with separate attack and release coefficients feeds the soft-knee gain computer, then makeup and
 * reduction gain are applied, then a tanh drive (anti-aliased while drive is in use, cross-faded
 * against the plain curve while the drive fades in or out), then a linear wet/dry mix. set_from
 * clamps the settings and sets the smoothing targets that process steps once per frame. skip and
 * follow let the chain fast-forward the envelope over silence or copy another instance's state.
 */
#include "qel7d/engine/qel_core_dsp/dynamics.h"

#include <cmath>
#include <initializer_list>
#include <numbers>

namespace qel7d_engine::qel_core_dsp::dynamics {

using korvane_dsp::fx::clamp_lo;
using korvane_dsp::fx::finite_or_zero;
using korvane_dsp::fx::rational_tanh;
using korvane_dsp::fx::Smoothed;
using korvane_dsp::fx::smoothing_coef;
using korvane_dsp::fx::WetMix;

float db_to_gain(float db) noexcept { return std::exp2(db * 0.1660964f); }

DynamicsBlock::DynamicsBlock(float sample_rate) noexcept
    : sample_rate_(sample_rate),
      attack_coef_(smoothing_coef(0.01f, sample_rate)),
      release_coef_(smoothing_coef(0.1f, sample_rate)),
      smooth_coef_(smoothing_coef(0.015f, sample_rate)),
      drive_fade_step_(1.0f / std::fmax(0.01f * sample_rate, 1.0f)),
      mix_coef_(smoothing_coef(WetMix::GLIDE_S, sample_rate)) {}

void DynamicsBlock::set_from(const DynamicsParams& p) noexcept {
    // Attack is clamped to 0.1-200 ms and release to 5-1000 ms, then converted to seconds for the
    // coefficients.
    float a = std::fmax(p.attack, 0.1f);
    if (a > 200.0f) a = 200.0f;
    float r = std::fmax(p.release, 5.0f);
    if (r > 1000.0f) r = 1000.0f;
    attack_coef_ = smoothing_coef(a * 0.001f, sample_rate_);
    release_coef_ = smoothing_coef(r * 0.001f, sample_rate_);
    const float mk = std::fmax(p.makeup, 0.0f);
    makeup_.set(mk > 24.0f ? 15.848933f : db_to_gain(mk));
    float dr = std::fmax(p.drive, 0.0f);
    if (dr > 36.0f) dr = 36.0f;
    // The first setting applies at once, the drive's cross-fade included.
    if (!drive_.primed()) drive_fade_ = dr > 0.0f ? 1.0f : 0.0f;
    // Drive is stored as gain minus 1, so 0 dB becomes 0 and 36 dB about 62.
    drive_.set(db_to_gain(dr) - 1.0f);
    drive_on_ = dr > 0.0f;
    // Ratio 4 gives slope 0.75, and ratio 1 gives slope 0, which means no reduction.
    slope_.set(1.0f - 1.0f / clamp_lo(p.ratio, 1.0f, 20.0f));
    threshold_.set(clamp_lo(p.threshold, -60.0f, 0.0f));
    mix_.set(p.on, p.mix);
}

float DynamicsBlock::gain_reduction(float level_db, float threshold, float slope) noexcept {
    const float over = level_db - threshold;
    // The knee spans ±3 dB around the threshold. At over = 3 the curve gives -3 × slope, the same
    // as the straight line, and at over = 0 it gives -0.75 × slope. With slope 0.75, a level 6 dB
    // over reduces by 4.5 dB.
    if (over <= -3.0f) return 0.0f;
    if (over >= 3.0f) return -slope * over;
    return -slope * (over + 3.0f) * (over + 3.0f) / 12.0f;
}

Frame DynamicsBlock::process(float l, float r) noexcept {
    // Fully off and faded out, the block passes its input. started_ is cleared so the next live
    // frame resets the ADAA state, the previous inputs and the envelope.
    if (!mix_.on() && mix_.level() == 0.0f) {
        started_ = false;
        return {l, r};
    }
    if (!started_) {
        adaa_l_.clear();
        adaa_r_.clear();
        prev_l_ = prev_r_ = 0.0f;
        reprime_ = true;
        started_ = true;
        env_ = 0.0f;
    }
    const float p = korvane_dsp::fx::abs_max_nan_yields(l, r);
    // The release coefficient is used when the peak falls or holds, and the attack coefficient
    // when it rises. finite_or_zero keeps a NaN out of the envelope.
    env_ = finite_or_zero(env_ + (p - env_) * (p <= env_ ? release_coef_ : attack_coef_));

    for (Smoothed* s : {&threshold_, &slope_, &makeup_, &drive_}) s->step(smooth_coef_);

    // The 1e-9 floor keeps the level finite on silence.
    const float level = 6.0206f * std::log2(std::fmax(env_, 1e-9f));
    const float gr = gain_reduction(level, threshold_.value(), slope_.value());
    // gr_min_ != gr_min_ is true only for NaN, which is then replaced.
    if (gr_min_ != gr_min_ || gr < gr_min_) gr_min_ = gr;

    const float g = makeup_.value() * db_to_gain(gr);
    const float sl = l * g, sr = r * g;

    if (drive_on_) {
        drive_fade_ = std::fmin(drive_fade_ + drive_fade_step_, 1.0f);
    } else {
        drive_fade_ = std::fmax(drive_fade_ - drive_fade_step_, 0.0f);
    }

    const float d = drive_.value();
    const bool no_drive = d <= 1e-6f;
    // Dividing by tanh(d) maps a full-scale input of 1 to an output of 1. A drive near 0 skips the
    // curve entirely.
    const float norm = no_drive ? 1.0f : rational_tanh(d);
    auto plain = [&](float x) noexcept { return no_drive ? x : rational_tanh(d * x) / norm; };
    const float pl = plain(sl), pr = plain(sr);
    float wl, wr;
    // Fully faded out, the plain curve is used, and reprime_ makes the ADAA path re-seed when
    // drive returns.
    if (drive_fade_ == 0.0f) {
        wl = pl;
        wr = pr;
        reprime_ = true;
    } else {
        if (no_drive) {
            reprime_ = true;
            // Half a frame of delay, matching the anti-aliased path.
            wl = (prev_l_ + sl) * 0.5f;
            wr = (prev_r_ + sr) * 0.5f;
        } else {
            if (reprime_) {
                // Seeding with the previous scaled input lets the first anti-aliased output follow
                // on without a jump.
                adaa_l_.seed(d * prev_l_);
                adaa_r_.seed(d * prev_r_);
                reprime_ = false;
            }
            wl = adaa_l_.process(d * sl) / norm;
            wr = adaa_r_.process(d * sr) / norm;
        }
        if (drive_fade_ < 1.0f) {
            // A raised-cosine weight: fade 0.5 gives 0.5, and the weight changes slowly near both
            // ends.
            const float w = 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * drive_fade_);
            wl = pl + w * (wl - pl);
            wr = pr + w * (wr - pr);
        }
    }
    prev_l_ = finite_or_zero(sl);
    prev_r_ = finite_or_zero(sr);

    mix_.step(mix_coef_);
    const float m = mix_.level();
    // A linear wet/dry cross-fade of the whole processed signal.
    return {l * (1.0f - m) + wl * m, r * (1.0f - m) + wr * m};
}

void DynamicsBlock::skip(std::uint64_t frames) noexcept {
    // One release step per frame, so the envelope matches n silent process calls; the cost grows
    // with frames.
    for (std::uint64_t i = 0; i < frames; ++i) env_ += (0.0f - env_) * release_coef_;
}

// Everything is copied except the coefficients, the ADAA state and gr_min_. reprime_ makes the
// ADAA re-seed from the copied previous inputs.
void DynamicsBlock::follow(const DynamicsBlock& o) noexcept {
    env_ = o.env_;
    threshold_ = o.threshold_;
    slope_ = o.slope_;
    makeup_ = o.makeup_;
    drive_ = o.drive_;
    mix_ = o.mix_;
    drive_on_ = o.drive_on_;
    started_ = o.started_;
    drive_fade_ = o.drive_fade_;
    prev_l_ = o.prev_l_;
    prev_r_ = o.prev_r_;
    reprime_ = true;
}

bool DynamicsBlock::quiescent() const noexcept {
    auto near = [](float v, float t) noexcept { return std::fabs(v - t) < 1e-4f; };
    auto settled = [&](const Smoothed& s) noexcept { return near(s.value(), s.target()); };
    // The block is quiescent when it is on, its last inputs were zero and the mix and all four
    // smoothed settings are within 1e-4 of their targets.
    return mix_.on() && prev_l_ == 0.0f && prev_r_ == 0.0f && near(mix_.level(), mix_.target()) &&
           settled(threshold_) && settled(slope_) && settled(makeup_) && settled(drive_);
}

void DynamicsBlock::reset() noexcept {
    env_ = 0.0f;
    started_ = false;
    adaa_l_.clear();
    adaa_r_.clear();
    prev_l_ = prev_r_ = 0.0f;
    reprime_ = true;
    // gr_min_ goes back to 0 and the smoothed settings are unprimed, together with resetting the
    // mix.
    gr_min_ = 0.0f;
    mix_.reset();
    for (Smoothed* s : {&threshold_, &slope_, &makeup_, &drive_}) s->unprime();
}

}  // namespace qel7d_engine::qel_core_dsp::dynamics
