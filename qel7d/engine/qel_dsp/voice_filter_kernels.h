#pragma once
#include <cstddef>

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

}  // namespace qel7d_engine::qel_dsp::filter::kernels
