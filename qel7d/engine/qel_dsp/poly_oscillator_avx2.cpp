// process() in AVX2 instructions: the same IEEE operations lane by lane, so the same bits.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "qel7d/engine/qel_dsp/poly_oscillator.h"

// Everything above stays plain; from here on the code is built for AVX2. The wide values never
// cross the module's interface, so the note about their calling convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
// clang, which builds only the fuzz targets, keeps the base instruction set here: the same bits, slower.
#if !defined(__clang__)
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#include "qel7d/engine/qel_dsp/vex_waves.h"

namespace qel7d_engine::qel_dsp::poly::oscillator {

namespace {

template <Wave W, class V>
[[gnu::always_inline]] inline void plain_at(PolyOscillator& o, const Lane8& pw, Lane8& out, std::size_t h) noexcept {
    using namespace vex;
    const V phi = load<V>(o.phase, h);
    const V dt = min(load<V>(o.inc, h), splat<V>(MAX_INC));
    V y;
    if constexpr (W == Wave::Sine) {
        const SineLanes& s = o.sine;
        y = sine_shape(sine_poly(phi), load<V>(s.c0, h), load<V>(s.c1, h), load<V>(s.c2, h), load<V>(s.c3, h),
                       load<V>(s.c5, h));
    } else if constexpr (W == Wave::Triangle) {
        const V div = max(dt, splat<V>(1e-12f));
        const V x0 = in_samples(wrap_distance(phi), div);
        const V x1 = in_samples(phi - splat<V>(0.5f), div);
        const V naive = splat<V>(1.0f) - splat<V>(4.0f) * abs(phi - splat<V>(0.5f));
        y = naive + (splat<V>(8.0f) * dt) * (blamp4(abs(x0)) - blamp4(abs(x1)));
    } else if constexpr (W == Wave::Saw) {
        const V div = max(dt, splat<V>(1e-12f));
        const V x = in_samples(wrap_distance(phi), div);
        y = (splat<V>(2.0f) * phi - splat<V>(1.0f)) + jump(x);
    } else {
        y = pulse(phi, dt, load<V>(pw, h));
    }
    store(out, h, y);
    store(o.phase, h, advance(phi, dt));
}

template <Wave W>
void plain(PolyOscillator& o, const Lane8& pw, Lane8& out, Halves hs) noexcept {
    if (hs.both()) {
        plain_at<W, vex::W8>(o, pw, out, 0);
    } else {
        for (std::size_t h = hs.begin; h < hs.end; h += 4) plain_at<W, vex::W4>(o, pw, out, h);
    }
}

}  // namespace

void PolyOscillator::process_avx2(Wave wave, const Lane8& pw, Lane8& out, Halves hs) noexcept {
    switch (wave) {
        case Wave::Sine: plain<Wave::Sine>(*this, pw, out, hs); break;
        case Wave::Triangle: plain<Wave::Triangle>(*this, pw, out, hs); break;
        case Wave::Saw: plain<Wave::Saw>(*this, pw, out, hs); break;
        case Wave::Pulse: plain<Wave::Pulse>(*this, pw, out, hs); break;
    }
}

}  // namespace qel7d_engine::qel_dsp::poly::oscillator
#if !defined(__clang__)
#pragma GCC pop_options
#endif
