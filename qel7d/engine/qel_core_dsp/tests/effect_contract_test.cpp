#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/floats.h"
#include "korvane-dsp/fx/chorus.h"
#include "korvane-dsp/fx/kernel.h"
#include "qel7d/engine/qel_core_dsp/delay.h"
#include "qel7d/engine/qel_core_dsp/dynamics.h"
#include "qel7d/engine/qel_core_dsp/local2x.h"
#include "qel7d/engine/qel_core_dsp/phaser.h"
#include "qel7d/engine/qel_core_dsp/reverb.h"

// What every effect of the chain owes it, whatever it does to the sound: a bad input frame leaves
// no lasting trace, and switching it off fades to the dry signal without a step.
namespace {

using namespace qel7d_engine;
using base::floats::Inf;
using base::floats::NaN;
using korvane_dsp::fx::Frame;
constexpr float SR = 48000.0f;

// How to set each kernel on or off, with settings that let its memory matter (feedback, drive,
// saturation). The wet amounts stay below 1 so the dry signal takes part too.
struct Chorus {
    static std::string name() { return "Chorus"; }
    using Kernel = korvane_dsp::fx::chorus::StereoChorus;
    static void set(Kernel& k, bool on) {
        k.set_params({.rate_mode = 1,
                      .rate = 0.6f,
                      .rate_scale = 1.0f,
                      .depth = 0.5f,
                      .mix = 0.7f,
                      .noise = 0.0625f,
                      .wobble = 0.3f,
                      .ripple = 0.0f,
                      .on = on,
                      .second_rate = false,
                      .saturation = true});
    }
};
struct Phaser {
    static std::string name() { return "Phaser"; }
    using Kernel = qel_core_dsp::phaser::StereoPhaser;
    static void set(Kernel& k, bool on) {
        k.set_params({.rate = 0.5f, .depth = 0.7f, .feedback = 0.6f, .mix = 0.8f, .stereo = 1.0f, .on = on});
    }
};
struct Delay {
    static std::string name() { return "Delay"; }
    using Kernel = qel_core_dsp::delay::StereoDelay;
    static void set(Kernel& k, bool on) {
        k.set_params({.subdivision = 0,
                      .time = 40.0f,
                      .feedback = 0.6f,
                      .damping = 0.3f,
                      .mix = 0.5f,
                      .on = on,
                      .sync = false,
                      .ping_pong = true});
    }
};
struct Reverb {
    static std::string name() { return "Reverb"; }
    using Kernel = qel_core_dsp::reverb::FdnReverb;
    static void set(Kernel& k, bool on) {
        k.set_params({.size = 0.6f, .decay = 1.5f, .damp = 0.3f, .mix = 0.5f, .on = on});
    }
};
struct Dynamics {
    static std::string name() { return "Dynamics"; }
    using Kernel = qel_core_dsp::dynamics::DynamicsBlock;
    static void set(Kernel& k, bool on) {
        k.set_from({.threshold = -18.0f,
                    .ratio = 4.0f,
                    .attack = 10.0f,
                    .release = 100.0f,
                    .makeup = 3.0f,
                    .drive = 6.0f,
                    .mix = 0.9f,
                    .on = on});
    }
};
// A kernel the chain may oversample, with the oversampled path asked for.
template <class Fx>
struct Oversampled {
    static std::string name() { return Fx::name() + "At2x"; }
    using Kernel = local_os::Local2x<typename Fx::Kernel>;
    static void set(Kernel& k, bool on) {
        k.set_want_2x(true);
        k.each([&](typename Fx::Kernel& inner) { Fx::set(inner, on); });
    }
};

// Two tones per channel, one low and one where the phaser sweeps.
Frame input(int i) {
    return {0.3f * std::sin(0.01f * i) + 0.2f * std::sin(0.08f * i),
            0.25f * std::sin(0.013f * i + 1.0f) + 0.2f * std::sin(0.07f * i)};
}

Frame minus(Frame a, Frame b) { return {a.l - b.l, a.r - b.r}; }
float peak(Frame f) { return std::fmax(std::fabs(f.l), std::fabs(f.r)); }
double energy(Frame f) { return double{f.l} * f.l + double{f.r} * f.r; }

// One effect in the chain's wrapper, reset as at activation, its parameters set every 32 frames as
// the chain does.
template <class Fx>
struct Rig {
    korvane_dsp::fx::kernel::Bypassable<typename Fx::Kernel> stage{SR};
    int frame = 0;

    Rig() { stage.reset(); }
    Frame step(bool on, Frame x) {
        if (frame++ % 32 == 0) Fx::set(stage.kernel(), on);
        return stage.step(x);
    }
    void run(bool on, int frames) {
        for (int i = 0; i < frames; ++i) step(on, input(frame));
    }
};

template <class Fx>
class EffectContract : public ::testing::Test {};

using Effects = ::testing::Types<Chorus, Phaser, Delay, Reverb, Dynamics, Oversampled<Phaser>, Oversampled<Dynamics>>;
struct EffectNames {
    template <class Fx>
    static std::string GetName(int) {
        return Fx::name();
    }
};
TYPED_TEST_SUITE(EffectContract, Effects, EffectNames);

// A bad frame: every later frame is finite, and once the effect's memory has moved on it sounds as
// an effect that never saw the frame (given silence in its place) would.
TYPED_TEST(EffectContract, BadFrameRecovers) {
    struct Case {
        const char* name;
        Frame bad;
    };
    for (const Case c :
         {Case{"NaN in both", {NaN, NaN}}, Case{"NaN on the left", {NaN, 0.1f}}, Case{"infinities", {-Inf, Inf}}}) {
        SCOPED_TRACE(c.name);
        Rig<TypeParam> hit, clean;
        hit.run(true, 4800);
        clean.run(true, 4800);
        hit.step(true, c.bad);
        clean.step(true, {0.0f, 0.0f});
        double deviation = 0.0, effect = 0.0;
        for (int i = 0; i < 24000; ++i) {
            const Frame x = input(hit.frame);
            const Frame y = hit.step(true, x);
            const Frame ref = clean.step(true, x);
            ASSERT_TRUE(std::isfinite(y.l) && std::isfinite(y.r)) << "frame " << i;
            if (i < 24000 - 4800) continue;
            deviation += energy(minus(y, ref));
            effect += energy(minus(ref, x));
        }
        ASSERT_GT(effect, 4800 * 1e-3);  // the effect is clearly heard
        EXPECT_LT(deviation, 1e-4 * effect);
    }
}

// Off: the wet part fades (no frame moves the difference from the dry signal by more than the
// effect itself moves it while on), and the frame on which the wrapper stops running the kernel,
// like every later one, is exactly the dry signal.
TYPED_TEST(EffectContract, OffFadesToExactlyTheDrySignal) {
    Rig<TypeParam> off, on;
    off.run(true, 4800);
    on.run(true, 4800);
    Frame d_before{}, d_on_before{};
    float largest_step = 0.0f, largest_on_step = 0.0f, largest_on = 0.0f;
    int fade = -1;
    for (int i = 0; i < 48000; ++i) {
        const Frame x = input(off.frame);
        const Frame d = minus(off.step(false, x), x), d_on = minus(on.step(true, x), x);
        if (i > 0) {
            largest_step = std::fmax(largest_step, peak(minus(d, d_before)));
            largest_on_step = std::fmax(largest_on_step, peak(minus(d_on, d_on_before)));
        }
        largest_on = std::fmax(largest_on, peak(d_on));
        d_before = d;
        d_on_before = d_on;
        if (fade < 0 && !off.stage.runs()) fade = i + 1;
        if (fade >= 0) {
            ASSERT_EQ(d.l, 0.0f) << "frame " << i;
            ASSERT_EQ(d.r, 0.0f) << "frame " << i;
        }
    }
    ASSERT_GT(largest_on, 0.05f);  // the effect is clearly heard
    ASSERT_GT(fade, 0) << "still running a second after the switch";
    EXPECT_GT(fade, 1440);  // longer than the mix glide's time constant
    EXPECT_LE(largest_step, 1.25f * largest_on_step);
}

}  // namespace
