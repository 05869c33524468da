#pragma once
#include <cstddef>

#include "korvane-dsp/lanes.h"
#include "qel7d/engine/qel_dsp/poly_oscillator.h"
#include "qel7d/engine/qel_dsp/poly_waves.h"
#include "qel7d/engine/qel_dsp/voice_math.h"

// One plain sample of a poly oscillator over four or eight lanes, for the oscillator itself and for
// a caller that compiles it into a loop of its own (the bank's filter gaps) rather than call it.
// Written once over the vector type: every width and instruction set gives the same bits.
namespace qel7d_engine::qel_dsp::poly::oscillator::kernels {

namespace lanes = korvane_dsp::lanes;
using lanes::F4;
using lanes::Floats;
namespace waves = qel7d_engine::qel_dsp::poly::waves;

template <Floats V = F4>
[[gnu::always_inline]] inline V at(const Lane8& a, std::size_t h) noexcept {
    return lanes::load<V>(a.data() + h);
}
// An oscillator's increment as every operation uses it: never past the limit, NaN at the limit.
template <Floats V = F4>
[[gnu::always_inline]] inline V inc_at(const PolyOscillator& o, std::size_t h) noexcept {
    return lanes::min(at<V>(o.inc, h), lanes::splat<V>(MAX_INC));
}
template <Floats V>
[[gnu::always_inline]] inline void put(Lane8& a, std::size_t h, V v) noexcept {
    lanes::store(a.data() + h, v);
}

// The lane's shaped sine at phi.
template <Floats V>
[[gnu::always_inline]] inline V shaped_sine(const SineLanes& s, std::size_t h, V phi) noexcept {
    return sine_shape(sine_poly(phi), at<V>(s.c0, h), at<V>(s.c1, h), at<V>(s.c2, h), at<V>(s.c3, h), at<V>(s.c5, h));
}

// The band-limited wave as process() renders it; the Sine uses the lane's shaper.
template <Wave W, Floats V>
[[gnu::always_inline]] inline waves::Parts<V> wave_parts(const SineLanes& s, std::size_t h, V phi, V dt, V w) noexcept {
    if constexpr (W == Wave::Sine) {
        const V y = shaped_sine(s, h, phi);
        return {y, y, lanes::splat<V>(0.0f)};
    } else if constexpr (W == Wave::Triangle) {
        return waves::triangle(phi, dt);
    } else if constexpr (W == Wave::Saw) {
        return waves::saw(phi, dt);
    } else {
        return waves::pulse(phi, dt, w);
    }
}

// naive + corr, with no addition for the uncorrected sine.
template <Wave W, Floats V>
[[gnu::always_inline]] inline V value_of(const waves::Parts<V>& p) noexcept {
    if constexpr (W == Wave::Sine) {
        return p.naive;
    } else {
        return p.naive + p.corr;
    }
}

// One sample of the lanes h to h + width of V; base and corr where given.
template <Wave W, Floats V>
[[gnu::always_inline]] inline void plain_at(PolyOscillator& o, const Lane8& pw, Lane8& out, Lane8* base, Lane8* corr,
                                            std::size_t h) noexcept {
    const V phi = at<V>(o.phase, h);
    const V dt = inc_at<V>(o, h);
    const waves::Parts<V> p = wave_parts<W>(o.sine, h, phi, dt, at<V>(pw, h));
    put(out, h, value_of<W>(p));
    if (base != nullptr) {
        put(*base, h, p.base);
        put(*corr, h, p.corr);
    }
    put(o.phase, h, waves::advance(phi, dt));
}

// plain_at for the wave chosen at run time.
template <Floats V>
[[gnu::always_inline]] inline void plain_sample(PolyOscillator& o, Wave wave, const Lane8& pw, Lane8& out,
                                                std::size_t h) noexcept {
    switch (wave) {
        case Wave::Sine: plain_at<Wave::Sine, V>(o, pw, out, nullptr, nullptr, h); break;
        case Wave::Triangle: plain_at<Wave::Triangle, V>(o, pw, out, nullptr, nullptr, h); break;
        case Wave::Saw: plain_at<Wave::Saw, V>(o, pw, out, nullptr, nullptr, h); break;
        case Wave::Pulse: plain_at<Wave::Pulse, V>(o, pw, out, nullptr, nullptr, h); break;
    }
}

}  // namespace qel7d_engine::qel_dsp::poly::oscillator::kernels
