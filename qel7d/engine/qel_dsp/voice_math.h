#pragma once
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "base/numbers.h"
#include "korvane-dsp/lanes.h"

// The fixed polynomials of the voice path, over four or eight lanes (korvane-dsp/lanes.h). Each is written in one evaluation
// order (Horner where it says so) so that a per-lane scalar evaluation in the same order gives the
// same bits; the build forbids FMA contraction. Audio thread; no state, no allocation.
namespace qel7d_engine::qel_dsp {

using korvane_dsp::lanes::F4;
using korvane_dsp::lanes::I4;

// One LFO shape at phase p in [0, 1), shared by the per-voice LFO 1 and the per-layer LFO 2:
// 0 sine (polynomial), 1 triangle, 2 saw up, 3 saw down, 4 square, 5 and above sample-and-hold.
inline float lfo_shape(std::size_t shape, float p, float held) noexcept {
    switch (shape) {
        case 0: {
            const float x = p - 0.5f;
            const float y = 16.0f * x * (std::fabs(x) - 0.5f);
            return y + 0.225f * y * (std::fabs(y) - 1.0f);
        }
        case 1: return 1.0f - 4.0f * std::fabs(p - 0.5f);
        case 2: return 2.0f * p - 1.0f;
        case 3: return 1.0f - 2.0f * p;
        case 4: return p < 0.5f ? 1.0f : -1.0f;
        default: return held;
    }
}

// sin 2*pi*phi for phi in [0, 1.25): the phase is folded into a triangle t in [-1, 1] and sin(pi*t/2)
// is its Taylor series up to t^11, Horner in t^2. NaN in, NaN out.
template <korvane_dsp::lanes::Floats V>
[[gnu::always_inline]] inline V sine_poly(V phi) noexcept {
    using namespace korvane_dsp::lanes;
    V u = phi + splat<V>(0.25f);
    u = select(u >= splat<V>(1.0f), u - splat<V>(1.0f), u);
    const V t = splat<V>(1.0f) - splat<V>(4.0f) * abs(u - splat<V>(0.5f));
    const V t2 = t * t;
    const V p =
        splat<V>(1.5707964f) +
        t2 * (splat<V>(-0.6459641f) +
              t2 * (splat<V>(0.07969262f) + t2 * (splat<V>(-0.0046817539f) +
                                                  t2 * (splat<V>(0.00016044118f) + t2 * splat<V>(-0.0000035988430f)))));
    return t * p;
}

// The sine shaper y = c0 + c1 s + c2 s^2 + c3 s^3 + c5 s^5 of s = sin theta, as
// (c0 + c2 s^2) + s (c1 + s^2 (c3 + c5 s^2)).
template <korvane_dsp::lanes::Floats V>
[[gnu::always_inline]] inline V sine_shape(V s, V c0, V c1, V c2, V c3, V c5) noexcept {
    const V s2 = s * s;
    return (c0 + c2 * s2) + s * (c1 + s2 * (c3 + c5 * s2));
}

// Residual of the cubic B-spline step for a distance u in [0, 2] samples: 1 at 0, 1/12 at 1, 0 at 2.
template <korvane_dsp::lanes::Floats V>
[[gnu::always_inline]] inline V blep4(V u) noexcept {
    using namespace korvane_dsp::lanes;
    const V near =
        splat<V>(1.0f) + u * (splat<V>(-4.0f / 3.0f) + (u * u) * (splat<V>(2.0f / 3.0f) - splat<V>(0.25f) * u));
    const V v = splat<V>(2.0f) - u;
    const V v2 = v * v;
    const V far = (v2 * v2) * splat<V>(1.0f / 12.0f);
    return select(u < splat<V>(1.0f), near, far);
}

// Residual of the cubic B-spline ramp: 7/30 at 0, 1/120 at 1, 0 at 2.
template <korvane_dsp::lanes::Floats V>
[[gnu::always_inline]] inline V blamp4(V u) noexcept {
    using namespace korvane_dsp::lanes;
    const V near = splat<V>(7.0f / 30.0f) +
                   u * (splat<V>(-0.5f) +
                        u * (splat<V>(1.0f / 3.0f) + (u * u) * (splat<V>(-1.0f / 12.0f) + u * splat<V>(1.0f / 40.0f))));
    const V v = splat<V>(2.0f) - u;
    const V v2 = v * v;
    const V far = ((v2 * v2) * v) * splat<V>(1.0f / 120.0f);
    return select(u < splat<V>(1.0f), near, far);
}

// sin 2*pi*x for x in cycles (any finite x), the odd Taylor series to z^9 on the folded argument
// z in [-pi/2, pi/2]. Cosine is fade_sin(x + 0.25).
template <korvane_dsp::lanes::Floats V>
[[gnu::always_inline]] inline V fade_sin(V x) noexcept {
    using namespace korvane_dsp::lanes;
    V y = x - floor(x + splat<V>(0.5f));
    const V folded = select(y > splat<V>(0.0f), splat<V>(0.5f) - y, splat<V>(-0.5f) - y);
    y = select(abs(y) > splat<V>(0.25f), folded, y);
    const V z = splat<V>(6.28318548f) * y;
    const V z2 = z * z;
    return z * (splat<V>(1.0f) + z2 * (splat<V>(-0.166666672f) +
                                       z2 * (splat<V>(0.00833333377f) +
                                             z2 * (splat<V>(-0.000198412701f) + z2 * splat<V>(0.00000275573188f)))));
}

// The voice path's saturator: T(v) = q R(q), q = v clamped to +-SAT_LIMIT, R the Pade approximant
// of tanh(q)/q. NaN in, NaN out.
inline constexpr float SAT_LIMIT = 4.3730998f;
// T at the clamp; half the height of a saturated jump.
inline constexpr float SAT_PEAK = 0.999281526f;

template <korvane_dsp::lanes::Floats V>
[[gnu::always_inline]] inline V sat_rational(V q) noexcept {
    using namespace korvane_dsp::lanes;
    const V q2 = q * q;
    const V num = splat<V>(10395.0f) + q2 * (splat<V>(1260.0f) + q2 * splat<V>(21.0f));
    const V den = splat<V>(10395.0f) + q2 * (splat<V>(4725.0f) + q2 * (splat<V>(210.0f) + q2));
    return num / den;
}
template <korvane_dsp::lanes::Floats V>
[[gnu::always_inline]] inline V saturate(V v) noexcept {
    using namespace korvane_dsp::lanes;
    // Inside the clamp q is v itself, so the rational starts from v while the clamp's sides (whose
    // value is a constant) are decided beside it: the same bits with a shorter chain from v.
    const V limit = splat<V>(SAT_LIMIT);
    const V edge = limit * sat_rational(limit);
    const V side = select(v < splat<V>(0.0f), -edge, edge);
    const V inside = v * sat_rational(v);
    return select(abs(v) > limit, side, inside);
}
// T(v) / v as R(q) * SAT_LIMIT / max(|v|, SAT_LIMIT): 1 at v = 0; NaN in, NaN out.
template <korvane_dsp::lanes::Floats V>
[[gnu::always_inline]] inline V saturate_ratio(V v) noexcept {
    using namespace korvane_dsp::lanes;
    const V q = clamp_sym(v, splat<V>(SAT_LIMIT));
    return (sat_rational(q) * splat<V>(SAT_LIMIT)) / max(splat<V>(SAT_LIMIT), abs(v));
}

// Fast 2^x for pitch and cutoff: a quintic on the fraction times 2^floor(x) built as a float
// exponent. NaN -> NaN, x >= 128 -> +inf, x <= -150 -> 0, 0 when the exponent underflows.
inline float fast2(float x) noexcept {
    if (std::isnan(x)) return x;
    if (x >= 128.0f) return std::numeric_limits<float>::infinity();
    if (x <= -150.0f) return 0.0f;
    const float m = std::floor(x);
    const float t = x - m;
    const float p =
        1.0f + t * (0.6931472f + t * (0.2402265f + t * (0.05550411f + t * (0.009618130f + t * 0.001333360f))));
    const std::int32_t e = base::sat_cast<std::int32_t>(m) + 127;
    if (e <= 0) return 0.0f;
    if (e > 254) return std::numeric_limits<float>::infinity();
    return p * std::bit_cast<float>(static_cast<std::uint32_t>(e) << 23);
}

inline F4 fast2(F4 x) noexcept {
    using namespace korvane_dsp::lanes;
    const F4 xc = clamp(x, splat(-151.0f), splat(129.0f));  // keeps floor and the exponent in range
    const F4 m = floor(xc);
    const F4 t = xc - m;
    const F4 p =
        splat(1.0f) +
        t * (splat(0.6931472f) +
             t * (splat(0.2402265f) + t * (splat(0.05550411f) + t * (splat(0.009618130f) + t * splat(0.001333360f)))));
    const I4 e = to_int(m) + splat_i(127);
    const F4 pow2 = std::bit_cast<F4>(select(e > splat_i(0), e, splat_i(0)) << 23);
    const F4 inf = splat(std::numeric_limits<float>::infinity());
    F4 r = select(e <= splat_i(0), splat(0.0f), p * pow2);
    r = select(e > splat_i(254), inf, r);
    r = select(x >= splat(128.0f), inf, r);
    r = select(x <= splat(-150.0f), splat(0.0f), r);
    return select(x != x, x, r);
}

}  // namespace qel7d_engine::qel_dsp
