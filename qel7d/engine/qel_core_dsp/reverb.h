#pragma once
#include <cstdint>
#include <vector>

#include "korvane-dsp/fx/util.h"

// Eight-line feedback delay network: the lines share one ring of eight-float frames, each is read
// at a length scaled by the size and slowly modulated, damped by a one-pole low-pass, mixed by an
// energy-preserving 8x8 Hadamard matrix and fed back with a gain set from the decay time. Left
// feeds and is taken from lines 1-4, right from lines 5-8. Built on the main thread (the ring
// allocates); audio thread afterwards, never allocates.
namespace qel7d_engine::qel_core_dsp::reverb {

using korvane_dsp::fx::Frame;

struct ReverbParams {
    float size = 0.5f;   // 0 to 1
    float decay = 2.5f;  // seconds to fall by 60 dB
    float damp = 0.4f;   // 0 to 1
    float mix = 1.0f;
    bool on = false;
};

class FdnReverb {
public:
    using Params = ReverbParams;
    static constexpr int LINES = 8;

    explicit FdnReverb(float sample_rate);

    void set_params(const ReverbParams& p) noexcept;
    // One frame; run by the chain only while its wet amount is live (otherwise the ring is kept as it is).
    Frame process(float l, float r) noexcept;
    void clear() noexcept;
    void reset() noexcept;

    // The wet amount (on switch and gliding mix level); the chain reads it through its wrapper.
    const korvane_dsp::fx::WetMix& wet() const noexcept { return mix_; }
    float size() const noexcept { return size_.value(); }
    float feedback() const noexcept { return feedback_; }
    float damp_coef() const noexcept { return damp_coef_; }
    float length(int k) const noexcept { return lengths_[k]; }
    float max_len() const noexcept { return max_len_; }
    std::uint64_t frame_capacity() const noexcept { return mask_ + 1; }

private:
    float lengths_[LINES];
    float phases_[LINES];
    float damp_state_[LINES] = {};
    std::vector<float> frames_;  // frame f of the ring at [8 (f & mask), 8 (f & mask) + 8)
    std::uint64_t mask_;
    std::uint64_t write_ = 0;
    float sample_rate_;
    float inv_rate_;
    float max_len_;
    korvane_dsp::fx::Glide size_{1.19f, true};  // line length scale
    float size_coef_;
    float lfo_inc_;
    float damp_coef_;
    float feedback_;
    float mix_coef_;
    korvane_dsp::fx::WetMix mix_;
};

}  // namespace qel7d_engine::qel_core_dsp::reverb
