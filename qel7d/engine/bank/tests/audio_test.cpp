/*
 * Checks RenderBank's rendered output and its state after single renders, using the patch, voice
 * and render helpers from random_patch.h. Most tests copy a bank together with its Voices and then
 * change one thing, such as the output buffer, the gate or the options, so the two copies can be
 * compared directly. The last two tests compare results bit for bit using random patches and
 * events. One shows that skipping an idle half changes nothing. The other shows that a pair render
 * equals two separate renders.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "korvane-dsp/cpu_features.h"
#include "qel7d/engine/bank/tests/random_patch.h"

namespace {

using namespace bank_test;
using qel7d_engine::params::CrossModType;
using qel7d_engine::qel_dsp::adsr::AdsrStage;

// The buffers start at 1 and -1, and the result must be those values plus what a copy renders from
// zero. Trailing samples shorter than one base frame must stay untouched.
TEST(AudioTest, AddsIntoEverySampleOfTheBlockAtEachFactor) {
    for (std::uint64_t factor : {2u, 4u, 8u}) {
        SCOPED_TRACE(factor);
        Patch patch(factor);
        RenderBank a = make_bank();
        Voices va;
        va.start(a, 0, 60);
        va.start(a, 5, 67);
        RenderBank b = a;
        Voices vb = va;
        const std::size_t len = 32 * factor;
        // factor - 1 output samples is less than one base frame, so render has to leave them as
        // they are.
        const std::size_t extra = factor - 1;  // not a whole base frame
        std::vector<float> l(len + extra, 1.0f), r(len + extra, -1.0f);
        a.render(patch.p, va.view(), l, r);
        const Out fresh = render(b, patch.p, vb);
        for (std::size_t k = 0; k < len; ++k) {
            ASSERT_EQ(l[k], 1.0f + fresh.l[k]) << k;
            ASSERT_EQ(r[k], -1.0f + fresh.r[k]) << k;
        }
        for (std::size_t k = len; k < len + extra; ++k) EXPECT_EQ(l[k], 1.0f);
        EXPECT_NE(fresh.l[len - 1], 0.0f);  // the last sample belongs to the block
        EXPECT_NE(fresh.l[1], fresh.l[0]);
    }
}

// After one full block the attack level must be 32 frames' worth, and after 16 more frames it must
// be 48 frames' worth, each divided by 0.01 × RATE. That holds only if the attack starts on the
// block's first frame.
TEST(AudioTest, EnvelopesStartInFrameZeroOnly) {
    RenderBank b = make_bank(7, 0.01f);
    Patch patch;
    Voices v;
    v.start(b, 2, 60);
    render(b, patch.p, v);
    EXPECT_EQ(b.state().env1[2].stage, AdsrStage::Attack);
    EXPECT_FLOAT_EQ(b.state().env1[2].level, 32.0f / (0.01f * RATE));
    render(b, patch.p, v, 16);
    EXPECT_FLOAT_EQ(b.state().env2[2].level, 48.0f / (0.01f * RATE));
}

// Renders until lane 0 stops being active; returns the frames after the release.
int frames_to_end(RenderBank& b, const Patch& patch, Voices& v, int limit = 100000) {
    // Closes the gate and renders one frame at a time until lane 0 is inactive. The limit stops
    // the loop for a lane that never ends.
    v.gate[0] = 0;
    int frames = 0;
    while (v.active[0] != 0 && frames < limit) {
        render(b, patch.p, v, 1);
        ++frames;
    }
    return frames;
}

// With no envelope routed to Amp, the lane ends after just the 8 ms fade. When an envelope feeds
// Amp, the fade follows that envelope's release, give or take two frames.
TEST(AudioTest, VoiceEndsFadeAfterTheEnvelopesThatFeedTheAmp) {
    struct Case {
        const char* name;
        SourceId amp_source;  // None: no envelope route to "Amp"
        int min_frames, max_frames;
    };
    // Release 0.02 s (960 frames) on both envelopes; the fade itself is 8 ms (384 frames).
    const Case cases[] = {{"no env route", SourceId::None, 384, 384},
                          {"env 1 route", SourceId::Env1, 960 + 384 - 2, 960 + 384 + 2},
                          {"env 2 route", SourceId::Env2, 960 + 384 - 2, 960 + 384 + 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Patch patch;
        // The Velocity slot still routes Amp, but no envelope is involved.
        patch.slots[0] = c.amp_source == SourceId::None ? slot(SourceId::Velocity, DestId::Amp, 1.0f)
                                                        : slot(c.amp_source, DestId::Amp, 1.0f);
        patch.compile();
        RenderBank b = make_bank();
        Voices v;
        v.start(b, 0, 60);
        for (int k = 0; k < 10; ++k) render(b, patch.p, v);
        const int frames = frames_to_end(b, patch, v);
        EXPECT_GE(frames, c.min_frames);
        EXPECT_LE(frames, c.max_frames);
        // The lane gain is back to 1 once the voice has ended.
        EXPECT_EQ(b.state().lane_gain[0], 1.0f);
    }
}

// With amp_gate on, a held note is loud even during a very slow attack. A copy with the gate
// closed renders only zeros.
TEST(AudioTest, AmpGateFollowsTheGate) {
    Patch patch;
    patch.p.amp_gate = true;
    RenderBank b = make_bank(7, 10.0f);  // an attack far too slow to be heard
    Voices v;
    v.start(b, 0, 60);
    render(b, patch.p, v);
    RenderBank quiet = b;
    Voices qv = v;
    const Out held = render(b, patch.p, v);
    float level = 0.0f;
    for (float x : held.l) level = std::max(level, std::fabs(x));
    EXPECT_GT(level, 0.1f);
    qv.gate[0] = 0;
    const Out released = render(quiet, patch.p, qv);
    for (float x : released.l) EXPECT_EQ(x, 0.0f);
}

// With osc 1 at level 0 and no noise or sub, the noise state, the sub phase and osc 1's phase must
// not move while osc 2 runs. Turning on noise and sub then moves them.
TEST(AudioTest, SilentSourcesDoNotAdvance) {
    Patch patch;
    patch.p.osc1_level = 0.0f;
    patch.p.osc2_level = 0.5f;
    RenderBank b = make_bank();
    Voices v;
    v.start(b, 0, 60);
    const auto noise = b.state().noise.state;
    const float phase1 = b.state().osc1.phase[0];
    render(b, patch.p, v);
    EXPECT_EQ(b.state().noise.state, noise);
    EXPECT_EQ(b.state().sub_phase[0], 0.0f);
    EXPECT_EQ(b.state().osc1.phase[0], phase1);
    EXPECT_NE(b.state().osc2.phase[0], phase1);
    patch.p.noise_level = 0.1f;
    patch.p.sub_level = 0.1f;
    render(b, patch.p, v);
    EXPECT_NE(b.state().noise.state, noise);
    EXPECT_GT(b.state().sub_phase[0], 0.0f);
}

// The mod wheel at 1 through depth 0.25 bends by one octave. Each mode leaves osc 1, osc 2 or
// neither unbent, matching the sweep1 and sweep2 values the control stage sets.
TEST(AudioTest, SweepBendsTheOscillatorsOfEachMode) {
    struct Case {
        CrossModType mode;
        float osc1, osc2;  // octaves of bend
    };
    for (const Case& c : {Case{CrossModType::Off, 1, 1}, Case{CrossModType::Sync, 1, 0}, Case{CrossModType::Fm, 0, 1},
                          Case{CrossModType::Ring1, 1, 1}, Case{CrossModType::Ring2, 1, 1}}) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        Patch patch;
        patch.slots[1] = slot(SourceId::ModWheel, DestId::CrossModSweep, 0.25f);  // 12 semitones
        patch.compile();
        patch.p.xmod_mode = c.mode;
        patch.p.sync = c.mode == CrossModType::Sync;
        patch.p.ring = ring_mode_of(c.mode);
        patch.p.fm_amount = c.mode == CrossModType::Fm ? 0.5f : 0.0f;
        patch.p.mod_wheel = 1.0f;
        RenderBank b = make_bank();
        Voices v;
        v.start(b, 0, 60);
        // The increment expected at no bend: 8.175799 × 32 Hz, five octaves up, at the oversampled
        // rate.
        const float base = 8.175799f * 32.0f / patch.p.os_rate;  // note 60, near enough
        for (int k = 0; k < 8; ++k) render(b, patch.p, v);
        EXPECT_NEAR(std::log2(b.state().osc1.inc[0] / base), c.osc1, 0.01f);
        EXPECT_NEAR(std::log2(b.state().osc2.inc[0] / base), c.osc2, 0.01f);
    }
}

// After the envelopes reach sustain, lowering sustain to 0.3 must reach the level in the next
// block. The steady test treats an envelope as still only while its level equals its sustain.
TEST(AudioTest, SustainChangeDuringAHeldNoteIsHeard) {
    Patch patch;
    RenderBank b = make_bank(7, 0.001f, 0.001f, 0.7f);
    Voices v;
    v.start(b, 0, 60);
    for (int k = 0; k < 10; ++k) render(b, patch.p, v);
    ASSERT_EQ(b.state().env2[0].stage, AdsrStage::Sustain);
    b.set_envelopes({0.001f, 0.001f, 0.3f, 0.02f}, {0.001f, 0.001f, 0.3f, 0.02f}, 0.0f);
    render(b, patch.p, v);
    EXPECT_EQ(b.state().env2[0].level, 0.3f);
}

// NaN route depths on several destinations are fed in for four blocks, then a clean patch is used.
// The output and the stored pitch and amp modulation must be finite again.
TEST(AudioTest, NonFiniteModulationDoesNotPoisonTheBank) {
    Patch patch;
    patch.p.xmod_mode = qel7d_engine::params::CrossModType::Ring2;
    patch.p.ring = RingMode::Ring2;
    patch.p.osc2_wave = Wave::Sine;
    patch.p.sub_level = 0.5f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each destination's slot index is its own id, so no two of these slots overwrite each other.
    for (DestId d : {DestId::Pitch, DestId::Amp, DestId::PwmBoth, DestId::Pan, DestId::CrossModSweep})
        patch.slots[static_cast<std::size_t>(d)] = slot(SourceId::Velocity, d, nan);
    patch.compile();
    RenderBank b = make_bank();
    Voices v;
    v.start(b, 0, 60);
    for (int k = 0; k < 4; ++k) render(b, patch.p, v);
    Patch good;
    good.p.xmod_mode = qel7d_engine::params::CrossModType::Ring2;
    good.p.ring = RingMode::Ring2;
    good.p.osc2_wave = Wave::Sine;
    for (int k = 0; k < 4; ++k) render(b, good.p, v);
    const Out o = render(b, good.p, v);
    for (float x : o.l) ASSERT_TRUE(std::isfinite(x));
    EXPECT_TRUE(std::isfinite(b.state().pitch_mod_b[0]));
    EXPECT_TRUE(std::isfinite(b.state().amp_mod[0]));
}

}  // namespace

namespace idle_half {

// Every value a lane keeps between blocks, as bits, except LFO 1, the drift walk and the age, which
// move on in a silent bank too.
std::vector<std::uint32_t> lane_state(const RenderBank& b, std::size_t i) {
    // Collects the lane's kept state as raw bits, so comparisons tell -0.0 from 0.0 and can match
    // NaN.
    std::vector<std::uint32_t> s;
    const auto add = [&s](float x) { s.push_back(std::bit_cast<std::uint32_t>(x)); };
    for (const auto* o : {&b.state().osc1, &b.state().osc2}) {
        for (const Lane8* a : {&o->phase, &o->inc, &o->pm_phase, &o->sync.prev, &o->sync.e0, &o->sync.e1, &o->sync.e2,
                               &o->sync.primed, &o->sine.c0, &o->sine.c1, &o->sine.c2, &o->sine.c3, &o->sine.c5})
            add((*a)[i]);
    }
    const auto& f = b.state().filter;
    for (const Lane8* a : {&f.filter_g,
                           &f.filter_k,
                           &f.filter_drive,
                           &f.filter_g_step,
                           &f.filter_k_step,
                           &f.filter_drive_step,
                           &f.filter_s1,
                           &f.filter_s2,
                           &f.filter_s3,
                           &f.filter_s4,
                           &f.filter_t1,
                           &f.filter_t2,
                           &f.filter_t3,
                           &f.filter_t4,
                           &b.state().sub_phase,
                           &b.state().glide_note,
                           &b.state().lane_gain,
                           &b.state().pitch_mod_a,
                           &b.state().pitch_mod_b,
                           &b.state().sweep_mod_a,
                           &b.state().sweep_mod_b,
                           &b.state().pw1_mod,
                           &b.state().pw2_mod,
                           &b.state().xmod_amount_mod,
                           &b.state().pan_mod,
                           &b.state().amp_mod,
                           &b.state().lfo1_rate_mod,
                           &b.state().filter_g_target,
                           &b.state().filter_k_target,
                           &b.state().filter_drive_target})
        add((*a)[i]);
    for (const auto& e : {b.state().env1[i], b.state().env2[i]}) {
        add(e.level);
        add(e.release_step);
        add(e.release_coef);
        // The stage is stored as an integer next to the envelope's float bits.
        s.push_back(static_cast<std::uint32_t>(e.stage));
    }
    add(b.state().ring2_state[i][0]);
    add(b.state().ring2_state[i][1]);
    // The noise generator's 64-bit state is split into two 32-bit words.
    s.push_back(static_cast<std::uint32_t>(b.state().noise.state[i]));
    s.push_back(static_cast<std::uint32_t>(b.state().noise.state[i] >> 32));
    for (const auto& z : b.state().noise.band) add(z[i]);
    for (const auto& z : b.state().noise.pink_z) add(z[i]);
    s.push_back(b.state().glide_ready[i]);
    return s;
}

}  // namespace idle_half

// A half of the bank with nothing sounding is not rendered: its lanes keep every bit of their state
// while the other half renders exactly what a full render of the block gives (sample for sample
// and lane for lane). Each half takes a turn as the idle one, after it has sounded and faded out.
TEST(AudioTest, IdleHalfHoldsStillWhileTheOtherRendersAsInFull) {
    // For each seed, lane 0 or lane 6 is held and the other half is let go silent. Then each block
    // is rendered twice, once with skipping and once on a full copy without it. The outputs and
    // the live half's state must match bit for bit, and the idle lanes must not change at all.
    for (std::uint64_t seed = 1; seed <= 16; ++seed) {
        for (std::size_t held : {0u, 6u}) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << " held lane " << held);
            Rng r{std::mt19937_64(seed)};
            RandomPatch rp = random_patch(r, seed % 2 == 0);
            RenderBank bank(seed * 31, RATE);
            bank.set_envelopes(rp.e1, rp.e2, rp.patch.p.drift);
            Voices v;
            for (std::size_t i = 0; i < 8; ++i) v.start(bank, i, static_cast<std::uint8_t>(40 + 5 * i));
            for (int block = 0; block < 20; ++block) render(bank, rp.patch.p, v);
            // The held lane's half stays live, so the other half becomes the idle one.
            const std::size_t idle = held < 4 ? 4 : 0;
            for (std::size_t i = 0; i < 8; ++i)
                if (i != held) v.gate[i] = 0;
            for (int block = 0; block < 400; ++block) {
                render(bank, rp.patch.p, v);
                bool rest = true;
                for (std::size_t i = idle; i < idle + 4; ++i) rest &= v.active[i] == 0;
                if (rest) break;
            }
            for (std::size_t i = idle; i < idle + 4; ++i) ASSERT_EQ(v.active[i], 0) << i;
            ASSERT_NE(v.active[held], 0);

            for (int block = 0; block < 30; ++block) {
                // held ^ 1 is the neighbouring lane, 0 -> 1 or 6 -> 7, so this note stays in the
                // live half.
                if (block == 10) v.start(bank, held ^ 1, 72);  // a second note in the same half
                // The full copy is taken fresh each block, so both renders start from the same
                // state.
                RenderBank full = with_options(bank, {.skip_idle_half = false});
                Voices full_v = v;
                std::vector<std::vector<std::uint32_t>> before;
                for (std::size_t i = idle; i < idle + 4; ++i) before.push_back(idle_half::lane_state(bank, i));
                const std::size_t frames = random_frames(r);
                const Out out = render(bank, rp.patch.p, v, frames);
                const Out ref = render(full, rp.patch.p, full_v, frames);
                for (std::size_t k = 0; k < out.l.size(); ++k) {
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(out.l[k]), std::bit_cast<std::uint32_t>(ref.l[k])) << block;
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(out.r[k]), std::bit_cast<std::uint32_t>(ref.r[k])) << block;
                }
                ASSERT_EQ(v.active, full_v.active);
                for (std::size_t i = 0; i < 8; ++i) {
                    if (i >= idle && i < idle + 4) {
                        ASSERT_EQ(idle_half::lane_state(bank, i), before[i - idle]) << "idle lane " << i;
                    } else {
                        ASSERT_EQ(idle_half::lane_state(bank, i), idle_half::lane_state(full, i)) << "lane " << i;
                    }
                }
            }
        }
    }
}

// Two banks rendered as a pair give what two renders give, sample for sample and lane for lane,
// whichever of them sounds (silent, one half, both halves), in every filter path.
TEST(AudioTest, PairRenderIsTwoRenders) {
    // A and B are rendered together into one buffer. Copies of them are rendered one after the
    // other into a second buffer, and the two must match bit for bit. Wide mode runs only where
    // the CPU has AVX2.
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        for (bool wide : {false, true}) {
            if (wide && !korvane_dsp::cpu::has_avx2()) continue;
            SCOPED_TRACE(::testing::Message() << "seed " << seed << " wide " << wide);
            Rng r{std::mt19937_64(seed)};
            RandomPatch rp = random_patch(r, false);
            const auto make = [&](std::uint64_t s) {
                RenderBank k(s, RATE);
                k.set_envelopes(rp.e1, rp.e2, rp.patch.p.drift);
                k.set_wide(wide);
                return k;
            };
            RenderBank a = make(seed * 5), b = make(seed * 5 + 1);
            RenderBank a2 = a, b2 = b;
            Voices va, vb, va2, vb2;
            for (int block = 0; block < 200; ++block) {
                // The generator is copied before the events are drawn, so the copies receive the
                // same notes as the pair.
                Rng events = r;
                play_chords(r, a, va, block);
                play(r, b, vb, false, 0.05f);
                play_chords(events, a2, va2, block);
                play(events, b2, vb2, false, 0.05f);
                const std::size_t frames = random_frames(r);
                const std::size_t len = frames * rp.patch.p.factor;
                std::vector<float> l(len, 0.0f), rr(len, 0.0f), l2(len, 0.0f), rr2(len, 0.0f);
                RenderBank::render_pair({a, va.view()}, {b, vb.view()}, rp.patch.p, l, rr);
                // render adds into its buffers, so rendering both banks into l2 and rr2 sums them
                // as the pair render does.
                a2.render(rp.patch.p, va2.view(), l2, rr2);
                b2.render(rp.patch.p, vb2.view(), l2, rr2);
                for (std::size_t k = 0; k < len; ++k) {
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(l[k]), std::bit_cast<std::uint32_t>(l2[k]))
                        << "block " << block;
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(rr[k]), std::bit_cast<std::uint32_t>(rr2[k]))
                        << "block " << block;
                }
                ASSERT_EQ(va.active, va2.active);
                ASSERT_EQ(vb.active, vb2.active);
                for (std::size_t i = 0; i < 8; ++i) {
                    ASSERT_EQ(idle_half::lane_state(a, i), idle_half::lane_state(a2, i)) << block;
                    ASSERT_EQ(idle_half::lane_state(b, i), idle_half::lane_state(b2, i)) << block;
                }
            }
        }
    }
}
