#pragma once
#include <cstdint>
#include <vector>

#include "korvane-dsp/fx/adaa.h"

// One chorus voice: a modal low-pass on the way in, optional saturation, a short delay read at a
// fractional position, the same low-pass on the way out and a final one-pole. Built on the main
// thread (allocates its buffer); process/clear run on the audio thread and never allocate.
namespace korvane_dsp::fx::delay_line {

// Smallest power of two >= n (at least 1).
std::uint64_t pow2_at_least(std::uint64_t n) noexcept;

// Catmull-Rom cubic between p1 and p2 at t in [0, 1).
inline float catmull_rom(float p0, float p1, float p2, float p3, float t) noexcept {
    const float t2 = t * t;
    const float t3 = t2 * t;
    return 0.5f * (-t3 + 2.0f * t2 - t) * p0 + 0.5f * (3.0f * t3 - 5.0f * t2 + 2.0f) * p1 +
           0.5f * (-3.0f * t3 + 4.0f * t2 + t) * p2 + 0.5f * (t3 - t2) * p3;
}

// Power-of-two ring; `write` is the index of the newest sample.
struct DelayBuffer {
    std::vector<float> data;
    std::uint32_t mask = 0;
    std::uint32_t write = 0;

    std::uint32_t capacity() const noexcept { return mask + 1; }
    // Sample `age` frames behind the newest (age 0 = newest; -1 wraps to the oldest slot).
    float at(std::int64_t age) const noexcept {
        return data[static_cast<std::uint32_t>(write - static_cast<std::uint32_t>(age)) & mask];
    }
};

// Four complex one-pole sections (poles -30000 +- j20000 and -50000 +- j30000 rad/s, step
// invariant), summed with unity gain at 0 Hz.
class ModalLowpass {
public:
    explicit ModalLowpass(float sample_rate) noexcept;
    float step(float x) noexcept;  // a non-finite section state is stored as 0
    void clear() noexcept;

    static constexpr float GAIN = 13233.532f;

private:
    float pr_[4], pi_[4], br_[4], bi_[4];
    float zr_[4] = {}, zi_[4] = {};
};

class ModDelayLine {
public:
    ModDelayLine(float max_delay_s, float sample_rate);

    // Audio thread. delay in seconds; the read is clamped to [0, capacity - 2] samples.
    float process(float x, float delay_s) noexcept;
    void clear() noexcept;

    const DelayBuffer& buffer() const noexcept { return buffer_; }

    // Voicing, set by the owner after construction.
    float smooth_coef = 0.0f;
    float drive = 0.0f;  // 0 = no saturation
    float out_gain = 1.0f;
    bool allpass_read = false;
    bool adaa_drive = false;
    adaa::AdaaTanh adaa;

private:
    ModalLowpass input_filter_;
    ModalLowpass output_filter_;
    DelayBuffer buffer_;
    float sample_rate_;
    float smooth_state_ = 0.0f;
    float ap_state_ = 0.0f;
};

}  // namespace korvane_dsp::fx::delay_line
