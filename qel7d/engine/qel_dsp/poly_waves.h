#pragma once
#include "korvane-dsp/lanes.h"
#include "qel7d/engine/qel_dsp/voice_math.h"

// Four-lane wave kernels of the poly oscillator family, shared with the render stage (the sub
// oscillator and the ring shapers). A wave at phase phi (cycles, [0, 1)) with increment dt
// (cycles per sample) is its naive value plus residual corrections from the signed distance, in
// samples, to each discontinuity: distance = phase distance / max(dt, 1e-12), clamped to +-2 (NaN
// distances count as 2 away, so they correct nothing).
namespace qel7d_engine::qel_dsp::poly::waves {

using korvane_dsp::lanes::F4;

struct Parts {
    F4 base;   // uncorrected value; for Pulse +1 / -1 without the mean correction
    F4 naive;  // the naive wave
    F4 corr;   // sum of the residual corrections: value = naive + corr
};

inline constexpr float MIN_INC = 1e-12f;

// Phase distance to a discontinuity at phase 0, wrapped into [-0.5, 0.5).
inline F4 wrap_distance(F4 phi) noexcept {
    using namespace korvane_dsp::lanes;
    return select(phi >= splat(0.5f), phi - splat(1.0f), phi);
}
inline F4 in_samples(F4 d, F4 div) noexcept {
    using namespace korvane_dsp::lanes;
    return clamp(d / div, splat(-2.0f), splat(2.0f));
}
// Correction of a jump of height -2 at signed distance x: sgn(x) blep4(|x|).
inline F4 jump(F4 x) noexcept {
    using namespace korvane_dsp::lanes;
    return signed_by(x, blep4(abs(x)));
}

inline Parts saw(F4 phi, F4 dt) noexcept {
    using namespace korvane_dsp::lanes;
    const F4 div = max(dt, splat(MIN_INC));
    const F4 x = in_samples(wrap_distance(phi), div);
    const F4 naive = splat(2.0f) * phi - splat(1.0f);
    return {naive, naive, jump(x)};
}

inline Parts pulse(F4 phi, F4 dt, F4 w) noexcept {
    using namespace korvane_dsp::lanes;
    const F4 div = max(dt, splat(MIN_INC));
    const F4 x0 = in_samples(wrap_distance(phi), div);
    const F4 a = (phi - w) + splat(1.0f);
    const F4 x1 = in_samples(wrap_distance(a - floor(a)), div);
    const F4 h = select(phi < w, splat(1.0f), splat(-1.0f));
    const F4 naive = h - (splat(2.0f) * w - splat(1.0f));
    return {h, naive, jump(x1) - jump(x0)};
}

inline Parts triangle(F4 phi, F4 dt) noexcept {
    using namespace korvane_dsp::lanes;
    const F4 div = max(dt, splat(MIN_INC));
    const F4 x0 = in_samples(wrap_distance(phi), div);
    const F4 x1 = in_samples(phi - splat(0.5f), div);
    const F4 naive = splat(1.0f) - splat(4.0f) * abs(phi - splat(0.5f));
    return {naive, naive, (splat(8.0f) * dt) * (blamp4(abs(x0)) - blamp4(abs(x1)))};
}

// v - floor(v) kept strictly below 1 (a tiny negative v would round up to 1, the wrong side of a
// wave's jump at 0; it is folded to 0).
inline F4 wrap01(F4 v) noexcept {
    using namespace korvane_dsp::lanes;
    const F4 q = v - floor(v);
    return select(q >= splat(1.0f), splat(0.0f), q);
}

// phi + dt, minus 1 once when the sum reaches 1.
inline F4 advance(F4 phi, F4 dt) noexcept {
    using namespace korvane_dsp::lanes;
    const F4 s = phi + dt;
    return select(s >= splat(1.0f), s - splat(1.0f), s);
}

}  // namespace qel7d_engine::qel_dsp::poly::waves
