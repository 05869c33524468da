/*
 * One chorus voice: the constructor sizes a power-of-two ring from the longest delay, and
 * process() runs the input low-pass, optional saturation, a write, a fractional read, the output
 * low-pass and a one-pole. The voicing fields are read on every call. clear() zeroes all state
 * without reallocating.
 */
#include "korvane-dsp/fx/delay_line.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "base/numbers.h"
#include "korvane-dsp/fx/util.h"

namespace korvane_dsp::fx::delay_line {

// Doubling stops at 2^62, so any larger n gets 2^62; n of 0 or 1 gets 1, and 150 gets 256.
std::uint64_t pow2_at_least(std::uint64_t n) noexcept {
    std::uint64_t c = 1;
    while (c < n && c < (std::uint64_t{1} << 62)) c <<= 1;
    return c;
}

ModalLowpass::ModalLowpass(float sample_rate) noexcept {
    const double t = 1.0 / static_cast<double>(sample_rate);
    const std::complex<double> poles[4] = {
        {-30000.0, 20000.0}, {-30000.0, -20000.0}, {-50000.0, 30000.0}, {-50000.0, -30000.0}};
    for (int k = 0; k < 4; ++k) {
        // Each section is discretised for a held input, p = exp(pole T) with input weight b = (p -
        // 1) / pole, so at 0 Hz it settles at b / (1 - p) = -1 / pole; those real parts sum to
        // about 7.556e-5, which GAIN inverts.
        const std::complex<double> p = std::exp(poles[k] * t);
        const std::complex<double> b = (p - 1.0) / poles[k];
        pr_[k] = static_cast<float>(p.real());
        pi_[k] = static_cast<float>(p.imag());
        br_[k] = static_cast<float>(b.real());
        bi_[k] = static_cast<float>(b.imag());
    }
}

float ModalLowpass::step(float x) noexcept {
    float sum = 0.0f;
    for (int k = 0; k < 4; ++k) {
        const float re = pr_[k] * zr_[k] - pi_[k] * zi_[k] + br_[k] * x;
        const float im = pr_[k] * zi_[k] + pi_[k] * zr_[k] + bi_[k] * x;
        sum += re;
        zr_[k] = finite_or_zero(re);
        zi_[k] = finite_or_zero(im);
    }
    return GAIN * sum;
}

void ModalLowpass::clear() noexcept {
    for (int k = 0; k < 4; ++k) zr_[k] = zi_[k] = 0.0f;
}

ModDelayLine::ModDelayLine(float max_delay_s, float sample_rate)
    : input_filter_(sample_rate), output_filter_(sample_rate), sample_rate_(sample_rate) {
    // Example: 10 ms at 48 kHz wants ceil(480 + 2) = 482 slots, rounded up to 512 with mask 511.
    const double want = std::ceil((static_cast<double>(max_delay_s) + 2.0 / sample_rate) * sample_rate);
    const std::uint64_t cap = pow2_at_least(base::sat_cast<std::uint64_t>(want));
    buffer_.data.assign(cap, 0.0f);
    buffer_.mask = static_cast<std::uint32_t>(cap - 1);
}

float ModDelayLine::process(float x, float delay_s) noexcept {
    float v = input_filter_.step(x);
    if (drive > 0.0f) {
        v = (adaa_drive ? adaa.process(drive * v) : rational_tanh(drive * v)) * out_gain;
    }
    // Advancing before the store makes age 0 in the reads below this very input.
    buffer_.write = (buffer_.write + 1) & buffer_.mask;
    buffer_.data[buffer_.write] = finite_or_zero(v);

    const float d = clamp_lo(delay_s * sample_rate_, 0.0f, static_cast<float>(buffer_.capacity()) - 2.0f);
    const float fi = std::floor(d);
    const auto i = base::sat_cast<std::int64_t>(fi);
    float y;
    if (allpass_read) {
        const float a = buffer_.at(i);
        const float b = buffer_.at(i + 1);
        // Keeping f off 0 and 1 holds the allpass coefficient (1 - f) / (1 + f) inside (0, 1); f =
        // 0.5 gives 1/3.
        const float f = clamp_lo(d - fi, 0.001f, 0.999f);
        y = (a - ap_state_) * (1.0f - f) / (1.0f + f) + b;
        ap_state_ = finite_or_zero(y);
    } else {
        // For d below 1 the newer tap i - 1 is age -1, which wraps to the oldest slot.
        y = catmull_rom(buffer_.at(i - 1), buffer_.at(i), buffer_.at(i + 1), buffer_.at(i + 2), d - fi);
    }
    const float w = output_filter_.step(y);
    smooth_state_ = finite_or_zero(smooth_state_ + (w - smooth_state_) * smooth_coef);
    return std::isnormal(smooth_state_) ? smooth_state_ : 0.0f;
}

void ModDelayLine::clear() noexcept {
    std::fill(buffer_.data.begin(), buffer_.data.end(), 0.0f);
    buffer_.write = 0;
    input_filter_.clear();
    output_filter_.clear();
    ap_state_ = 0.0f;
    smooth_state_ = 0.0f;
    adaa.clear();
}

}  // namespace korvane_dsp::fx::delay_line
