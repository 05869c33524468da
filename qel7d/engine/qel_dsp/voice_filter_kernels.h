#pragma once
#include <cstddef>
#include <cstring>

#include "korvane-dsp/avx2_target.h"
#include "korvane-dsp/lanes.h"
#include "qel7d/engine/qel_dsp/voice_filter.h"
#include "qel7d/engine/qel_dsp/voice_math.h"

// One sample of the voice filter per instruction set and width, for the filter itself and for a
// caller that runs work of its own between the stages: that work is compiled into the sample, so a
// gap costs no call and no registers saved around one.
namespace qel7d_engine::qel_dsp::filter::kernels {

using namespace korvane_dsp::lanes;

// No work between the stages.
struct NoGap {
    template <class V>
    [[gnu::always_inline]] void operator()(int, V) const noexcept {}
};

// What one sample of the filter asks of its vector type beyond arithmetic, for a vector and for two
// side by side.
using qel_dsp::saturate;
using qel_dsp::saturate_ratio;
template <Floats V>
[[gnu::always_inline]] inline V finite_or(V v, float fallback) noexcept {
    return select(is_finite(v), v, splat<V>(fallback));
}
template <Floats V>
[[gnu::always_inline]] inline Pair<V> saturate(Pair<V> e) noexcept {
    return {saturate(e.lo), saturate(e.hi)};
}
template <Floats V>
[[gnu::always_inline]] inline Pair<V> saturate_ratio(Pair<V> e) noexcept {
    return {saturate_ratio(e.lo), saturate_ratio(e.hi)};
}
template <Floats V>
[[gnu::always_inline]] inline Pair<V> finite_or(Pair<V> v, float fallback) noexcept {
    return {finite_or(v.lo, fallback), finite_or(v.hi, fallback)};
}

// ---- SSE2: the two halves of the bank side by side ----
// One sample is a long dependent chain per half, so the two chains are interleaved at every step
// rather than run one after the other.
namespace narrow {

using V = L8;
inline V load(const Lane8& a, std::size_t) noexcept { return load8(a.data()); }
inline void store(Lane8& a, std::size_t, V v) noexcept {
    korvane_dsp::lanes::store(a.data(), v.lo);
    korvane_dsp::lanes::store(a.data() + 4, v.hi);
}
inline V splat_v(float v) noexcept { return {splat(v), splat(v)}; }

#include "qel7d/engine/qel_dsp/voice_filter_sample.inc"

}  // namespace narrow

// ---- SSE2, one half of the bank: the lanes h to h + 3 alone ----
namespace half {

using V = F4;
#include "qel7d/engine/qel_dsp/voice_filter_lanes.inc"

}  // namespace half

// ---- AVX2 ----
KORVANE_AVX2_BEGIN

// All eight lanes in one register.
namespace wide {

using V = F8;
#include "qel7d/engine/qel_dsp/voice_filter_lanes.inc"

}  // namespace wide

// One half of the bank (lanes h to h + 3) in the same instruction set: blends and three-operand
// forms keep the four-lane chain as short as the eight-lane one.
namespace half_vex {

using V = F4;
#include "qel7d/engine/qel_dsp/voice_filter_lanes.inc"

}  // namespace half_vex

// Two filters side by side: each sample of a filter is one long dependent chain, and two
// independent chains written as one instruction stream let the processor run the one while the
// other waits.
namespace wide_pair {

using V = Pair<F8>;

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
    Field filter_g, filter_k, filter_drive, filter_g_step, filter_k_step, filter_drive_step, filter_s1, filter_s2,
        filter_s3, filter_s4, filter_t1, filter_t2, filter_t3, filter_t4;
    FilterMode filter_mode;
    bool filter_slope24;
};

[[gnu::always_inline]] inline V load(const Field& f, std::size_t h) noexcept {
    return {wide::load(*f.a, h), wide::load(*f.b, h)};
}
[[gnu::always_inline]] inline V load(const Input& f, std::size_t h) noexcept {
    return {wide::load(*f.a, h), wide::load(*f.b, h)};
}
[[gnu::always_inline]] inline void store_lanes(Lane8& m, Halves hs, F8 v) noexcept {
    if (hs.both()) {
        wide::store(m, 0, v);
        return;
    }
    alignas(32) Lane8 all;
    wide::store(all, 0, v);
    std::memcpy(m.data() + hs.begin, all.data() + hs.begin, 4 * sizeof(float));
}
[[gnu::always_inline]] inline void store(const Field& f, std::size_t, V v) noexcept {
    store_lanes(*f.a, f.ha, v.lo);
    store_lanes(*f.b, f.hb, v.hi);
}
[[gnu::always_inline]] inline V splat_v(float v) noexcept { return {splat<F8>(v), splat<F8>(v)}; }

#include "qel7d/engine/qel_dsp/voice_filter_sample.inc"

inline Filters fields_of(VoiceFilter& a, Halves ha, VoiceFilter& b, Halves hb) noexcept {
    const auto field = [&](Lane8 VoiceFilter::*m) { return Field{&(a.*m), &(b.*m), ha, hb}; };
    return {field(&VoiceFilter::filter_g),
            field(&VoiceFilter::filter_k),
            field(&VoiceFilter::filter_drive),
            field(&VoiceFilter::filter_g_step),
            field(&VoiceFilter::filter_k_step),
            field(&VoiceFilter::filter_drive_step),
            field(&VoiceFilter::filter_s1),
            field(&VoiceFilter::filter_s2),
            field(&VoiceFilter::filter_s3),
            field(&VoiceFilter::filter_s4),
            field(&VoiceFilter::filter_t1),
            field(&VoiceFilter::filter_t2),
            field(&VoiceFilter::filter_t3),
            field(&VoiceFilter::filter_t4),
            a.filter_mode,
            a.filter_slope24};
}

}  // namespace wide_pair

KORVANE_AVX2_END

// use(kernel, first lane) with the kernel that runs the given halves: both in one or two vectors,
// or one half alone; false (nothing called) for other halves.
template <class Use>
bool with_kernel(const VoiceFilter& f, Halves hs, const Use& use) noexcept {
    if (hs.both()) {
        if (f.wide) {
            use(wide::Kernel{}, 0);
        } else {
            use(narrow::Kernel{}, 0);
        }
        return true;
    }
    if (hs.end != hs.begin + 4) return false;
    if (f.wide) {
        use(half_vex::Kernel{}, hs.begin);
    } else {
        use(half::Kernel{}, hs.begin);
    }
    return true;
}

// One sample of the given halves, gap(k, V{}) run after the input is read (k = 0) and after each
// of the first three stages, V the vector type of the kernel that runs (L8 for both halves in
// SSE2, F4 for one half, F8 for both in AVX2); where no lane is filtered the work still runs, in
// order, as for one half.
template <class Gap>
void step(VoiceFilter& f, const Lane8& in, Lane8& out, Halves hs, const Gap& gap) noexcept {
    const bool filtered =
        with_kernel(f, hs, [&](auto kernel, std::size_t h) { decltype(kernel)::sample(f, in, out, h, gap); });
    if (!filtered)
        for (int k = 0; k < GAPS; ++k) gap(k, F4{});
}

// A block of samples of the given halves (both, or one) with the caller's work around them; see
// run_block in voice_filter_sample.inc for the order. Other halves render nothing.
template <class Loop>
void run(VoiceFilter& f, const Lane8& in, Lane8& out, Halves hs, Loop& loop) noexcept {
    with_kernel(f, hs, [&](auto kernel, std::size_t h) { decltype(kernel)::block(f, in, out, h, loop); });
}

// Blocks of two filters (each on its halves, both or one) in step, one sample of the first before
// the same sample of the second, with the caller's work around them as for run. Only where both
// run AVX2 in one mode and slope; false (nothing run) otherwise.
template <class Loop>
bool run_pair(VoiceFilter& a, const Lane8& in_a, Lane8& out_a, Halves ha, VoiceFilter& b, const Lane8& in_b,
              Lane8& out_b, Halves hb, Loop& loop) noexcept {
    if (!(a.wide && b.wide && a.filter_mode == b.filter_mode && a.filter_slope24 == b.filter_slope24)) return false;
    wide_pair::Filters f = wide_pair::fields_of(a, ha, b, hb);
    wide_pair::Field out{&out_a, &out_b, ha, hb};
    wide_pair::run_block_in_place(f, wide_pair::Input{&in_a, &in_b}, out, 0, loop);
    return true;
}

}  // namespace qel7d_engine::qel_dsp::filter::kernels
