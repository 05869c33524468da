/*
 * Peak limiting with a whole-frame look-ahead. Both channels are delayed while a sliding maximum
 * of each frame's larger magnitude steers one shared gain, so the gain has already fallen when a
 * peak reaches the output. Every length comes from the sample rate once, at construction.
 */
#include "korvane-dsp/fx/limiter.h"

#include <algorithm>
#include <cmath>

#include "base/numbers.h"
#include "korvane-dsp/fx/delay_line.h"

namespace korvane_dsp::fx::limiter {

PeakWindow::PeakWindow(std::uint64_t capacity, std::uint64_t span)
    : values_(capacity, 0.0f),
      queue_(capacity, 0),
      mask_(capacity - 1),
      span_(std::clamp<std::uint64_t>(span, 1, capacity)) {}

void PeakWindow::push(float v) noexcept {
    head_ = (head_ + 1) & mask_;
    values_[head_] = v;
    // The window holds positions head - span + 1 through head, so a front entry at head - span has
    // just left it.
    if (count_ > 0 && queue_[front_] == ((head_ - span_) & mask_)) {
        front_ = (front_ + 1) & mask_;
        --count_;
    }
    while (count_ > 0 && v >= values_[queue_[(front_ + count_ - 1) & mask_]]) --count_;
    queue_[(front_ + count_) & mask_] = head_;
    ++count_;
}

void PeakWindow::reset() noexcept {
    std::fill(values_.begin(), values_.end(), 0.0f);
    head_ = 0;
    front_ = 0;
    count_ = 0;
}

float LimiterCore::step(float peak) noexcept {
    float target = 1.0f;
    // A peak of 1.862 gives a target of 0.5; an infinite peak gives 0.
    if (peak > ceiling) target = clamp_lo(ceiling / peak, 0.0f, 1.0f);
    // A falling gain uses the fast attack coefficient, a rising one the slow release.
    const float k = gain > target ? attack : release;
    gain = gain + (target - gain) * k;
    return gain;
}

namespace {
struct Sizes {
    std::uint64_t lookahead, window, delay_cap, window_cap;
};
Sizes sizes_for(float sample_rate) noexcept {
    const double sr = sample_rate;
    // At 48 kHz, w = 2401 and l = 96, and both rings round up to 4096.
    const auto w = base::sat_cast<std::uint64_t>(std::floor(0.05 * sr)) + 1;
    const auto l = base::sat_cast<std::uint64_t>(std::floor(0.002 * sr));
    return {l, w, delay_line::pow2_at_least(std::max<std::uint64_t>(w, 2)), w < 2 ? 1 : delay_line::pow2_at_least(w)};
}
std::uint64_t window_span(const Sizes& s) noexcept {
    if (s.lookahead == UINT64_MAX) return 1;  // L + 1 would overflow
    return std::min(s.lookahead + 1, s.window_cap);
}
}  // namespace

StereoLimiter::StereoLimiter(float sample_rate)
    : delay_l_(sizes_for(sample_rate).delay_cap, 0.0f),
      delay_r_(delay_l_.size(), 0.0f),
      mask_(delay_l_.size() - 1),
      read_back_(std::min(std::max<std::uint64_t>(sizes_for(sample_rate).lookahead, 1), delay_l_.size() - 2)),
      window_(sizes_for(sample_rate).window_cap, window_span(sizes_for(sample_rate))),
      core_{.lookahead = sizes_for(sample_rate).lookahead,
            .attack = smoothing_coef(0.002f, sample_rate),
            .release = smoothing_coef(0.1f, sample_rate)} {
    // Priming with span zeros gives max() a value before the first frame.
    for (std::uint64_t i = 0; i < window_.span(); ++i) window_.push(0.0f);
}

Frame StereoLimiter::process(float l, float r) noexcept {
    delay_l_[write_] = l;
    delay_r_[write_] = r;
    write_ = (write_ + 1) & mask_;

    float v = abs_max_nan_yields(l, r);
    if (v != v) v = 0.0f;  // a frame with no number in it carries no peak
    window_.push(v);
    // At 48 kHz the window spans 97 frames and the read is 96 behind the newest, so this gain
    // covers the frame being output and every frame after it.
    const float gain = core_.step(window_.max());

    // The look-ahead is whole, so the read needs no interpolation.
    const std::uint64_t pos = (write_ - 1 - read_back_ + mask_ + 1) & mask_;
    auto limit = [](float x) noexcept { return x > 1.0f ? 1.0f : (x < -1.0f ? -1.0f : x); };
    return {limit(gain * delay_l_[pos]), limit(gain * delay_r_[pos])};
}

void StereoLimiter::reset() noexcept {
    std::fill(delay_l_.begin(), delay_l_.end(), 0.0f);
    std::fill(delay_r_.begin(), delay_r_.end(), 0.0f);
    write_ = 0;
    window_.reset();
    // The window is emptied, not primed with zeros as in construction.
    core_.gain = 1.0f;
}

}  // namespace korvane_dsp::fx::limiter
