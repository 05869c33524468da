#include "qel7d/engine/qel_dsp/voice_filter.h"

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

}  // namespace

void VoiceFilter::step(const Lane8& in, Lane8& out) noexcept {
    switch (filter_mode) {
        case FilterMode::Lp:
            return filter_slope24 ? run<FilterMode::Lp, true>(*this, in, out)
                                  : run<FilterMode::Lp, false>(*this, in, out);
        case FilterMode::Hp:
            return filter_slope24 ? run<FilterMode::Hp, true>(*this, in, out)
                                  : run<FilterMode::Hp, false>(*this, in, out);
        case FilterMode::Bp:
            return filter_slope24 ? run<FilterMode::Bp, true>(*this, in, out)
                                  : run<FilterMode::Bp, false>(*this, in, out);
        case FilterMode::Notch: return run<FilterMode::Notch, true>(*this, in, out);
    }
    // A mode byte outside 0..3 never comes from the bank; render it as LP rather than leave out
    // unwritten.
    run<FilterMode::Lp, true>(*this, in, out);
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
