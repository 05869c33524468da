/*
 * Implements the stereo feedback delay. Each channel is a power-of-two ring indexed by absolute
 * 64-bit positions, read at a fractional delay with a four-point Catmull-Rom cubic and written
 * once per frame. process reads both rings before writing, passes each read through its channel's
 * high-pass and optional low-pass feedback filter, then writes input plus feedback (crossed in
 * ping-pong mode) and mixes dry and wet at equal power. set_params only moves the time target; the
 * time glides toward it one step per process call.
 */
#include "qel7d/engine/qel_core_dsp/delay.h"

#include <cmath>

#include "base/numbers.h"
#include "korvane-dsp/fx/delay_line.h"
#include "qel7d/engine/params/sync.h"

namespace qel7d_engine::qel_core_dsp::delay {

using korvane_dsp::fx::clamp_lo;
using korvane_dsp::fx::finite_or_zero;
using korvane_dsp::fx::WetMix;

// The capacity must be a power of two for the mask to work. write_ starts at capacity and
// valid_from_ one past it, so every slot reads 0 until written, and write_ minus an age up to the
// capacity cannot wrap below zero.
Ring::Ring(std::uint64_t capacity)
    : buffer_(capacity, 0.0f), mask_(capacity - 1), write_(capacity), valid_from_(capacity + 1) {}

float Ring::at(std::int64_t age) const noexcept {
    // The slot holds the newest position congruent to it; age -1 wraps a whole ring back.
    const std::uint64_t pos = age >= 0 ? write_ - static_cast<std::uint64_t>(age) : write_ + 1 - (mask_ + 1);
    // Positions below valid_from_ were never written or were written before the last clear, so
    // they read 0. This is what makes the clear lazy.
    return pos >= valid_from_ ? buffer_[pos & mask_] : 0.0f;
}

float Ring::read_cubic(float delay) const noexcept {
    // A delay of 10.25 reads ages 9, 10, 11 and 12 with t = 0.25. sat_cast keeps a huge delay from
    // overflowing the integer.
    const auto i = base::sat_cast<std::int64_t>(std::floor(delay));
    const float t = delay - static_cast<float>(i);
    return korvane_dsp::fx::delay_line::catmull_rom(at(i - 1), at(i), at(i + 1), at(i + 2), t);
}

void Ring::write_next(float v) noexcept {
    ++write_;
    // A non-finite input is stored as 0, so it cannot circulate through the feedback.
    buffer_[write_ & mask_] = finite_or_zero(v);
}

// Each ring holds ceil(4 s × rate), rounded up to a power of two and at least 2; at 48 kHz, 192000
// becomes 262144. max_time_ leaves 4 samples of headroom for the cubic's taps.
StereoDelay::StereoDelay(float sample_rate)
    : ring_l_(korvane_dsp::fx::delay_line::pow2_at_least(
          std::max<std::uint64_t>(base::sat_cast<std::uint64_t>(std::ceil(4.0 * sample_rate)), 2))),
      ring_r_(ring_l_.capacity()),
      hp_coef_(1.0f - 62.831856f / sample_rate),
      time_coef_(korvane_dsp::fx::smoothing_coef(0.1f, sample_rate)),
      sample_rate_(sample_rate),
      max_time_(std::fmax(static_cast<float>(ring_l_.capacity()) - 4.0f, 1.0f)),
      mix_coef_(korvane_dsp::fx::smoothing_coef(WetMix::GLIDE_S, sample_rate)) {
    time_ = korvane_dsp::fx::Glide(clamp_lo(0.375f * sample_rate, 1.0f, max_time_), true);
}

void StereoDelay::set_params(const DelayParams& p) noexcept {
    mix_.set(p.on, p.mix);
    feedback_ = clamp_lo(p.feedback, 0.0f, 0.95f);
    damping_ = clamp_lo(p.damping, 0.0f, 1.0f);
    ping_pong_ = p.ping_pong;
    float seconds;
    if (p.sync) {
        // Subdivision indexes past the table's last entry (17) use that entry.
        const std::size_t index = p.subdivision < 17 ? static_cast<std::size_t>(p.subdivision) : 17;
        // The length in beats is divided by beats per second. At tempo_ 120, a 1-beat subdivision
        // gives 0.5 s.
        seconds = qel7d_engine::sync::SUBDIVISIONS[index].beats / (tempo_ / 60.0f);
    } else {
        // The time in ms is clamped to 1-4000 (350 gives 0.35 s), and the result in samples is
        // clamped again to max_time_.
        seconds = clamp_lo(p.time, 1.0f, 4000.0f) / 1000.0f;
    }
    time_.set(clamp_lo(seconds * sample_rate_, 1.0f, max_time_));
}

float StereoDelay::feedback_path(FeedbackFilter& f, float y) noexcept {
    // A one-pole DC blocker: the new input, minus the previous input, plus hp_coef_ times the
    // previous output. Its state is stored through finite_or_zero so a NaN cannot stick.
    const float h = y - f.hp_in + hp_coef_ * f.hp_out;
    f.hp_in = finite_or_zero(y);
    f.hp_out = finite_or_zero(h);
    float out = h;
    if (damping_ > 0.0f) {
        // The low-pass moves (1 - damping_) of the way toward h each sample. The chain's damping
        // of 0.3 moves it 70%, and damping 1 freezes it.
        f.lp = finite_or_zero(f.lp + (1.0f - damping_) * (h - f.lp));
        out = f.lp;
    }
    return out * feedback_;
}

Frame StereoDelay::process(float l, float r) noexcept {
    mix_.step(mix_coef_);
    // If the previous frame was not live, the rings and filters are cleared before use, so a
    // re-enabled delay does not replay old audio. active_ carries the live state to the next
    // frame.
    if (!active_) clear();
    active_ = mix_.live();
    time_.step(time_coef_);

    // Reading before writing means a delay of 1 sample returns the previous frame's input.
    const float yl = ring_l_.read_cubic(time_.value());
    const float yr = ring_r_.read_cubic(time_.value());
    const float fl = feedback_path(fb_l_, yl);
    const float fr = feedback_path(fb_r_, yr);
    if (ping_pong_) {
        // In ping-pong each ring is fed the other channel's input and the other channel's
        // feedback.
        ring_l_.write_next(r + fr);
        ring_r_.write_next(l + fl);
    } else {
        ring_l_.write_next(l + fl);
        ring_r_.write_next(r + fr);
    }
    // Equal-power mix: dry² + wet² = 1, so at level 0.5 both gains are about 0.707.
    const float dry = std::sqrt(1.0f - mix_.level());
    const float wet = std::sqrt(mix_.level());
    return {l * dry + yl * wet, r * dry + yr * wet};
}

void StereoDelay::clear() noexcept {
    ring_l_.clear();
    ring_r_.clear();
    fb_l_ = {};
    fb_r_ = {};
}

void StereoDelay::reset() noexcept {
    clear();
    mix_.reset();
    active_ = false;
    // Besides clearing, reset returns the mix to its reset state and the time glide to unprimed.
    time_.unprime();
}

}  // namespace qel7d_engine::qel_core_dsp::delay
