#pragma once
#include <cstdint>
#include <vector>

#include "korvane-dsp/fx/util.h"

// Look-ahead peak limiter at the end of the engine's path: the stereo signal is delayed by 2 ms while
// one gain common to both channels falls so that the delayed signal stays under a ceiling of 0.931;
// a final clamp to +-1 catches what the smoothed gain lets through. Built on the main thread (sizes
// depend only on the sample rate); process/reset run on the audio thread and never allocate.
namespace korvane_dsp::fx::limiter {

// Sliding maximum over the last `span` pushed values, with a monotonic queue (amortised O(1)).
class PeakWindow {
public:
    // capacity: a power of two >= span (span is clamped to [1, capacity]).
    PeakWindow(std::uint64_t capacity, std::uint64_t span);
    void push(float v) noexcept;
    // The largest value in the window; only valid after at least one push.
    float max() const noexcept { return values_[queue_[front_]]; }
    void reset() noexcept;

    std::uint64_t capacity() const noexcept { return mask_ + 1; }
    std::uint64_t span() const noexcept { return span_; }
    std::uint64_t queued() const noexcept { return count_; }

private:
    std::vector<float> values_;
    std::vector<std::uint64_t> queue_;  // positions into values_, values decreasing front to back
    std::uint64_t mask_;
    std::uint64_t head_ = 0;
    std::uint64_t front_ = 0;
    std::uint64_t count_ = 0;
    std::uint64_t span_;
};

struct LimiterCore {
    std::uint64_t lookahead;
    float gain = 1.0f;
    float ceiling = 0.931f;
    float attack;
    float release;

    // One gain step toward the target for this window peak; returns the new gain.
    float step(float peak) noexcept;
};

struct LimiterParams {};

class StereoLimiter {
public:
    using Params = LimiterParams;

    explicit StereoLimiter(float sample_rate);

    Frame process(float l, float r) noexcept;
    void reset() noexcept;
    // The kernel face: no parameters; clearing is a reset.
    void set_params(const LimiterParams&) noexcept {}
    void clear() noexcept { reset(); }

    std::uint64_t lookahead() const noexcept { return core_.lookahead; }
    std::uint64_t delay_capacity() const noexcept { return mask_ + 1; }
    const PeakWindow& window() const noexcept { return window_; }
    const LimiterCore& core() const noexcept { return core_; }

private:
    std::vector<float> delay_l_;
    std::vector<float> delay_r_;
    std::uint64_t mask_;
    std::uint64_t write_ = 0;  // both channels share one position
    std::uint64_t read_back_;  // frames behind the newest written: min(max(L, 1), C - 2)
    PeakWindow window_;
    LimiterCore core_;
};

}  // namespace korvane_dsp::fx::limiter
