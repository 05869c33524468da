#include "qel7d/engine/qel_dsp/sub_square.h"

#include <gtest/gtest.h>

#include <limits>

#include "korvane-dsp/cpu_features.h"
#include "qel7d/engine/qel_dsp/tests/lane_inputs.h"
#include "qel7d/engine/qel_dsp/tests/reference.h"
#include "qel7d/engine/qel_dsp/voice_filter.h"

namespace {

using namespace qel7d_engine::qel_dsp;
using poly::sub::FadeTargets;
using poly::sub::Lane8;

// The AVX2 step gives the four-lane step's phases and mix bit for bit, for the whole bank and for
// each half alone (the other half untouched), with and without the fade, at the discontinuities
// and from non-finite phases and increments, sample after sample.
TEST(SubSquareTest, Avx2StepGivesTheFourLaneBits) {
    if (!korvane_dsp::cpu::has_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
    lanes_in::Gen gen;
    SCOPED_TRACE(testing::Message() << "seed " << lanes_in::SEED);
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e30f};
    for (int trial = 0; trial < 600; ++trial) {
        Lane8 phase, inc, mix;
        FadeTargets fade;
        for (std::size_t i = 0; i < 8; ++i) {
            inc[i] = gen.pick(40) == 0 ? odd[gen.pick(3)] : gen.inc();
            phase[i] = gen.pick(40) == 0 ? odd[gen.pick(3)] : gen.phase(0.5f * inc[i], 0.5f);
            mix[i] = gen.uniform(-2.0f, 2.0f);
            fade.amount[i] = gen.pick(3) == 0 ? 0.0f : gen.uniform(0.0f, 1.0f);
            fade.gain[i] = gen.uniform(0.2f, 1.0f);
        }
        const Halves hs = std::array{BOTH_HALVES, LOW_HALF, HIGH_HALF}[trial % 3];
        const FadeTargets* f = trial % 2 == 0 ? &fade : nullptr;
        const float level = gen.uniform(0.0f, 1.0f);
        Lane8 phase2 = phase, mix2 = mix;
        for (int n = 0; n < 8; ++n) {
            poly::sub::step(phase, inc, level, f, mix, hs);
            poly::sub::step_avx2(phase2, inc, level, f, mix2, hs);
            for (std::size_t i = 0; i < 8; ++i) {
                ASSERT_TRUE(ref::same_bits(phase[i], phase2[i]) && ref::same_bits(mix[i], mix2[i]))
                    << "trial " << trial << " sample " << n << " lane " << i;
            }
        }
    }
}

}  // namespace
