/*
 * Runs an eight-line feedback delay network over one shared ring of eight-float frames. Each frame
 * reads every line at its modulated, size-scaled length, low-passes it, mixes the eight through
 * Hadamard butterflies and writes the result plus the input back. set_params recomputes feedback
 * and damping.
 */
#include "qel7d/engine/qel_core_dsp/reverb.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/numbers.h"
#include "korvane-dsp/fx/delay_line.h"

namespace qel7d_engine::qel_core_dsp::reverb {

using korvane_dsp::fx::clamp_lo;
using korvane_dsp::fx::finite_or_zero;
using korvane_dsp::fx::WetMix;

namespace {
constexpr float LENGTHS_S[8] = {0.0297f, 0.0371f, 0.0411f, 0.0437f, 0.0533f, 0.0597f, 0.0671f, 0.0793f};

// Spreads the eight modulation phases an eighth of a cycle apart.
void initial_phases(float (&p)[8]) noexcept {
    for (int k = 0; k < 8; ++k) p[k] = 0.125f * static_cast<float>(k);
}

// Gain per pass through an average line for a 60 dB fall over the decay time.
float feedback_for(const float (&lengths)[8], float scale, float decay_s, float sample_rate) noexcept {
    float sum = 0.0f;
    for (float v : lengths) sum += v;
    const float mean = sum / 8.0f;
    // Lengths are in samples, so dividing by the rate gives seconds. With the mean of 0.051375 s,
    // scale 1.19 and decay 2.4 s, the gain is 10^(-0.0764) ≈ 0.84. Decay is floored at 0.1 s.
    const float g = std::pow(10.0f, -3.0f * mean * scale / (std::fmax(decay_s, 0.1f) * sample_rate));
    return clamp_lo(g, 0.0f, 0.999f);
}
}  // namespace

// The ring holds twice the longest line (the largest size scale is 2.0) plus six frames, rounded
// up to a power of two so indices wrap by mask. At 48 kHz that is 7619, so 8192 frames, mask 8191
// and max_len_ 8190.
FdnReverb::FdnReverb(float sample_rate)
    : mask_(korvane_dsp::fx::delay_line::pow2_at_least(std::max<std::uint64_t>(
                base::sat_cast<std::uint64_t>(std::ceil(2.0 * 0.0793 * sample_rate + 6.0)), 2)) -
            1),
      sample_rate_(sample_rate),
      inv_rate_(1.0f / sample_rate),
      max_len_(std::fmax(static_cast<float>(mask_ + 1) - 2.0f, 2.0f)),
      size_coef_(korvane_dsp::fx::smoothing_coef(0.5f, sample_rate)),
      lfo_inc_(0.5f / sample_rate),
      damp_coef_(std::exp(-19869.176f / sample_rate)),
      mix_coef_(korvane_dsp::fx::smoothing_coef(WetMix::GLIDE_S, sample_rate)) {
    for (int k = 0; k < LINES; ++k) lengths_[k] = sample_rate * LENGTHS_S[k];
    initial_phases(phases_);
    frames_.assign((mask_ + 1) * LINES, 0.0f);
    feedback_ = feedback_for(lengths_, 1.19f, 2.4f, sample_rate);
}

void FdnReverb::set_params(const ReverbParams& p) noexcept {
    mix_.set(p.on, p.mix);

    // Size 0..1 maps to a length scale of 0.2..2.0; the feedback follows the target scale, not the
    // gliding one.
    const float s = clamp_lo(p.size, 0.0f, 1.0f) * 1.8f + 0.2f;
    size_.set(s);
    feedback_ = feedback_for(lengths_, s, p.decay, sample_rate_);

    const float dmp = std::fmax(p.damp, 0.0f);
    // The cutoff falls from 20 kHz at damp 0 to 500 Hz at damp 1 (damp 0.4 gives about 4.6 kHz);
    // above 1 it is held at 500 Hz.
    const float fc = p.damp > 1.0f ? 500.0f : 20000.0f * std::pow(0.025f, dmp);
    damp_coef_ = std::exp(-2.0f * std::numbers::pi_v<float> * fc * inv_rate_);
}

Frame FdnReverb::process(float l, float r) noexcept {
    size_.step(size_coef_);
    const float size = size_.value();
    float u[LINES];
    for (int k = 0; k < LINES; ++k) {
        // Parabolic sine of the phase, +-2 samples.
        const float x = phases_[k] - 0.5f;
        const float y = 16.0f * x * (std::fabs(x) - 0.5f);
        const float m = 2.0f * (y + 0.225f * y * (std::fabs(y) - 1.0f));
        // Phase 0.25 gives y = 1 and m = +2, and phase 0.75 gives m = -2. The clamp keeps both
        // taps inside the ring.
        const float d = clamp_lo(lengths_[k] * size + m, 1.0f, max_len_);
        const float fi = std::floor(d);
        const auto i = static_cast<std::uint64_t>(fi);
        const float t = d - fi;
        // The read happens before write_ advances, so tap i lies i frames behind the newest frame;
        // t interpolates toward the older one.
        const float a = frames_[((write_ - i) & mask_) * LINES + k];
        const float b = frames_[((write_ - i - 1) & mask_) * LINES + k];
        const float v = a + (b - a) * t;
        phases_[k] += lfo_inc_;
        if (phases_[k] >= 1.0f) phases_[k] -= 1.0f;
        u[k] = damp_coef_ * damp_state_[k] + (1.0f - damp_coef_) * v;
        damp_state_[k] = finite_or_zero(u[k]);
    }

    // Sylvester Hadamard in three butterfly stages: e_j = sum_k (-1)^popcount(j & k) u_k.
    float e[LINES];
    for (int k = 0; k < LINES; ++k) e[k] = u[k];
    for (int h = 1; h < LINES; h <<= 1) {
        for (int j = 0; j < LINES; j += 2 * h) {
            for (int k = j; k < j + h; ++k) {
                const float a = e[k], b = e[k + h];
                e[k] = a + b;
                e[k + h] = a - b;
            }
        }
    }
    const float g = feedback_ * 0.3535534f;
    write_ = (write_ + 1) & mask_;
    float* out = &frames_[write_ * LINES];
    const float in[LINES] = {l, -l, l, l, -r, r, -r, -r};
    for (int k = 0; k < LINES; ++k) out[k] = finite_or_zero(g * e[k] + in[k]);

    const float wl = 0.5f * (u[0] + u[1] + u[2] + u[3]);
    const float wr = 0.5f * (u[4] + u[5] + u[6] + u[7]);
    mix_.step(mix_coef_);
    // This is an equal-power mix: a level of 0.5 gives dry and wet gains of about 0.707 each.
    const float dry = std::sqrt(1.0f - mix_.level());
    const float wet = std::sqrt(mix_.level());
    return {l * dry + wl * wet, r * dry + wr * wet};
}

void FdnReverb::clear() noexcept {
    std::fill(frames_.begin(), frames_.end(), 0.0f);
    write_ = 0;
    std::fill(std::begin(damp_state_), std::end(damp_state_), 0.0f);
    initial_phases(phases_);
}

void FdnReverb::reset() noexcept {
    clear();
    mix_.reset();
    size_.unprime();
}

}  // namespace qel7d_engine::qel_core_dsp::reverb
