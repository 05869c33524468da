/*
 * A stereo chorus built on one modulated delay line per channel. set_params turns user settings
 * into a phase increment, depth and modulation amounts. process runs once per frame: it steps a
 * triangle LFO that moves the left and right delays in opposite directions, and optionally adds a
 * ripple ramp, input noise and a slow random wobble. Each channel's delay line is fed, and the
 * result is mixed with the dry signal through a smoothed wet level. Phases, random seeds, wobble
 * state and mix state carry over between calls; clear and reset rewind them.
 */
#include "korvane-dsp/fx/chorus.h"

#include <cmath>
#include <initializer_list>

#include "base/numbers.h"

namespace korvane_dsp::fx::chorus {

// The frequency becomes a 32-bit phase step, hz/rate·2^32 rounded. For example, 0.553 Hz at 48 kHz
// gives 49482. Negative or NaN input gives 0, and anything at or above 2^32−1 saturates there.
std::uint32_t phase_increment(double hz, float sample_rate) noexcept {
    const double v = std::round(hz / static_cast<double>(sample_rate) * 4294967296.0);
    if (!(v >= 0.0)) return 0;
    return v >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(v);
}

namespace {
void voice(delay_line::ModDelayLine& line, float sample_rate) {
    // 56548.668 is 2π·9000, so this is the one-pole coefficient for that corner at the given rate.
    line.smooth_coef = 1.0f - std::exp(-56548.668f / sample_rate);  // 9 kHz corner
    line.out_gain = 0.8333333f;
    line.drive = 1.2f;
    line.allpass_read = true;
}
}  // namespace

StereoChorus::StereoChorus(float sample_rate)
    : lfo_inc_(phase_increment(0.553, sample_rate)),
      ripple_inc_(phase_increment(100.0, sample_rate)),
      line_l_(0.008f, sample_rate),
      line_r_(0.008f, sample_rate),
      sample_rate_(sample_rate),
      noise_scale_(std::sqrt(sample_rate / 48000.0f)),
      mix_coef_(smoothing_coef(WetMix::GLIDE_S, sample_rate)) {
    voice(line_l_, sample_rate);
    voice(line_r_, sample_rate);
}

void StereoChorus::set_params(const ChorusParams& p) noexcept {
    for (auto* line : {&line_l_, &line_r_}) {
        // When the drive changes, the saturator's history is cleared, because the history was
        // built under the old drive.
        if (p.saturation != line->adaa_drive) {
            line->adaa_drive = p.saturation;
            line->adaa.clear();
        }
    }
    double rate;
    // Mode 1 uses a free rate limited to 0.01–12 Hz. Any other mode scales one of two base rates
    // by a factor limited to 0.5–1.5.
    if (p.rate_mode == 1) {
        rate = clamp_lo(p.rate, 0.01f, 12.0f);
    } else {
        rate = static_cast<double>(clamp_lo(p.rate_scale, 0.5f, 1.5f) * (p.second_rate ? 0.898f : 0.553f));
    }
    lfo_inc_ = phase_increment(rate, sample_rate_);
    depth_s_ = 0.001845f * clamp_lo(p.depth, 0.0f, 1.0f);
    // noise_scale_ is sqrt(rate/48000), so at 96 kHz the noise amount is about 1.41 times larger.
    noise_ = 0.02f * clamp_lo(p.noise, 0.0f, 1.0f) * noise_scale_;
    wobble_ = 0.1f * clamp_lo(p.wobble, 0.0f, 1.0f);
    ripple_ = 0.005f * clamp_lo(p.ripple, 0.0f, 1.0f);
    mix_.set(p.on, p.mix);
}

float StereoChorus::Wobble::advance() noexcept {
    // Every 64 calls a new target is drawn. One LCG step gives a signed value times 2^-31 in [−1,
    // 1), and the walk moves by that times step, clamped to ±1. Between draws the output ramps
    // linearly from the previous target toward the new one.
    if (count == 0) {
        prev = next;
        seed = seed * 1664525u + 1013904223u;
        walk = clamp_lo(walk + static_cast<float>(static_cast<std::int32_t>(seed)) * 0x1p-31f * step, -1.0f, 1.0f);
        next = walk;
    }
    const float g = prev + (next - prev) * static_cast<float>(count) / 64.0f;
    count = (count + 1) % 64;
    return g;
}

Frame StereoChorus::process(float l, float r) noexcept {
    lfo_phase_ += lfo_inc_;
    const float x = static_cast<float>(lfo_phase_) * 0x1p-32f;
    // Phase 0 maps to −1 and half a cycle to +1, giving a triangle. The clamp guards against
    // rounding just past ±1.
    const float tri = clamp_lo(4.0f * std::fabs(x - std::floor(x + 0.5f)) - 1.0f, -1.0f, 1.0f);
    const float m = tri * depth_s_;
    float dl = 0.003505f + m;
    float dr = 0.003505f - m;

    if (ripple_ > 0.0f) {
        ripple_phase_ += ripple_inc_;
        const float y = static_cast<float>(ripple_phase_) * 0x1p-32f;
        // An uneven ramp: it falls from 1 to −1 over the first 85% of the cycle, since 2.352941 ≈
        // 1/0.85, then climbs back to 1 over the last 15%.
        const float v = y < 0.85f ? 1.0f - y * 2.352941f : (y - 0.85f) * 13.333336f - 1.0f;
        dl *= 1.0f + ripple_ * v;
        dr *= 1.0f + ripple_ * v;
    }

    float nl = 0.0f, nr = 0.0f;
    if (noise_ > 0.0f) {
        // An xorshift step; the state is reinterpreted as signed and scaled by 2^-63.
        auto next = [this]() noexcept {
            noise_seed_ ^= noise_seed_ << 13;
            noise_seed_ ^= noise_seed_ >> 7;
            noise_seed_ ^= noise_seed_ << 17;
            return static_cast<float>(static_cast<double>(static_cast<std::int64_t>(noise_seed_)) * 0x1p-63);
        };
        const float q1 = next();
        const float q2 = next();
        nl = q1 * noise_ * std::sqrt(285.3067f * dl);
        nr = q2 * noise_ * std::sqrt(285.3067f * dr);
    }

    if (wobble_ > 0.0f) {
        dl *= 1.0f + wobble_ * wobble_l_.advance();
        dr *= 1.0f + wobble_ * wobble_r_.advance();
    }

    mix_.step(mix_coef_);
    const float mix = mix_.level();

    const float yl = line_l_.process(l + nl, dl);
    const float yr = line_r_.process(r + nr, dr);
    // An equal-power crossfade with the wet side raised by 1.15. At mix 0.5, dry is about 0.707
    // and wet about 0.813.
    const float dry = std::sqrt(1.0f - mix);
    const float wet = std::sqrt(mix) * 1.15f;
    return {l * dry + yl * wet, r * dry + yr * wet};
}

void StereoChorus::process_block(std::span<float> left, std::span<float> right) noexcept {
    const std::size_t n = left.size() < right.size() ? left.size() : right.size();
    for (std::size_t i = 0; i < n; ++i) {
        // While the mix is not live, samples pass through untouched and no LFO, noise or line
        // state moves.
        if (!mix_.live()) continue;
        const Frame f = process(left[i], right[i]);
        left[i] = f.l;
        right[i] = f.r;
    }
}

// Random seeds and the wet-mix state are kept; reset also rewinds the mix.
void StereoChorus::clear() noexcept {
    line_l_.clear();
    line_r_.clear();
    lfo_phase_ = 0;
    ripple_phase_ = 0;
    for (Wobble* w : {&wobble_l_, &wobble_r_}) {
        w->prev = w->next = 0.0f;
        w->count = 0;
    }
}

void StereoChorus::reset() noexcept {
    clear();
    mix_.reset();
}

}  // namespace korvane_dsp::fx::chorus
