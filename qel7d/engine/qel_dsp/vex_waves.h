/*
 * Vector-generic wave math over GCC vector types, where the width comes from V: W8 for eight lanes
 * and W4 for four. Lane arithmetic and phase helpers feed the sine approximations and the
 * four-sample residuals blep4 and blamp4, and pulse combines those residuals with a naive wave.
 * Phases are cycle fractions, and distances from a discontinuity are measured in samples.
 */
#pragma once
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The voice path's wave kernels (korvane-dsp/lanes.h, voice_math.h, poly_waves.h) written once for
// any float vector width, operation for operation as the four-lane originals, so each lane gets
// the same bits. Included only by files that compile them for AVX2 (eight lanes per register, or
// AVX2's four-lane forms): the target adds no fused multiply-add. Audio thread; no state.
namespace qel7d_engine::qel_dsp::vex {

typedef float W8 __attribute__((vector_size(32)));
typedef std::int32_t WI8 __attribute__((vector_size(32)));
typedef float W4 __attribute__((vector_size(16)));
typedef std::int32_t WI4 __attribute__((vector_size(16)));

// Maps each float vector to the int32 vector of the same width, for the sign-bit mask in abs and
// the truncating conversion in floor.
template <class V>
struct IntOf;
template <>
struct IntOf<W8> {
    using type = WI8;
};
template <>
struct IntOf<W4> {
    using type = WI4;
};

using Lane8 = std::array<float, 8>;

// Forces each kernel inline, so it is compiled with the instruction set of the region it is called
// from.
#define QEL_VEX [[gnu::always_inline]] inline

template <class V>
QEL_VEX V splat(float v) noexcept {
    V r;
    for (std::size_t i = 0; i < sizeof(V) / sizeof(float); ++i) r[i] = v;
    return r;
}
// memcpy of sizeof(V) bytes from lane h, so no alignment is needed. W8 needs h = 0 and W4 needs h
// ≤ 4 to stay inside the array.
template <class V>
QEL_VEX V load(const Lane8& a, std::size_t h) noexcept {
    V v;
    std::memcpy(&v, a.data() + h, sizeof v);
    return v;
}
template <class V>
QEL_VEX void store(Lane8& a, std::size_t h, V v) noexcept {
    std::memcpy(a.data() + h, &v, sizeof v);
}
// Returns b whenever either operand is NaN, because the comparison is then false; so clamp maps
// NaN to lo.
template <class V>
QEL_VEX V min(V a, V b) noexcept {
    return a < b ? a : b;
}
template <class V>
QEL_VEX V max(V a, V b) noexcept {
    return a > b ? a : b;
}
template <class V>
QEL_VEX V clamp(V v, V lo, V hi) noexcept {
    return min(hi, max(v, lo));
}
template <class V>
QEL_VEX V abs(V v) noexcept {
    using I = typename IntOf<V>::type;
    return std::bit_cast<V>(std::bit_cast<I>(v) & 0x7FFFFFFF);
}
// Truncates through int32, then steps down where that rounded up: −2.5 gives −2, then −3. A zero
// result takes v's sign through v·0, so −0 stays −0. From 2^23 up, values are already whole and
// could overflow the conversion, so they pass unchanged, as do NaN and infinity.
template <class V>
QEL_VEX V floor(V v) noexcept {
    using I = typename IntOf<V>::type;
    const V t = __builtin_convertvector(__builtin_convertvector(v, I), V);
    V f = t > v ? t - splat<V>(1.0f) : t;
    f = f == splat<V>(0.0f) ? v * splat<V>(0.0f) : f;
    return abs(v) < splat<V>(8388608.0f) ? f : v;
}
// Signed distance to the nearest wrap: phases from 0.5 up become phi − 1, which gives [−0.5, 0.5).
template <class V>
QEL_VEX V wrap_distance(V phi) noexcept {
    return phi >= splat<V>(0.5f) ? phi - splat<V>(1.0f) : phi;
}
// Limits the distance to ±2 samples, the reach of the residuals.
template <class V>
QEL_VEX V in_samples(V d, V div) noexcept {
    return clamp(d / div, splat<V>(-2.0f), splat<V>(2.0f));
}
// u is the distance in samples, 0..2. The cubic branch serves u < 1; both branches give 1/12 at u
// = 1, and far is 0 at u = 2.
template <class V>
QEL_VEX V blep4(V u) noexcept {
    const V near =
        splat<V>(1.0f) + u * (splat<V>(-4.0f / 3.0f) + (u * u) * (splat<V>(2.0f / 3.0f) - splat<V>(0.25f) * u));
    const V v = splat<V>(2.0f) - u;
    const V v2 = v * v;
    const V far = (v2 * v2) * splat<V>(1.0f / 12.0f);
    return u < splat<V>(1.0f) ? near : far;
}
// Same split for the ramp residual: the branches meet at 1/120 at u = 1, and far reaches 0 at u =
// 2.
template <class V>
QEL_VEX V blamp4(V u) noexcept {
    const V near = splat<V>(7.0f / 30.0f) +
                   u * (splat<V>(-0.5f) +
                        u * (splat<V>(1.0f / 3.0f) + (u * u) * (splat<V>(-1.0f / 12.0f) + u * splat<V>(1.0f / 40.0f))));
    const V v = splat<V>(2.0f) - u;
    const V v2 = v * v;
    const V far = ((v2 * v2) * v) * splat<V>(1.0f / 120.0f);
    return u < splat<V>(1.0f) ? near : far;
}
// sgn(x) blep4(|x|), -0 and NaN counting as positive.
template <class V>
QEL_VEX V jump(V x) noexcept {
    const V b = blep4(abs(x));
    return x < splat<V>(0.0f) ? -b : b;
}
template <class V>
QEL_VEX V fade_sin(V x) noexcept {
    V y = x - floor(x + splat<V>(0.5f));
    const V folded = y > splat<V>(0.0f) ? splat<V>(0.5f) - y : splat<V>(-0.5f) - y;
    y = abs(y) > splat<V>(0.25f) ? folded : y;
    const V z = splat<V>(6.28318548f) * y;
    const V z2 = z * z;
    return z * (splat<V>(1.0f) + z2 * (splat<V>(-0.166666672f) +
                                       z2 * (splat<V>(0.00833333377f) +
                                             z2 * (splat<V>(-0.000198412701f) + z2 * splat<V>(0.00000275573188f)))));
}
template <class V>
QEL_VEX V sine_poly(V phi) noexcept {
    V u = phi + splat<V>(0.25f);
    u = u >= splat<V>(1.0f) ? u - splat<V>(1.0f) : u;
    const V t = splat<V>(1.0f) - splat<V>(4.0f) * abs(u - splat<V>(0.5f));
    const V t2 = t * t;
    const V p =
        splat<V>(1.5707964f) +
        t2 * (splat<V>(-0.6459641f) +
              t2 * (splat<V>(0.07969262f) + t2 * (splat<V>(-0.0046817539f) +
                                                  t2 * (splat<V>(0.00016044118f) + t2 * splat<V>(-0.0000035988430f)))));
    return t * p;
}
// The grouping fixes the rounding order that the bit-for-bit match depends on; there is no s^4
// term.
template <class V>
QEL_VEX V sine_shape(V s, V c0, V c1, V c2, V c3, V c5) noexcept {
    const V s2 = s * s;
    return (c0 + c2 * s2) + s * (c1 + s2 * (c3 + c5 * s2));
}
// One wrap only: phi + dt must stay below 2.
template <class V>
QEL_VEX V advance(V phi, V dt) noexcept {
    const V s = phi + dt;
    return s >= splat<V>(1.0f) ? s - splat<V>(1.0f) : s;
}
// The band-limited pulse, high while phi < w: naive + corrections.
template <class V>
QEL_VEX V pulse(V phi, V dt, V w) noexcept {
    // dt is floored at 1e-12 so it is never zero as a divisor. x0 is the distance to the rising
    // edge at the wrap; x1 is the distance to the falling edge at w, using phi − w moved into [0,
    // 1). Subtracting 2w − 1 removes the mean: w = 0.3 gives 1.4 high and −0.6 low.
    const V div = max(dt, splat<V>(1e-12f));
    const V x0 = in_samples(wrap_distance(phi), div);
    const V a = (phi - w) + splat<V>(1.0f);
    const V x1 = in_samples(wrap_distance(a - floor(a)), div);
    const V h = phi < w ? splat<V>(1.0f) : splat<V>(-1.0f);
    const V naive = h - (splat<V>(2.0f) * w - splat<V>(1.0f));
    return naive + (jump(x1) - jump(x0));
}

#undef QEL_VEX

}  // namespace qel7d_engine::qel_dsp::vex
