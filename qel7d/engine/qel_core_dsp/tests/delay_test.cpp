#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "korvane-dsp/fx/kernel.h"
#include "qel7d/engine/qel_core_dsp/delay.h"

namespace {

using namespace qel7d_engine::qel_core_dsp::delay;

static_assert(korvane_dsp::fx::kernel::FrameKernel<StereoDelay>);

DelayParams params(float ms, float fb, float damping, float mix, bool ping_pong, bool on = true) {
    return {.subdivision = 0,
            .time = ms,
            .feedback = fb,
            .damping = damping,
            .mix = mix,
            .on = on,
            .sync = false,
            .ping_pong = ping_pong};
}

// A delay whose first parameters set the time directly, as after an engine reset.
StereoDelay fresh(const DelayParams& p, float sr = 48000.0f) {
    StereoDelay d(sr);
    d.reset();
    d.set_params(p);
    return d;
}

TEST(StereoDelay, SizesPerSampleRate) {
    struct Case {
        float sr;
        std::uint64_t capacity;
    };
    for (const Case c :
         {Case{44100.0f, 262144}, Case{48000.0f, 262144}, Case{96000.0f, 524288}, Case{192000.0f, 1048576}}) {
        SCOPED_TRACE(c.sr);
        const StereoDelay d(c.sr);
        EXPECT_EQ(d.capacity(), c.capacity);
        EXPECT_EQ(d.max_time(), static_cast<float>(c.capacity - 4));
        EXPECT_EQ(d.time(), 0.375f * c.sr);
    }
}

TEST(StereoDelay, ParametersAreClamped) {
    struct Case {
        DelayParams p;
        float time, feedback, damping;
    };
    const Case cases[] = {
        {params(0.0f, 2.0f, -1.0f, 1.0f, false), 48.0f, 0.95f, 0.0f},
        {params(10000.0f, -0.5f, 3.0f, 1.0f, false), 192000.0f, 0.0f, 1.0f},
        {params(10.0f, 0.5f, 0.3f, 1.0f, false), 480.0f, 0.5f, 0.3f},
    };
    for (const auto& c : cases) {
        const StereoDelay d = fresh(c.p);
        EXPECT_FLOAT_EQ(d.time(), c.time);
        EXPECT_EQ(d.feedback(), c.feedback);
        EXPECT_EQ(d.damping(), c.damping);
    }
}

TEST(StereoDelay, SyncedTimeFollowsTheSubdivisionAtItsTempo) {
    struct Case {
        std::uint64_t subdivision;
        float samples;
    };
    // 120 beats per minute: a beat is 24000 samples at 48 kHz.
    for (const Case c : {Case{0, 96000.0f}, Case{6, 24000.0f}, Case{17, 2000.0f}, Case{99, 2000.0f}}) {
        SCOPED_TRACE(c.subdivision);
        DelayParams p = params(10.0f, 0.5f, 0.0f, 1.0f, false);
        p.sync = true;
        p.subdivision = c.subdivision;
        EXPECT_FLOAT_EQ(fresh(p).time(), c.samples);
    }
}

TEST(StereoDelay, FirstParametersAfterNewGlideFromTheDefaultTime) {
    StereoDelay d(48000.0f);
    d.set_params(params(10.0f, 0.0f, 0.0f, 1.0f, false));
    EXPECT_EQ(d.time(), 18000.0f);
    EXPECT_EQ(d.time_target(), 480.0f);
    for (int i = 0; i < 4800; ++i) d.process(0.0f, 0.0f);
    EXPECT_NEAR(d.time(), 480.0f + 17520.0f * std::exp(-1.0f), 20.0f);
}

TEST(StereoDelay, EchoTimingAndPingPong) {
    struct Case {
        const char* name;
        bool ping_pong;
        // Expected (frame, left, right) of the first two echoes of a left impulse at frame 0.
        int f1;
        float l1, r1;
        int f2;
        float l2, r2;
    };
    const Case cases[] = {
        {"normal", false, 481, 1.0f, 0.0f, 962, 0.5f, 0.0f},
        {"ping-pong", true, 481, 0.0f, 1.0f, 962, 0.5f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StereoDelay d = fresh(params(10.0f, 0.5f, 0.0f, 1.0f, c.ping_pong));
        std::vector<Frame> out;
        for (int i = 0; i < 1000; ++i) out.push_back(d.process(i == 0 ? 1.0f : 0.0f, 0.0f));
        for (int i = 0; i < c.f1; ++i) ASSERT_EQ(out[i].l + out[i].r, 0.0f) << i;
        EXPECT_EQ(out[c.f1].l, c.l1);
        EXPECT_EQ(out[c.f1].r, c.r1);
        // The DC blocker shapes the echo slightly (its pole is 10 Hz).
        EXPECT_NEAR(out[c.f2].l, c.l2, 1e-6f);
        EXPECT_EQ(out[c.f2].r, c.r2);
    }
}

TEST(StereoDelay, HighFeedbackDecaysAndDcDoesNotBuildUp) {
    StereoDelay d = fresh(params(20.0f, 0.95f, 0.3f, 1.0f, false));
    float prev_peak = 2.0f;
    for (int echo = 0; echo < 6; ++echo) {
        float peak = 0.0f;
        // Echo k leaves the line at frame 961 k, the first frame of window k.
        for (int i = 0; i < 961; ++i) {
            const float x = (echo == 0 && i == 0) ? 1.0f : 0.0f;
            peak = std::fmax(peak, std::fabs(d.process(x, x).l));
        }
        if (echo > 1) {
            EXPECT_LT(peak, prev_peak);
        }
        prev_peak = peak;
    }
    StereoDelay dc = fresh(params(20.0f, 0.95f, 0.0f, 1.0f, false));
    float last = 0.0f;
    for (int i = 0; i < 5 * 48000; ++i) last = dc.process(0.5f, 0.5f).l;
    EXPECT_LT(std::fabs(last), 1.0f);  // without the blocker it would approach 10
}

// Drive the delay as the chain does: per frame only while live.
Frame chain_step(StereoDelay& d, float l, float r) { return d.wet().live() ? d.process(l, r) : Frame{l, r}; }

TEST(StereoDelay, ReactivationStartsFromEmptyLines) {
    StereoDelay d = fresh(params(100.0f, 0.9f, 0.0f, 1.0f, false));
    for (int i = 0; i < 20000; ++i) chain_step(d, i < 100 ? 0.8f : 0.0f, 0.3f);
    d.set_params(params(100.0f, 0.9f, 0.0f, 1.0f, false, false));
    int frames = 0;
    while (d.wet().live() && frames < 48000) {
        chain_step(d, 0.0f, 0.0f);
        ++frames;
    }
    ASSERT_FALSE(d.wet().live());
    for (int i = 0; i < 1000; ++i) chain_step(d, 0.5f, 0.5f);  // passed around, not recorded
    d.set_params(params(100.0f, 0.9f, 0.0f, 1.0f, false));
    for (int i = 0; i < 3 * 4800; ++i) {
        const Frame f = chain_step(d, 0.0f, 0.0f);
        ASSERT_EQ(f.l, 0.0f) << i;
        ASSERT_EQ(f.r, 0.0f) << i;
    }
}

TEST(StereoDelay, LazyClearMatchesAnEmptyLineAcrossWraps) {
    // Tiny rate: 4 s is a short ring, so the test can wrap it several times after a clear.
    const float sr = 64.0f;
    StereoDelay a(sr), b(sr);
    a.reset();
    b.reset();
    const DelayParams p = params(1000.0f, 0.7f, 0.2f, 0.6f, true);
    a.set_params(p);
    for (int i = 0; i < 700; ++i) a.process(std::sin(0.3f * i), std::cos(0.2f * i));
    a.clear();
    b.set_params(p);
    for (int i = 0; i < 1500; ++i) {
        const float x = std::sin(0.11f * i), y = std::cos(0.07f * i);
        const Frame fa = a.process(x, y), fb = b.process(x, y);
        ASSERT_EQ(fa.l, fb.l) << i;
        ASSERT_EQ(fa.r, fb.r) << i;
    }
}

}  // namespace

// The read position moves smoothly to the end of a glide: no frame moves it further than the
// glide's first (largest) step, plus the rounding of the position itself.
TEST(StereoDelay, TimeGlidesEndWithoutAJump) {
    struct Case {
        float from_ms, to_ms;
    };
    for (const Case c : {Case{350.0f, 500.0f}, Case{100.0f, 1900.0f}, Case{1900.0f, 100.0f}, Case{500.0f, 499.0f}}) {
        SCOPED_TRACE(::testing::Message() << c.from_ms << " -> " << c.to_ms);
        StereoDelay d = fresh(params(c.from_ms, 0.3f, 0.0f, 1.0f, false));
        d.set_params(params(c.to_ms, 0.3f, 0.0f, 1.0f, false));
        float before = d.time();
        float first = 0.0f, largest = 0.0f;
        for (int i = 0; i < 48000 * 4; ++i) {
            d.process(0.0f, 0.0f);
            const float step = std::fabs(d.time() - before);
            before = d.time();
            if (i == 0) first = step;
            largest = std::max(largest, step);
        }
        EXPECT_EQ(d.time(), d.time_target());
        EXPECT_LE(largest, first + 0.01f);
    }
}
