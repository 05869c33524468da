#pragma once
#include <cmath>
#include <cstddef>
#include <span>

#include "korvane-dsp/lanes.h"

// Whole-block forms of the small per-sample loops around the effects and meters, four samples per
// SSE2 instruction. Each gives exactly what its plain loop gives: the operations are lane-wise
// IEEE, and a maximum of magnitudes does not depend on the order it is taken in. Audio thread;
// no state, no allocation.
namespace korvane_dsp::blocks {

// Largest |x| in the block, NaN samples passed over; 0 for an empty block. The same as keeping
// `peak = |x| > peak ? |x| : peak` from 0.
inline float peak(std::span<const float> x) noexcept {
    using namespace lanes;
    const std::size_t n = x.size();
    std::size_t i = 0;
    float best = 0.0f;
    if (n >= 4) {
        F4 p = splat(0.0f);
        for (; i + 4 <= n; i += 4) p = max(abs(load(x.data() + i)), p);  // a NaN lane keeps p
        for (int k = 0; k < 4; ++k)
            if (p[k] > best) best = p[k];
    }
    for (; i < n; ++i) {
        const float a = std::fabs(x[i]);
        if (a > best) best = a;
    }
    return best;
}

// Every sample is exactly 0 (either sign); a NaN counts as non-zero.
inline bool all_zero(std::span<const float> x) noexcept {
    using namespace lanes;
    const std::size_t n = x.size();
    std::size_t i = 0;
    I4 any_set = splat_i(0);
    for (; i + 4 <= n; i += 4) any_set |= load(x.data() + i) != splat(0.0f);
    if (any(any_set)) return false;
    for (; i < n; ++i)
        if (x[i] != 0.0f) return false;
    return true;
}

// x *= g for every sample.
inline void scale(std::span<float> x, float g) noexcept {
    using namespace lanes;
    const std::size_t n = x.size();
    std::size_t i = 0;
    const F4 gv = splat(g);
    for (; i + 4 <= n; i += 4) store(x.data() + i, load(x.data() + i) * gv);
    for (; i < n; ++i) x[i] *= g;
}

// x *= g for every sample, with a product that is infinite or not a number stored as 0.
inline void scale_finite(std::span<float> x, float g) noexcept {
    using namespace lanes;
    const std::size_t n = x.size();
    std::size_t i = 0;
    const F4 gv = splat(g);
    for (; i + 4 <= n; i += 4) {
        const F4 y = load(x.data() + i) * gv;
        store(x.data() + i, select(is_finite(y), y, splat(0.0f)));
    }
    for (; i < n; ++i) {
        const float y = x[i] * g;
        x[i] = std::isfinite(y) ? y : 0.0f;
    }
}

}  // namespace korvane_dsp::blocks
