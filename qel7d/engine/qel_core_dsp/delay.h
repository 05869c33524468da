#pragma once
#include <cstdint>
#include <vector>

#include "korvane-dsp/fx/util.h"

// Stereo feedback delay of up to about four seconds: a gliding delay time read with a Catmull-Rom
// cubic, a DC blocker and an optional damping low-pass in the feedback path, equal-power mixing and
// a ping-pong mode. Built on the main thread (the lines allocate); audio thread afterwards, never
// allocates. Clearing is lazy: positions written before the clear read as 0, so reactivation costs
// no memset of the lines.
namespace qel7d_engine::qel_core_dsp::delay {

using korvane_dsp::fx::Frame;

struct DelayParams {
    std::uint64_t subdivision = 0;  // index into the tempo subdivisions when synced
    float time = 350.0f;            // ms
    float feedback = 0.45f;
    float damping = 0.0f;
    float mix = 1.0f;
    bool on = false;
    bool sync = false;
    bool ping_pong = false;
};

// One channel's line. Positions are absolute (64-bit, never wrapping in practice); the slot is the
// position under the mask. Samples older than `valid_from` belong to before the last clear.
class Ring {
public:
    explicit Ring(std::uint64_t capacity);

    // Catmull-Rom read `delay` samples behind the newest; the delay must lie in [1, capacity - 4].
    float read_cubic(float delay) const noexcept;
    void write_next(float v) noexcept;  // non-finite values are stored as 0
    void clear() noexcept { valid_from_ = write_ + 1; }

    std::uint64_t capacity() const noexcept { return mask_ + 1; }

private:
    // The sample `age` frames behind the newest; age -1 is the slot just past it (the oldest).
    float at(std::int64_t age) const noexcept;

    std::vector<float> buffer_;
    std::uint64_t mask_;
    std::uint64_t write_;
    std::uint64_t valid_from_;
};

class StereoDelay {
public:
    using Params = DelayParams;

    explicit StereoDelay(float sample_rate);

    void set_params(const DelayParams& p) noexcept;
    // One frame; run by the chain only while its wet amount is live (otherwise nothing changes).
    Frame process(float l, float r) noexcept;
    void clear() noexcept;
    void reset() noexcept;

    // The wet amount (on switch and gliding mix level); the chain reads it through its wrapper.
    const korvane_dsp::fx::WetMix& wet() const noexcept { return mix_; }
    float time() const noexcept { return time_.value(); }
    float time_target() const noexcept { return time_.target(); }
    float max_time() const noexcept { return max_time_; }
    float feedback() const noexcept { return feedback_; }
    float damping() const noexcept { return damping_; }
    std::uint64_t capacity() const noexcept { return ring_l_.capacity(); }

private:
    struct FeedbackFilter {
        float hp_in = 0.0f, hp_out = 0.0f, lp = 0.0f;
    };
    float feedback_path(FeedbackFilter& f, float y) noexcept;

    Ring ring_l_;
    Ring ring_r_;
    FeedbackFilter fb_l_;
    FeedbackFilter fb_r_;
    float hp_coef_;
    float damping_ = 0.0f;
    korvane_dsp::fx::Glide time_;  // samples
    float time_coef_;
    float sample_rate_;
    float max_time_;
    float feedback_ = 0.45f;
    float tempo_ = 120.0f;
    float mix_coef_;
    korvane_dsp::fx::WetMix mix_;
    bool active_ = false;  // the last frame was live; the first frame after that was not clears the lines
    bool ping_pong_ = false;
};

}  // namespace qel7d_engine::qel_core_dsp::delay
