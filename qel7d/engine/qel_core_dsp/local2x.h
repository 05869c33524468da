#pragma once
#include <array>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <numbers>

#include "korvane-dsp/fx/util.h"
#include "korvane-dsp/steep.h"

// Local 2x oversampling around one effect kernel: one instance at the sample rate (`base`) and one
// at twice it (`over`, between steep 1:2 interpolators and 2:1 decimators), with a raised-cosine
// cross-fade between them. Starting the oversampled path holds the blend for 43 frames while the
// resamplers fill, then fades in 10 ms; stopping fades back and ends on the frame the blend reaches
// 0. Built on the main thread; audio thread afterwards, never allocates.
namespace qel7d_engine::local_os {

using korvane_dsp::fx::Frame;

// What the wrapper needs of a kernel, bound statically.
// clang-format off
template <class K>
concept Kernel = std::constructible_from<K, float> && requires(K& k, const K& c, float x, std::uint64_t n) {
    { k.process(x, x) } noexcept -> std::same_as<Frame>;
    { k.skip(n) } noexcept;           // advance over n silent frames without output
    { k.follow(c) } noexcept;         // take the other instance's running state
    { c.quiescent() } noexcept -> std::same_as<bool>;
    { c.wet() } noexcept -> std::same_as<const korvane_dsp::fx::WetMix&>;  // live: on, or mix above 0
    { k.reset() } noexcept;
};
// clang-format on

template <Kernel K>
class Local2x {
public:
    static constexpr std::uint32_t WARMUP_FRAMES = 43;
    static constexpr std::uint32_t SILENT_RUN_CAP = 128;

    explicit Local2x(float sample_rate)
        : blend_step_(1.0f / (0.010000001f * sample_rate)), base_(sample_rate), over_(2.0f * sample_rate) {}

    // Applies op to `base`, then to `over` (parameters reach both).
    template <class Op>
    void each(Op&& op) noexcept {
        op(base_);
        op(over_);
    }
    void set_want_2x(bool want) noexcept { want_2x_ = want; }

    // One frame at the sample rate.
    Frame process(float l, float r) noexcept {
        silent_run_ = (l != 0.0f || r != 0.0f) ? 0 : (silent_run_ < SILENT_RUN_CAP ? silent_run_ + 1 : SILENT_RUN_CAP);
        const bool live = heard_live();
        if (want_2x_ && live && !running_2x_) {
            over_.follow(base_);
            for (auto& u : up_) u.clear();
            for (auto& d : down_) d.clear();
            running_2x_ = true;
            warmup_ = WARMUP_FRAMES;
        }
        const float blend_before = blend_;
        if (warmup_ > 0) {
            --warmup_;
        } else if (want_2x_ && live) {
            blend_ = std::fmin(blend_ + blend_step_, 1.0f);
        } else {
            blend_ = std::fmax(blend_ - blend_step_, 0.0f);
        }

        Frame b{l, r};
        if (blend_ < 1.0f) {
            if (blend_before == 1.0f) base_.follow(over_);
            b = base_.process(l, r);
        }
        Frame o = b;
        const bool ran_2x = running_2x_;
        if (running_2x_) {
            // The resampler histories are filter memories too: a non-finite sample would stay in
            // their windows for 43 frames, so they only ever see finite values.
            using korvane_dsp::fx::finite_or_zero;
            const auto ul = up_[0].process(finite_or_zero(l));
            const auto ur = up_[1].process(finite_or_zero(r));
            const Frame o0 = over_.process(ul.y0, ur.y0);
            const Frame o1 = over_.process(ul.y1, ur.y1);
            o = {down_[0].process(finite_or_zero(o0.l), finite_or_zero(o1.l)),
                 down_[1].process(finite_or_zero(o0.r), finite_or_zero(o1.r))};
        }
        if (blend_ != 0.0f || blend_ >= 1.0f || warmup_ != 0 || (want_2x_ && live)) {
            if (!ran_2x) return b;
            const float w = 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * blend_);
            return {b.l + w * (o.l - b.l), b.r + w * (o.r - b.r)};
        }
        running_2x_ = false;
        return b;
    }

    // Idle skipping over n silent frames at the sample rate.
    void skip(std::uint64_t frames) noexcept {
        if (blend_ == 1.0f) {
            over_.skip(2 * frames);
        } else {
            base_.skip(frames);
        }
    }

    bool can_skip() const noexcept {
        const K& heard = blend_ == 1.0f ? over_ : base_;
        const bool live = heard.wet().live();
        bool settled;
        if (want_2x_) {
            settled = warmup_ == 0 && ((live && blend_ == 1.0f) || (!live && blend_ == 0.0f && !running_2x_));
        } else {
            settled = warmup_ == 0 && blend_ == 0.0f && !running_2x_;
        }
        return settled && silent_run_ >= SILENT_RUN_CAP && heard.quiescent();
    }

    // The whole wrapper can be passed around: no fade, no oversampling, and `base` bypassed.
    bool idle() const noexcept { return blend_ == 0.0f && !running_2x_ && !base_.wet().live(); }
    // The wet amount of the instance heard now.
    const korvane_dsp::fx::WetMix& wet() const noexcept {
        return (blend_ > 0.0f || running_2x_) ? over_.wet() : base_.wet();
    }

    // Both instances reset, the wrapper back to plain. The resamplers are cleared when an
    // oversampled path next starts; `want_2x` keeps its value.
    void reset() noexcept {
        base_.reset();
        over_.reset();
        blend_ = 0.0f;
        warmup_ = 0;
        silent_run_ = 0;
        running_2x_ = false;
    }

    K& base() noexcept { return base_; }
    K& over() noexcept { return over_; }
    const K& base() const noexcept { return base_; }
    const K& over() const noexcept { return over_; }
    float blend() const noexcept { return blend_; }
    float blend_step() const noexcept { return blend_step_; }
    std::uint32_t warmup() const noexcept { return warmup_; }
    bool want_2x() const noexcept { return want_2x_; }
    bool running_2x() const noexcept { return running_2x_; }

private:
    bool heard_live() const noexcept { return wet().live(); }

    std::array<korvane_dsp::steep::SteepDecimatorF32, 2> down_{};
    std::array<korvane_dsp::steep::SteepInterpolatorF32, 2> up_{};
    float blend_ = 0.0f;
    float blend_step_;
    std::uint32_t warmup_ = 0;
    std::uint32_t silent_run_ = 0;
    K base_;
    K over_;
    bool want_2x_ = false;
    bool running_2x_ = false;
};

}  // namespace qel7d_engine::local_os
