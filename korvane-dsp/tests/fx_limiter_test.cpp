/*
 * Tests the stereo look-ahead limiter, its sliding peak window and the Bypassable wrapper.
 * StereoLimiter sizes are checked against the sample rate, together with its delay, ceiling,
 * shared gain and release. PeakWindow is compared with a brute-force maximum over the same span.
 * Bypassable is driven block by block to check its fade in, fade out and reset.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <random>
#include <vector>

#include "korvane-dsp/fx/kernel.h"
#include "korvane-dsp/fx/limiter.h"

namespace {

using korvane_dsp::fx::kernel::Bypassable;
using korvane_dsp::fx::limiter::PeakWindow;
using korvane_dsp::fx::limiter::StereoLimiter;

static_assert(korvane_dsp::fx::kernel::FrameKernel<StereoLimiter>);

TEST(StereoLimiter, SizesFollowTheSampleRate) {
    struct Case {
        float sr;
        std::uint64_t lookahead, delay_cap, window_cap, span;
    };
    // The look-ahead is 2 ms rounded down: 96 at 48 kHz, 88.2 → 88 at 44.1 kHz, and 0.08 → 0 at 40
    // Hz. The window span is always one more than the look-ahead.
    const Case cases[] = {
        {48000.0f, 96, 4096, 4096, 97},      {44100.0f, 88, 4096, 4096, 89}, {96000.0f, 192, 8192, 8192, 193},
        {192000.0f, 384, 16384, 16384, 385}, {8000.0f, 16, 512, 512, 17},    {40.0f, 0, 4, 4, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sr);
        const StereoLimiter lim(c.sr);
        EXPECT_EQ(lim.lookahead(), c.lookahead);
        EXPECT_EQ(lim.delay_capacity(), c.delay_cap);
        EXPECT_EQ(lim.window().capacity(), c.window_cap);
        EXPECT_EQ(lim.window().span(), c.span);
        // The window starts with one zero queued, so max() is defined before the first push.
        EXPECT_EQ(lim.window().queued(), 1u);  // primed with zeros
        EXPECT_EQ(lim.core().ceiling, 0.931f);
    }
}

TEST(StereoLimiter, ImpulseComesOutLateAndBetweenCeilingAndFullScale) {
    StereoLimiter lim(48000.0f);
    int at = -1;
    float peak = 0.0f;
    for (int i = 0; i < 400; ++i) {
        const auto f = lim.process(i == 10 ? 1.0f : 0.0f, 0.0f);
        if (f.l != 0.0f) {
            EXPECT_EQ(at, -1);
            at = i;
            peak = f.l;
        }
    }
    // The impulse enters at frame 10 and leaves after the 96-frame look-ahead. It lands above the
    // 0.931 ceiling but never over full scale.
    EXPECT_EQ(at, 10 + 96);
    EXPECT_GT(peak, 0.931f);
    EXPECT_LE(peak, 1.0f);
}

TEST(StereoLimiter, QuietSineIsOnlyDelayed) {
    StereoLimiter lim(48000.0f);
    std::vector<float> in;
    for (int i = 0; i < 3000; ++i) {
        in.push_back(0.5f * std::sin(0.05f * i));
        const auto f = lim.process(in.back(), -in.back());
        const float expect = i >= 96 ? in[i - 96] : 0.0f;
        // A 0.5 sine stays below the ceiling, so the output is the input delayed by exactly 96
        // frames.
        ASSERT_EQ(f.l, expect);
        ASSERT_EQ(f.r, -expect);
    }
    EXPECT_EQ(lim.core().gain, 1.0f);
}

TEST(StereoLimiter, LoudSignalsNeverPassFullScaleAndGainIsShared) {
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> amp(-8.0f, 8.0f);
    StereoLimiter lim(44100.0f);
    for (int i = 0; i < 20000; ++i) {
        // Every 500 frames the input switches between loud values up to ±8 and quiet ones up to
        // ±0.8.
        const float x = (i / 500) % 2 ? amp(rng) : 0.1f * amp(rng);
        const auto f = lim.process(x, -x);
        ASSERT_LE(std::fabs(f.l), 1.0f);
        // Exact negation shows that both channels get the same gain.
        ASSERT_EQ(f.l, -f.r);  // opposite polarity, one common gain
    }
}

TEST(StereoLimiter, GainRecoversWithTheReleaseAfterThePeakLeaves) {
    StereoLimiter lim(48000.0f);
    for (int i = 0; i < 2000; ++i) lim.process(2.0f, 0.0f);
    // A steady 2.0 gives a gain near the 0.931 ceiling / 2 = 0.4655.
    EXPECT_NEAR(lim.core().gain, 0.4655f, 1e-3f);
    // 96 frames until the window empties of the loud part, then 100 ms to recover e^-1 of the gap.
    for (int i = 0; i < 97; ++i) lim.process(0.0f, 0.0f);
    const float start = lim.core().gain;
    for (int i = 0; i < 4800; ++i) lim.process(0.0f, 0.0f);
    EXPECT_NEAR(1.0f - lim.core().gain, (1.0f - start) * std::exp(-1.0f), 2e-3f);
}

TEST(StereoLimiter, ResetGivesSilenceForTheLookahead) {
    StereoLimiter lim(48000.0f);
    for (int i = 0; i < 1000; ++i) lim.process(3.0f, -3.0f);
    lim.reset();
    EXPECT_EQ(lim.core().gain, 1.0f);
    // reset clears the delay, so the first 96 outputs are silence. The 97th is the first 0.5
    // passed at gain 1.
    for (int i = 0; i < 96; ++i) {
        const auto f = lim.process(0.5f, 0.5f);
        ASSERT_EQ(f.l, 0.0f);
        ASSERT_EQ(f.r, 0.0f);
    }
    EXPECT_EQ(lim.process(0.5f, 0.5f).l, 0.5f);
}

// Sliding maximum against a brute-force maximum over the same span.
void check_window(std::uint64_t capacity, std::uint64_t span, const std::vector<float>& seq) {
    PeakWindow w(capacity, span);
    std::deque<float> recent;
    for (std::size_t i = 0; i < seq.size(); ++i) {
        w.push(seq[i]);
        recent.push_back(seq[i]);
        if (recent.size() > span) recent.pop_front();
        ASSERT_EQ(w.max(), *std::max_element(recent.begin(), recent.end())) << "frame " << i;
    }
}

TEST(PeakWindow, SlidingMaximumMatchesBruteForce) {
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    // The sequences are: falling and rising ramps, a sawtooth with period 37, constant ties, and
    // isolated growing spikes every 97 frames.
    std::vector<float> random(5000), falling(3000), rising(3000), saw(3000), equal(3000, 0.5f), spikes(3000, 0.0f);
    for (auto& v : random) v = u(rng);
    for (int i = 0; i < 3000; ++i) {
        falling[i] = 1.0f - i / 3000.0f;
        rising[i] = i / 3000.0f;
        saw[i] = static_cast<float>((3000 - i) % 37);
        if (i % 97 == 0) spikes[i] = 1.0f + i;
    }
    const std::pair<const char*, const std::vector<float>*> seqs[] = {{"random", &random}, {"falling", &falling},
                                                                      {"rising", &rising}, {"saw", &saw},
                                                                      {"equal", &equal},   {"spikes", &spikes}};
    for (const auto& [name, seq] : seqs) {
        // Spans of 1 and 256 test both edges of the 256 capacity.
        for (std::uint64_t span : {1u, 2u, 97u, 256u}) {
            SCOPED_TRACE(std::string(name) + " span " + std::to_string(span));
            check_window(256, span, *seq);
        }
    }
}

TEST(Bypassable, FadesTheLimiterInAndOut) {
    Bypassable<StereoLimiter> b(48000.0f);
    std::vector<float> l(32), r(32);
    // Off from the start: untouched.
    std::fill(l.begin(), l.end(), 3.0f);
    std::fill(r.begin(), r.end(), -3.0f);
    // Disabled from the start, the block passes through untouched and the limiter stays inactive.
    b.process_block(false, l, r);
    EXPECT_EQ(l[5], 3.0f);
    EXPECT_FALSE(b.active());
    // On: fades in over 10 ms from a cleared limiter (whose delay starts empty).
    std::fill(l.begin(), l.end(), 0.2f);
    std::fill(r.begin(), r.end(), 0.2f);
    // Enabled after a disabled block, so the limiter fades in. 32 frames of a 480-frame (10 ms)
    // fade give a mix of about 0.067. The delayed output still starts from the cleared delay,
    // which pulls l[31] below 0.2.
    b.process_block(true, l, r);
    EXPECT_LT(l[31], 0.2f);
    EXPECT_TRUE(b.active());
    EXPECT_GT(b.mix(), 0.0f);
    EXPECT_LT(b.mix(), 0.1f);
    for (int k = 0; k < 400; ++k) {
        std::fill(l.begin(), l.end(), 0.2f);
        std::fill(r.begin(), r.end(), 0.2f);
        b.process_block(true, l, r);
    }
    // After 400 blocks the fade is complete, and the steady 0.2 passes the limiter unchanged.
    EXPECT_EQ(b.mix(), 1.0f);
    EXPECT_EQ(l[0], 0.2f);
    // Off: fades out, then passes untouched.
    for (int k = 0; k < 400; ++k) {
        std::fill(l.begin(), l.end(), 0.7f);
        b.process_block(false, l, r);
    }
    // Disabled again, the mix fades to 0 and the input passes untouched.
    EXPECT_EQ(b.mix(), 0.0f);
    EXPECT_EQ(l[31], 0.7f);
}

TEST(Bypassable, FirstEnabledBlockJumpsInAndResetStartsOver) {
    Bypassable<StereoLimiter> b(48000.0f);
    std::vector<float> l(32, 0.5f), r(32, 0.5f);
    // The first block arrives already enabled, so the mix jumps straight to 1 with no fade.
    b.process_block(true, l, r);
    EXPECT_EQ(b.mix(), 1.0f);
    // The freshly cleared delay means l[0] is 0.
    EXPECT_EQ(l[0], 0.0f);  // look-ahead delay of the freshly cleared limiter
    b.reset();
    EXPECT_EQ(b.mix(), 0.0f);
    EXPECT_FALSE(b.active());
}

}  // namespace
