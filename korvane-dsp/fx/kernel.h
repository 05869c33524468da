#pragma once
#include <concepts>
#include <cstddef>
#include <span>

#include "korvane-dsp/fx/util.h"

// The static face of an effect kernel: built for a sample rate, takes its own parameter record,
// can be cleared (audio state to silence) and reset. Kernels are composed through templates; no
// operation on the audio path is chosen through a table at run time.
namespace korvane_dsp::fx::kernel {

template <class K>
concept FxKernel = std::constructible_from<K, float> && requires(K& k, const typename K::Params& p) {
    { k.set_params(p) } noexcept;
    { k.clear() } noexcept;
    { k.reset() } noexcept;
};

// A kernel with a per-frame stereo step.
template <class K>
concept FrameKernel = FxKernel<K> && requires(K& k, float x) {
    { k.process(x, x) } noexcept -> std::same_as<Frame>;
};

// Enable fade around a kernel that is switched on and off as a whole (the limiter): a 10 ms one-pole
// between the dry and the processed signal, and a clear of the kernel whenever it becomes active
// again after having faded out. Audio thread, except construction.
template <FrameKernel K>
class Bypassable {
public:
    explicit Bypassable(float sample_rate)
        : kernel_(sample_rate), coef_(smoothing_coef(0.01f, sample_rate)) {}

    // One sub-block, in place over min(left, right) frames.
    void process_block(bool enabled, std::span<float> left, std::span<float> right) noexcept {
        const std::size_t n = left.size() < right.size() ? left.size() : right.size();
        mix_.set(enabled, ON_LEVEL);
        if (!enabled && mix_.level() <= 0.0f) return;
        if (enabled && ON_LEVEL == 1.0f && mix_.level() == 1.0f) {
            if (!active_) {
                kernel_.clear();
                active_ = true;
            }
            for (std::size_t i = 0; i < n; ++i) {
                const Frame f = kernel_.process(left[i], right[i]);
                left[i] = f.l;
                right[i] = f.r;
            }
            return;
        }
        for (std::size_t i = 0; i < n; ++i) {
            mix_.step(coef_);
            const bool was_active = active_;
            active_ = mix_.live();
            if (active_ && !was_active) kernel_.clear();
            const float m = mix_.level();
            if (m == 0.0f) continue;
            const Frame f = kernel_.process(left[i], right[i]);
            if (m == 1.0f) {
                left[i] = f.l;
                right[i] = f.r;
            } else {
                left[i] += m * (f.l - left[i]);
                right[i] += m * (f.r - right[i]);
            }
        }
    }

    void reset() noexcept {
        kernel_.reset();
        mix_.reset();
        active_ = false;
    }

    K& kernel() noexcept { return kernel_; }
    const K& kernel() const noexcept { return kernel_; }
    float mix() const noexcept { return mix_.level(); }
    bool active() const noexcept { return active_; }

    static constexpr float ON_LEVEL = 1.0f;

private:
    K kernel_;
    WetMix mix_;
    float coef_;
    bool active_ = false;
};

}  // namespace korvane_dsp::fx::kernel
