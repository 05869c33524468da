/*
 * Checks LayerHp's cutoff clamping and coefficient floor, its refusal of unusable sample rates,
 * its half-power response at the cutoff and removal of DC, the quiet bypass that zeroes tiny
 * states, and the recovery of its state from non-finite input.
 */
#include "qel7d/engine/output/layer_hp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "base/invariant.h"
#include "qel7d/engine/output/messages.h"

namespace {

using qel7d_engine::output::LayerHp;

// A reference coefficient t / (1 + t) with t = tan(pi fc / sr), worked in double, for comparison
// with the float code.
float expected_g(double fc, double sr) {
    const double t = std::tan(std::numbers::pi * fc / sr);
    return float(t / (1.0 + t));
}

TEST(LayerHp, CutoffIsClampedBeforeTheCoefficient) {
    struct Case {
        const char* name;
        float sr, cutoff;
        double effective;
    };
    // At 40 Hz the cap 0.45 x 40 = 18 Hz lies below the 20 Hz floor, and the cap wins because it
    // is applied last.
    const Case cases[] = {
        {"below 20 Hz", 48000.0f, 10.0f, 20.0},
        {"above 0.45 fs", 48000.0f, 30000.0f, 21600.0},
        {"in range", 48000.0f, 1000.0f, 1000.0},
        {"not a number", 48000.0f, std::numeric_limits<float>::quiet_NaN(), 20.0},
        {"rate below 44.4 Hz caps 20 Hz", 40.0f, 20.0f, 18.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LayerHp hp(c.sr);
        hp.set_cutoff(c.cutoff);
        EXPECT_NEAR(hp.coefficient(), expected_g(c.effective, c.sr), 2e-6f);
    }
    LayerHp fresh(48000.0f);
    EXPECT_NEAR(fresh.coefficient(), expected_g(20.0, 48000.0), 1e-7f);
}

TEST(LayerHp, CoefficientHasAFloor) {
    // tan(pi x 20 / 1e8) is about 6.3e-7, below MIN_COEFFICIENT, so the clamp returns the floor
    // exactly.
    LayerHp hp(1e8f);  // 20 Hz at 100 MHz would give g = 6.3e-7
    EXPECT_EQ(hp.coefficient(), LayerHp::MIN_COEFFICIENT);
}

TEST(LayerHp, RefusesRatesWithoutAUsableRange) {
    // 0.45 x 11 = 4.95, below 5 Hz. Zero, negative and NaN rates fail the same test, and NaN
    // because every comparison with it is false.
    for (float sr : {11.0f, 0.0f, -48000.0f, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(sr);
        try {
            LayerHp hp(sr);
            ADD_FAILURE() << "accepted";
        } catch (const base::Invariant& e) {
            EXPECT_EQ(std::string_view(e.what()), qel7d_engine::output::messages::LAYER_HP_SAMPLE_RATE);
        }
    }
    // 0.45 x 11.2 = 5.04, just enough.
    EXPECT_NO_THROW(LayerHp(11.2f));
}

TEST(LayerHp, HalfPowerAtCutoffAndDcRemoved) {
    LayerHp hp(48000.0f);
    hp.set_cutoff(1000.0f);
    // A one-pole high-pass is 3 dB down at its cutoff, so a unit sine at 1000 Hz settles to a peak
    // near sqrt(0.5). Only the second half is measured, after the start-up transient.
    const double w = 2.0 * std::numbers::pi * 1000.0 / 48000.0;
    std::vector<float> l(4800), r(4800, 1.0f);
    for (std::size_t n = 0; n < l.size(); ++n) l[n] = float(std::sin(w * double(n)));
    hp.process(l, r);
    float peak = 0.0f;
    for (std::size_t n = 2400; n < l.size(); ++n) peak = std::max(peak, std::abs(l[n]));
    EXPECT_NEAR(peak, std::sqrt(0.5f), 0.005f);
    // A constant 1 in the right channel is pure DC, so after 4800 samples the output is close to
    // 0.
    EXPECT_LT(std::abs(r.back()), 1e-6f);
}

TEST(LayerHp, QuietBypassSnapsTinyStatesAndLeavesZeros) {
    LayerHp hp(48000.0f);
    // g is about 0.0013 at 20 Hz and 48 kHz. The first frame leaves s = 2g x 1e-7, nonzero but
    // under QUIET_STATE, and the zero frame after it only shrinks it by (1 - 2g).
    std::vector<float> l = {1e-7f, 0.0f}, r = {0.0f, 0.0f};
    hp.process(l, r);
    ASSERT_NE(hp.state_left(), 0.0f);
    ASSERT_LT(std::abs(hp.state_left()), LayerHp::QUIET_STATE);  // 2g x 1e-7
    std::vector<float> zl(32, 0.0f), zr(32, 0.0f);
    // All-zero input with both states under the threshold takes the bypass, and the states become
    // 0.
    hp.process(zl, zr);
    EXPECT_EQ(hp.state_left(), 0.0f);
    EXPECT_EQ(hp.state_right(), 0.0f);
    for (float v : zl) EXPECT_EQ(v, 0.0f);
}

TEST(LayerHp, ZerosAreFilteredWhileStateIsAudible) {
    LayerHp hp(48000.0f);
    std::vector<float> l = {1.0f}, r = {0.0f};
    hp.process(l, r);
    std::vector<float> zl(8, 0.0f), zr(8, 0.0f);
    hp.process(zl, zr);
    // With zero input y = -low, and low is positive after a positive impulse.
    EXPECT_LT(zl[0], 0.0f);  // the low-pass memory comes out inverted
    EXPECT_NE(hp.state_left(), 0.0f);
}

TEST(LayerHp, NonFiniteSampleDoesNotStickInState) {
    LayerHp hp(48000.0f);
    std::vector<float> l = {0.5f, std::numeric_limits<float>::quiet_NaN(), 0.25f},
                       r = {0.0f, std::numeric_limits<float>::infinity(), 0.0f};
    hp.process(l, r);
    // The NaN frame still produces a NaN output, but the state is reset to 0, so the frame after
    // it is finite again.
    EXPECT_TRUE(std::isnan(l[1]));
    EXPECT_TRUE(std::isfinite(l[2]));
    EXPECT_TRUE(std::isfinite(hp.state_left()));
    EXPECT_TRUE(std::isfinite(hp.state_right()));
    std::vector<float> l2(4, 0.1f), r2(4, 0.1f);
    hp.process(l2, r2);
    for (float v : l2) EXPECT_TRUE(std::isfinite(v));
    for (float v : r2) EXPECT_TRUE(std::isfinite(v));
}

}  // namespace
