#include "qel7d/engine/output/layer_hp.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "base/invariant.h"
#include "korvane-dsp/blocks.h"
#include "korvane-dsp/lanes.h"
#include "qel7d/engine/output/messages.h"

namespace qel7d_engine::output {
namespace {

namespace lanes = korvane_dsp::lanes;

float coefficient_for(float cutoff, float sample_rate) noexcept {
    const float raised = cutoff >= LayerHp::MIN_CUTOFF ? cutoff : LayerHp::MIN_CUTOFF;  // NaN -> 20
    const float fc = std::min(raised, LayerHp::MAX_CUTOFF_RATIO * sample_rate);
    const float t = std::tan(std::numbers::pi_v<float> * fc / sample_rate);
    return std::clamp(t / (1.0f + t), LayerHp::MIN_COEFFICIENT, LayerHp::MAX_COEFFICIENT);
}

// Both channels side by side in one vector (lanes 0 and 1), so their two chains of dependent
// operations overlap; each lane does exactly the plain per-sample arithmetic. The finite test
// branches, predicted never taken, rather than selecting, so it stays out of the chain.
void run(float* left, float* right, std::size_t n, lanes::F4 g, lanes::F4& s) noexcept {
    using namespace lanes;
    for (std::size_t i = 0; i < n; ++i) {
        const F4 x{left[i], right[i], 0.0f, 0.0f};
        const F4 d = (x - s) * g;
        const F4 low = s + d;
        s = low + d;
        if (__builtin_expect(any(~is_finite(s)), 0)) s = select(is_finite(s), s, splat(0.0f));
        const F4 y = x - low;
        left[i] = y[0];
        right[i] = y[1];
    }
}

}  // namespace

LayerHp::LayerHp(float sample_rate) : sample_rate_(sample_rate) {
    if (!(MAX_CUTOFF_RATIO * sample_rate >= 5.0f)) base::stop(messages::LAYER_HP_SAMPLE_RATE);
    set_cutoff(MIN_CUTOFF);
}

void LayerHp::set_cutoff(float cutoff) noexcept {
    // Set for every sub-block, mostly to the value it already has.
    if (std::bit_cast<std::uint32_t>(cutoff) == std::bit_cast<std::uint32_t>(cutoff_)) return;
    cutoff_ = cutoff;
    g_left_ = g_right_ = coefficient_for(cutoff, sample_rate_);
}

void LayerHp::process(std::span<float> left, std::span<float> right) noexcept {
    const std::size_t n = std::min(left.size(), right.size());
    left = left.first(n);
    right = right.first(n);
    if (std::abs(s_left_) < QUIET_STATE && std::abs(s_right_) < QUIET_STATE && korvane_dsp::blocks::all_zero(left) &&
        korvane_dsp::blocks::all_zero(right)) {
        s_left_ = s_right_ = 0.0f;
        return;
    }
    lanes::F4 s{s_left_, s_right_, 0.0f, 0.0f};
    run(left.data(), right.data(), n, lanes::F4{g_left_, g_right_, 0.0f, 0.0f}, s);
    s_left_ = s[0];
    s_right_ = s[1];
}

}  // namespace qel7d_engine::output
