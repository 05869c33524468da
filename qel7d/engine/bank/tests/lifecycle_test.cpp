/*
 * Tests RenderBank outside rendering: what construction derives from the seed, what reset restores
 * and what it keeps, what trigger_lane sets on a lane, and how set_envelopes applies per-lane
 * drift and limits. Banks are built directly or through make_bank and are read through state().
 * Where a case needs a given starting state, arrange writes lane values beforehand.
 * expect_same_oscillator is the shared check that a reset oscillator matches a freshly constructed
 * one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "qel7d/engine/bank/tests/bank_fixture.h"

namespace {

using namespace bank_test;
using qel7d_engine::qel_dsp::adsr::AdsrStage;

// Oscillator state that construction and reset must agree on.
void expect_same_oscillator(const RenderBank::PolyOscillator& a, const RenderBank::PolyOscillator& b) {
    EXPECT_EQ(a.phase, b.phase);
    EXPECT_EQ(a.drift, b.drift);
    EXPECT_EQ(a.drift_divider, b.drift_divider);
    EXPECT_EQ(a.sync.primed, b.sync.primed);
    EXPECT_EQ(a.sine.c1, b.sine.c1);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(a.drift_lanes[i].state, b.drift_lanes[i].state);
        EXPECT_EQ(a.drift_lanes[i].value, b.drift_lanes[i].value);
        EXPECT_EQ(a.profiles[i].h3, b.profiles[i].h3);
    }
}

// Two banks with seed 11 must agree field for field, and a bank with seed 14 must differ in each
// random field checked.
TEST(LifecycleTest, SeedDecidesEveryRandomField) {
    const RenderBank a(11, RATE), b(11, RATE), c(14, RATE);
    expect_same_oscillator(a.state().osc1, b.state().osc1);
    expect_same_oscillator(a.state().osc2, b.state().osc2);
    EXPECT_EQ(a.state().var_time, b.state().var_time);
    EXPECT_EQ(a.state().noise.state, b.state().noise.state);
    EXPECT_NE(a.state().var_time, c.state().var_time);
    EXPECT_NE(a.state().var_res, c.state().var_res);
    EXPECT_NE(a.state().noise.state, c.state().noise.state);
    EXPECT_NE(a.state().osc1.drift_lanes[0].state, c.state().osc1.drift_lanes[0].state);
    EXPECT_NE(a.state().lfo1[0].rng, c.state().lfo1[0].rng);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(a.state().lfo1[i].rng, b.state().lfo1[i].rng);
        // Each lane's generator is a seed-derived base, made odd by the | 1, plus (i+1) times a
        // fixed step, so all eight lanes differ.
        EXPECT_EQ(a.state().lfo1[i].rng, ((11ull * 0x9E3779B97F4A7C15ull) | 1u) + (i + 1) * 0x632BE5A6ull);
        for (float x :
             {a.state().var_time[i], a.state().var_sustain[i], a.state().var_cutoff[i], a.state().var_res[i]}) {
            EXPECT_GE(x, -1.0f);
            EXPECT_LT(x, 1.0f);
        }
    }
    // The two oscillators have their own drift seeds.
    EXPECT_EQ(a.state().osc1.drift_lanes[0].state, (11u + 0xA1F70501u) | 1u);
    EXPECT_EQ(a.state().osc2.drift_lanes[0].state, (11u + 0xB2E80502u) | 1u);
    // The smoothing coefficient is 1 - exp(-0.5) ≈ 0.3935.
    EXPECT_FLOAT_EQ(a.state().smooth_block, 1.0f - std::exp(-0.5f));
    EXPECT_EQ(a.state().age[0], std::numeric_limits<float>::max());
}

// After 20 blocks at factor 8 with noise and drift on, reset must return the oscillators, filter,
// envelopes, glide, ages, LFOs and amp modulation to their construction values.
TEST(LifecycleTest, ResetRestoresConstructionButKeepsCharacter) {
    RenderBank fresh = make_bank(5);
    RenderBank b = make_bank(5);
    Patch patch(8);
    patch.p.noise_level = 0.5f;
    patch.p.drift = 1.0f;
    Voices v;
    v.start(b, 2, 60);
    for (int k = 0; k < 20; ++k) render(b, patch.p, v);
    b.reset();
    expect_same_oscillator(b.state().osc1, fresh.state().osc1);
    expect_same_oscillator(b.state().osc2, fresh.state().osc2);
    EXPECT_EQ(b.state().var_cutoff, fresh.state().var_cutoff);
    EXPECT_EQ(b.state().noise.rate.factor, 8u);                   // the design stays
    EXPECT_NE(b.state().noise.state, fresh.state().noise.state);  // so do the generators
    EXPECT_EQ(b.state().filter.filter_s1, fresh.state().filter.filter_s1);
    EXPECT_EQ(b.state().env1[2].stage, AdsrStage::Idle);
    EXPECT_EQ(b.state().env1[2].level, 0.0f);
    // attack_step still matches the fresh bank, so reset keeps the timing that set_envelopes
    // applied.
    EXPECT_EQ(b.state().env1[2].attack_step, fresh.state().env1[2].attack_step);
    EXPECT_EQ(b.state().glide_ready[2], 0);
    EXPECT_EQ(b.state().age[2], std::numeric_limits<float>::max());
    EXPECT_EQ(b.state().lfo1[2].phase, 0.0f);
    EXPECT_EQ(b.state().amp_mod, fresh.state().amp_mod);
}

// Lane 3 is triggered after arrange has set its phases to 0.3 and dirtied its sync, sub and gain.
TEST(LifecycleTest, TriggerSetsStartPhases) {
    struct Case {
        const char* name;
        std::uint32_t flags, kind;
        float phase, osc1, osc2, lfo;
    };
    const float keep = 0.3f;  // phase the oscillators and the LFO held before the trigger
    const std::uint32_t tri = 1u << LFO1_SHAPE_SHIFT;
    // A single voice puts both oscillators at lane 3's start phase of 0.472136, and a stacked
    // voice takes the phase passed in. The free flags keep 0.3. The LFO starts at 0.25 for shape
    // 1, at 0.5 for shape 2 and at 0 with no shape bits.
    const Case cases[] = {
        {"single", tri, START_SINGLE, 0.0f, 0.472136f, 0.472136f, 0.25f},
        {"stacked", 0, START_STACKED, 0.25f, 0.25f, 0.25f, 0.0f},
        {"osc1 free", OSC1_FREE | (2u << LFO1_SHAPE_SHIFT), START_SINGLE, 0.0f, keep, 0.472136f, 0.5f},
        {"osc2 and lfo free", OSC2_FREE | LFO1_FREE | tri, START_STACKED, 0.9f, 0.9f, keep, keep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderBank b = make_bank();
        BankState& s = arrange(b);
        s.osc1.phase[3] = s.osc2.phase[3] = s.lfo1[3].phase = keep;
        s.osc1.sync.primed[3] = 1.0f;
        s.osc2.sync.e0[3] = 0.5f;
        s.sub_phase[3] = 0.4f;
        s.lane_gain[3] = 0.2f;
        b.trigger_lane(3, c.flags, c.kind, c.phase);
        EXPECT_FLOAT_EQ(b.state().osc1.phase[3], c.osc1);
        EXPECT_FLOAT_EQ(b.state().osc2.phase[3], c.osc2);
        EXPECT_FLOAT_EQ(b.state().lfo1[3].phase, c.lfo);
        EXPECT_EQ(b.state().osc1.sync.primed[3], 0.0f);
        EXPECT_EQ(b.state().osc2.sync.e0[3], 0.0f);
        EXPECT_EQ(b.state().sub_phase[3], 0.0f);
        EXPECT_EQ(b.state().lane_gain[3], 1.0f);
        EXPECT_EQ(b.state().age[3], 0.0f);
        EXPECT_EQ(b.state().triggered[3], 1);
    }
    // The golden-ratio start phases of a single voice, lanes 0 to 7.
    const float golden[8] = {0.618034f, 0.236068f, 0.854102f, 0.472136f, 0.0901699f, 0.708204f, 0.326238f, 0.944272f};
    RenderBank b = make_bank();
    for (std::size_t i = 0; i < 8; ++i) {
        b.trigger_lane(i, 0, START_SINGLE, 0.0f);
        EXPECT_NEAR(b.state().osc1.phase[i], golden[i], 2e-6f) << i;
    }
}

TEST(LifecycleTest, EnvelopeSettingsWithDriftAndLimits) {
    RenderBank b(3, RATE);
    // These lane 0 values are set first so that the second call, with drift 1, has something to
    // scale.
    arrange(b).var_time[0] = -1.0f;
    arrange(b).var_sustain[0] = 0.5f;
    b.set_envelopes({0.1f, 0.2f, 0.5f, 0.3f, false}, {0.00001f, 0.2f, 0.99f, 0.3f, true}, 0.0f);
    for (std::size_t i = 0; i < 8; ++i) {
        // With drift 0, the attack takes 0.1 × 48000 frames, so it steps 1/4800 per frame.
        EXPECT_EQ(b.state().env1[i].attack_step, 1.0f / (0.1f * RATE));
        EXPECT_EQ(b.state().env1[i].sustain, 0.5f);
        EXPECT_EQ(b.state().env1[i].release, 0.3f);
        EXPECT_EQ(b.state().env2[i].attack_step, 1.0f / (0.0001f * RATE));  // raised to 0.1 ms
        EXPECT_TRUE(b.state().env2[i].exponential);
        EXPECT_FALSE(b.state().env1[i].exponential);
    }
    arrange(b).env1[0].level = 0.4f;
    arrange(b).env1[0].stage = AdsrStage::Decay;
    // With var_time at -1, the release becomes 0.3 × 0.88 = 0.264. With var_sustain at 0.5, the
    // sustain becomes 0.5 × 1.015 = 0.5075, and 0.99 × 1.015 ≈ 1.005 is clamped to 1.
    b.set_envelopes({0.1f, 0.2f, 0.5f, 0.3f, false}, {0.1f, 0.2f, 0.99f, 0.3f, false}, 1.0f);
    EXPECT_FLOAT_EQ(b.state().env1[0].release, 0.3f * 0.88f);
    EXPECT_FLOAT_EQ(b.state().env1[0].sustain, 0.5f * 1.015f);
    EXPECT_EQ(b.state().env2[0].sustain, 1.0f);  // 0.99 x 1.015 clamped
    EXPECT_EQ(b.state().env1[0].level, 0.4f);    // a sounding note carries on
    EXPECT_EQ(b.state().env1[0].stage, AdsrStage::Decay);
}

}  // namespace
