#include "qel7d/engine/qel_dsp/voice_filter.h"

#include "korvane-dsp/lanes.h"
#include "qel7d/engine/qel_dsp/voice_math.h"

namespace qel7d_engine::qel_dsp::filter {

namespace {

using namespace korvane_dsp::lanes;

F4 at(const Lane8& a, std::size_t h) noexcept { return load(a.data() + h); }
void put(Lane8& a, std::size_t h, F4 v) noexcept { store(a.data() + h, v); }

// One stage: y = G T(e) + (1 - G) s; the memory becomes 2y - s (0 if that is not finite) and the
// ratio T(e) / e (1 if not finite).
F4 stage(F4 e, F4 g, F4 one_minus_g, Lane8& s_mem, Lane8& t_mem, std::size_t h) noexcept {
    const F4 s = at(s_mem, h);
    const F4 y = g * saturate(e) + one_minus_g * s;
    const F4 s_new = splat(2.0f) * y - s;
    put(s_mem, h, select(is_finite(s_new), s_new, splat(0.0f)));
    const F4 t_new = saturate_ratio(e);
    put(t_mem, h, select(is_finite(t_new), t_new, splat(1.0f)));
    return y;
}

template <FilterMode M, bool SLOPE24>
void run(VoiceFilter& f, const Lane8& in, Lane8& out) noexcept {
    for (std::size_t h = 0; h < 8; h += 4) {
        const F4 g = at(f.filter_g, h);
        const F4 k = at(f.filter_k, h);
        const F4 d = at(f.filter_drive, h);
        const F4 t1 = at(f.filter_t1, h);
        const F4 t2 = at(f.filter_t2, h);
        const F4 t3 = at(f.filter_t3, h);
        const F4 t4 = at(f.filter_t4, h);
        const F4 one_minus_g = splat(1.0f) - g;

        // Last stage predicted linearly from the previous sample's ratios: y4 = P u + S.
        const F4 c1 = one_minus_g * at(f.filter_s1, h);
        const F4 c2 = (t2 * g) * c1 + one_minus_g * at(f.filter_s2, h);
        const F4 c3 = (t3 * g) * c2 + one_minus_g * at(f.filter_s3, h);
        const F4 sum = (t4 * g) * c3 + one_minus_g * at(f.filter_s4, h);
        const F4 p = (((t1 * g) * (t2 * g)) * (t3 * g)) * (t4 * g);
        const F4 u = (d * at(in, h) - k * sum) / (splat(1.0f) + k * p);

        const F4 y1 = stage(u, g, one_minus_g, f.filter_s1, f.filter_t1, h);
        const F4 y2 = stage(y1, g, one_minus_g, f.filter_s2, f.filter_t2, h);
        const F4 y3 = stage(y2, g, one_minus_g, f.filter_s3, f.filter_t3, h);
        const F4 y4 = stage(y3, g, one_minus_g, f.filter_s4, f.filter_t4, h);

        F4 y;
        if constexpr (M == FilterMode::Lp) {
            y = SLOPE24 ? y4 : y2;
        } else if constexpr (M == FilterMode::Hp) {
            y = SLOPE24 ? (((u - splat(4.0f) * y1) + splat(6.0f) * y2) - splat(4.0f) * y3) + y4
                        : (u - splat(2.0f) * y1) + y2;
        } else if constexpr (M == FilterMode::Bp) {
            y = SLOPE24 ? (splat(4.0f) * y2 - splat(8.0f) * y3) + splat(4.0f) * y4
                        : splat(2.0f) * (y1 - y2);
        } else {
            y = (u - splat(2.0f) * y1) + splat(2.0f) * y2;
        }
        put(out, h, y);
    }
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
