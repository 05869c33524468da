/*
 * Tests FxParams conversion and the FxChain that runs the effects on stereo blocks. Most tests go
 * through run, which calls set_params before each sub-block of at most 32 frames. They check delay
 * time in seconds with tempo sync and clamps, and the 0.5 thresholds of switches and quality. They
 * also check bit-exact pass-through with everything off, meter slots, the oversampled phaser's
 * warmup and blend, and drive-gated oversampling of the dynamics. The rest cover skipping of
 * silent blocks, NaN recovery, reset, and a fingerprint of a long random render.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "base/floats.h"
#include "qel7d/engine/qel_core_dsp/fx_chain.h"

namespace {

using namespace qel7d_engine;
using fx::FxChain;
using fx::FxParams;
using params::ParamId;
using params::Params;
using base::floats::NaN;
constexpr float SR = 48000.0f;

// The defaults leave every effect off; the all-off test relies on this to expect bit-exact output.
FxParams all_off() { return FxParams::from_params(Params::defaults(), 120.0f); }

// Turns on all five effects and gives the dynamics 6 dB of drive, so its oversampled path is also
// wanted when high is true.
FxParams all_on(bool high) {
    Params p = Params::defaults();
    for (ParamId id :
         {ParamId::CHORUS_ON, ParamId::PHASER_ON, ParamId::DELAY_ON, ParamId::REVERB_ON, ParamId::DYNAMICS_ON}) {
        p[id] = 1.0f;
    }
    p[ParamId::DYNAMICS_DRIVE] = 6.0f;
    p[ParamId::QUALITY] = high ? 1.0f : 0.0f;
    return FxParams::from_params(p, 120.0f);
}

// A low tone plus a quieter high one (0.53 rad per sample is about 4 kHz at 48 kHz); the peak
// stays at or below 0.5.
float tone(int i) { return 0.4f * std::sin(0.031f * i) + 0.1f * std::sin(0.53f * i); }

// Runs the chain over n frames in 32-frame sub-blocks; returns the output (left, right interleaved).
std::vector<float> run(FxChain& chain, const FxParams& p, int first, int n, float (*src)(int) = tone) {
    std::vector<float> out;
    // A final sub-block can be short: n = 31 gives one block of 31 frames.
    for (int s = 0; s < n; s += 32) {
        float l[32], r[32];
        const int m = std::min(32, n - s);
        for (int i = 0; i < m; ++i) l[i] = r[i] = src(first + s + i);
        // The right channel is the left scaled by -0.5, so the two channels differ in level and
        // sign.
        for (int i = 0; i < m; ++i) r[i] *= -0.5f;
        chain.set_params(p);
        chain.process_block({l, static_cast<std::size_t>(m)}, {r, static_cast<std::size_t>(m)});
        for (int i = 0; i < m; ++i) {
            out.push_back(l[i]);
            out.push_back(r[i]);
        }
    }
    return out;
}

TEST(FxParams, ConversionsFromTheEngineParameters) {
    struct Case {
        const char* name;
        float time, sync, tempo, seconds;
    };
    // Synced 1/1 at 120 bpm is four beats of 0.5 s, giving 2 s. At 30 bpm it would be 8 s, so it
    // is clamped to 4 s, and tempo 0 also gives 4 s. The time value picks the subdivision: the
    // default 0.35 gives 1/2 (1 s), and 2.0 gives 1/32 triplet, 1/8 beat · 2/3 · 0.5 s = 1/24 s.
    const Case cases[] = {
        {"free time passes", 0.35f, 0.0f, 120.0f, 0.35f},
        {"synced 1/1 at 120", 0.01f, 1.0f, 120.0f, 2.0f},
        {"synced 1/1 at 30 clamps to 4 s", 0.01f, 1.0f, 30.0f, 4.0f},
        {"tempo 0 gives 4 s", 0.01f, 1.0f, 0.0f, 4.0f},
        {"default time synced is 1/2", 0.35f, 1.0f, 120.0f, 1.0f},
        {"top of the range is 1/32T", 2.0f, 1.0f, 120.0f, 1.0f / 24.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Params p = Params::defaults();
        p[ParamId::DELAY_TIME] = c.time;
        p[ParamId::DELAY_SYNC] = c.sync;
        EXPECT_FLOAT_EQ(FxParams::from_params(p, c.tempo).delay_time, c.seconds);
    }
    Params p = Params::defaults();
    // Switches and quality count as on from 0.5 upward: 0.49 is off and 0.5 is on. A stereo value
    // of 90 arrives as 0.5.
    p[ParamId::QUALITY] = 0.49f;
    p[ParamId::PHASER_STEREO] = 90.0f;
    p[ParamId::CHORUS_ON] = 0.5f;
    p[ParamId::REVERB_ON] = 0.49f;
    FxParams f = FxParams::from_params(p, 120.0f);
    EXPECT_FALSE(f.high_quality);
    EXPECT_EQ(f.phaser_stereo, 0.5f);
    EXPECT_TRUE(f.chorus_on);
    EXPECT_FALSE(f.reverb_on);
    EXPECT_TRUE(f.ping_pong);  // the parameter's default
    p[ParamId::QUALITY] = 0.5f;
    EXPECT_TRUE(FxParams::from_params(p, 120.0f).high_quality);
}

// Random input up to ±2, plus -0.0 and the smallest denormal on the right, must come out with the
// same bits. Slots 4 and 5 hold the input peaks, slots 6 and 7 match them because nothing changed
// the signal, and slot 8 shows no gain reduction.
TEST(FxChain, AllOffIsBitExactAndMetersSeeTheSamePeaks) {
    FxChain chain(SR);
    auto bus = std::make_shared<output::MeterBus>();
    chain.set_meters(bus);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    std::vector<float> l(32), r(32);
    for (int block = 0; block < 200; ++block) {
        for (int i = 0; i < 32; ++i) {
            l[i] = u(rng);
            r[i] = i == 7 ? -0.0f : (i == 9 ? std::numeric_limits<float>::denorm_min() : u(rng));
        }
        const auto l0 = l, r0 = r;
        chain.set_params(all_off());
        chain.process_block(l, r);
        for (int i = 0; i < 32; ++i) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(l[i]), std::bit_cast<std::uint32_t>(l0[i]));
            ASSERT_EQ(std::bit_cast<std::uint32_t>(r[i]), std::bit_cast<std::uint32_t>(r0[i]));
        }
        const float in_l = bus->take(4), in_r = bus->take(5);
        ASSERT_GT(in_l, 0.0f);
        ASSERT_EQ(in_l, bus->take(6));
        ASSERT_EQ(in_r, bus->take(7));
        ASSERT_EQ(bus->take(8), 0.0f);
    }
}

// The chain's phaser is compared with a plain StereoPhaser given the same settings at full mix, so
// in Standard quality their outputs agree exactly.
TEST(FxChain, StandardToHighRunsTheWarmupThenTheFadeAndBack) {
    FxChain chain(SR);
    qel_core_dsp::phaser::StereoPhaser plain(SR);
    Params p = Params::defaults();
    p[ParamId::PHASER_ON] = 1.0f;
    p[ParamId::PHASER_MIX] = 1.0f;
    const FxParams standard = FxParams::from_params(p, 120.0f);
    p[ParamId::QUALITY] = 1.0f;
    const FxParams high = FxParams::from_params(p, 120.0f);
    const qel_core_dsp::phaser::PhaserParams pp{.rate = standard.phaser_rate,
                                                .depth = standard.phaser_depth,
                                                .feedback = standard.phaser_feedback,
                                                .mix = 1.0f,
                                                .stereo = standard.phaser_stereo,
                                                .on = true};
    const auto& w = chain.phaser();
    const float step = w.blend_step();
    EXPECT_FLOAT_EQ(step, 1.0f / 480.0f);
    int frame = 0;
    // Runs one frame through both the chain and the reference; returns the chain's left sample and
    // the reference's left sample.
    auto one = [&](const FxParams& fp) {
        float l = tone(frame), r = tone(frame);
        chain.set_params(fp);
        chain.process_block({&l, 1}, {&r, 1});
        plain.set_params(pp);
        const auto ref = plain.process(tone(frame), tone(frame));
        ++frame;
        return std::pair{l, ref.l};
    };
    for (int i = 0; i < 1000; ++i) one(standard);
    // Filling: the plain phaser is heard, exactly, for 43 frames.
    for (int k = 0; k < 43; ++k) {
        const auto [got, ref] = one(high);
        ASSERT_EQ(got, ref) << k;
        ASSERT_TRUE(w.running_2x());
        ASSERT_EQ(w.warmup(), 42u - k);
        ASSERT_EQ(w.blend(), 0.0f);
    }
    // Fading up over 10 ms.
    int fade = 0;
    // The blend then rises by 1/480 per frame, reaching 1 after about 480 frames (10 ms).
    while (w.blend() < 1.0f && fade < 2000) {
        one(high);
        ++fade;
    }
    EXPECT_NEAR(fade, 480, 1);
    EXPECT_EQ(w.blend(), 1.0f);
    // Back to Standard: the blend falls and the oversampled path stops on the frame it reaches 0.
    int down = 0;
    // Returning to Standard, the blend falls over about 480 frames; the 2x path keeps running
    // until the blend reaches 0 and stops on that frame.
    while (w.blend() > 0.0f && down < 2000) {
        one(standard);
        ++down;
        if (w.blend() > 0.0f) {
            ASSERT_TRUE(w.running_2x());
        }
    }
    EXPECT_NEAR(down, 480, 1);
    EXPECT_FALSE(w.running_2x());
}

// Even in High quality, the dynamics oversample only once drive is non-zero.
TEST(FxChain, DynamicsOversamplesOnlyWithDrive) {
    FxChain chain(SR);
    Params p = Params::defaults();
    p[ParamId::DYNAMICS_ON] = 1.0f;
    p[ParamId::QUALITY] = 1.0f;
    run(chain, FxParams::from_params(p, 120.0f), 0, 256);
    EXPECT_FALSE(chain.dynamics().want_2x());
    EXPECT_FALSE(chain.dynamics().running_2x());
    p[ParamId::DYNAMICS_DRIVE] = 3.0f;
    run(chain, FxParams::from_params(p, 120.0f), 256, 256);
    EXPECT_TRUE(chain.dynamics().running_2x());
}

float silence(int) { return 0.0f; }

// A standalone DynamicsBlock fed the same frames is the reference for the chain's dynamics
// envelope.
TEST(FxChain, SettledDynamicsSkipsSilentBlocksAndItsEnvelopeStillFalls) {
    FxChain chain(SR);
    qel_core_dsp::dynamics::DynamicsBlock ref(SR);
    Params p = Params::defaults();
    p[ParamId::DYNAMICS_ON] = 1.0f;
    const FxParams fp = FxParams::from_params(p, 120.0f);
    const qel_core_dsp::dynamics::DynamicsParams dp{.threshold = fp.dyn_threshold,
                                                    .ratio = fp.dyn_ratio,
                                                    .attack = fp.dyn_attack,
                                                    .release = fp.dyn_release,
                                                    .makeup = fp.dyn_makeup,
                                                    .drive = fp.dyn_drive,
                                                    .mix = fp.dyn_mix,
                                                    .on = true};
    ref.set_from(dp);
    run(chain, fp, 0, 3200);
    for (int i = 0; i < 3200; ++i) ref.process(tone(i), tone(i) * -0.5f);
    // Five silent blocks: the first four fill the 128-frame silent run, the fifth is skipped.
    for (int b = 0; b < 5; ++b) {
        EXPECT_FALSE(chain.last_skipped().dynamics);
        run(chain, fp, 0, 32, silence);
        for (int i = 0; i < 32; ++i) ref.process(0.0f, 0.0f);
    }
    EXPECT_TRUE(chain.last_skipped().dynamics);
    EXPECT_EQ(chain.dynamics().base().env(), ref.env());
    EXPECT_GT(chain.dynamics().base().env(), 0.0f);
    // One NaN sample in an otherwise silent block prevents the skip.
    run(chain, fp, 0, 32, [](int i) { return i == 5 ? NaN : 0.0f; });
    EXPECT_FALSE(chain.last_skipped().dynamics);
}

TEST(FxChain, NanFrameRecoversInEveryEffect) {
    // The NaN lands on frame 100 of the second run in both quality levels. Every other sample must
    // be finite, and the last 480 frames must still carry sound above 0.05, so recovery must not
    // mute the chain.
    for (bool high : {false, true}) {
        SCOPED_TRACE(high ? "High" : "Standard");
        FxChain chain(SR);
        const FxParams fp = all_on(high);
        run(chain, fp, 0, 4800);
        const auto out = run(chain, fp, 4800, 4800, [](int i) { return i == 4800 + 100 ? NaN : tone(i); });
        for (std::size_t i = 0; i < out.size(); ++i) {
            // out is interleaved, so i / 2 is the frame.
            if (i / 2 == 100) continue;  // the bad frame itself
            ASSERT_TRUE(std::isfinite(out[i])) << "frame " << i / 2;
        }
        float tail = 0.0f;
        for (std::size_t i = out.size() - 960; i < out.size(); ++i) tail = std::fmax(tail, std::fabs(out[i]));
        EXPECT_GT(tail, 0.05f);
    }
}

// With a -30 dB threshold the tone is reduced by more than 5 dB. Slot 6, the peak after the
// dynamics, falls below slot 4, the input peak. Publishing the reduction to the bus clears gr_min.
TEST(FxChain, GainReductionWordAndEmptyBlocks) {
    FxChain chain(SR);
    auto bus = std::make_shared<output::MeterBus>();
    chain.set_meters(bus);
    Params p = Params::defaults();
    p[ParamId::DYNAMICS_ON] = 1.0f;
    p[ParamId::DYNAMICS_THRESHOLD] = -30.0f;
    const FxParams fp = FxParams::from_params(p, 120.0f);
    run(chain, fp, 0, 4800);
    const float gr = bus->take(8);
    EXPECT_LT(gr, -5.0f);
    EXPECT_LT(bus->take(6), bus->take(4));  // compressed after the dynamics stage
    EXPECT_EQ(chain.dynamics().base().gr_min(), 0.0f);
    // An empty block offers no peaks but still moves and clears the gain-reduction minimum (here
    // gathered while no bus was held).
    chain.set_meters(nullptr);
    run(chain, fp, 4800, 31);
    EXPECT_LT(chain.dynamics().base().gr_min(), 0.0f);
    chain.set_meters(bus);
    chain.process_block({}, {});
    EXPECT_EQ(bus->take(4), 0.0f);
    EXPECT_LT(bus->take(8), -5.0f);
    EXPECT_EQ(chain.dynamics().base().gr_min(), 0.0f);
}

// Reset silences and unprimes every effect. Because the next parameters snap rather than glide,
// all-off passes the left channel through exactly from its first frame.
TEST(FxChain, ResetReturnsEveryEffectToUnprimedSilence) {
    FxChain chain(SR);
    run(chain, all_on(true), 0, 4800);
    chain.reset();
    EXPECT_FALSE(chain.chorus().wet().live());
    EXPECT_FALSE(chain.delay().wet().live());
    EXPECT_FALSE(chain.reverb().wet().live());
    EXPECT_EQ(chain.phaser().blend(), 0.0f);
    EXPECT_FALSE(chain.dynamics().running_2x());
    // First parameters after the reset snap the mixes: everything off is pass-through at once.
    const auto out = run(chain, all_off(), 0, 64);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(out[2 * i], tone(i));
}

// The chain skips parameters it already holds; a reset unprimes the kernels, so the same
// parameters must take hold again afterwards.
TEST(FxChain, TheSameParametersApplyAgainAfterAReset) {
    // Without re-priming after a reset, the repeated parameters would be skipped and the effects
    // would stay silent. One 32-frame block with them makes every wet part live.
    FxChain chain(SR);
    run(chain, all_on(false), 0, 480);
    chain.reset();
    run(chain, all_on(false), 0, 32);
    EXPECT_TRUE(chain.chorus().wet().live());
    EXPECT_TRUE(chain.delay().wet().live());
    EXPECT_TRUE(chain.reverb().wet().live());
    EXPECT_TRUE(chain.phaser().base().wet().live());
    EXPECT_TRUE(chain.dynamics().base().wet().live());
}

}  // namespace

namespace {

// A fingerprint of every sample the chain gives over random settings, switches and input (tone,
// bursts and digital silence): any change to the chain's arithmetic shows here.
std::uint64_t chain_hash() {
    // The fixed seed makes the settings, switch points and input the same on every run.
    std::mt19937 gen(2024);
    std::uniform_real_distribution<float> uni(0.0f, 1.0f);
    // Each output sample's bit pattern is folded into h by xor and a multiply by a fixed odd
    // constant, so one changed bit anywhere changes the result.
    std::uint64_t h = 0xcbf29ce484222325ull;
    FxChain chain(SR);
    chain.reset();
    FxParams p = all_off();
    int frame = 0;
    for (int block = 0; block < 3000; ++block) {
        // Every 50 blocks brings new random settings: quality, the five switches, delay time from
        // 10 to 510 ms, reverb size, chorus mix, phaser feedback, and drive that is 0 half the
        // time so dynamics oversampling starts and stops.
        if (block % 50 == 0) {
            p = all_on(uni(gen) < 0.5f);
            p.chorus_on = uni(gen) < 0.5f;
            p.phaser_on = uni(gen) < 0.5f;
            p.delay_on = uni(gen) < 0.5f;
            p.reverb_on = uni(gen) < 0.5f;
            p.dynamics_on = uni(gen) < 0.5f;
            p.delay_time = 0.01f + 0.5f * uni(gen);
            p.reverb_size = uni(gen);
            p.chorus_mix = uni(gen);
            p.phaser_feedback = uni(gen);
            p.dyn_drive = uni(gen) < 0.5f ? 0.0f : 6.0f * uni(gen);
        }
        // Blocks 140–209, 350–419 and so on are digital silence, which exercises the skip paths.
        const bool silent = (block / 70) % 3 == 2;
        // Every seventh block has 1 + block % 31 frames: block 0 has 1 frame and block 7 has 8.
        // Lengths stay between 1 and 31, so no block is empty.
        const auto n = static_cast<std::size_t>(block % 7 == 0 ? 1 + block % 31 : 32);
        std::vector<float> l(n), r(n);
        for (std::size_t i = 0; i < n; ++i, ++frame) {
            l[i] = silent ? 0.0f : tone(frame);
            r[i] = silent ? 0.0f : tone(frame + 17) * 0.8f;
        }
        chain.set_params(p);
        chain.process_block(l, r);
        for (std::size_t i = 0; i < n; ++i) {
            for (float x : {l[i], r[i]}) {
                h ^= std::bit_cast<std::uint32_t>(x);
                h *= 0x100000001b3ull;
            }
        }
    }
    return h;
}

// The whole render is compared in one value, so a mismatch does not show which frame or effect
// changed.
TEST(FxChain, RandomSettingsRenderIsUnchanged) { EXPECT_EQ(chain_hash(), 0x43bfc3009ba8dad1ull); }

}  // namespace
