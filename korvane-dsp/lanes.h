#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// The only place that spells vector extensions. Kernels are written once over a float vector V:
// F4 (four lanes, one SSE2 register) or F8 (eight lanes, one AVX2 register), each with its mask
// type (I4, I8: all ones = true, 0 = false); Pair<V> works two vectors side by side (L8: the two
// halves of a render bank). Every operation is lane-wise IEEE single precision unless its comment
// says otherwise, so a scalar per-lane reference of a kernel reproduces it bit for bit at either
// width (the build disables FMA contraction).
//
// F8 code is built for AVX2 only inside a region of korvane-dsp/avx2_target.h. The helpers, and
// kernels written over them, are always inlined: they take the instruction set of the region they
// are used in, and no eight-lane value crosses a call in the base instruction set.
namespace korvane_dsp::lanes {

typedef float F4 __attribute__((vector_size(16)));
typedef std::int32_t I4 __attribute__((vector_size(16)));
typedef float F8 __attribute__((vector_size(32)));
typedef std::int32_t I8 __attribute__((vector_size(32)));

// The float and mask vectors of one width, for either of them.
template <class FloatV, class MaskV>
struct Width {
    using Float = FloatV;
    using Mask = MaskV;
};
template <class V>
struct Traits;
template <>
struct Traits<F4> : Width<F4, I4> {};
template <>
struct Traits<I4> : Width<F4, I4> {};
template <>
struct Traits<F8> : Width<F8, I8> {};
template <>
struct Traits<I8> : Width<F8, I8> {};

template <class V>
concept Floats = std::is_same_v<V, F4> || std::is_same_v<V, F8>;
template <class V>
concept Ints = std::is_same_v<V, I4> || std::is_same_v<V, I8>;
template <class V>
concept Any = Floats<V> || Ints<V>;

// The mask (integer vector) of the same width as V.
template <Any V>
using MaskOf = typename Traits<V>::Mask;

// Lane count of V.
template <Any V>
inline constexpr std::size_t WIDTH = sizeof(V) / 4;

#define KORVANE_LANE [[gnu::always_inline]] inline

template <Floats V = F4>
KORVANE_LANE V splat(float v) noexcept {
    if constexpr (WIDTH<V> == 4) {
        return V{v, v, v, v};
    } else {
        V r;  // filled lane by lane: one broadcast, where an initializer list builds it by inserts
        for (std::size_t i = 0; i < WIDTH<V>; ++i) r[i] = v;
        return r;
    }
}
KORVANE_LANE I4 splat_i(std::int32_t v) noexcept { return I4{v, v, v, v}; }

template <Floats V = F4>
KORVANE_LANE V load(const float* p) noexcept {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <Floats V>
KORVANE_LANE void store(float* p, V v) noexcept {
    std::memcpy(p, &v, sizeof v);
}

// min/max return b when either operand is NaN (the SSE minps/maxps rule): min(NaN, x) = x and
// min(x, NaN) = NaN. Operand order therefore decides where a NaN goes; clamp() maps NaN to lo.
template <Floats V>
KORVANE_LANE V min(V a, V b) noexcept {
    return a < b ? a : b;
}
template <Floats V>
KORVANE_LANE V max(V a, V b) noexcept {
    return a > b ? a : b;
}
// NaN -> lo.
template <Floats V>
KORVANE_LANE V clamp(V v, V lo, V hi) noexcept {
    return min(hi, max(v, lo));
}

// mask ? a : b, lane-wise.
template <Any V>
KORVANE_LANE V select(MaskOf<V> mask, V a, V b) noexcept {
    return mask ? a : b;
}

template <Floats V>
KORVANE_LANE V abs(V v) noexcept {
    return std::bit_cast<V>(std::bit_cast<MaskOf<V>>(v) & 0x7FFFFFFF);
}

// Truncation toward zero for |v| < 2^31; NaN and out-of-range lanes give INT32_MIN (cvttps2dq).
template <Floats V>
KORVANE_LANE MaskOf<V> to_int(V v) noexcept {
    return __builtin_convertvector(v, MaskOf<V>);
}
template <Ints V>
KORVANE_LANE typename Traits<V>::Float to_float(V v) noexcept {
    return __builtin_convertvector(v, typename Traits<V>::Float);
}

// Floor for |v| < 2^23 (exact there); larger magnitudes are already whole and are returned as is.
// NaN stays NaN.
template <Floats V>
KORVANE_LANE V floor(V v) noexcept {
    const V big = splat<V>(8388608.0f);
    const V t = to_float(to_int(v));
    V f = select(t > v, t - splat<V>(1.0f), t);
    f = select(f == splat<V>(0.0f), v * splat<V>(0.0f), f);  // keeps the sign of -0 as std::floor does
    return select(abs(v) < big, f, v);
}
// v - floor(v), in [0, 1) for finite v (may round up to 1.0f for tiny negative v: callers that need
// a strict upper bound fold 1 to 0). NaN stays NaN.
template <Floats V>
KORVANE_LANE V frac(V v) noexcept {
    return v - floor(v);
}

// Every second value of 2 x WIDTH in a row, a's lanes first, moved without change: even_lanes gives
// those at even places (a0, a2, ..., b0, b2, ...) and odd_lanes those at odd places (a1, a3, ...);
// the _reversed forms read the 2 x WIDTH values last first (from b's last lane) before choosing, so
// even_lanes_reversed gives b[W - 1], b[W - 3], ..., a1 and odd_lanes_reversed b[W - 2], ..., a0.
template <Floats V>
KORVANE_LANE V even_lanes(V a, V b) noexcept {
    if constexpr (WIDTH<V> == 4) {
        return V{__builtin_shufflevector(a, b, 0, 2, 4, 6)};
    } else {
        return V{__builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14)};
    }
}
template <Floats V>
KORVANE_LANE V odd_lanes(V a, V b) noexcept {
    if constexpr (WIDTH<V> == 4) {
        return V{__builtin_shufflevector(a, b, 1, 3, 5, 7)};
    } else {
        return V{__builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15)};
    }
}
template <Floats V>
KORVANE_LANE V even_lanes_reversed(V a, V b) noexcept {
    if constexpr (WIDTH<V> == 4) {
        return V{__builtin_shufflevector(a, b, 7, 5, 3, 1)};
    } else {
        return V{__builtin_shufflevector(a, b, 15, 13, 11, 9, 7, 5, 3, 1)};
    }
}
template <Floats V>
KORVANE_LANE V odd_lanes_reversed(V a, V b) noexcept {
    if constexpr (WIDTH<V> == 4) {
        return V{__builtin_shufflevector(a, b, 6, 4, 2, 0)};
    } else {
        return V{__builtin_shufflevector(a, b, 14, 12, 10, 8, 6, 4, 2, 0)};
    }
}

// True when any lane of the mask is set (movmskps).
KORVANE_LANE bool any(I4 mask) noexcept { return __builtin_ia32_movmskps(std::bit_cast<F4>(mask)) != 0; }

// Lane is finite: false for NaN and +-infinity.
template <Floats V>
KORVANE_LANE MaskOf<V> is_finite(V v) noexcept {
    return (v - v) == splat<V>(0.0f);
}

// sgn(s) * v with sgn(s) = -1 only for s < 0: +0, -0 and NaN count as positive.
template <Floats V>
KORVANE_LANE V signed_by(V s, V v) noexcept {
    return select(s < splat<V>(0.0f), -v, v);
}

// NaN-propagating clamp to [-limit, limit] (limit > 0): NaN stays NaN, unlike clamp().
template <Floats V>
KORVANE_LANE V clamp_sym(V v, V limit) noexcept {
    return min(limit, max(-limit, v));
}

// Unsigned integer lanes: four 32-bit (wrapping arithmetic) and two 64-bit (wrapping; the
// 64-bit multiply is emulated on SSE2).
typedef std::uint32_t U4 __attribute__((vector_size(16)));
typedef std::uint64_t U2 __attribute__((vector_size(16)));

// Reads the 32-bit words as signed integers and converts them exactly rounded to float
// (cvtdq2ps, round to nearest even).
KORVANE_LANE F4 to_float_signed(U4 v) noexcept { return to_float(std::bit_cast<I4>(v)); }

// For the four 64-bit words a0, a1, b0, b1: the sum of each word's four 16-bit fields read as
// signed integers (exact; each sum lies in [-131072, 131068]).
KORVANE_LANE I4 sum_i16_fields(U2 a, U2 b) noexcept {
    typedef std::int16_t I16x8 __attribute__((vector_size(16)));
    const I16x8 ones = {1, 1, 1, 1, 1, 1, 1, 1};
    const I4 pa = __builtin_ia32_pmaddwd128(std::bit_cast<I16x8>(a), ones);
    const I4 pb = __builtin_ia32_pmaddwd128(std::bit_cast<I16x8>(b), ones);
    return __builtin_shufflevector(pa, pb, 0, 2, 4, 6) + __builtin_shufflevector(pa, pb, 1, 3, 5, 7);
}


// Fixed order: (l0 + l1) + (l2 + l3).
KORVANE_LANE float hsum(F4 v) noexcept { return (v[0] + v[1]) + (v[2] + v[3]); }

// Two vectors worked side by side, as independent chains: the two halves of a bank, or the same
// field of two banks.
template <Floats V>
struct Pair {
    V lo, hi;
};
// Eight lanes as two F4: lo holds lanes 0-3, hi lanes 4-7.
using L8 = Pair<F4>;

template <Floats V>
KORVANE_LANE Pair<V> operator+(Pair<V> a, Pair<V> b) noexcept {
    return {a.lo + b.lo, a.hi + b.hi};
}
template <Floats V>
KORVANE_LANE Pair<V> operator-(Pair<V> a, Pair<V> b) noexcept {
    return {a.lo - b.lo, a.hi - b.hi};
}
template <Floats V>
KORVANE_LANE Pair<V> operator*(Pair<V> a, Pair<V> b) noexcept {
    return {a.lo * b.lo, a.hi * b.hi};
}
template <Floats V>
KORVANE_LANE Pair<V> operator/(Pair<V> a, Pair<V> b) noexcept {
    return {a.lo / b.lo, a.hi / b.hi};
}
template <Floats V>
KORVANE_LANE Pair<V> operator*(float a, Pair<V> b) noexcept {
    return {splat<V>(a) * b.lo, splat<V>(a) * b.hi};
}

KORVANE_LANE L8 load8(const float* p) noexcept { return {load(p), load(p + 4)}; }
// Fixed order: hsum(lo) + hsum(hi).
KORVANE_LANE float hsum(L8 v) noexcept { return hsum(v.lo) + hsum(v.hi); }

#undef KORVANE_LANE

}  // namespace korvane_dsp::lanes
