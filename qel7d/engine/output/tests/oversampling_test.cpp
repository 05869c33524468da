#include <gtest/gtest.h>

#include <array>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <numbers>
#include <random>
#include <vector>

#include "base/floats.h"
#include "qel7d/engine/output/halfband.h"
#include "qel7d/engine/output/output_stage.h"
#include "qel7d/engine/output/oversampler.h"

namespace {

using qel7d_engine::output::HalfbandFir;
using qel7d_engine::output::Oversampler;
using qel7d_engine::output::OutputStage;

using base::same_bits;

// Response of the default half-band stage (31 taps, centre at 15) in dB at f cycles per input sample.
double halfband_db(double f) {
    auto at = [&](double k) { return std::polar(1.0, -2.0 * std::numbers::pi * f * k); };
    std::complex<double> sum = double(HalfbandFir::DEFAULT_CENTRE) * at(15);
    for (std::size_t k = 0; k < HalfbandFir::SIDE_TAPS; ++k) {
        const double t = HalfbandFir::DEFAULT_TAPS[k];
        sum += t * (at(double(2 * k)) + at(double(30 - 2 * k)));
    }
    return 20.0 * std::log10(std::abs(sum));
}

// Oversampled sine at `cycles` per host frame, factor samples per frame.
std::vector<float> sine(double cycles_per_frame, std::size_t factor, std::size_t frames, double amp = 1.0) {
    std::vector<float> v(frames * factor);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = float(amp * std::sin(2.0 * std::numbers::pi * cycles_per_frame * double(i) / double(factor)));
    return v;
}

// ---- HalfbandFir ---------------------------------------------------------------------------------

// Blocks of any length, one pass or several, give what one call per output gives, and leave the
// same state behind (the calls after them agree too); non-finite samples included.
TEST(HalfbandFir, BlockIsOneCallPerOutput) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> uni(-1.0f, 1.0f);
    std::vector<float> x(2 * 700);
    for (float& v : x) v = rng() % 50 == 0 ? std::numeric_limits<float>::infinity() : uni(rng);
    HalfbandFir one, block;
    std::size_t at = 0;
    for (std::size_t len : {0u, 1u, 3u, 4u, 5u, 63u, 64u, 65u, 200u, 2u, 128u}) {
        SCOPED_TRACE(len);
        std::vector<float> got(len);
        block.process_block(x.data() + 2 * at, got.data(), len);
        for (std::size_t k = 0; k < len; ++k, ++at) {
            const float want = one.process(x[2 * at], x[2 * at + 1]);
            ASSERT_EQ(std::bit_cast<std::uint32_t>(got[k]), std::bit_cast<std::uint32_t>(want)) << "output " << at;
        }
        HalfbandFir a = one, b = block;
        for (std::size_t k = 0; k < 40; ++k) {
            const float v = uni(rng);
            ASSERT_EQ(std::bit_cast<std::uint32_t>(a.process(v, 0.25f)),
                      std::bit_cast<std::uint32_t>(b.process(v, 0.25f)));
        }
    }
}

TEST(HalfbandFir, ImpulseAsX0ReachesOutputThroughCentreOnly) {
    HalfbandFir hb;
    for (int m = 0; m < 24; ++m) {
        const float y = hb.process(m == 0 ? 1.0f : 0.0f, 0.0f);
        // Call 8 is the one whose x0 is 16 samples after the impulse: 17 input samples of delay.
        EXPECT_EQ(y, m == 8 ? HalfbandFir::DEFAULT_CENTRE : 0.0f) << m;
    }
}

TEST(HalfbandFir, ImpulseAsX1WalksTheSideTapsOutInAndBack) {
    HalfbandFir hb;
    const auto& t = HalfbandFir::DEFAULT_TAPS;
    for (int m = 0; m < 24; ++m) {
        const float y = hb.process(0.0f, m == 0 ? 1.0f : 0.0f);
        float want = 0.0f;
        if (m >= 1 && m <= 8) want = t[std::size_t(m - 1)];
        if (m >= 9 && m <= 16) want = t[std::size_t(16 - m)];
        EXPECT_EQ(y, want) << m;
    }
}

TEST(HalfbandFir, DcSettlesJustBelowOne) {
    HalfbandFir hb;
    float y = 0.0f;
    for (int m = 0; m < 40; ++m) y = hb.process(1.0f, 1.0f);
    EXPECT_EQ(y, 0.99999994f);
}

TEST(HalfbandFir, ResponseFromTaps) {
    // Whatever lands on the final band after the fold comes from 0.375 fs up: measured 56.5 dB.
    double worst = -1e9;
    for (int i = 0; i <= 2000; ++i) worst = std::max(worst, halfband_db(0.375 + 0.125 * i / 2000.0));
    EXPECT_LT(worst, -56.0);
    double ripple = 0.0;
    for (int i = 0; i <= 1000; ++i) ripple = std::max(ripple, std::abs(halfband_db(0.125 * i / 1000.0)));
    EXPECT_LT(ripple, 0.03);
    EXPECT_NEAR(halfband_db(0.25), -6.0, 0.05);  // the half-band point
}

TEST(HalfbandFir, ResetRestoresFreshState) {
    HalfbandFir fresh, used;
    for (int m = 0; m < 21; ++m) used.process(0.3f, -0.8f);
    used.reset();
    for (int m = 0; m < 40; ++m) {
        const float a = float(m % 7) - 3.0f, b = float(m % 5) * 0.25f;
        ASSERT_TRUE(same_bits(used.process(a, b), fresh.process(a, b))) << m;
    }
}

// ---- Oversampler ---------------------------------------------------------------------------------

TEST(Oversampler, FactorOneCopiesTheFirstSamples) {
    Oversampler os;
    const std::vector<float> src = {1, 2, 3, 4, 5, 6};
    std::vector<float> dst(4, -1.0f);
    os.decimate(src, dst, 1);
    EXPECT_EQ(dst, (std::vector<float>{1, 2, 3, 4}));
}

struct AliasCase {
    std::size_t factor;
    double cycles_per_frame;  // tone frequency relative to the host rate
    double max_db;            // the alias it leaves, from measurement plus a margin
};
// Tones that fold into the audible band: the steep stage's stop band for the last 2:1 step, the
// half-band stages' stop band for the octaves above it.
constexpr AliasCase ALIAS_CASES[] = {
    {2, 0.6, -82.0}, {2, 0.9, -82.0}, {4, 0.6, -82.0}, {4, 1.75, -56.0}, {4, 1.95, -56.0},
    {8, 0.6, -82.0}, {8, 1.8, -56.0}, {8, 3.5, -56.0}, {8, 3.9, -56.0},
};

TEST(Oversampler, TonesAboveHostNyquistAreSuppressed) {
    for (const auto& c : ALIAS_CASES) {
        SCOPED_TRACE(testing::Message() << "factor " << c.factor << ", tone " << c.cycles_per_frame);
        Oversampler os;
        const std::size_t frames = 2048;
        const auto src = sine(c.cycles_per_frame, c.factor, frames);
        std::vector<float> dst(frames);
        os.decimate(src, dst, c.factor);
        float peak = 0.0f;
        for (std::size_t i = 200; i < frames; ++i) peak = std::max(peak, std::abs(dst[i]));
        EXPECT_LT(20.0 * std::log10(double(peak)), c.max_db);
    }
}

TEST(Oversampler, ResetClearsAllStages) {
    for (std::size_t factor : {2u, 4u, 8u}) {
        SCOPED_TRACE(factor);
        Oversampler fresh, used;
        const auto noise = sine(0.37, factor, 64, 0.9);
        std::vector<float> out(64), ref(64);
        used.decimate(noise, out, factor);
        used.reset();
        const auto src = sine(0.05, factor, 64);
        used.decimate(src, out, factor);
        fresh.decimate(src, ref, factor);
        for (std::size_t i = 0; i < 64; ++i) ASSERT_TRUE(same_bits(out[i], ref[i])) << i;
    }
}

// Decimators that took the same samples compare as the same state, whatever bytes lie between
// their fields; one sample apart in any stage, or a reset of one, and they differ.
TEST(Oversampler, SameStateFollowsTheSamplesTaken) {
    for (std::size_t factor : {2u, 4u, 8u}) {
        SCOPED_TRACE(factor);
        alignas(Oversampler) unsigned char raw_a[sizeof(Oversampler)], raw_b[sizeof(Oversampler)];
        std::memset(raw_a, 0x00, sizeof raw_a);
        std::memset(raw_b, 0xA5, sizeof raw_b);
        Oversampler& a = *new (raw_a) Oversampler;
        Oversampler& b = *new (raw_b) Oversampler;
        EXPECT_TRUE(a.same_state(b));
        const auto src = sine(0.05, factor, 40);
        std::vector<float> out(40);
        a.decimate(src, out, factor);
        EXPECT_FALSE(a.same_state(b));
        b.decimate(src, out, factor);
        EXPECT_TRUE(a.same_state(b));
        auto other = src;
        other[3] = 0.25f;
        a.decimate(src, out, factor);
        b.decimate(other, out, factor);
        EXPECT_FALSE(a.same_state(b));
        a.reset();
        EXPECT_FALSE(a.same_state(b));
        b.reset();
        EXPECT_TRUE(a.same_state(b));
    }
}

// ---- OutputStage ---------------------------------------------------------------------------------

constexpr std::size_t BLOCK = 32;

// Runs whole blocks of one stereo signal (the same on both channels) through a stage.
struct StageRun {
    OutputStage stage;
    explicit StageRun(float sr = 48000.0f) : stage(sr) {}

    std::vector<float> run(const std::vector<float>& src, std::size_t factor, bool silent = false) {
        const std::size_t frames = src.size() / factor;
        std::vector<float> out(frames), right(frames);
        for (std::size_t s = 0; s < frames; s += BLOCK) {
            const std::size_t n = std::min(BLOCK, frames - s);
            stage.on_os_change(factor);
            const std::span<const float> in(src.data() + s * factor, n * factor);
            stage.decimate_block(in, in, std::span(out).subspan(s, n), std::span(right).subspan(s, n), factor, silent);
            for (std::size_t i = s; i < s + n; ++i) EXPECT_TRUE(same_bits(out[i], right[i]));
        }
        return out;
    }
};

TEST(OutputStage, FadeLengthFollowsSampleRate) {
    struct Case {
        float sr;
        std::size_t len;
    };
    for (const Case c : {Case{48000.0f, 240}, Case{44100.0f, 220}, Case{96000.0f, 480}, Case{0.0f, 0},
                         Case{-48000.0f, 0}, Case{std::nanf(""), 0}}) {
        SCOPED_TRACE(c.sr);
        EXPECT_EQ(OutputStage(c.sr).fade_len(), c.len);
    }
}

TEST(OutputStage, FactorTwoStartsWithFourSamplesOfLatency) {
    StageRun r;
    const std::vector<float> ones(2 * BLOCK, 1.0f);
    const auto out = r.run(ones, 2);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(out[i], 0.0f) << i;
    EXPECT_NE(out[4], 0.0f);
}

// The 2x path's four-frame delay is one stream: cutting the same input into blocks of any length
// (shorter and longer than the delay) gives the same bits as one long block.
TEST(OutputStage, FactorTwoDelayDoesNotDependOnTheCuts) {
    const std::vector<float> in = sine(0.013, 2, 300);
    OutputStage whole(48000.0f), cut(48000.0f);
    whole.on_os_change(2);
    cut.on_os_change(2);
    std::vector<float> a_l(300), a_r(300), b_l(300), b_r(300);
    whole.decimate_block(in, in, a_l, a_r, 2, false);
    std::size_t at = 0;
    for (std::size_t k = 0; at < 300; ++k) {
        const std::size_t n = std::min<std::size_t>(std::array<std::size_t, 7>{1, 2, 3, 4, 5, 32, 7}[k % 7], 300 - at);
        const std::span<const float> src(in.data() + 2 * at, 2 * n);
        cut.decimate_block(src, src, std::span<float>(b_l.data() + at, n), std::span<float>(b_r.data() + at, n), 2,
                           false);
        at += n;
    }
    for (std::size_t i = 0; i < 300; ++i) ASSERT_TRUE(same_bits(a_l[i], b_l[i]) && same_bits(a_r[i], b_r[i])) << i;
}

// Each channel comes out as it would with the other channel different: through mono blocks
// (decimated once), stereo blocks, mono blocks again while the right channel's history still
// differs, and a factor change.
TEST(OutputStage, MonoBlocksGiveEachChannelsOwnBits) {
    const std::vector<float> a = sine(0.013, 8, 40 * BLOCK);
    const std::vector<float> b = sine(0.021, 8, 40 * BLOCK, 0.5);
    OutputStage stage(48000.0f), ref_left(48000.0f), ref_right(48000.0f);
    std::vector<float> l(BLOCK), r(BLOCK), want_l(BLOCK), want_r(BLOCK), other(BLOCK);
    std::size_t at = 0;
    for (std::size_t k = 0; k < 40; ++k) {
        SCOPED_TRACE(k);
        const std::size_t factor = k < 25 ? 2 : 4;
        const bool mono = k < 5 || (k >= 8 && k < 20) || k >= 22;
        const std::span<const float> left(a.data() + at, BLOCK * factor);
        const std::span<const float> right(mono ? a.data() + at : b.data() + at, BLOCK * factor);
        // Unequal partners keep the references on the two-channel path.
        std::vector<float> differs(left.begin(), left.end());
        for (float& x : differs) x += 1.0f;
        for (OutputStage* s : {&stage, &ref_left, &ref_right}) s->on_os_change(factor);
        stage.decimate_block(left, right, l, r, factor, false);
        ref_left.decimate_block(left, differs, want_l, other, factor, false);
        ref_right.decimate_block(right, differs, want_r, other, factor, false);
        for (std::size_t i = 0; i < BLOCK; ++i) {
            ASSERT_TRUE(same_bits(l[i], want_l[i])) << i;
            ASSERT_TRUE(same_bits(r[i], want_r[i])) << i;
        }
        at += BLOCK * factor;
    }
}

// Phase delay of a 1 kHz tone at 48 kHz in host frames (measured 5.49, 5.49 and 7.49), and its gain:
// the 2x delay lines 2x up with 4x exactly; 8x lags by the second half-band's 2 frames.
TEST(OutputStage, FactorsAreRoughlyAlignedAtUnityGain) {
    const double cycles = 1000.0 / 48000.0;
    const double w = 2.0 * std::numbers::pi * cycles;
    struct Case {
        std::size_t factor;
        double delay;
    };
    for (const Case c : {Case{2, 5.49}, Case{4, 5.49}, Case{8, 7.49}}) {
        SCOPED_TRACE(c.factor);
        StageRun r;
        const std::size_t frames = 48 * 60;  // 60 whole periods
        const auto out = r.run(sine(cycles, c.factor, frames + 480), c.factor);
        double a = 0.0, b = 0.0;
        for (std::size_t n = 480; n < frames + 480; ++n) {
            a += out[n] * std::sin(w * double(n));
            b += out[n] * std::cos(w * double(n));
        }
        const double gain = 2.0 * std::hypot(a, b) / double(frames);
        const double delay = std::atan2(-b, a) / w;
        EXPECT_NEAR(20.0 * std::log10(gain), 0.0, 0.02);
        EXPECT_NEAR(delay, c.delay, 0.05);
    }
}

TEST(OutputStage, SilenceGateClosesAfter128Frames) {
    OutputStage stage(48000.0f);
    stage.on_os_change(4);
    const auto src = sine(0.02, 4, 100);  // the caller says silent yet hands over signal
    std::vector<float> l(100), r(100);
    auto block = [&](bool silent) {
        stage.decimate_block(src, src, l, r, 4, silent);
        return std::any_of(l.begin(), l.end(), [](float v) { return v != 0.0f; });
    };
    EXPECT_TRUE(block(true));   // run 0 before
    EXPECT_TRUE(block(true));   // run 100 before: still decimated
    EXPECT_FALSE(block(true));  // run 200 before: zeros
    EXPECT_TRUE(std::all_of(r.begin(), r.end(), [](float v) { return v == 0.0f; }));
    EXPECT_EQ(stage.silent_run(), 300u);
    EXPECT_TRUE(block(false));  // one audible block restarts the count
    EXPECT_EQ(stage.silent_run(), 0u);
    EXPECT_TRUE(block(true));
    EXPECT_TRUE(block(true));
    EXPECT_FALSE(block(true));
}

TEST(OutputStage, GateClearsTheTwoTimesDelay) {
    OutputStage stage(48000.0f);
    stage.on_os_change(2);
    std::vector<float> l(130), r(130);
    const std::vector<float> ones(260, 1.0f);
    stage.decimate_block(ones, ones, l, r, 2, true);  // fills the delay with signal
    stage.decimate_block(ones, ones, l, r, 2, true);  // gated: zeros, delay cleared
    const std::vector<float> zeros(8, 0.0f);
    std::vector<float> l4(4), r4(4);
    stage.decimate_block(zeros, zeros, l4, r4, 2, false);
    for (float v : l4) EXPECT_EQ(v, 0.0f);  // nothing of the old signal comes out of the delay
}

TEST(OutputStage, FactorChangeFadesFromHeldOutputIntoTheNewPath) {
    StageRun r;
    const std::size_t settle = 20 * BLOCK;
    r.run(std::vector<float>(settle * 2, 0.5f), 2);
    const float last = r.run(std::vector<float>(BLOCK * 2, 0.5f), 2).back();
    EXPECT_NEAR(last, 0.5f, 1e-6f);

    // The new path starts from silence, exactly like a fresh stage at factor 8.
    const std::size_t frames = 320;
    const auto src = sine(0.01, 8, frames, 0.8);
    StageRun fresh;
    const auto want = fresh.run(src, 8);
    const auto got = r.run(src, 8);
    const std::size_t fade = r.stage.fade_len();
    ASSERT_EQ(fade, 240u);
    EXPECT_TRUE(same_bits(got[0], last));  // g = 0 on the first frame
    for (std::size_t k = 1; k < fade; ++k) {
        SCOPED_TRACE(k);
        EXPECT_GE(got[k], std::min(last, want[k]) - 1e-6f);
        EXPECT_LE(got[k], std::max(last, want[k]) + 1e-6f);
    }
    for (std::size_t k = fade - 1; k < frames; ++k) ASSERT_TRUE(same_bits(got[k], want[k])) << k;
    EXPECT_EQ(r.stage.fade_left(), 0u);
}

TEST(OutputStage, SameFactorAndFirstFactorDoNotFade) {
    OutputStage stage(48000.0f);
    EXPECT_FALSE(stage.initialized());
    stage.on_os_change(8);
    EXPECT_TRUE(stage.initialized());
    EXPECT_EQ(stage.factor(), 8u);
    EXPECT_EQ(stage.fade_left(), 0u);
    stage.on_os_change(8);
    EXPECT_EQ(stage.fade_left(), 0u);
    stage.on_os_change(4);
    EXPECT_EQ(stage.fade_left(), 240u);
}

TEST(OutputStage, ResetForgetsFactorAndState) {
    StageRun used;
    used.run(sine(0.03, 2, 200, 0.9), 2);
    used.run(sine(0.03, 4, 64, 0.9), 4);  // mid-fade
    used.stage.reset();
    EXPECT_FALSE(used.stage.initialized());
    EXPECT_EQ(used.stage.fade_left(), 0u);
    StageRun fresh;
    const auto src = sine(0.05, 8, 96);
    const auto a = used.run(src, 8), b = fresh.run(src, 8);
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_TRUE(same_bits(a[i], b[i])) << i;
}

}  // namespace
