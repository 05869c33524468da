#pragma once
#include <array>

#include "korvane-dsp/lanes.h"
#include "qel7d/engine/qel_dsp/halves.h"
#include "qel7d/engine/qel_dsp/poly_oscillator.h"
#include "qel7d/engine/qel_dsp/poly_waves.h"
#include "qel7d/engine/qel_dsp/voice_math.h"

// One sample of the sub oscillator, a band-limited square an octave below its source, for the
// lanes of a render bank. step() runs four lanes per SSE2 instruction on every machine;
// step_avx2() runs the same kernel in AVX2 instructions, so it gives the same bits, in eight
// lanes per instruction for a whole bank (AVX2's four-lane forms for a lone half). It is only for
// processors that have AVX2 (korvane_dsp::cpu::has_avx2). Audio thread; no state of its own.
namespace qel7d_engine::qel_dsp::poly::sub {

using Lane8 = std::array<float, 8>;
using oscillator::FadeTargets;

// For the lanes h to h + width of V: phase += 0.5 inc (wrapped once; a non-finite phase restarts
// at 0), the square at that phase moved towards 4/pi sin by fade where fade is given, and mix +=
// level * square.
template <korvane_dsp::lanes::Floats V>
[[gnu::always_inline]] inline void step_at(Lane8& phase, const Lane8& inc, float level, const FadeTargets* fade,
                                           Lane8& mix, std::size_t h) noexcept {
    using namespace korvane_dsp::lanes;
    const auto at = [h](const Lane8& a) { return load<V>(a.data() + h); };
    const V half_inc = splat<V>(0.5f) * at(inc);
    V ph = at(phase) + half_inc;
    ph = select(ph >= splat<V>(1.0f), ph - splat<V>(1.0f), ph);
    ph = select(is_finite(ph), ph, splat<V>(0.0f));
    store(phase.data() + h, ph);
    const waves::Parts<V> sq = waves::pulse(ph, half_inc, splat<V>(0.5f));
    V s = sq.naive + sq.corr;
    if (fade != nullptr) {
        const V fund = splat<V>(1.27323949f) * fade_sin(ph);  // 4/pi
        s = s + at(fade->amount) * (at(fade->gain) * fund - s);
    }
    store(mix.data() + h, at(mix) + splat<V>(level) * s);
}

// step_at for the lanes of hs, four at a time.
inline void step(Lane8& phase, const Lane8& inc, float level, const FadeTargets* fade, Lane8& mix, Halves hs) noexcept {
    for (std::size_t h = hs.begin; h < hs.end; h += 4) step_at<korvane_dsp::lanes::F4>(phase, inc, level, fade, mix, h);
}

void step_avx2(Lane8& phase, const Lane8& inc, float level, const FadeTargets* fade, Lane8& mix, Halves hs) noexcept;

}  // namespace qel7d_engine::qel_dsp::poly::sub
