/*
 * Defines step_avx2, the AVX2 build of the sub oscillator step; all arithmetic lives in the shared
 * step_at, so only the vector width differs from step().
 */
#include "qel7d/engine/qel_dsp/sub_square.h"

#include "korvane-dsp/avx2_target.h"

KORVANE_AVX2_BEGIN
namespace qel7d_engine::qel_dsp::poly::sub {

void step_avx2(Lane8& phase, const Lane8& inc, float level, const FadeTargets* fade, Lane8& mix, Halves hs) noexcept {
    // A whole bank takes one eight-lane pass; a lone half takes four-lane passes over just its
    // lanes.
    if (hs.both()) {
        step_at<korvane_dsp::lanes::F8>(phase, inc, level, fade, mix, 0);
    } else {
        for (std::size_t h = hs.begin; h < hs.end; h += 4)
            step_at<korvane_dsp::lanes::F4>(phase, inc, level, fade, mix, h);
    }
}

}  // namespace qel7d_engine::qel_dsp::poly::sub
KORVANE_AVX2_END
