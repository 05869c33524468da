/*
 * Implements the engine's block-loop arithmetic. It cuts sub-blocks at arpeggiator events,
 * computes constant-power layer gains with a cache keyed on raw parameter bits, and steps one-pole
 * gain ramps per frame. It also chooses oversampling factors and hands volume and peak passes to
 * korvane_dsp::blocks.
 */
#include "qel7d/engine/engine/block.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "base/numbers.h"
#include "korvane-dsp/blocks.h"
#include "korvane-dsp/fx/util.h"

namespace qel7d_engine::engine {

using params::ParamId;

// Time constant 0.01 s passed to the effects' shared smoothing coefficient.
float ramp_coefficient(float sample_rate) noexcept { return korvane_dsp::fx::smoothing_coef(0.01f, sample_rate); }

std::size_t sub_block_frames(std::size_t remaining, double first_centre, double event,
                             double beats_per_frame) noexcept {
    std::size_t n = std::min(remaining, SUB_BLOCK_FRAMES);
    // Frames from the first frame's centre to the event, rounded up. Example: first_centre 1.0,
    // event 1.1 and beats_per_frame 0.01 give 10, so 10 frames are rendered and the event opens
    // the next sub-block. A NaN result fails the comparison and leaves n unchanged.
    const double frames = std::ceil((event - first_centre) / beats_per_frame);
    // max keeps any cut at one frame or more, so the loop always advances.
    if (frames < static_cast<double>(n)) n = std::max<std::size_t>(base::sat_cast<std::size_t>(frames), 1);
    return n;
}

StereoGain layer_gains(const params::Params& p) noexcept {
    const float level = p[ParamId::LAYER_MUTE] >= 0.5f ? 0.0f : p[ParamId::LAYER_LEVEL];
    // Pan -1..1 maps theta to 0..pi/2. At the centre, pi/4 gives cos = sin = 1/sqrt2, which times
    // sqrt2 is unity; hard right gives (0, sqrt2 x level).
    const float theta = (1.0f + std::clamp(p[ParamId::LAYER_PAN], -1.0f, 1.0f)) * (std::numbers::pi_v<float> / 4.0f);
    const float root2 = std::numbers::sqrt2_v<float>;
    return {level * std::cos(theta) * root2, level * std::sin(theta) * root2};
}

StereoGain LayerGains::of(const params::Params& p) noexcept {
    // Bit patterns are compared rather than float values, so an unchanged NaN still hits the
    // cache, and a switch between +0 and -0 counts as a change.
    const auto level = std::bit_cast<std::uint32_t>(p[ParamId::LAYER_LEVEL]);
    const auto pan = std::bit_cast<std::uint32_t>(p[ParamId::LAYER_PAN]);
    const bool muted = p[ParamId::LAYER_MUTE] >= 0.5f;
    // valid_ is false until the first call, which forces the first computation.
    if (!valid_ || level != level_bits_ || pan != pan_bits_ || muted != muted_) {
        gains_ = layer_gains(p);
        level_bits_ = level;
        pan_bits_ = pan;
        muted_ = muted;
        valid_ = true;
    }
    return gains_;
}

StereoGain GainRamp::step() noexcept {
    korvane_dsp::fx::smooth_toward(current.left, target.left, coefficient);
    korvane_dsp::fx::smooth_toward(current.right, target.right, coefficient);
    return current;
}

bool GainRamp::settled() const noexcept {
    // current == target makes the step's move +-0 and its distance 0, so it snaps to the target
    // (of either zero sign); a finite target keeps that arithmetic clear of NaN.
    return current.left == target.left && current.right == target.right && std::isfinite(target.left) &&
           std::isfinite(target.right);
}

OsFactors os_factors(const params::Params& layer1, const params::Params& layer2) noexcept {
    // Quality is read from layer 1 only and sets both layers.
    if (base::round_to<std::uint32_t>(layer1[ParamId::QUALITY]) != 0) return {8, 8};
    const auto factor = [](const params::Params& p) -> std::size_t {
        // Cross-mod value 2 is FM.
        return base::round_to<std::uint32_t>(p[ParamId::CROSS_MOD_TYPE]) == 2 ? 4 : 2;
    };
    return {factor(layer1), factor(layer2)};
}

void apply_volume(std::span<float> left, std::span<float> right, float volume) noexcept {
    // scale_finite zeroes any product that is not finite.
    korvane_dsp::blocks::scale_finite(left, volume);
    korvane_dsp::blocks::scale_finite(right, volume);
}

float peak_of(std::span<const float> block) noexcept { return korvane_dsp::blocks::peak(block); }

}  // namespace qel7d_engine::engine
