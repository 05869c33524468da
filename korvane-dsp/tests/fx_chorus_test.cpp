/*
 * Tests the chorus building blocks one by one, then the whole stereo chorus. AdaaTanh is compared
 * with the mean of tanh over each step, computed in double from log cosh. ModDelayLine is checked
 * for buffer sizing, DC gain, impulse timing and recovery from NaN. StereoChorus is checked for
 * its LFO increments, how its mix level primes and glides, its mix law, and its depth and bypass
 * behaviour.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "base/floats.h"
#include "korvane-dsp/fx/adaa.h"
#include "korvane-dsp/fx/chorus.h"
#include "korvane-dsp/fx/delay_line.h"
#include "korvane-dsp/fx/kernel.h"

namespace {

using korvane_dsp::fx::adaa::AdaaTanh;
using korvane_dsp::fx::chorus::ChorusParams;
using korvane_dsp::fx::chorus::StereoChorus;
using korvane_dsp::fx::delay_line::ModDelayLine;
using base::floats::NaN;

// Checked at compile time: StereoChorus satisfies the FrameKernel concept.
static_assert(korvane_dsp::fx::kernel::FrameKernel<StereoChorus>);

// log cosh is the antiderivative of tanh, so (F(x) - F(x1)) / (x - x1) is the mean of tanh between
// the two inputs.
double log_cosh(double x) { return std::log(std::cosh(x)); }

TEST(AdaaTanh, MatchesMeanOfTanhOverTheStep) {
    struct Case {
        const char* name;
        float x1, x;
        double expected;
        double tol;
    };
    // When the inputs are equal the mean is just tanh. For near-equal inputs it is close to tanh
    // at the midpoint, 3.00025. The large step gets a looser tolerance.
    const Case cases[] = {
        {"series, equal inputs", 0.2f, 0.2f, std::tanh(0.2), 1e-6},
        {"series, small step", -0.3f, 0.45f, (log_cosh(0.45) - log_cosh(-0.3)) / 0.75, 1e-6},
        {"near-equal large inputs", 3.0f, 3.0005f, std::tanh(3.00025), 1e-6},
        {"large step", -1.0f, 2.0f, (log_cosh(2.0) - log_cosh(-1.0)) / 3.0, 1e-5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AdaaTanh a;
        // seed sets the previous input, so the next process() averages tanh from c.x1 to c.x.
        a.seed(c.x1);
        EXPECT_NEAR(a.process(c.x), c.expected, c.tol);
    }
}

TEST(AdaaTanh, FirstLargeInputAfterClearUsesZeroAsPrevious) {
    AdaaTanh a;
    a.process(0.9f);
    a.process(0.7f);
    a.clear();
    // clear makes the previous input 0 and log cosh 0 = 0, so the expected value is log_cosh(1) /
    // (1 - 0).
    EXPECT_NEAR(a.process(1.0f), log_cosh(1.0), 1e-6);
    // The previous input is now 1.0, so the step is 2.5 - 1.0 = 1.5.
    EXPECT_NEAR(a.process(2.5f), (log_cosh(2.5) - log_cosh(1.0)) / 1.5, 1e-5);
}

TEST(AdaaTanh, NonFiniteInputDoesNotLatch) {
    for (float bad : {NaN, std::numeric_limits<float>::infinity()}) {
        AdaaTanh a;
        a.process(0.3f);
        (void)a.process(bad);
        // After a NaN or infinite input the stored previous input is 0, so the next step of 2.0 is
        // measured from 0.
        EXPECT_EQ(a.previous(), 0.0f);
        EXPECT_NEAR(a.process(2.0f), log_cosh(2.0) / 2.0, 1e-5);
    }
}

TEST(ModDelayLine, CapacityIsPowerOfTwoForTheLongestDelay) {
    struct Case {
        float sr;
        unsigned capacity;
    };
    // 0.008 s is 384 samples at 48 kHz and 352.8 at 44.1 kHz, and 512 is the next power of two for
    // both. At 96 kHz it is 768, giving 1024, and at 192 kHz 1536, giving 2048.
    for (const Case c : {Case{44100.0f, 512}, Case{48000.0f, 512}, Case{96000.0f, 1024}, Case{192000.0f, 2048}}) {
        SCOPED_TRACE(c.sr);
        EXPECT_EQ(ModDelayLine(0.008f, c.sr).buffer().capacity(), c.capacity);
    }
}

TEST(ModDelayLine, DcPassesAtUnityThroughBothModalFilters) {
    for (bool allpass : {false, true}) {
        SCOPED_TRACE(allpass);
        ModDelayLine line(0.008f, 48000.0f);
        line.smooth_coef = 1.0f;
        line.allpass_read = allpass;
        float y = 0.0f;
        // 0.003505 s is 168.24 samples at 48 kHz, so the read lands between samples. 4000 frames
        // give the output time to settle at the DC level.
        for (int i = 0; i < 4000; ++i) y = line.process(0.5f, 0.003505f);
        EXPECT_NEAR(y, 0.5f, 1e-5f);
    }
}

TEST(ModDelayLine, DelaysAnImpulseByTheRequestedTime) {
    ModDelayLine line(0.008f, 48000.0f);
    line.smooth_coef = 1.0f;
    // Whole delay of 100 samples: the energy centre of the response sits near 100 plus the
    // group delay of the two low-passes (a few samples at 48 kHz).
    double sum = 0.0, moment = 0.0;
    // sum is the total gain of the response, and moment / sum its centroid in samples.
    for (int i = 0; i < 400; ++i) {
        const float y = line.process(i == 0 ? 1.0f : 0.0f, 100.0f / 48000.0f);
        sum += y;
        moment += y * i;
    }
    EXPECT_NEAR(sum, 1.0, 1e-3);
    EXPECT_GT(moment / sum, 100.0);
    EXPECT_LT(moment / sum, 112.0);
}

TEST(ModDelayLine, NanInputRecoversAndReadStaysInside) {
    ModDelayLine line(0.008f, 48000.0f);
    line.smooth_coef = 0.5f;
    line.drive = 1.2f;
    line.adaa_drive = true;
    // Fills the line with a steady signal first, so the NaN arrives in a running state.
    for (int i = 0; i < 50; ++i) line.process(0.25f, 0.003f);
    (void)line.process(NaN, 0.003f);
    // Delays of +1 s and -1 s alternate, far outside the 0.008 s the line was built for. Every
    // output must still be finite.
    for (int i = 0; i < 600; ++i) ASSERT_TRUE(std::isfinite(line.process(0.25f, i % 2 ? 1.0f : -1.0f)));
}

// Rate mode 1 takes the rate from p.rate. Ripple is 0 and saturation is on.
ChorusParams chain_params(float rate, float depth, float mix, bool on) {
    ChorusParams p;
    p.rate_mode = 1;
    p.rate = rate;
    p.rate_scale = 1.0f;
    p.depth = depth;
    p.mix = mix;
    p.noise = 0.0625f;
    p.wobble = 0.3f;
    p.ripple = 0.0f;
    p.on = on;
    p.saturation = true;
    return p;
}

TEST(StereoChorus, LfoIncrements) {
    struct Case {
        const char* name;
        float sr;
        std::uint32_t rate_mode;
        float rate, scale;
        bool second;
        std::uint32_t inc;
    };
    // Each increment is the rate as a fraction of the sample rate in 32-bit phase units, rounded.
    // For example, 8 / 48000 × 2^32 ≈ 715827.9 gives 715828. The 0.01 Hz floor gives 895, the 12
    // Hz cap 1073742, and 0.6 Hz at 44.1 kHz gives 58435.
    const Case cases[] = {
        {"8 Hz at 48 kHz", 48000.0f, 1, 8.0f, 1.0f, false, 715828},
        {"free rate floor 0.01 Hz", 48000.0f, 1, 0.0f, 1.0f, false, 895},
        {"free rate cap 12 Hz", 48000.0f, 1, 50.0f, 1.0f, false, 1073742},
        {"fixed rate 0.553 Hz", 48000.0f, 0, 0.0f, 1.0f, false, 49482},
        {"fixed second rate, scale capped at 1.5", 48000.0f, 2, 0.0f, 3.0f, true, 120528},
        {"0.6 Hz at 44.1 kHz", 44100.0f, 1, 0.6f, 1.0f, false, 58435},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StereoChorus ch(c.sr);
        ChorusParams p = chain_params(c.rate, 0.5f, 0.5f, true);
        p.rate_mode = c.rate_mode;
        p.rate_scale = c.scale;
        p.second_rate = c.second;
        ch.set_params(p);
        EXPECT_EQ(ch.lfo_inc(), c.inc);
    }
    // A chorus that has never had set_params reports the fixed-rate increment.
    EXPECT_EQ(StereoChorus(48000.0f).lfo_inc(), 49482u);
}

TEST(StereoChorus, MixPrimesThenGlidesAndFadesOut) {
    StereoChorus ch(48000.0f);
    ch.set_params(chain_params(0.6f, 0.5f, 0.4f, true));
    EXPECT_EQ(ch.wet().level(), 0.4f);  // first parameters snap
    ch.set_params(chain_params(0.6f, 0.5f, 0.4f, false));
    EXPECT_EQ(ch.wet().level(), 0.4f);
    EXPECT_EQ(ch.wet().target(), 0.0f);
    // 30 ms one-pole: after 1440 frames about e^-1 of the way is left.
    for (int i = 0; i < 1440; ++i) ch.process(0.0f, 0.0f);
    EXPECT_NEAR(ch.wet().level(), 0.4f * std::exp(-1.0f), 2e-3f);
    int frames = 1440;
    // The one-second cap makes a wet path that never falls silent fail instead of looping forever.
    while (ch.wet().live() && frames < 48000) {
        ch.process(0.0f, 0.0f);
        ++frames;
    }
    EXPECT_FALSE(ch.wet().live());
    EXPECT_EQ(ch.wet().level(), 0.0f);
    ch.reset();
    ch.set_params(chain_params(0.6f, 0.5f, 0.7f, true));
    EXPECT_EQ(ch.wet().level(), 0.7f);  // primed again after reset
}

TEST(StereoChorus, MixLawIsEqualPowerWithWetBoost) {
    // Mix 0: the dry signal passes exactly (the wet part is weighted by 0).
    StereoChorus dry(48000.0f);
    dry.set_params(chain_params(0.6f, 0.5f, 0.0f, true));
    for (int i = 0; i < 200; ++i) {
        const float x = std::sin(0.01f * i);
        const auto f = dry.process(x, -x);
        // Exact equality: at mix 0 the dry path must pass unchanged, with no rounding.
        ASSERT_EQ(f.l, x);
        ASSERT_EQ(f.r, -x);
    }
    // Mix 1 against the same chorus at mix 0.5: out(0.5) = dry * sqrt(0.5) + wet(1) * sqrt(0.5).
    StereoChorus full(48000.0f), half(48000.0f);
    full.set_params(chain_params(0.6f, 0.5f, 1.0f, true));
    half.set_params(chain_params(0.6f, 0.5f, 0.5f, true));
    for (int i = 0; i < 2000; ++i) {
        const float x = 0.5f * std::sin(0.02f * i);
        const auto w = full.process(x, x);
        const auto h = half.process(x, x);
        // At mix 0.5 both weights are sqrt(0.5). w is the mix 1 output, which stands for the wet
        // signal.
        ASSERT_NEAR(h.l, x * std::sqrt(0.5f) + w.l * std::sqrt(0.5f), 1e-6f);
    }
}

TEST(StereoChorus, DepthZeroKeepsBothVoicesTogether) {
    StereoChorus ch(48000.0f);
    ChorusParams p = chain_params(2.0f, 0.0f, 1.0f, true);
    // With noise and wobble off as well, the two voices see the same input and must match exactly.
    p.noise = 0.0f;
    p.wobble = 0.0f;
    ch.set_params(p);
    EXPECT_EQ(ch.depth_s(), 0.0f);
    for (int i = 0; i < 3000; ++i) {
        const float x = 0.4f * std::sin(0.03f * i);
        const auto f = ch.process(x, x);
        ASSERT_EQ(f.l, f.r);
    }
    // With depth the voices move apart.
    StereoChorus moving(48000.0f);
    moving.set_params(chain_params(2.0f, 1.0f, 1.0f, true));
    float diff = 0.0f;
    for (int i = 0; i < 6000; ++i) {
        const float x = 0.4f * std::sin(0.03f * i);
        const auto f = moving.process(x, x);
        diff = std::max(diff, std::fabs(f.l - f.r));
    }
    // 0.01 is only a floor to show the voices really part.
    EXPECT_GT(diff, 0.01f);
}

TEST(StereoChorus, ProcessBlockPassesWhileNotLive) {
    StereoChorus ch(48000.0f);
    ch.set_params(chain_params(0.6f, 0.5f, 0.5f, false));
    // With on false, process_block must leave both buffers exactly as they were.
    std::vector<float> l(32, 0.3f), r(32, -0.2f);
    ch.process_block(l, r);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(l[i], 0.3f);
        EXPECT_EQ(r[i], -0.2f);
    }
}

}  // namespace
