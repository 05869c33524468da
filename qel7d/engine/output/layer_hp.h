#pragma once
#include <span>

// One layer's high-pass after decimation: a one-pole topology-preserving high-pass per channel,
// cutoff 20 Hz up to 0.45 x the sample rate. Built on the main thread; set_cutoff and process run
// on the audio thread, allocation-free. A non-finite sample never sticks in the state.
namespace qel7d_engine::output {

class LayerHp {
public:
    static constexpr float MIN_CUTOFF = 20.0f;
    static constexpr float MAX_CUTOFF_RATIO = 0.45f;
    static constexpr float MIN_COEFFICIENT = 0.00001f;
    static constexpr float MAX_COEFFICIENT = 0.999f;
    static constexpr float QUIET_STATE = 0.0000001f;

    // Cutoff 20 Hz (or 0.45 x sample_rate if lower), states 0. Stops with
    // messages::LAYER_HP_SAMPLE_RATE when 0.45 x sample_rate is below 5 Hz or not a number.
    explicit LayerHp(float sample_rate);

    // Hz; raised to 20, then capped at 0.45 x the sample rate (a NaN counts as 20).
    void set_cutoff(float cutoff) noexcept;
    // In place over the shorter of the two lengths. Blocks of exact zeros with settled states are
    // left untouched and the states snap to 0.
    void process(std::span<float> left, std::span<float> right) noexcept;

    float coefficient() const noexcept { return g_left_; }
    float state_left() const noexcept { return s_left_; }
    float state_right() const noexcept { return s_right_; }

private:
    float g_left_ = 0.0f;
    float s_left_ = 0.0f;
    float g_right_ = 0.0f;
    float s_right_ = 0.0f;
    float cutoff_ = 0.0f;  // the cutoff the coefficients were made for
    float sample_rate_;
};

}  // namespace qel7d_engine::output
