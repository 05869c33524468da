#pragma once
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "korvane-dsp/avx2_target.h"
#include "korvane-dsp/lanes.h"
#include "qel7d/engine/qel_dsp/voice_filter.h"
#include "qel7d/engine/qel_dsp/voice_math.h"

// One sample of the voice filter, and a block of samples, for the filter itself and for a caller
// that runs work of its own between the stages: that work is compiled into the sample, so a gap
// costs no call and no registers saved around one. Written once over the vector type V a kernel
// runs on, in one operation order, so every width and instruction set gives each lane the same
// bits.
//
// Terms used below:
// - V is one of
//     F4        four lanes: one half of the bank (lanes h to h + 3) alone;
//     L8        both halves as two four-lane vectors (Pair<F4>) for SSE2: one sample is a long
//               dependent chain per half, so the two chains are interleaved at every step rather
//               than run one after the other;
//     F8        both halves in one AVX2 register;
//     Pair<F8>  both halves of two banks' filters side by side: two independent chains written
//               as one instruction stream let the processor run the one while the other waits.
// - h is the first lane a V covers: 4 for the high half alone, else 0.
// - A gap is a place in a sample where the caller's work runs: 0 once the ladder's input is
//   computed, 1 to 3 after the first three stages (GAPS in voice_filter.h). gap(k, V{}) runs it;
//   the second argument tells the work the kernel's vector type.
// - The kernels are always inlined into the entry points at the end, which take the instruction
//   set of the region they are defined in: Sse2<V>, and Avx2<V> for AVX2. Avx2<F4> runs a lone
//   half in AVX2's four-lane forms (VEX encoded: three operands and blends keep its chain as short
//   as the eight-lane one).
// - The filter, input and output are whatever read<V> and write take: a VoiceFilter and lane
//   arrays, the filter's fields held in registers (Held), or the same fields of two filters
//   (PairFilters).
namespace qel7d_engine::qel_dsp::filter::kernels {

namespace lanes = korvane_dsp::lanes;
using lanes::F4;
using lanes::F8;
using lanes::L8;
using lanes::Pair;

// No work in the gaps.
struct NoGap {
    template <class V>
    [[gnu::always_inline]] void operator()(int, V) const noexcept {}
};

// ---- What a sample asks of V beyond arithmetic ----

template <class V>
[[gnu::always_inline]] inline V broadcast(float v) noexcept {
    if constexpr (lanes::Floats<V>) {
        return lanes::splat<V>(v);
    } else {
        return {broadcast<decltype(V::lo)>(v), broadcast<decltype(V::hi)>(v)};
    }
}
using qel_dsp::saturate;
using qel_dsp::saturate_ratio;
template <lanes::Floats V>
[[gnu::always_inline]] inline V finite_or(V v, float fallback) noexcept {
    return lanes::select(lanes::is_finite(v), v, lanes::splat<V>(fallback));
}
template <lanes::Floats V>
[[gnu::always_inline]] inline Pair<V> saturate(Pair<V> e) noexcept {
    return {saturate(e.lo), saturate(e.hi)};
}
template <lanes::Floats V>
[[gnu::always_inline]] inline Pair<V> saturate_ratio(Pair<V> e) noexcept {
    return {saturate_ratio(e.lo), saturate_ratio(e.hi)};
}
template <lanes::Floats V>
[[gnu::always_inline]] inline Pair<V> finite_or(Pair<V> v, float fallback) noexcept {
    return {finite_or(v.lo, fallback), finite_or(v.hi, fallback)};
}

// ---- Reading and writing V ----

// Lane arrays: the four lanes from h, or all eight.
template <class V>
[[gnu::always_inline]] inline V read(const Lane8& a, std::size_t h) noexcept {
    if constexpr (std::is_same_v<V, L8>) {
        return lanes::load8(a.data());
    } else {
        return lanes::load<V>(a.data() + h);
    }
}
template <lanes::Floats V>
[[gnu::always_inline]] inline void write(Lane8& a, std::size_t h, V v) noexcept {
    lanes::store(a.data() + h, v);
}
[[gnu::always_inline]] inline void write(Lane8& a, std::size_t, L8 v) noexcept {
    lanes::store(a.data(), v.lo);
    lanes::store(a.data() + 4, v.hi);
}

// The filter's fields held in registers over a block.
template <class V>
struct Held {
    V filter_g, filter_k, filter_drive, filter_s1, filter_s2, filter_s3, filter_s4, filter_t1, filter_t2, filter_t3,
        filter_t4;
    FilterMode filter_mode;
    bool filter_slope24;
};
template <class V>
[[gnu::always_inline]] inline V read(const V& held, std::size_t) noexcept {
    return held;
}
template <class V>
[[gnu::always_inline]] inline void write(V& held, std::size_t, V v) noexcept {
    held = v;
}

// Two filters side by side. One field of both (or one lane array of each), with the lanes each
// may write: a half left out is computed along but never stored, so it holds still.
struct PairField {
    Lane8* a;
    Lane8* b;
    Halves ha, hb;
};
struct PairInput {
    const Lane8* a;
    const Lane8* b;
};
struct PairFilters {
    PairField filter_g, filter_k, filter_drive, filter_g_step, filter_k_step, filter_drive_step, filter_s1, filter_s2,
        filter_s3, filter_s4, filter_t1, filter_t2, filter_t3, filter_t4;
    FilterMode filter_mode;
    bool filter_slope24;
};
template <class V>
requires std::is_same_v<V, Pair<F8>>
[[gnu::always_inline]] inline V read(const PairField& f, std::size_t h) noexcept {
    return {read<F8>(*f.a, h), read<F8>(*f.b, h)};
}
template <class V>
requires std::is_same_v<V, Pair<F8>>
[[gnu::always_inline]] inline V read(const PairInput& f, std::size_t h) noexcept {
    return {read<F8>(*f.a, h), read<F8>(*f.b, h)};
}
[[gnu::always_inline]] inline void write_lanes(Lane8& m, Halves hs, F8 v) noexcept {
    if (hs.both()) {
        write(m, 0, v);
        return;
    }
    alignas(32) Lane8 all;
    write(all, 0, v);
    std::memcpy(m.data() + hs.begin, all.data() + hs.begin, 4 * sizeof(float));
}
[[gnu::always_inline]] inline void write(const PairField& f, std::size_t, Pair<F8> v) noexcept {
    write_lanes(*f.a, f.ha, v.lo);
    write_lanes(*f.b, f.hb, v.hi);
}

inline PairFilters fields_of(VoiceFilter& a, Halves ha, VoiceFilter& b, Halves hb) noexcept {
    const auto field = [&](Lane8 VoiceFilter::*m) { return PairField{&(a.*m), &(b.*m), ha, hb}; };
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

// ---- The kernels ----

// One stage: y = G T(e) + (1 - G) s; the memory becomes 2y - s (0 if that is not finite) and the
// ratio T(e) / e (1 if not finite).
template <class V, class Mem>
[[gnu::always_inline]] inline V stage(V e, V g, V one_minus_g, Mem& s_mem, Mem& t_mem, std::size_t h) noexcept {
    const V s = read<V>(s_mem, h);
    const V y = g * saturate(e) + one_minus_g * s;
    write(s_mem, h, finite_or(2.0f * y - s, 0.0f));
    write(t_mem, h, finite_or(saturate_ratio(e), 1.0f));
    return y;
}

// One step: one sample of every lane V covers.
template <class V, class F, class In, class Out, class Gap>
[[gnu::always_inline]] inline void one_step(F& f, const In& in, Out& out, std::size_t h, const Gap& gap) noexcept {
    const V g = read<V>(f.filter_g, h);
    const V k = read<V>(f.filter_k, h);
    const V d = read<V>(f.filter_drive, h);
    const V t1 = read<V>(f.filter_t1, h);
    const V t2 = read<V>(f.filter_t2, h);
    const V t3 = read<V>(f.filter_t3, h);
    const V t4 = read<V>(f.filter_t4, h);
    const V one = broadcast<V>(1.0f);
    const V one_minus_g = one - g;

    // Last stage predicted linearly from the previous sample's ratios: y4 = P u + S.
    const V c1 = one_minus_g * read<V>(f.filter_s1, h);
    const V c2 = (t2 * g) * c1 + one_minus_g * read<V>(f.filter_s2, h);
    const V c3 = (t3 * g) * c2 + one_minus_g * read<V>(f.filter_s3, h);
    const V sum = (t4 * g) * c3 + one_minus_g * read<V>(f.filter_s4, h);
    const V p = (((t1 * g) * (t2 * g)) * (t3 * g)) * (t4 * g);
    const V u = (d * read<V>(in, h) - k * sum) / (one + k * p);
    gap(0, V{});

    const V y1 = stage(u, g, one_minus_g, f.filter_s1, f.filter_t1, h);
    gap(1, V{});
    const V y2 = stage(y1, g, one_minus_g, f.filter_s2, f.filter_t2, h);
    gap(2, V{});
    const V y3 = stage(y2, g, one_minus_g, f.filter_s3, f.filter_t3, h);
    gap(3, V{});
    const V y4 = stage(y3, g, one_minus_g, f.filter_s4, f.filter_t4, h);

    // Mode and slope only choose the mix; a mode byte outside 0..3 never comes from the bank and
    // renders as LP rather than leave out unwritten.
    const bool s24 = f.filter_slope24;
    V y;
    switch (f.filter_mode) {
        case FilterMode::Hp: y = s24 ? (((u - 4.0f * y1) + 6.0f * y2) - 4.0f * y3) + y4 : (u - 2.0f * y1) + y2; break;
        case FilterMode::Bp: y = s24 ? (4.0f * y2 - 8.0f * y3) + 4.0f * y4 : 2.0f * (y1 - y2); break;
        case FilterMode::Notch: y = (u - 2.0f * y1) + 2.0f * y2; break;
        case FilterMode::Lp: y = s24 ? y4 : y2; break;
        default: y = y4; break;
    }
    write(out, h, y);
}

// A block of frames of `loop.factor` samples each on the filter's fields in s: per frame
// loop.start_frame(j), then per sample one step (with loop's work in its gaps, except the block's
// last sample, which has no next one) and loop.sample(j, r); loop.next_frame(j) before the frame's
// last gapped step, whose gaps start the next frame; after the frame's samples one ramp of the
// coefficients and loop.end_frame(j).
template <class V, class S, class In, class Out, class Loop>
[[gnu::always_inline]] inline void run_frames(S& s, const In& in, Out& out, std::size_t h, Loop& loop, V g_step,
                                              V k_step, V drive_step) noexcept {
    for (std::size_t j = 0; j < loop.frames; ++j) {
        loop.start_frame(j);
        for (std::size_t r = 0; r < loop.factor; ++r) {
            if (r + 1 == loop.factor) {
                if (j + 1 == loop.frames) {
                    one_step<V>(s, in, out, h, NoGap{});
                    loop.sample(j, r);
                    break;
                }
                loop.next_frame(j);
            }
            one_step<V>(s, in, out, h, loop);
            loop.sample(j, r);
        }
        write(s.filter_g, h, read<V>(s.filter_g, h) + g_step);
        write(s.filter_k, h, read<V>(s.filter_k, h) + k_step);
        write(s.filter_drive, h, read<V>(s.filter_drive, h) + drive_step);
        loop.end_frame(j);
    }
}

// run_frames with the filter's fields held in registers for the whole block.
template <class V, class F, class In, class Out, class Loop>
[[gnu::always_inline]] inline void run_block(F& f, const In& in, Out& out, std::size_t h, Loop& loop) noexcept {
    Held<V> s{read<V>(f.filter_g, h),  read<V>(f.filter_k, h),  read<V>(f.filter_drive, h), read<V>(f.filter_s1, h),
              read<V>(f.filter_s2, h), read<V>(f.filter_s3, h), read<V>(f.filter_s4, h),    read<V>(f.filter_t1, h),
              read<V>(f.filter_t2, h), read<V>(f.filter_t3, h), read<V>(f.filter_t4, h),    f.filter_mode,
              f.filter_slope24};
    run_frames(s, in, out, h, loop, read<V>(f.filter_g_step, h), read<V>(f.filter_k_step, h),
               read<V>(f.filter_drive_step, h));
    write(f.filter_g, h, s.filter_g);
    write(f.filter_k, h, s.filter_k);
    write(f.filter_drive, h, s.filter_drive);
    write(f.filter_s1, h, s.filter_s1);
    write(f.filter_s2, h, s.filter_s2);
    write(f.filter_s3, h, s.filter_s3);
    write(f.filter_s4, h, s.filter_s4);
    write(f.filter_t1, h, s.filter_t1);
    write(f.filter_t2, h, s.filter_t2);
    write(f.filter_t3, h, s.filter_t3);
    write(f.filter_t4, h, s.filter_t4);
}

// run_frames on the filter's fields where they lie, for state too large to hold in registers.
template <class V, class F, class In, class Out, class Loop>
[[gnu::always_inline]] inline void run_block_in_place(F& f, const In& in, Out& out, std::size_t h,
                                                      Loop& loop) noexcept {
    run_frames(f, in, out, h, loop, read<V>(f.filter_g_step, h), read<V>(f.filter_k_step, h),
               read<V>(f.filter_drive_step, h));
}

// ---- Entry points, one per width and instruction set ----
// sample runs one_step; block and block_in_place run a block with the loop's work compiled in.

template <class V>
struct Sse2 {
    template <class F, class In, class Out, class Gap>
    static void sample(F& f, const In& in, Out& out, std::size_t h, const Gap& gap) noexcept {
        one_step<V>(f, in, out, h, gap);
    }
    template <class F, class Loop>
    [[gnu::flatten]] static void block(F& f, const Lane8& in, Lane8& out, std::size_t h, Loop& loop) noexcept {
        run_block<V>(f, in, out, h, loop);
    }
};

KORVANE_AVX2_BEGIN

// Sse2's entry points built for AVX2, and the pair's.
template <class V>
struct Avx2 {
    template <class F, class In, class Out, class Gap>
    static void sample(F& f, const In& in, Out& out, std::size_t h, const Gap& gap) noexcept {
        one_step<V>(f, in, out, h, gap);
    }
    template <class F, class Loop>
    [[gnu::flatten]] static void block(F& f, const Lane8& in, Lane8& out, std::size_t h, Loop& loop) noexcept {
        run_block<V>(f, in, out, h, loop);
    }
    template <class F, class In, class Out, class Loop>
    [[gnu::flatten]] static void block_in_place(F& f, const In& in, Out& out, std::size_t h, Loop& loop) noexcept {
        run_block_in_place<V>(f, in, out, h, loop);
    }
};

KORVANE_AVX2_END

// use(kernel, first lane) with the kernel that runs the given halves: both in one or two vectors,
// or one half alone; false (nothing called) for other halves.
template <class Use>
bool with_kernel(const VoiceFilter& f, Halves hs, const Use& use) noexcept {
    if (hs.both()) {
        if (f.wide) {
            use(Avx2<F8>{}, 0);
        } else {
            use(Sse2<L8>{}, 0);
        }
        return true;
    }
    if (hs.end != hs.begin + 4) return false;
    if (f.wide) {
        use(Avx2<F4>{}, hs.begin);
    } else {
        use(Sse2<F4>{}, hs.begin);
    }
    return true;
}

// One sample of the given halves, gap(k, V{}) run in the gaps, V the vector type of the kernel
// that runs (L8 for both halves in SSE2, F4 for one half, F8 for both in AVX2); where no lane is
// filtered the work still runs, in order, as for one half.
template <class Gap>
void step(VoiceFilter& f, const Lane8& in, Lane8& out, Halves hs, const Gap& gap) noexcept {
    const bool filtered =
        with_kernel(f, hs, [&](auto kernel, std::size_t h) { decltype(kernel)::sample(f, in, out, h, gap); });
    if (!filtered)
        for (int k = 0; k < GAPS; ++k) gap(k, F4{});
}

// A block of samples of the given halves (both, or one) with the caller's work around them; see
// run_frames for the order. Other halves render nothing.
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
    PairFilters f = fields_of(a, ha, b, hb);
    PairField out{&out_a, &out_b, ha, hb};
    Avx2<Pair<F8>>::block_in_place(f, PairInput{&in_a, &in_b}, out, 0, loop);
    return true;
}

}  // namespace qel7d_engine::qel_dsp::filter::kernels
