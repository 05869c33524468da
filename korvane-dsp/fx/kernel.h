#pragma once
#include <concepts>
#include <cstddef>
#include <span>

#include "korvane-dsp/fx/util.h"

// The static face of an effect kernel: built for a sample rate, takes its own parameter record,
// can be cleared (audio state to silence) and reset. Kernels are composed through templates; no
// operation on the audio path is chosen through a table at run time.
namespace korvane_dsp::fx::kernel {

// clang-format off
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

// A kernel that glides and applies its own wet amount, read through wet().
template <class K>
concept SelfMixing = requires(const K& k) {
    { k.wet() } noexcept -> std::same_as<const WetMix&>;
};
// clang-format on

// The one wrapper every effect runs through, and the one place its wet amount is read.
// - A self-mixing kernel (the chain's effects) is stepped frame by frame while it runs: while its wet
//   amount is live, or for a kernel with an idle state of its own (a local oversampling wrapper) while
//   it is not idle; otherwise frames pass untouched and the kernel does not advance.
// - Any other kernel (the limiter) is switched on and off as a whole: a 10 ms one-pole between the
//   dry and the processed signal, and a clear of the kernel whenever it becomes active again after
//   having faded out.
// Audio thread, except construction.
template <class K>
class Bypassable {
public:
    explicit Bypassable(float sample_rate) : kernel_(sample_rate), coef_(smoothing_coef(0.01f, sample_rate)) {}

    // One frame of a self-mixing kernel.
    Frame step(Frame f) noexcept requires SelfMixing<K> { return runs() ? kernel_.process(f.l, f.r) : f; }
    bool runs() const noexcept requires SelfMixing<K> {
        if constexpr (requires { kernel_.idle(); }) {
            return !kernel_.idle();
        } else {
            return kernel_.wet().live();
        }
    }

    // One sub-block of a kernel switched as a whole, in place over min(left, right) frames.
    void process_block(bool enabled, std::span<float> left, std::span<float> right) noexcept
        requires(FrameKernel<K> && !SelfMixing<K>) {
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
    // The wet amount heard: the kernel's own when it mixes itself, else the enable fade.
    const WetMix& wet() const noexcept {
        if constexpr (SelfMixing<K>) {
            return kernel_.wet();
        } else {
            return mix_;
        }
    }
    bool live() const noexcept { return wet().live(); }
    bool on() const noexcept { return wet().on(); }
    float mix() const noexcept { return wet().level(); }
    bool active() const noexcept { return active_; }

    static constexpr float ON_LEVEL = 1.0f;

private:
    K kernel_;
    WetMix mix_;
    float coef_;
    bool active_ = false;
};

}  // namespace korvane_dsp::fx::kernel
