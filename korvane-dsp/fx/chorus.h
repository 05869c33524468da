#pragma once
#include <cstdint>
#include <span>

#include "korvane-dsp/fx/delay_line.h"
#include "korvane-dsp/fx/util.h"

// Two-voice stereo chorus in the manner of a bucket-brigade delay: a triangle LFO moves the left
// delay up while it moves the right one down around 3.505 ms, with a random walk per channel
// ("wobble"), delay-dependent clock noise and an optional 100 Hz ripple. Built on the main thread
// (the lines allocate); everything else runs on the audio thread without allocating.
namespace korvane_dsp::fx::chorus {

struct ChorusParams {
    std::uint32_t rate_mode = 1;  // 1 = free rate in Hz; otherwise rate_scale x a fixed rate
    float rate = 0.6f;
    float rate_scale = 1.0f;
    float depth = 0.5f;
    float mix = 0.0f;
    float noise = 0.0f;
    float wobble = 0.0f;
    float ripple = 0.0f;
    bool on = false;
    bool second_rate = false;
    bool saturation = true;
};

class StereoChorus {
public:
    using Params = ChorusParams;

    explicit StereoChorus(float sample_rate);

    void set_params(const ChorusParams& p) noexcept;
    // One frame; the caller runs it only while its wet amount is live (otherwise nothing should advance).
    Frame process(float l, float r) noexcept;
    // In place over min(left, right) frames; frames pass untouched while the chorus is not live.
    void process_block(std::span<float> left, std::span<float> right) noexcept;
    void clear() noexcept;
    void reset() noexcept;

    // The wet amount (on switch and gliding mix level); the chain reads it through its wrapper.
    const korvane_dsp::fx::WetMix& wet() const noexcept { return mix_; }
    std::uint32_t lfo_inc() const noexcept { return lfo_inc_; }
    float depth_s() const noexcept { return depth_s_; }

private:
    struct Wobble {
        std::uint32_t seed;
        float walk = 0.0f;
        float step = 0.03f;
        float prev = 0.0f;
        float next = 0.0f;
        std::uint32_t count = 0;
        float advance() noexcept;  // the walk's interpolated value for this frame
    };

    std::uint32_t lfo_phase_ = 0;
    std::uint32_t lfo_inc_;
    std::uint32_t ripple_phase_ = 0;
    std::uint32_t ripple_inc_;
    Wobble wobble_l_{0x1BBD0001u};
    Wobble wobble_r_{0x1BBD0002u};
    std::uint64_t noise_seed_ = 0x5DE5u;
    delay_line::ModDelayLine line_l_;
    delay_line::ModDelayLine line_r_;
    float sample_rate_;
    float depth_s_ = 0.001845f;
    float noise_ = 0.0f;
    float wobble_ = 0.0f;
    float ripple_ = 0.0f;
    float noise_scale_;
    float mix_coef_;
    WetMix mix_;
};

// round(hz / sr x 2^32) in 64-bit floating point, clamped to the 32-bit range.
std::uint32_t phase_increment(double hz, float sample_rate) noexcept;

}  // namespace korvane_dsp::fx::chorus
