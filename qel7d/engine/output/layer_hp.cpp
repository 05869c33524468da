#include "qel7d/engine/output/layer_hp.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/invariant.h"
#include "qel7d/engine/output/messages.h"

namespace qel7d_engine::output {
namespace {

float coefficient_for(float cutoff, float sample_rate) noexcept {
    const float raised = cutoff >= LayerHp::MIN_CUTOFF ? cutoff : LayerHp::MIN_CUTOFF;  // NaN -> 20
    const float fc = std::min(raised, LayerHp::MAX_CUTOFF_RATIO * sample_rate);
    const float t = std::tan(std::numbers::pi_v<float> * fc / sample_rate);
    return std::clamp(t / (1.0f + t), LayerHp::MIN_COEFFICIENT, LayerHp::MAX_COEFFICIENT);
}

float run(std::span<float> x, float g, float s) noexcept {
    for (float& v : x) {
        const float d = (v - s) * g;
        const float low = s + d;
        s = low + d;
        if (!std::isfinite(s)) s = 0.0f;
        v = v - low;
    }
    return s;
}

bool all_zero(std::span<const float> x) noexcept {
    for (float v : x)
        if (!(v == 0.0f)) return false;  // a NaN counts as non-zero
    return true;
}

}  // namespace

LayerHp::LayerHp(float sample_rate) : sample_rate_(sample_rate) {
    if (!(MAX_CUTOFF_RATIO * sample_rate >= 5.0f)) base::stop(messages::LAYER_HP_SAMPLE_RATE);
    set_cutoff(MIN_CUTOFF);
}

void LayerHp::set_cutoff(float cutoff) noexcept { g_left_ = g_right_ = coefficient_for(cutoff, sample_rate_); }

void LayerHp::process(std::span<float> left, std::span<float> right) noexcept {
    const std::size_t n = std::min(left.size(), right.size());
    left = left.first(n);
    right = right.first(n);
    if (all_zero(left) && all_zero(right) && std::abs(s_left_) < QUIET_STATE && std::abs(s_right_) < QUIET_STATE) {
        s_left_ = s_right_ = 0.0f;
        return;
    }
    s_left_ = run(left, g_left_, s_left_);
    s_right_ = run(right, g_right_, s_right_);
}

}  // namespace qel7d_engine::output
