#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

// The only place that spells vector extensions. Kernels are written once against F4 (four float
// lanes, one SSE2 register) and L8 (eight lanes as two F4: the eight voices of a render bank).
// Every operation is lane-wise IEEE single precision unless its comment says otherwise, so a
// scalar per-lane reference of a kernel reproduces it bit for bit (the build disables FMA
// contraction).
namespace korvane_dsp::lanes {

typedef float F4 __attribute__((vector_size(16)));
typedef std::int32_t I4 __attribute__((vector_size(16)));  // masks: all ones = true, 0 = false

inline F4 splat(float v) noexcept { return F4{v, v, v, v}; }
inline I4 splat_i(std::int32_t v) noexcept { return I4{v, v, v, v}; }
inline F4 load(const float* p) noexcept {
    F4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store(float* p, F4 v) noexcept { std::memcpy(p, &v, sizeof v); }

// min/max return b when either operand is NaN (the SSE minps/maxps rule): min(NaN, x) = x and
// min(x, NaN) = NaN. Operand order therefore decides where a NaN goes; clamp() maps NaN to lo.
inline F4 min(F4 a, F4 b) noexcept { return a < b ? a : b; }
inline F4 max(F4 a, F4 b) noexcept { return a > b ? a : b; }
// NaN -> lo.
inline F4 clamp(F4 v, F4 lo, F4 hi) noexcept { return min(hi, max(v, lo)); }

// mask ? a : b, lane-wise.
inline F4 select(I4 mask, F4 a, F4 b) noexcept { return mask ? a : b; }
inline I4 select(I4 mask, I4 a, I4 b) noexcept { return mask ? a : b; }

inline F4 abs(F4 v) noexcept { return std::bit_cast<F4>(std::bit_cast<I4>(v) & splat_i(0x7FFFFFFF)); }

// Truncation toward zero for |v| < 2^31; NaN and out-of-range lanes give INT32_MIN (cvttps2dq).
inline I4 to_int(F4 v) noexcept { return __builtin_convertvector(v, I4); }
inline F4 to_float(I4 v) noexcept { return __builtin_convertvector(v, F4); }

// Floor for |v| < 2^23 (exact there); larger magnitudes are already whole and are returned as is.
// NaN stays NaN.
inline F4 floor(F4 v) noexcept {
    const F4 big = splat(8388608.0f);
    const F4 t = to_float(to_int(v));
    F4 f = select(t > v, t - splat(1.0f), t);
    f = select(f == splat(0.0f), v * splat(0.0f), f);  // keeps the sign of -0 as std::floor does
    return select(abs(v) < big, f, v);
}
// v - floor(v), in [0, 1) for finite v (may round up to 1.0f for tiny negative v: callers that need
// a strict upper bound fold 1 to 0). NaN stays NaN.
inline F4 frac(F4 v) noexcept { return v - floor(v); }

// True when any lane of the mask is set (movmskps).
inline bool any(I4 mask) noexcept { return __builtin_ia32_movmskps(std::bit_cast<F4>(mask)) != 0; }

// Lane is finite: false for NaN and +-infinity.
inline I4 is_finite(F4 v) noexcept { return (v - v) == splat(0.0f); }

// sgn(s) * v with sgn(s) = -1 only for s < 0: +0, -0 and NaN count as positive.
inline F4 signed_by(F4 s, F4 v) noexcept { return select(s < splat(0.0f), -v, v); }

// NaN-propagating clamp to [-limit, limit] (limit > 0): NaN stays NaN, unlike clamp().
inline F4 clamp_sym(F4 v, F4 limit) noexcept { return min(limit, max(-limit, v)); }

// Unsigned integer lanes: four 32-bit (wrapping arithmetic) and two 64-bit (wrapping; the
// 64-bit multiply is emulated on SSE2).
typedef std::uint32_t U4 __attribute__((vector_size(16)));
typedef std::uint64_t U2 __attribute__((vector_size(16)));

// Reads the 32-bit words as signed integers and converts them exactly rounded to float
// (cvtdq2ps, round to nearest even).
inline F4 to_float_signed(U4 v) noexcept { return to_float(std::bit_cast<I4>(v)); }

// For the four 64-bit words a0, a1, b0, b1: the sum of each word's four 16-bit fields read as
// signed integers (exact; each sum lies in [-131072, 131068]).
inline I4 sum_i16_fields(U2 a, U2 b) noexcept {
    typedef std::int16_t I16x8 __attribute__((vector_size(16)));
    const I16x8 ones = {1, 1, 1, 1, 1, 1, 1, 1};
    const I4 pa = __builtin_ia32_pmaddwd128(std::bit_cast<I16x8>(a), ones);
    const I4 pb = __builtin_ia32_pmaddwd128(std::bit_cast<I16x8>(b), ones);
#if defined(__clang__)
    return __builtin_shufflevector(pa, pb, 0, 2, 4, 6) + __builtin_shufflevector(pa, pb, 1, 3, 5, 7);
#else
    return __builtin_shuffle(pa, pb, I4{0, 2, 4, 6}) + __builtin_shuffle(pa, pb, I4{1, 3, 5, 7});
#endif
}

// Fixed order: (l0 + l1) + (l2 + l3).
inline float hsum(F4 v) noexcept { return (v[0] + v[1]) + (v[2] + v[3]); }

// Eight lanes: lo holds lanes 0-3, hi lanes 4-7.
struct L8 {
    F4 lo, hi;
};
inline L8 splat8(float v) noexcept { return {splat(v), splat(v)}; }
inline L8 load8(const float* p) noexcept { return {load(p), load(p + 4)}; }
inline void store8(float* p, L8 v) noexcept {
    store(p, v.lo);
    store(p + 4, v.hi);
}
inline L8 operator+(L8 a, L8 b) noexcept { return {a.lo + b.lo, a.hi + b.hi}; }
inline L8 operator-(L8 a, L8 b) noexcept { return {a.lo - b.lo, a.hi - b.hi}; }
inline L8 operator*(L8 a, L8 b) noexcept { return {a.lo * b.lo, a.hi * b.hi}; }
inline L8 operator/(L8 a, L8 b) noexcept { return {a.lo / b.lo, a.hi / b.hi}; }
inline L8 min(L8 a, L8 b) noexcept { return {min(a.lo, b.lo), min(a.hi, b.hi)}; }
inline L8 max(L8 a, L8 b) noexcept { return {max(a.lo, b.lo), max(a.hi, b.hi)}; }
inline L8 clamp(L8 v, L8 lo, L8 hi) noexcept { return {clamp(v.lo, lo.lo, hi.lo), clamp(v.hi, lo.hi, hi.hi)}; }
inline L8 abs(L8 v) noexcept { return {abs(v.lo), abs(v.hi)}; }
inline L8 floor(L8 v) noexcept { return {floor(v.lo), floor(v.hi)}; }
inline L8 frac(L8 v) noexcept { return {frac(v.lo), frac(v.hi)}; }
// Fixed order: hsum(lo) + hsum(hi).
inline float hsum(L8 v) noexcept { return hsum(v.lo) + hsum(v.hi); }

}  // namespace korvane_dsp::lanes
