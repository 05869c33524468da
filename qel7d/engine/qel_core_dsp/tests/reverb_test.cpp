/*
 * Tests FdnReverb: delay capacity and read lengths at several rates, loop feedback from decay and
 * size, the damping corner, stereo order of the first echo, the decay slope of the tail, and that
 * size glides end without a jump of the read positions. The last test sits after the anonymous
 * namespace but still uses its params helper and using-directive.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "korvane-dsp/fx/kernel.h"
#include "qel7d/engine/qel_core_dsp/reverb.h"

namespace {

using namespace qel7d_engine::qel_core_dsp::reverb;

// Compile-time check that FdnReverb meets the FrameKernel concept.
static_assert(korvane_dsp::fx::kernel::FrameKernel<FdnReverb>);

ReverbParams params(float size, float decay, float damp, float mix = 1.0f, bool on = true) {
    return {.size = size, .decay = decay, .damp = damp, .mix = mix, .on = on};
}

TEST(FdnReverb, SizesAndReadLengths) {
    const FdnReverb r(48000.0f);
    // 8192 frames at 44.1 and 48 kHz, 32768 at 192 kHz; max_len is two frames less than the
    // capacity.
    EXPECT_EQ(r.frame_capacity(), 8192u);
    EXPECT_EQ(r.max_len(), 8190.0f);
    // Size scales line lengths by 0.2 + 1.8·size: factor 0.2 at size 0, so length(0) ≈ 1425.6
    // samples, and factor 2.0 at size 1, so length(7) ≈ 3806.4.
    EXPECT_NEAR(r.length(0) * 0.2f, 285.1f, 0.1f);   // size 0
    EXPECT_NEAR(r.length(7) * 2.0f, 7612.8f, 0.1f);  // size 1
    EXPECT_EQ(FdnReverb(192000.0f).frame_capacity(), 32768u);
    EXPECT_EQ(FdnReverb(44100.0f).frame_capacity(), 8192u);
}

TEST(FdnReverb, FeedbackFromDecayAndSize) {
    struct Case {
        const char* name;
        float size, decay, g;
    };
    const Case cases[] = {
        {"decay 2.5 s, size 0.5", 0.5f, 2.5f, 0.85543f},
        {"decay floored at 0.1 s", 1.0f, 0.0f, 0.000827f},
        {"long and large", 1.0f, 10.0f, 0.93148f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FdnReverb r(48000.0f);
        r.set_params(params(c.size, c.decay, 0.4f));
        // Mean line length 0.051375 s, i.e. 2466 samples at 48 kHz.
        const double mean = 48000.0 * 0.051375;
        const double s = c.size * 1.8 + 0.2;
        // Each mean pass loses its share of 60 dB: g = 10^(−3·2466·s / (decay·48000)); e.g. size
        // 0.5 gives s = 1.1, decay 2.5 gives exponent −0.0678 and g ≈ 0.8554.
        EXPECT_NEAR(r.feedback(), std::pow(10.0, -3.0 * mean * s / (std::fmax(c.decay, 0.1f) * 48000.0)), 2e-6);
        EXPECT_NEAR(r.feedback(), c.g, 1e-5f);
    }
    // At construction: size 1.19 and 2.4 s.
    EXPECT_NEAR(FdnReverb(48000.0f).feedback(), std::pow(10.0, -3.0 * 2466.0 * 1.19 / (2.4 * 48000.0)), 2e-6);
}

TEST(FdnReverb, DampingCorner) {
    struct Case {
        float damp, fc;
    };
    // The corner moves geometrically from 20 kHz at damp 0 to 500 Hz at damp 1 (damp 0.5 gives
    // √(20000·500) ≈ 3162 Hz); values outside 0..1 are clamped.
    for (const Case c : {Case{0.0f, 20000.0f}, Case{0.5f, 3162.2776f}, Case{1.0f, 500.0f}, Case{2.0f, 500.0f},
                         Case{-1.0f, 20000.0f}}) {
        SCOPED_TRACE(c.damp);
        FdnReverb r(48000.0f);
        r.set_params(params(0.5f, 2.0f, c.damp));
        // One-pole coefficient exp(−2π·fc/rate) for the expected corner.
        EXPECT_NEAR(r.damp_coef(), std::exp(-2.0 * M_PI * c.fc / 48000.0), 2e-6);
    }
}

TEST(FdnReverb, LeftImpulseReachesTheLeftFirst) {
    FdnReverb r(48000.0f);
    r.reset();
    r.set_params(params(0.5f, 2.5f, 0.0f));
    int first_l = -1, first_r = -1;
    // Stops as soon as both channels have produced their first audible sample.
    for (int i = 0; i < 20000 && (first_l < 0 || first_r < 0); ++i) {
        const Frame f = r.process(i == 0 ? 1.0f : 0.0f, 0.0f);
        if (first_l < 0 && std::fabs(f.l) > 1e-4f) first_l = i;
        if (first_r < 0 && std::fabs(f.r) > 1e-4f) first_r = i;
    }
    ASSERT_GT(first_l, 0);
    EXPECT_GT(first_r, first_l);
    // At size 0.5 the factor is 1.1, so the shortest line delays the first left output by ≈ 1425.6
    // · 1.1 ≈ 1568 frames.
    EXPECT_NEAR(first_l, 1425.6f * 1.1f, 4.0f);  // shortest line at size 0.5
}

TEST(FdnReverb, TailDecaysAboutSixtyDecibelsOverTheDecayTime) {
    FdnReverb r(48000.0f);
    r.reset();
    r.set_params(params(0.5f, 1.0f, 0.0f));
    // Sums squared left and right output over the given frames, feeding a unit impulse only on the
    // first frame when asked.
    auto energy = [&](int frames, bool impulse) {
        double e = 0.0;
        for (int i = 0; i < frames; ++i) {
            const Frame f = r.process(impulse && i == 0 ? 1.0f : 0.0f, 0.0f);
            e += f.l * f.l + f.r * f.r;
        }
        return e;
    };
    // Frames 0..4799 hold the impulse and early build-up and are not measured; early covers
    // 4800..9599, late 48000..52799, which start 43200 frames (0.9 s) apart.
    energy(4800, true);
    const double early = energy(4800, false);
    energy(48000 - 4800, false);
    const double late = energy(4800, false);
    EXPECT_NEAR(10.0 * std::log10(early / late), 60.0, 6.0);
}

}  // namespace

// As with the delay time: the size glide reaches its end without a jump of the read positions.
TEST(FdnReverb, SizeGlidesEndWithoutAJump) {
    for (const auto& [from, to] : {std::pair{0.0f, 1.0f}, std::pair{1.0f, 0.0f}, std::pair{0.4f, 0.45f}}) {
        SCOPED_TRACE(::testing::Message() << from << " -> " << to);
        FdnReverb r(48000.0f);
        r.reset();
        r.set_params(params(from, 2.0f, 0.3f));
        // Sets size from, then to, so the loop below follows the glide between them over ten
        // seconds.
        r.set_params(params(to, 2.0f, 0.3f));
        // In samples of the longest line.
        const float length = r.length(7);
        // Read position of the longest line in samples, so each step is a per-frame position
        // change.
        float before = r.size() * length;
        float first = 0.0f, largest = 0.0f;
        for (int i = 0; i < 48000 * 10; ++i) {
            r.process(0.0f, 0.0f);
            const float pos = r.size() * length;
            const float step = std::fabs(pos - before);
            before = pos;
            if (i == 0) first = step;
            largest = std::max(largest, step);
        }
        // After the glide the size factor must equal its target exactly: 0.2 + 1.8·to.
        EXPECT_EQ(r.size(), 0.2f + 1.8f * to);
        // No later step may exceed the first by more than 0.01 samples, so the glide does not
        // speed up or jump at its end.
        EXPECT_LE(largest, first + 0.01f);
    }
}
