#include "qel7d/engine/qel_dsp/voice_filter.h"

#include <cstring>

#include "qel7d/engine/qel_dsp/voice_filter_kernels.h"

namespace qel7d_engine::qel_dsp::filter {

namespace {

using namespace kernels;

// ---- AVX2, two filters side by side ----
KORVANE_AVX2_BEGIN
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

}  // namespace

void VoiceFilter::step(const Lane8& in, Lane8& out, Halves hs) noexcept { kernels::step(*this, in, out, hs, NoGap{}); }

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
