#pragma once
#include <array>

#include "korvane-dsp/lanes.h"
#include "qel7d/engine/qel_dsp/halves.h"
#include "qel7d/engine/qel_dsp/poly_oscillator.h"
#include "qel7d/engine/qel_dsp/poly_waves.h"
#include "qel7d/engine/qel_dsp/voice_math.h"

// One sample of the sub oscillator, a band-limited square an octave below its source, for the
// lanes of a render bank. step() runs four lanes per SSE2 instruction on every machine;
// step_avx2() performs the same IEEE operations lane by lane, so it gives the same bits, in eight
// lanes per instruction for a whole bank (AVX2's four-lane forms for a lone half). It is only for
// processors that have AVX2 (filter::VoiceFilter::has_avx2). Audio thread; no state of its own.
namespace qel7d_engine::qel_dsp::poly::sub {

using Lane8 = std::array<float, 8>;
using oscillator::FadeTargets;

// For the lanes of hs: phase += 0.5 inc (wrapped once; a non-finite phase restarts at 0), the
// square at that phase moved towards 4/pi sin by fade where fade is given, and mix += level *
// square.
inline void step(Lane8& phase, const Lane8& inc, float level, const FadeTargets* fade, Lane8& mix, Halves hs) noexcept {
    using namespace korvane_dsp::lanes;
    const auto at = [](const Lane8& a, std::size_t h) { return load(a.data() + h); };
    const F4 sub_level = splat(level);
    for (std::size_t h = hs.begin; h < hs.end; h += 4) {
        const F4 half_inc = splat(0.5f) * at(inc, h);
        F4 ph = at(phase, h) + half_inc;
        ph = select(ph >= splat(1.0f), ph - splat(1.0f), ph);
        ph = select(is_finite(ph), ph, splat(0.0f));
        store(phase.data() + h, ph);
        const waves::Parts sq = waves::pulse(ph, half_inc, splat(0.5f));
        F4 s = sq.naive + sq.corr;
        if (fade != nullptr) {
            const F4 fund = splat(1.27323949f) * fade_sin(ph);  // 4/pi
            s = s + at(fade->amount, h) * (at(fade->gain, h) * fund - s);
        }
        store(mix.data() + h, at(mix, h) + sub_level * s);
    }
}

void step_avx2(Lane8& phase, const Lane8& inc, float level, const FadeTargets* fade, Lane8& mix, Halves hs) noexcept;

}  // namespace qel7d_engine::qel_dsp::poly::sub
