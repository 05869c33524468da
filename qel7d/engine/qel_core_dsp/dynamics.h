#pragma once
#include <cstdint>

#include "korvane-dsp/fx/adaa.h"
#include "korvane-dsp/fx/util.h"

// Stereo-linked feed-forward peak compressor with a 6 dB soft knee and makeup gain, followed by a
// saturating drive (anti-aliased while the drive is in use, with a 10 ms cross-fade to a plain
// rational tanh), and a wet/dry mix of the whole. Reports the deepest gain reduction it applied.
// One instance per rate; audio thread only after construction, never allocates.
namespace qel7d_engine::qel_core_dsp::dynamics {

using korvane_dsp::fx::Frame;

struct DynamicsParams {
    float threshold = -12.0f;  // dB
    float ratio = 4.0f;
    float attack = 10.0f;    // ms
    float release = 100.0f;  // ms
    float makeup = 0.0f;     // dB
    float drive = 0.0f;      // dB
    float mix = 1.0f;
    bool on = false;
};

// 10^(dB/20), as 2^(dB x 0.1660964).
float db_to_gain(float db) noexcept;

class DynamicsBlock {
public:
    using Params = DynamicsParams;

    explicit DynamicsBlock(float sample_rate) noexcept;

    void set_from(const DynamicsParams& p) noexcept;
    Frame process(float l, float r) noexcept;
    // The envelope decays as over n frames of silence; nothing else changes.
    void skip(std::uint64_t frames) noexcept;
    void follow(const DynamicsBlock& other) noexcept;
    bool quiescent() const noexcept;
    void reset() noexcept;

    // The wet amount (on switch and gliding mix level); the chain reads it through its wrapper.
    const korvane_dsp::fx::WetMix& wet() const noexcept { return mix_; }
    float env() const noexcept { return env_; }
    float drive() const noexcept { return drive_.value(); }
    float drive_fade() const noexcept { return drive_fade_; }
    bool drive_on() const noexcept { return drive_on_; }
    float slope() const noexcept { return slope_.value(); }
    float makeup() const noexcept { return makeup_.value(); }
    // Deepest gain reduction (dB, <= 0) since the chain last cleared it.
    float gr_min() const noexcept { return gr_min_; }
    void clear_gr_min() noexcept { gr_min_ = 0.0f; }

    // Gain reduction in dB for a detector level (dB), with the soft knee.
    static float gain_reduction(float level_db, float threshold, float slope) noexcept;

private:
    korvane_dsp::fx::adaa::AdaaTanh adaa_l_;
    korvane_dsp::fx::adaa::AdaaTanh adaa_r_;
    float sample_rate_;
    float env_ = 0.0f;
    float attack_coef_;
    float release_coef_;
    // Detector and drive settings, all glided with smooth_coef_.
    korvane_dsp::fx::Smoothed threshold_{-12.0f};  // dB
    korvane_dsp::fx::Smoothed slope_{0.75f};       // 1 - 1 / ratio
    korvane_dsp::fx::Smoothed makeup_{1.0f};       // linear gain
    korvane_dsp::fx::Smoothed drive_{0.0f};        // linear gain - 1
    float smooth_coef_;
    float prev_l_ = 0.0f, prev_r_ = 0.0f;
    float drive_fade_ = 0.0f;
    float drive_fade_step_;
    float mix_coef_;
    korvane_dsp::fx::WetMix mix_{true};  // a block never set runs, at mix 0
    float gr_min_ = 0.0f;
    bool reprime_ = true;
    bool drive_on_ = false;
    bool started_ = false;
};

}  // namespace qel7d_engine::qel_core_dsp::dynamics
