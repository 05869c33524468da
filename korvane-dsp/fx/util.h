#pragma once
#include <cmath>

#include "base/floats.h"

// Small shared pieces of the effect kernels: the stereo frame, the guards that keep feedback state
// finite, and the one-pole smoother every effect uses for its mix and parameters. Audio thread;
// everything here is noexcept and allocation-free.
namespace korvane_dsp::fx {

struct Frame {
    float l = 0.0f;
    float r = 0.0f;
};

// Recursive state stores 0 instead of an infinity or NaN, so one bad sample cannot latch.
using base::finite_or_zero;

// Like std::clamp, but NaN maps to lo instead of passing through.
inline float clamp_lo(float v, float lo, float hi) noexcept {
    if (!(v >= lo)) return lo;
    return v > hi ? hi : v;
}

// One smoothing step: moves by (target - v) * k and snaps once within 1e-6 of the target. It also
// snaps when the step is lost to rounding: near 1 a small k stalls a float tens of ulps short of the
// target (30 ms at 48 kHz stops about 4e-5 below 1.0), which would keep a fade from ever ending.
inline void smooth_toward(float& v, float target, float k) noexcept {
    const float before = v;
    v += (target - v) * k;
    if (std::fabs(target - v) < 1e-6f || v == before) v = target;
}

// k = 1 - exp(-1 / max(tau * sr, 1)), the per-frame coefficient for a time constant tau (s).
inline float smoothing_coef(float tau_s, float sample_rate) noexcept {
    const float frames = tau_s * sample_rate;
    return 1.0f - std::exp(-1.0f / (frames > 1.0f ? frames : 1.0f));
}

// A parameter that glides to its target by smooth_toward steps. Until primed, set() jumps straight
// to the target, so a kernel's first settings apply at once instead of gliding from a default. The
// coefficient stays with the owner: the same state is copied between instances at different rates.
class Smoothed {
public:
    Smoothed() = default;
    // Starts at v; when `primed`, the first set() glides from v instead of jumping.
    explicit Smoothed(float v, bool primed = false) noexcept : value_(v), target_(v), primed_(primed) {}

    void set(float target) noexcept {
        if (!primed_) {
            value_ = target;
            primed_ = true;
        }
        target_ = target;
    }
    // One frame of glide with coefficient k (see smoothing_coef).
    void step(float k) noexcept { smooth_toward(value_, target_, k); }
    // The next set() jumps again; the value stays where it is until then.
    void unprime() noexcept { primed_ = false; }

    float value() const noexcept { return value_; }
    float target() const noexcept { return target_; }
    bool primed() const noexcept { return primed_; }

private:
    float value_ = 0.0f;
    float target_ = 0.0f;
    bool primed_ = false;
};

// A glide for a value that sets a read position (a delay time in samples, a line length scale).
// It keeps the distance still to go apart from the target, so the distance shrinks by the same
// factor every frame at any magnitude: no stall at a few samples from the end and no snap across
// them. The distance is dropped only once it is below 1e-7 of the target. Otherwise as Smoothed.
class Glide {
public:
    Glide() = default;
    explicit Glide(float v, bool primed = false) noexcept : target_(v), primed_(primed) {}

    void set(float target) noexcept {
        if (!primed_) {
            target_ = target;
            rest_ = 0.0f;
            primed_ = true;
        } else if (target != target_) {
            rest_ = finite_or_zero((target_ - target) + rest_);
            target_ = target;
        }
    }
    void step(float k) noexcept {
        rest_ -= rest_ * k;
        if (std::fabs(rest_) < 1e-7f * std::fabs(target_)) rest_ = 0.0f;
    }
    void unprime() noexcept {
        target_ = value();
        rest_ = 0.0f;
        primed_ = false;
    }

    float value() const noexcept { return target_ + rest_; }
    float target() const noexcept { return target_; }
    bool primed() const noexcept { return primed_; }

private:
    float target_ = 0.0f;
    float rest_ = 0.0f;  // value - target
    bool primed_ = false;
};

// An effect's wet amount: the on switch and a mix level in [0, 1] (NaN counts as 0), heard through a
// smoothed level that glides to the mix while on and to 0 while off. The first setting after
// construction or reset() applies at once.
class WetMix {
public:
    WetMix() = default;
    // `on` is the switch's state before the first set().
    explicit WetMix(bool on) noexcept : on_(on) {}

    void set(bool on, float mix) noexcept {
        on_ = on;
        const float m = clamp_lo(mix, 0.0f, 1.0f);
        level_.set(on ? m : 0.0f);
    }
    // One frame of glide with coefficient k.
    void step(float k) noexcept { level_.step(k); }
    // Off, silent and unprimed.
    void reset() noexcept {
        level_ = Smoothed();
        on_ = false;
    }

    // On, or still fading out: the effect has to run.
    bool live() const noexcept { return on_ || level_.value() > 0.0f; }
    bool on() const noexcept { return on_; }
    float level() const noexcept { return level_.value(); }
    float target() const noexcept { return level_.target(); }

    // The usual glide time of a mix change, in seconds.
    static constexpr float GLIDE_S = 0.03f;

private:
    Smoothed level_;
    bool on_ = false;
};

// Rational tanh: x (10395 + 1260 x^2 + 21 x^4) / (10395 + 4725 x^2 + 210 x^4 + x^6), saturated to
// +-1 beyond +-4.3731 (NaN passes through).
inline float rational_tanh(float x) noexcept {
    if (x >= 4.3731f) return 1.0f;
    if (x <= -4.3731f) return -1.0f;
    const float x2 = x * x;
    const float x4 = x2 * x2;
    const float x6 = x4 * x2;
    return x * (10395.0f + 1260.0f * x2 + 21.0f * x4) / (10395.0f + 4725.0f * x2 + 210.0f * x4 + x6);
}

// The larger magnitude of two samples; a NaN gives way to the other (both NaN stay NaN).
inline float abs_max_nan_yields(float a, float b) noexcept {
    const float x = std::fabs(a), y = std::fabs(b);
    if (x != x) return y;
    if (y != y) return x;
    return x > y ? x : y;
}

}  // namespace korvane_dsp::fx
