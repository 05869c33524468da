#include "qel7d/engine/qel_dsp/voice_filter.h"

#include <cstring>

#include "korvane-dsp/avx2_target.h"
#include "korvane-dsp/lanes.h"
#include "qel7d/engine/qel_dsp/voice_math.h"

namespace qel7d_engine::qel_dsp::filter {

namespace {

using namespace korvane_dsp::lanes;

// The work between the stages: none, or the caller's.
struct NoGap {
    [[gnu::always_inline]] void operator()(int) const noexcept {}
};
struct CallGap {
    const Gaps& gaps;
    [[gnu::always_inline]] void operator()(int k) const noexcept { gaps.run(gaps.context, k); }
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
V load(const Lane8& a, std::size_t) noexcept { return load8(a.data()); }
void store(Lane8& a, std::size_t, V v) noexcept {
    korvane_dsp::lanes::store(a.data(), v.lo);
    korvane_dsp::lanes::store(a.data() + 4, v.hi);
}
V splat_v(float v) noexcept { return {splat(v), splat(v)}; }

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

// ---- AVX2, two filters side by side ----
// Each sample of a filter is one long dependent chain; two independent chains written as one
// instruction stream let the processor run the one while the other waits.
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
KORVANE_AVX2_END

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
        const auto move = [h](Lane8& v, const Lane8& d) {
            store(v.data() + h, load(v.data() + h) + load(d.data() + h));
        };
        move(filter_g, filter_g_step);
        move(filter_k, filter_k_step);
        move(filter_drive, filter_drive_step);
    }
}

void VoiceFilter::clear_state() noexcept {
    for (Lane8* s : {&filter_s1, &filter_s2, &filter_s3, &filter_s4}) s->fill(0.0f);
    for (Lane8* t : {&filter_t1, &filter_t2, &filter_t3, &filter_t4}) t->fill(1.0f);
}

}  // namespace qel7d_engine::qel_dsp::filter
