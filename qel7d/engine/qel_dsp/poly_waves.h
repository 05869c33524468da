#pragma once
#include "korvane-dsp/lanes.h"
#include "qel7d/engine/qel_dsp/voice_math.h"

// Wave kernels of the poly oscillator family over four or eight lanes, shared with the render
// stage (the sub oscillator and the ring shapers). A wave at phase phi (cycles, [0, 1)) with
// increment dt (cycles per sample) is its naive value plus residual corrections from the signed
// distance, in samples, to each discontinuity: distance = phase distance / max(dt, 1e-12), clamped
// to +-2 (NaN distances count as 2 away, so they correct nothing).
namespace qel7d_engine::qel_dsp::poly::waves {

using korvane_dsp::lanes::Floats;

template <Floats V>
struct Parts {
    V base;   // uncorrected value; for Pulse +1 / -1 without the mean correction
    V naive;  // the naive wave
    V corr;   // sum of the residual corrections: value = naive + corr
};

inline constexpr float MIN_INC = 1e-12f;

// Phase distance to a discontinuity at phase 0, wrapped into [-0.5, 0.5).
template <Floats V>
[[gnu::always_inline]] inline V wrap_distance(V phi) noexcept {
    using namespace korvane_dsp::lanes;
    return select(phi >= splat<V>(0.5f), phi - splat<V>(1.0f), phi);
}
template <Floats V>
[[gnu::always_inline]] inline V in_samples(V d, V div) noexcept {
    using namespace korvane_dsp::lanes;
    return clamp(d / div, splat<V>(-2.0f), splat<V>(2.0f));
}
// Correction of a jump of height -2 at signed distance x: sgn(x) blep4(|x|).
template <Floats V>
[[gnu::always_inline]] inline V jump(V x) noexcept {
    using namespace korvane_dsp::lanes;
    return signed_by(x, blep4(abs(x)));
}

template <Floats V>
[[gnu::always_inline]] inline Parts<V> saw(V phi, V dt) noexcept {
    using namespace korvane_dsp::lanes;
    const V div = max(dt, splat<V>(MIN_INC));
    const V x = in_samples(wrap_distance(phi), div);
    const V naive = splat<V>(2.0f) * phi - splat<V>(1.0f);
    return {naive, naive, jump(x)};
}

template <Floats V>
[[gnu::always_inline]] inline Parts<V> pulse(V phi, V dt, V w) noexcept {
    using namespace korvane_dsp::lanes;
    const V div = max(dt, splat<V>(MIN_INC));
    const V x0 = in_samples(wrap_distance(phi), div);
    const V a = (phi - w) + splat<V>(1.0f);
    const V x1 = in_samples(wrap_distance(a - floor(a)), div);
    const V h = select(phi < w, splat<V>(1.0f), splat<V>(-1.0f));
    const V naive = h - (splat<V>(2.0f) * w - splat<V>(1.0f));
    return {h, naive, jump(x1) - jump(x0)};
}

template <Floats V>
[[gnu::always_inline]] inline Parts<V> triangle(V phi, V dt) noexcept {
    using namespace korvane_dsp::lanes;
    const V div = max(dt, splat<V>(MIN_INC));
    const V x0 = in_samples(wrap_distance(phi), div);
    const V x1 = in_samples(phi - splat<V>(0.5f), div);
    const V naive = splat<V>(1.0f) - splat<V>(4.0f) * abs(phi - splat<V>(0.5f));
    return {naive, naive, (splat<V>(8.0f) * dt) * (blamp4(abs(x0)) - blamp4(abs(x1)))};
}

// v - floor(v) kept strictly below 1 (a tiny negative v would round up to 1, the wrong side of a
// wave's jump at 0; it is folded to 0).
template <Floats V>
[[gnu::always_inline]] inline V wrap01(V v) noexcept {
    using namespace korvane_dsp::lanes;
    const V q = v - floor(v);
    return select(q >= splat<V>(1.0f), splat<V>(0.0f), q);
}

// phi + dt, minus 1 once when the sum reaches 1.
template <Floats V>
[[gnu::always_inline]] inline V advance(V phi, V dt) noexcept {
    using namespace korvane_dsp::lanes;
    const V s = phi + dt;
    return select(s >= splat<V>(1.0f), s - splat<V>(1.0f), s);
}

}  // namespace qel7d_engine::qel_dsp::poly::waves
