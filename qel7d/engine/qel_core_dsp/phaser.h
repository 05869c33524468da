#pragma once
#include <cstdint>

#include "korvane-dsp/fx/util.h"

// Stereo phaser: four first-order all-pass stages per channel swept by a triangle LFO around 600 Hz,
// saturated feedback around the stages, and a wet/dry mix that lifts the wet part mid-range. One
// LFO serves both channels with a phase offset. Built for its own rate (the chain builds one at the
// host rate and one at twice it); audio thread only after construction, never allocates.
namespace qel7d_engine::qel_core_dsp::phaser {

using korvane_dsp::fx::Frame;

struct PhaserParams {
    float rate = 0.5f;      // Hz, 0.05 to 10
    float depth = 0.7f;     // 0 to 1
    float feedback = 0.0f;  // -0.9 to 0.9
    float mix = 0.5f;       // 0 to 1
    float stereo = 1.0f;    // right LFO offset as a fraction of half a cycle
    bool on = false;
};

// The all-pass coefficient for a frequency at a rate: (tan(pi x) - 1) / (tan(pi x) + 1), x = f/sr
// clamped to [0.0001, 0.49].
float allpass_coef(float freq, float sample_rate) noexcept;
// Triangle of a phase in cycles: -1 at 0, +1 at 0.5.
float triangle(float phase) noexcept;

class PhaserChannel {
public:
    struct Stage {
        float a = 0.0f;
        float x1 = 0.0f;
        float y1 = 0.0f;
    };

    PhaserChannel(const float (&spread)[4], float sample_rate) noexcept;

    // Starts a 16-frame glide of the four coefficients toward the sweep frequency f.
    void schedule(float freq) noexcept;
    // Sets the coefficients for f at once, with no glide.
    void set_direct(float freq) noexcept;
    void stop_ramp() noexcept { ramp_ = 0; }
    // Advances a running glide by one frame.
    void ramp_step() noexcept;
    // Input plus saturated feedback through the four stages; returns the wet sample.
    float process(float in, float feedback) noexcept;
    // Stage memories, feedback and glide to zero.
    void clear_memory() noexcept;
    float abs_max() const noexcept;

    const Stage& stage(int k) const noexcept { return stages_[k]; }
    float last() const noexcept { return last_; }
    std::uint32_t ramp() const noexcept { return ramp_; }

private:
    Stage stages_[4];
    float spread_[4];
    float coef_[4];
    float step_[4] = {};
    float sample_rate_;
    std::uint32_t ramp_ = 0;
    float last_ = 0.0f;
};

class StereoPhaser {
public:
    using Params = PhaserParams;

    explicit StereoPhaser(float sample_rate) noexcept;

    void set_params(const PhaserParams& p) noexcept;
    Frame process(float l, float r) noexcept;
    void skip(std::uint64_t frames) noexcept;
    void follow(const StereoPhaser& other) noexcept;
    bool quiescent() const noexcept;
    float state_abs_max() const noexcept;
    void clear() noexcept;
    void reset() noexcept;

    // The wet amount (on switch and gliding mix level); the chain reads it through its wrapper.
    const korvane_dsp::fx::WetMix& wet() const noexcept { return mix_; }
    float phase() const noexcept { return phase_; }
    float phase_inc() const noexcept { return phase_inc_; }
    const PhaserChannel& left() const noexcept { return left_; }
    const PhaserChannel& right() const noexcept { return right_; }

    static constexpr float SPREAD_L[4] = {0.9987436f, 1.0223615f, 1.0257484f, 1.0039043f};
    static constexpr float SPREAD_R[4] = {0.9789190f, 0.9914528f, 0.9769502f, 0.9883956f};

private:
    // Rate (Hz), depth, feedback and stereo offset, clamped to their ranges; the increment follows
    // this instance's own rate.
    void set_sweep(float rate, float depth, float feedback, float stereo) noexcept;
    // Sweep frequencies of both channels for the current LFO phase.
    Frame sweep() const noexcept;
    void set_coefficients_direct() noexcept;

    float phase_ = 0.0f;
    float phase_inc_ = 0.0f;
    float sample_rate_;
    float max_freq_;
    PhaserChannel left_;
    PhaserChannel right_;
    std::uint32_t tick_ = 0;
    float rate_ = 0.5f;
    float depth_ = 0.7f;
    float feedback_ = 0.0f;
    float stereo_ = 1.0f;
    float mix_coef_;
    korvane_dsp::fx::WetMix mix_;
};

}  // namespace qel7d_engine::qel_core_dsp::phaser
