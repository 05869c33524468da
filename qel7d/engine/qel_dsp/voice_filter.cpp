#include "qel7d/engine/qel_dsp/voice_filter.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "korvane-dsp/lanes.h"
#include "qel7d/engine/qel_dsp/voice_math.h"

namespace qel7d_engine::qel_dsp::filter {

namespace {

using namespace korvane_dsp::lanes;

F4 at(const Lane8& a, std::size_t h) noexcept { return load(a.data() + h); }
void put(Lane8& a, std::size_t h, F4 v) noexcept { store(a.data() + h, v); }

// Both halves of the bank side by side: one sample is a long dependent chain per half, so the two
// chains are interleaved at every step rather than run one after the other.
struct Pair {
    F4 lo, hi;
};
Pair get(const Lane8& a) noexcept { return {at(a, 0), at(a, 4)}; }
void set(Lane8& a, Pair v) noexcept {
    put(a, 0, v.lo);
    put(a, 4, v.hi);
}
Pair operator+(Pair a, Pair b) noexcept { return {a.lo + b.lo, a.hi + b.hi}; }
Pair operator-(Pair a, Pair b) noexcept { return {a.lo - b.lo, a.hi - b.hi}; }
Pair operator*(Pair a, Pair b) noexcept { return {a.lo * b.lo, a.hi * b.hi}; }
Pair operator/(Pair a, Pair b) noexcept { return {a.lo / b.lo, a.hi / b.hi}; }
Pair operator*(float a, Pair b) noexcept { return {splat(a) * b.lo, splat(a) * b.hi}; }

// One stage: y = G T(e) + (1 - G) s; the memory becomes 2y - s (0 if that is not finite) and the
// ratio T(e) / e (1 if not finite).
[[gnu::always_inline]] inline Pair stage(Pair e, Pair g, Pair one_minus_g, Lane8& s_mem,
                                         Lane8& t_mem) noexcept {
    const Pair s = get(s_mem);
    const Pair sat = {saturate(e.lo), saturate(e.hi)};
    const Pair y = g * sat + one_minus_g * s;
    const Pair s_new = 2.0f * y - s;
    set(s_mem, {select(is_finite(s_new.lo), s_new.lo, splat(0.0f)),
                select(is_finite(s_new.hi), s_new.hi, splat(0.0f))});
    const Pair t_new = {saturate_ratio(e.lo), saturate_ratio(e.hi)};
    set(t_mem, {select(is_finite(t_new.lo), t_new.lo, splat(1.0f)),
                select(is_finite(t_new.hi), t_new.hi, splat(1.0f))});
    return y;
}

template <FilterMode M, bool SLOPE24>
void run(VoiceFilter& f, const Lane8& in, Lane8& out) noexcept {
    const Pair g = get(f.filter_g);
    const Pair k = get(f.filter_k);
    const Pair d = get(f.filter_drive);
    const Pair t1 = get(f.filter_t1);
    const Pair t2 = get(f.filter_t2);
    const Pair t3 = get(f.filter_t3);
    const Pair t4 = get(f.filter_t4);
    const Pair one = {splat(1.0f), splat(1.0f)};
    const Pair one_minus_g = one - g;

    // Last stage predicted linearly from the previous sample's ratios: y4 = P u + S.
    const Pair c1 = one_minus_g * get(f.filter_s1);
    const Pair c2 = (t2 * g) * c1 + one_minus_g * get(f.filter_s2);
    const Pair c3 = (t3 * g) * c2 + one_minus_g * get(f.filter_s3);
    const Pair sum = (t4 * g) * c3 + one_minus_g * get(f.filter_s4);
    const Pair p = (((t1 * g) * (t2 * g)) * (t3 * g)) * (t4 * g);
    const Pair u = (d * get(in) - k * sum) / (one + k * p);

    const Pair y1 = stage(u, g, one_minus_g, f.filter_s1, f.filter_t1);
    const Pair y2 = stage(y1, g, one_minus_g, f.filter_s2, f.filter_t2);
    const Pair y3 = stage(y2, g, one_minus_g, f.filter_s3, f.filter_t3);
    const Pair y4 = stage(y3, g, one_minus_g, f.filter_s4, f.filter_t4);

    Pair y;
    if constexpr (M == FilterMode::Lp) {
        y = SLOPE24 ? y4 : y2;
    } else if constexpr (M == FilterMode::Hp) {
        y = SLOPE24 ? (((u - 4.0f * y1) + 6.0f * y2) - 4.0f * y3) + y4 : (u - 2.0f * y1) + y2;
    } else if constexpr (M == FilterMode::Bp) {
        y = SLOPE24 ? (4.0f * y2 - 8.0f * y3) + 4.0f * y4 : 2.0f * (y1 - y2);
    } else {
        y = (u - 2.0f * y1) + 2.0f * y2;
    }
    set(out, y);
}

// ---- The same filter with all eight lanes in one AVX register ----
// Every helper repeats its four-lane counterpart operation for operation (no fused multiply-add:
// the target adds AVX2 only), so each lane computes exactly what the SSE2 path computes.

// The eight-lane values never cross a call boundary (everything is inlined into run8), so the
// compiler's note about their calling convention without AVX does not apply (it is reported at the
// end of the file, hence no pop).
#pragma GCC diagnostic ignored "-Wpsabi"

typedef float F8 __attribute__((vector_size(32)));
typedef std::int32_t I8 __attribute__((vector_size(32)));

#define QEL_AVX2 [[gnu::target("avx2"), gnu::always_inline]] inline

QEL_AVX2 F8 splat8(float v) noexcept { return F8{v, v, v, v, v, v, v, v}; }
QEL_AVX2 F8 load8(const Lane8& a) noexcept {
    F8 v;
    std::memcpy(&v, a.data(), sizeof v);
    return v;
}
QEL_AVX2 void store8(Lane8& a, F8 v) noexcept { std::memcpy(a.data(), &v, sizeof v); }
QEL_AVX2 F8 min8(F8 a, F8 b) noexcept { return a < b ? a : b; }
QEL_AVX2 F8 max8(F8 a, F8 b) noexcept { return a > b ? a : b; }
QEL_AVX2 F8 abs8(F8 v) noexcept {
    const I8 m = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
    return std::bit_cast<F8>(std::bit_cast<I8>(v) & m);
}
QEL_AVX2 F8 finite_or8(F8 v, float fallback) noexcept { return (v - v) == splat8(0.0f) ? v : splat8(fallback); }
QEL_AVX2 F8 clamp_sym8(F8 v, F8 limit) noexcept { return min8(limit, max8(-limit, v)); }
QEL_AVX2 F8 sat_rational8(F8 q) noexcept {
    const F8 q2 = q * q;
    const F8 num = splat8(10395.0f) + q2 * (splat8(1260.0f) + q2 * splat8(21.0f));
    const F8 den = splat8(10395.0f) + q2 * (splat8(4725.0f) + q2 * (splat8(210.0f) + q2));
    return num / den;
}

QEL_AVX2 F8 stage8(F8 e, F8 g, F8 one_minus_g, Lane8& s_mem, Lane8& t_mem) noexcept {
    const F8 limit = splat8(SAT_LIMIT);
    const F8 s = load8(s_mem);
    const F8 q = clamp_sym8(e, limit);
    const F8 r = sat_rational8(q);
    const F8 y = g * (q * r) + one_minus_g * s;
    store8(s_mem, finite_or8(splat8(2.0f) * y - s, 0.0f));
    store8(t_mem, finite_or8((r * limit) / max8(limit, abs8(e)), 1.0f));
    return y;
}

template <FilterMode M, bool SLOPE24>
[[gnu::target("avx2")]] void run8(VoiceFilter& f, const Lane8& in, Lane8& out) noexcept {
    const F8 g = load8(f.filter_g);
    const F8 k = load8(f.filter_k);
    const F8 d = load8(f.filter_drive);
    const F8 t1 = load8(f.filter_t1);
    const F8 t2 = load8(f.filter_t2);
    const F8 t3 = load8(f.filter_t3);
    const F8 t4 = load8(f.filter_t4);
    const F8 one = splat8(1.0f);
    const F8 one_minus_g = one - g;

    const F8 c1 = one_minus_g * load8(f.filter_s1);
    const F8 c2 = (t2 * g) * c1 + one_minus_g * load8(f.filter_s2);
    const F8 c3 = (t3 * g) * c2 + one_minus_g * load8(f.filter_s3);
    const F8 sum = (t4 * g) * c3 + one_minus_g * load8(f.filter_s4);
    const F8 p = (((t1 * g) * (t2 * g)) * (t3 * g)) * (t4 * g);
    const F8 u = (d * load8(in) - k * sum) / (one + k * p);

    const F8 y1 = stage8(u, g, one_minus_g, f.filter_s1, f.filter_t1);
    const F8 y2 = stage8(y1, g, one_minus_g, f.filter_s2, f.filter_t2);
    const F8 y3 = stage8(y2, g, one_minus_g, f.filter_s3, f.filter_t3);
    const F8 y4 = stage8(y3, g, one_minus_g, f.filter_s4, f.filter_t4);

    F8 y;
    if constexpr (M == FilterMode::Lp) {
        y = SLOPE24 ? y4 : y2;
    } else if constexpr (M == FilterMode::Hp) {
        y = SLOPE24 ? (((u - splat8(4.0f) * y1) + splat8(6.0f) * y2) - splat8(4.0f) * y3) + y4 : (u - splat8(2.0f) * y1) + y2;
    } else if constexpr (M == FilterMode::Bp) {
        y = SLOPE24 ? (splat8(4.0f) * y2 - splat8(8.0f) * y3) + splat8(4.0f) * y4 : splat8(2.0f) * (y1 - y2);
    } else {
        y = (u - splat8(2.0f) * y1) + splat8(2.0f) * y2;
    }
    store8(out, y);
}

#undef QEL_AVX2

template <bool WIDE, FilterMode M, bool SLOPE24>
void run_on(VoiceFilter& f, const Lane8& in, Lane8& out) noexcept {
    if constexpr (WIDE) {
        run8<M, SLOPE24>(f, in, out);
    } else {
        run<M, SLOPE24>(f, in, out);
    }
}

template <bool WIDE>
void step_on(VoiceFilter& f, const Lane8& in, Lane8& out) noexcept {
    switch (f.filter_mode) {
        case FilterMode::Lp:
            return f.filter_slope24 ? run_on<WIDE, FilterMode::Lp, true>(f, in, out)
                                    : run_on<WIDE, FilterMode::Lp, false>(f, in, out);
        case FilterMode::Hp:
            return f.filter_slope24 ? run_on<WIDE, FilterMode::Hp, true>(f, in, out)
                                    : run_on<WIDE, FilterMode::Hp, false>(f, in, out);
        case FilterMode::Bp:
            return f.filter_slope24 ? run_on<WIDE, FilterMode::Bp, true>(f, in, out)
                                    : run_on<WIDE, FilterMode::Bp, false>(f, in, out);
        case FilterMode::Notch: return run_on<WIDE, FilterMode::Notch, true>(f, in, out);
    }
    // A mode byte outside 0..3 never comes from the bank; render it as LP rather than leave out
    // unwritten.
    run_on<WIDE, FilterMode::Lp, true>(f, in, out);
}

}  // namespace

bool VoiceFilter::has_avx2() noexcept {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

void VoiceFilter::step(const Lane8& in, Lane8& out) noexcept {
    if (wide) {
        step_on<true>(*this, in, out);
    } else {
        step_on<false>(*this, in, out);
    }
}

void VoiceFilter::ramp() noexcept {
    for (std::size_t h = 0; h < 8; h += 4) {
        put(filter_g, h, at(filter_g, h) + at(filter_g_step, h));
        put(filter_k, h, at(filter_k, h) + at(filter_k_step, h));
        put(filter_drive, h, at(filter_drive, h) + at(filter_drive_step, h));
    }
}

void VoiceFilter::clear_state() noexcept {
    for (Lane8* s : {&filter_s1, &filter_s2, &filter_s3, &filter_s4}) s->fill(0.0f);
    for (Lane8* t : {&filter_t1, &filter_t2, &filter_t3, &filter_t4}) t->fill(1.0f);
}

}  // namespace qel7d_engine::qel_dsp::filter
