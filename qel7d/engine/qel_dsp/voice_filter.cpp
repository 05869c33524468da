#include "qel7d/engine/qel_dsp/voice_filter.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "korvane-dsp/lanes.h"
#include "qel7d/engine/qel_dsp/voice_math.h"

namespace qel7d_engine::qel_dsp::filter {

namespace {

using namespace korvane_dsp::lanes;

F4 at(const Lane8& a, std::size_t h) noexcept { return korvane_dsp::lanes::load(a.data() + h); }
void put(Lane8& a, std::size_t h, F4 v) noexcept { korvane_dsp::lanes::store(a.data() + h, v); }

// The work between the stages: none, or the caller's.
struct NoGap {
    [[gnu::always_inline]] void operator()(int) const noexcept {}
};
struct CallGap {
    const Gaps& gaps;
    [[gnu::always_inline]] void operator()(int k) const noexcept { gaps.run(gaps.context, k); }
};

// ---- SSE2: the two halves of the bank side by side ----
// One sample is a long dependent chain per half, so the two chains are interleaved at every step
// rather than run one after the other.
namespace narrow {

struct Pair {
    F4 lo, hi;
};
using V = Pair;
V operator+(V a, V b) noexcept { return {a.lo + b.lo, a.hi + b.hi}; }
V operator-(V a, V b) noexcept { return {a.lo - b.lo, a.hi - b.hi}; }
V operator*(V a, V b) noexcept { return {a.lo * b.lo, a.hi * b.hi}; }
V operator/(V a, V b) noexcept { return {a.lo / b.lo, a.hi / b.hi}; }
V operator*(float a, V b) noexcept { return {splat(a) * b.lo, splat(a) * b.hi}; }
V load(const Lane8& a, std::size_t) noexcept { return {at(a, 0), at(a, 4)}; }
void store(Lane8& a, std::size_t, V v) noexcept {
    put(a, 0, v.lo);
    put(a, 4, v.hi);
}
V splat_v(float v) noexcept { return {splat(v), splat(v)}; }
V sat(V e) noexcept { return {saturate(e.lo), saturate(e.hi)}; }
V sat_ratio(V e) noexcept { return {saturate_ratio(e.lo), saturate_ratio(e.hi)}; }
V finite_or(V v, float fallback) noexcept {
    return {select(is_finite(v.lo), v.lo, splat(fallback)), select(is_finite(v.hi), v.hi, splat(fallback))};
}

#include "qel7d/engine/qel_dsp/voice_filter_sample.inc"

}  // namespace narrow

// ---- SSE2, one half of the bank: the lanes h to h + 3 alone ----
namespace half {

using V = F4;
V load(const Lane8& a, std::size_t h) noexcept { return at(a, h); }
void store(Lane8& a, std::size_t h, V v) noexcept { put(a, h, v); }
V splat_v(float v) noexcept { return splat(v); }
V sat(V e) noexcept { return saturate(e); }
V sat_ratio(V e) noexcept { return saturate_ratio(e); }
V finite_or(V v, float fallback) noexcept { return select(is_finite(v), v, splat(fallback)); }

#include "qel7d/engine/qel_dsp/voice_filter_sample.inc"

}  // namespace half

// ---- AVX2: all eight lanes in one register ----
// The helpers repeat the four-lane ones operation for operation, and the target adds AVX2 only (no
// fused multiply-add), so each lane computes exactly what the SSE2 path computes. The eight-lane
// values never cross a call boundary of the module's interface, so the compiler's note about their
// calling convention without AVX does not apply (it is reported at the end of the file, hence no pop).
#pragma GCC diagnostic ignored "-Wpsabi"
// clang, which builds only the fuzz targets, keeps the base instruction set here: the same bits, slower.
#if !defined(__clang__)
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
// The helpers for either width: V the float vector, I the matching integer vector.
namespace vex {

template <class V>
[[gnu::always_inline]] inline V splat(float v) noexcept {
    V r;
    for (std::size_t i = 0; i < sizeof(V) / sizeof(float); ++i) r[i] = v;
    return r;
}
template <class V>
[[gnu::always_inline]] inline V clamp_sym(V v, V limit) noexcept {
    const V lo = -limit > v ? -limit : v;  // max(-limit, v)
    return limit < lo ? limit : lo;        // min(limit, lo)
}
template <class V>
[[gnu::always_inline]] inline V sat_rational(V q) noexcept {
    const V q2 = q * q;
    const V num = splat<V>(10395.0f) + q2 * (splat<V>(1260.0f) + q2 * splat<V>(21.0f));
    const V den = splat<V>(10395.0f) + q2 * (splat<V>(4725.0f) + q2 * (splat<V>(210.0f) + q2));
    return num / den;
}
template <class V, class I>
[[gnu::always_inline]] inline V abs(V v) noexcept {
    return std::bit_cast<V>(std::bit_cast<I>(v) & 0x7FFFFFFF);
}
template <class V, class I>
[[gnu::always_inline]] inline V sat(V e) noexcept {
    const V limit = splat<V>(SAT_LIMIT);
    const V edge = limit * sat_rational(limit);
    const V side = e < splat<V>(0.0f) ? -edge : edge;
    const V inside = e * sat_rational(e);
    return abs<V, I>(e) > limit ? side : inside;
}
template <class V, class I>
[[gnu::always_inline]] inline V sat_ratio(V e) noexcept {
    const V limit = splat<V>(SAT_LIMIT);
    const V q = clamp_sym(e, limit);
    const V a = abs<V, I>(e);
    return (sat_rational(q) * limit) / (limit > a ? limit : a);  // max(limit, |e|)
}
template <class V>
[[gnu::always_inline]] inline V finite_or(V v, float fallback) noexcept {
    return (v - v) == splat<V>(0.0f) ? v : splat<V>(fallback);
}

}  // namespace vex

// All eight lanes in one register.
namespace wide {

typedef float V __attribute__((vector_size(32)));
typedef std::int32_t I __attribute__((vector_size(32)));

#include "qel7d/engine/qel_dsp/voice_filter_vex.inc"

}  // namespace wide

// One half of the bank (lanes h to h + 3) in the same instruction set: blends and three-operand
// forms keep the four-lane chain as short as the eight-lane one.
namespace half_vex {

typedef float V __attribute__((vector_size(16)));
typedef std::int32_t I __attribute__((vector_size(16)));

#include "qel7d/engine/qel_dsp/voice_filter_vex.inc"

}  // namespace half_vex

// ---- AVX2, two filters side by side ----
// Each sample of a filter is one long dependent chain; two independent chains written as one
// instruction stream let the processor run the one while the other waits.
namespace wide_pair {

struct V {
    wide::V a, b;
};
[[gnu::always_inline]] inline V operator+(V x, V y) noexcept { return {x.a + y.a, x.b + y.b}; }
[[gnu::always_inline]] inline V operator-(V x, V y) noexcept { return {x.a - y.a, x.b - y.b}; }
[[gnu::always_inline]] inline V operator*(V x, V y) noexcept { return {x.a * y.a, x.b * y.b}; }
[[gnu::always_inline]] inline V operator/(V x, V y) noexcept { return {x.a / y.a, x.b / y.b}; }
[[gnu::always_inline]] inline V operator*(float x, V y) noexcept {
    return {wide::splat_v(x) * y.a, wide::splat_v(x) * y.b};
}

// One field of both filters (or one lane array of each), with the lanes each may write: a half
// left out is computed along but never stored, so it holds still.
struct Field {
    Lane8* a;
    Lane8* b;
    Halves ha, hb;
};
struct Input {
    const Lane8* a;
    const Lane8* b;
};
struct Filters {
    Field filter_g, filter_k, filter_drive, filter_s1, filter_s2, filter_s3, filter_s4, filter_t1, filter_t2, filter_t3,
        filter_t4;
    FilterMode filter_mode;
    bool filter_slope24;
};

[[gnu::always_inline]] inline V load(const Field& f, std::size_t h) noexcept {
    return {wide::load(*f.a, h), wide::load(*f.b, h)};
}
[[gnu::always_inline]] inline V load(const Input& f, std::size_t h) noexcept {
    return {wide::load(*f.a, h), wide::load(*f.b, h)};
}
[[gnu::always_inline]] inline void store_lanes(Lane8& m, Halves hs, wide::V v) noexcept {
    if (hs.both()) {
        wide::store(m, 0, v);
        return;
    }
    alignas(32) Lane8 all;
    wide::store(all, 0, v);
    std::memcpy(m.data() + hs.begin, all.data() + hs.begin, 4 * sizeof(float));
}
[[gnu::always_inline]] inline void store(const Field& f, std::size_t, V v) noexcept {
    store_lanes(*f.a, f.ha, v.a);
    store_lanes(*f.b, f.hb, v.b);
}
[[gnu::always_inline]] inline V splat_v(float v) noexcept { return {wide::splat_v(v), wide::splat_v(v)}; }
[[gnu::always_inline]] inline V sat(V e) noexcept { return {wide::sat(e.a), wide::sat(e.b)}; }
[[gnu::always_inline]] inline V sat_ratio(V e) noexcept { return {wide::sat_ratio(e.a), wide::sat_ratio(e.b)}; }
[[gnu::always_inline]] inline V finite_or(V v, float fallback) noexcept {
    return {wide::finite_or(v.a, fallback), wide::finite_or(v.b, fallback)};
}

#include "qel7d/engine/qel_dsp/voice_filter_sample.inc"

void step_both(VoiceFilter& x, const Lane8& in_x, Lane8& out_x, Halves hx, VoiceFilter& y, const Lane8& in_y,
               Lane8& out_y, Halves hy) noexcept {
    const auto field = [&](Lane8 VoiceFilter::*m) { return Field{&(x.*m), &(y.*m), hx, hy}; };
    Filters f{field(&VoiceFilter::filter_g),
              field(&VoiceFilter::filter_k),
              field(&VoiceFilter::filter_drive),
              field(&VoiceFilter::filter_s1),
              field(&VoiceFilter::filter_s2),
              field(&VoiceFilter::filter_s3),
              field(&VoiceFilter::filter_s4),
              field(&VoiceFilter::filter_t1),
              field(&VoiceFilter::filter_t2),
              field(&VoiceFilter::filter_t3),
              field(&VoiceFilter::filter_t4),
              x.filter_mode,
              x.filter_slope24};
    Field out{&out_x, &out_y, hx, hy};
    step(f, Input{&in_x, &in_y}, out, 0, NoGap{});
}

}  // namespace wide_pair
#if !defined(__clang__)
#pragma GCC pop_options
#endif

template <class Gap>
void step_any(VoiceFilter& f, const Lane8& in, Lane8& out, Halves hs, const Gap& gap) noexcept {
    if (hs.both()) {
        if (f.wide) {
            wide::step(f, in, out, 0, gap);
        } else {
            narrow::step(f, in, out, 0, gap);
        }
    } else if (hs.end == hs.begin + 4) {
        if (f.wide) {
            half_vex::step(f, in, out, hs.begin, gap);
        } else {
            half::step(f, in, out, hs.begin, gap);
        }
    } else {
        // No lane to filter; the work still runs.
        for (int k = 0; k < Gaps::COUNT; ++k) gap(k);
    }
}

}  // namespace

bool VoiceFilter::has_avx2() noexcept {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

void VoiceFilter::step(const Lane8& in, Lane8& out, Halves hs) noexcept { step_any(*this, in, out, hs, NoGap{}); }

void VoiceFilter::step(const Lane8& in, Lane8& out, Halves hs, const Gaps& gaps) noexcept {
    step_any(*this, in, out, hs, CallGap{gaps});
}

void VoiceFilter::step_pair(VoiceFilter& a, const Lane8& in_a, Lane8& out_a, Halves ha, VoiceFilter& b,
                            const Lane8& in_b, Lane8& out_b, Halves hb) noexcept {
    if (a.wide && b.wide && a.filter_mode == b.filter_mode && a.filter_slope24 == b.filter_slope24) {
        wide_pair::step_both(a, in_a, out_a, ha, b, in_b, out_b, hb);
    } else {
        a.step(in_a, out_a, ha);
        b.step(in_b, out_b, hb);
    }
}

void VoiceFilter::ramp(Halves hs) noexcept {
    for (std::size_t h = hs.begin; h < hs.end; h += 4) {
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
