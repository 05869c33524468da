/*
 * Tests the engine parameter table and how it maps to plug-in ids. The tests cover ParamId index
 * and name helpers, descriptor defaults, the split of the table into patch and global ids, and the
 * two-layer plug-in id mapping with its inverse. They also cover qel_value's shift of integer
 * ranges, the route and setup refs past the engine ids with their defaults, the typed enum
 * readers, display text and the taper functions position and value_at. Most tests run a table of
 * cases under SCOPED_TRACE.
 */
#include "qel7d/engine/params/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "base/floats.h"
#include "base/invariant.h"
#include "qel7d/engine/params/messages.h"

namespace qel7d_engine::params {
namespace {

using base::floats::NaN;
constexpr float INF = std::numeric_limits<float>::infinity();

// Indices past the table give NONE, slot depths sit at indices 94 to 109 with slot_depth_index as
// the inverse, and from_name is case-sensitive, with an empty name giving NONE.
TEST(ParamIdTest, IndexHelpersAndNames) {
    EXPECT_EQ(ParamId::from_index(19), ParamId::CUTOFF);
    EXPECT_TRUE(ParamId::from_index(110).is_none());
    EXPECT_EQ(ParamId::from_index(5000), ParamId::NONE);
    EXPECT_EQ(ParamId::slot_depth(0).index(), 94u);
    EXPECT_EQ(ParamId::slot_depth(15).index(), 109u);
    EXPECT_TRUE(ParamId::slot_depth(16).is_none());
    EXPECT_EQ(ParamId::from_index(109).slot_depth_index(), 15u);
    EXPECT_EQ(ParamId::from_index(94).slot_depth_index(), 0u);
    EXPECT_FALSE(ParamId::from_index(93).slot_depth_index());
    EXPECT_FALSE(ParamId::NONE.slot_depth_index());
    EXPECT_EQ(ParamId::from_name("cutoff").index(), 19u);
    EXPECT_EQ(ParamId::from_name("Cutoff"), ParamId::NONE);
    EXPECT_EQ(ParamId::from_name("matrix_slot15_depth").index(), 109u);
    EXPECT_EQ(ParamId::from_name(""), ParamId::NONE);
    // The named constants agree with the table.
    EXPECT_EQ(PARAMS[ParamId::PITCH_BEND_RANGE.index()].name, "pitch_bend_range");
    EXPECT_EQ(PARAMS[ParamId::DELAY_SYNC.index()].name, "delay_sync");
    EXPECT_EQ(PARAMS[ParamId::MATRIX_SLOT0_DEPTH.index()].name, "matrix_slot0_depth");
}

TEST(ParamsTest, DefaultsAreTheDescriptorDefaults) {
    const Params p = Params::defaults();
    for (std::size_t i = 0; i < PARAM_COUNT; ++i) EXPECT_EQ(p.values[i], PARAMS[i].default_value) << i;
    EXPECT_EQ(p[ParamId::CUTOFF], 1000.0f);
    EXPECT_EQ(p[ParamId::OSC2_OCTAVE], -1.0f);
    // The table default for slot 1's depth is 0; the default patch value comes from
    // slot_depth_default.
    EXPECT_EQ(p[ParamId::slot_depth(1)], 0.0f);  // the default patch sets it, not the table
}

// Each index appears in exactly one list, and together the lists cover 0 to PARAM_COUNT - 1.
TEST(ParamIdListsTest, PatchAndGlobalPartitionTheTable) {
    std::set<std::size_t> seen;
    for (ParamId id : PATCH_IDS) EXPECT_TRUE(seen.insert(id.index()).second) << id.index();
    for (ParamId id : GLOBAL_IDS) EXPECT_TRUE(seen.insert(id.index()).second) << id.index();
    EXPECT_EQ(seen.size(), PARAM_COUNT);
    EXPECT_EQ(*seen.rbegin(), PARAM_COUNT - 1);
    EXPECT_EQ(PATCH_IDS[51], ParamId::STACK_WIDTH);
    EXPECT_EQ(PATCH_IDS[59], ParamId::slot_depth(0));
    EXPECT_EQ(GLOBAL_IDS[0], ParamId::PITCH_BEND_RANGE);
    EXPECT_EQ(GLOBAL_IDS[1], ParamId::MASTER_TUNE);
    EXPECT_EQ(GLOBAL_IDS[34], ParamId::DYNAMICS_MIX);
}

// Patch parameters get a per-layer id with clap / PATCH_COUNT equal to the layer, and globals give
// the same id from either layer.
TEST(ClapIdTest, RoundTripsEveryLayerAndParameter) {
    for (std::size_t layer = 0; layer < LAYER_COUNT; ++layer) {
        for (std::size_t i = 0; i < PARAM_COUNT; ++i) {
            const ParamId id = ParamId::from_index(i);
            const std::size_t clap = clap_id_of(layer, id);
            SCOPED_TRACE(testing::Message() << "layer " << layer << " id " << i << " clap " << clap);
            ASSERT_LT(clap, ENGINE_CLAP_ID_END);
            EXPECT_EQ(param_id_of_clap(clap), id);
            const bool global = clap >= FIRST_GLOBAL_CLAP_ID;
            EXPECT_EQ(global, global_clap_id(id).has_value());
            EXPECT_EQ(!global, patch_clap_id(layer, id).has_value());
            if (!global) EXPECT_EQ(clap / PATCH_COUNT, layer);
            else EXPECT_EQ(clap, clap_id_of(1 - layer, id));  // globals are shared
        }
    }
    // Every engine-mapped plug-in id comes back from its engine parameter.
    for (std::size_t clap = 0; clap < ENGINE_CLAP_ID_END; ++clap) {
        // The same layer rule as layer_of in sync.cpp.
        const std::size_t layer = clap >= PATCH_COUNT && clap < FIRST_GLOBAL_CLAP_ID ? 1 : 0;
        EXPECT_EQ(clap_id_of(layer, param_id_of_clap(clap)), clap) << clap;
    }
    // 185 is the first route field id, and 394 lies past every mapped id.
    EXPECT_TRUE(param_id_of_clap(185).is_none());
    EXPECT_TRUE(param_id_of_clap(394).is_none());
}

TEST(ClapIdTest, DocumentedExamples) {
    // The global at index 51 is 150 from both layers. Layer 1 patch ids are offset by 75, so 126
    // is patch position 51 and 149 is 75 + 74. Index 93 maps to 184, the last engine id.
    EXPECT_EQ(clap_id_of(0, ParamId::from_index(51)), 150u);
    EXPECT_EQ(clap_id_of(1, ParamId::from_index(51)), 150u);
    EXPECT_EQ(clap_id_of(1, ParamId::from_index(52)), 126u);
    EXPECT_EQ(clap_id_of(0, ParamId::from_index(94)), 59u);
    EXPECT_EQ(clap_id_of(1, ParamId::from_index(109)), 149u);
    EXPECT_EQ(clap_id_of(0, ParamId::from_index(93)), 184u);
    EXPECT_FALSE(patch_clap_id(0, ParamId::from_index(60)));
    EXPECT_FALSE(global_clap_id(ParamId::from_index(52)));
    EXPECT_FALSE(patch_clap_id(0, ParamId::NONE));
    EXPECT_FALSE(global_clap_id(ParamId::NONE));
}

// clap_id_of stops with base::Invariant and a fixed message when the id is neither patch nor
// global.
TEST(ClapIdTest, NoParameterStopsWithFixedMessage) {
    try {
        (void)clap_id_of(0, ParamId::NONE);
        FAIL() << "expected a stop";
    } catch (const base::Invariant& e) {
        EXPECT_EQ(std::string_view(e.what()), messages::NEITHER_PATCH_NOR_GLOBAL);
    }
}

TEST(QelValueTest, ShiftsOnlyIntegerRanges) {
    struct Case {
        std::size_t clap;
        float stored;
        float engine;
    };
    // Only integer ranges stored from 0 are shifted: coarse stored 0 to 14 becomes -7 to 7, and
    // octave stored 3 becomes -1. Continuous and choice ids, globals, route fields and ids beyond
    // the table pass unchanged.
    constexpr Case CASES[] = {
        {1, 7.0f, 0.0f},     // "0 st" of L1 Osc 1 Coarse
        {1, 0.0f, -7.0f},    //
        {76, 14.0f, 7.0f},   // L2 Osc 1 Coarse
        {85, 3.0f, -1.0f},   // L2 Osc 2 Octave "-1 oct"
        {2, 7.0f, 7.0f},     // continuous
        {0, 2.0f, 2.0f},     // choice
        {150, 2.0f, 2.0f},   // global
        {200, 3.0f, 3.0f},   // a route field
        {5000, 3.0f, 3.0f},  // beyond the table
    };
    for (const auto& c : CASES) EXPECT_EQ(qel_value(c.clap, c.stored), c.engine) << c.clap;
}

TEST(PatchStateTest, RefsOfRouteAndSetupIds) {
    using R = RouteRef;
    // Route field ids follow 185 + 96 * layer + 6 * slot + field, so 280 = 185 + 90 + 5 is slot
    // 15's last field. The setup fields follow the routes up to 380.
    EXPECT_EQ(patch_state_ref(185), PatchStateRef(R{0, 0, RouteField::On}));
    EXPECT_EQ(patch_state_ref(187), PatchStateRef(R{0, 0, RouteField::Dest}));
    EXPECT_EQ(patch_state_ref(280), PatchStateRef(R{0, 15, RouteField::ScaleCurve}));
    EXPECT_EQ(patch_state_ref(281), PatchStateRef(R{1, 0, RouteField::On}));
    EXPECT_EQ(patch_state_ref(376), PatchStateRef(R{1, 15, RouteField::ScaleCurve}));
    EXPECT_EQ(patch_state_ref(377), PatchStateRef(SetupRef{SetupField::Layer2}));
    EXPECT_EQ(patch_state_ref(379), PatchStateRef(SetupRef{SetupField::SplitPoint}));
    EXPECT_EQ(patch_state_ref(380), PatchStateRef(SetupRef{SetupField::Lfo2Link}));
    EXPECT_FALSE(patch_state_ref(184));
    EXPECT_FALSE(patch_state_ref(381));
    EXPECT_FALSE(patch_state_ref(0));
}

TEST(PatchStateTest, DefaultsFollowTheDefaultPatch) {
    // On, Source, Dest, Curve, Scale By, Scale Curve of slots 1-3; later slots all 0.
    constexpr float SLOT_FIELDS[3][6] = {{1, 2, 6, 0, 0, 0}, {1, 3, 1, 0, 0, 0}, {1, 11, 8, 0, 0, 0}};
    for (std::size_t layer = 0; layer < LAYER_COUNT; ++layer) {
        for (std::size_t slot = 0; slot < 16; ++slot) {
            for (std::size_t field = 0; field < 6; ++field) {
                const std::size_t clap = 185 + 96 * layer + 6 * slot + field;
                const auto ref = patch_state_ref(clap);
                ASSERT_TRUE(ref) << clap;
                const float want = slot < 3 ? SLOT_FIELDS[slot][field] : 0.0f;
                EXPECT_EQ(patch_state_default(*ref), want) << clap;
            }
        }
    }
    EXPECT_EQ(patch_state_default(SetupRef{SetupField::SplitPoint}), 60.0f);
    EXPECT_EQ(patch_state_default(SetupRef{SetupField::Layer2}), 0.0f);
    EXPECT_EQ(patch_state_default(SetupRef{SetupField::Split}), 0.0f);
    EXPECT_EQ(patch_state_default(SetupRef{SetupField::Lfo2Link}), 0.0f);
    // A slot index past 15 defaults to 0.
    EXPECT_EQ(patch_state_default(RouteRef{0, 99, RouteField::On}), 0.0f);

    EXPECT_EQ(slot_depth_default(0), 1.0f);
    // The bit pattern pins slot 1's depth exactly rather than within a tolerance.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(slot_depth_default(1)), 0x3E24C7B0u);
    EXPECT_EQ(slot_depth_default(1), 0.160918f);
    EXPECT_EQ(slot_depth_default(2), 1.0f);
    EXPECT_EQ(slot_depth_default(3), 0.0f);
    EXPECT_EQ(slot_depth_default(15), 0.0f);
    EXPECT_EQ(slot_depth_default(16), 0.0f);
}

TEST(ReadersTest, RoundAndClampToVariants) {
    Params p = Params::defaults();
    struct Case {
        float stored;
        LfoShape shape;
    };
    // The reader rounds halves away from zero and clamps to Sine..SampleHold, so 0.49 gives Sine,
    // 0.5 gives Tri, 2.5 gives SawDown and anything above 5 gives SampleHold. Negatives, -INF and
    // NaN give Sine.
    constexpr Case CASES[] = {
        {0.0f, LfoShape::Sine},       {0.49f, LfoShape::Sine},       {0.5f, LfoShape::Tri},
        {2.5f, LfoShape::SawDown},    {3.0f, LfoShape::SawDown},     {5.0f, LfoShape::SampleHold},
        {7.0f, LfoShape::SampleHold}, {1e30f, LfoShape::SampleHold}, {INF, LfoShape::SampleHold},
        {-0.6f, LfoShape::Sine},      {-7.0f, LfoShape::Sine},       {NaN, LfoShape::Sine},
        {-INF, LfoShape::Sine},
    };
    for (const auto& c : CASES) {
        p[ParamId::LFO1_SHAPE] = c.stored;
        EXPECT_EQ(lfo1_shape(p), c.shape) << c.stored;
    }

    // The two-variant readers take the second for anything but 0.
    p[ParamId::NOISE_COLOR] = 9.0f;
    p[ParamId::FILTER_SLOPE] = 0.4f;
    p[ParamId::ENV2_SHAPE] = 1.0f;
    p[ParamId::VOICE_MODE] = 3.0f;
    p[ParamId::QUALITY] = NaN;
    EXPECT_EQ(noise_color(p), NoiseColor::Pink);
    EXPECT_EQ(filter_slope(p), FilterSlope::Db12);
    EXPECT_EQ(env2_shape(p), EnvShape::Exp);
    EXPECT_EQ(voice_mode(p), VoiceMode::Solo);
    EXPECT_EQ(quality(p), Quality::Standard);

    p[ParamId::OSC2_WAVE] = 3.0f;
    p[ParamId::CROSS_MOD_TYPE] = 4.4f;
    p[ParamId::FILTER_MODE] = 2.0f;
    p[ParamId::STACK_WIDTH] = 6.0f;
    p[ParamId::STACK_DISTRIB] = 1.0f;
    EXPECT_EQ(osc_wave(p, ParamId::OSC1_WAVE), OscWave::Saw);
    EXPECT_EQ(osc_wave(p, ParamId::OSC2_WAVE), OscWave::Pulse);
    EXPECT_EQ(cross_mod_type(p), CrossModType::Ring2);
    EXPECT_EQ(filter_mode(p), FilterMode::Bp);
    EXPECT_EQ(stack_width(p), 5u);
    EXPECT_EQ(stack_distrib(p), StackDistrib::Geo);
    EXPECT_EQ(env1_shape(Params::defaults()), EnvShape::Lin);
    EXPECT_EQ(lfo2_shape(Params::defaults()), LfoShape::Sine);
}

TEST(DisplayTest, ValueTexts) {
    struct Case {
        const char* name;
        float value;
        const char* text;
    };
    // Continuous values print two decimals with a unit, or three without one. Integer kinds round
    // halves away from zero, NaN gives 0, and 1e30 saturates at the largest 64-bit signed value.
    // Toggles are On from 0.5 with NaN Off, and choice values are clamped before naming.
    constexpr Case CASES[] = {
        {"cutoff", 1000.0f, "1000.00 Hz"},
        {"cutoff", 16.3516f, "16.35 Hz"},
        {"resonance", 0.2f, "0.200"},
        {"osc1_level", 1.5f, "1.500"},  // out of range values are written as they are
        {"phaser_fb", -0.9f, "-0.900"},
        {"dynamics_threshold", -12.0f, "-12.00 dB"},
        {"phaser_stereo", 180.0f, "180.00 \u00b0"},
        {"layer_detune", -20.0f, "-20.00 ct"},  // bipolar exp
        {"osc2_octave", -1.0f, "-1 oct"},
        {"osc1_coarse", -7.0f, "-7 st"},
        {"osc1_coarse", 2.5f, "3 st"},  // halves away from zero
        {"osc1_coarse", -2.5f, "-3 st"},
        {"osc1_coarse", NaN, "0 st"},
        {"osc1_coarse", 1e30f, "9223372036854775807 st"},
        {"limiter_on", 0.5f, "On"},
        {"limiter_on", 0.49f, "Off"},
        {"limiter_on", NaN, "Off"},
        {"lfo1_shape", 7.0f, "S&H"},
        {"lfo1_shape", 3.0f, "Saw-"},
        {"lfo1_shape", -2.0f, "Sine"},
        {"filter_slope", 1.0f, "24"},
        {"stack_width", 4.0f, "16"},
        {"osc1_wave", 2.0f, "Saw"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        const ParamId id = ParamId::from_name(c.name);
        ASSERT_FALSE(id.is_none());
        EXPECT_EQ(desc(id).display(c.value), c.text) << c.value;
    }
}

TEST(TaperTest, PositionAndValueAt) {
    const ParamDesc& rate = desc(ParamId::LFO1_RATE);  // exp 0.01 .. 40, mid 5
    // LFO 1 rate is exponential from 0.01 to 40 with 5 at the middle; values below the range and
    // NaN give position 0, and values above it give 1.
    EXPECT_EQ(rate.position(5.0f), 0.5f);
    EXPECT_EQ(rate.position(0.01f), 0.0f);
    EXPECT_FLOAT_EQ(rate.position(40.0f), 1.0f);
    EXPECT_EQ(rate.position(-3.0f), 0.0f);
    EXPECT_FLOAT_EQ(rate.position(1000.0f), 1.0f);
    EXPECT_EQ(rate.position(NaN), 0.0f);
    EXPECT_NEAR(rate.value_at(0.5f), 5.0f, 1e-5f);
    EXPECT_NEAR(rate.value_at(0.0f), 0.01f, 1e-7f);
    EXPECT_NEAR(rate.value_at(1.0f), 40.0f, 1e-4f);

    const ParamDesc& glide = desc(ParamId::PORTAMENTO_TIME);  // exp 0 .. 0.5, mid 0.1: skewed curve
    // An exponential range starting at 0 still maps 0 to position 0, and its chosen mid value 0.1
    // sits at position 0.5.
    EXPECT_EQ(glide.position(0.0f), 0.0f);
    EXPECT_NEAR(glide.position(0.1f), 0.5f, 1e-6f);
    EXPECT_NEAR(glide.position(0.5f), 1.0f, 1e-6f);
    EXPECT_NEAR(glide.value_at(0.5f), 0.1f, 1e-6f);
    EXPECT_NEAR(glide.value_at(1.0f), 0.5f, 1e-6f);

    const ParamDesc& detune = desc(ParamId::LAYER_DETUNE);  // bipolar exp -50 .. 50, mid 20
    // Bipolar exp is symmetric about 0.5, so 0 lands at 0.5 and ±20 at 0.75 and 0.25.
    EXPECT_EQ(detune.position(0.0f), 0.5f);
    EXPECT_NEAR(detune.position(20.0f), 0.75f, 1e-6f);
    EXPECT_NEAR(detune.position(-20.0f), 0.25f, 1e-6f);
    EXPECT_NEAR(detune.position(50.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(detune.value_at(0.75f), 20.0f, 1e-4f);
    EXPECT_NEAR(detune.value_at(0.0f), -50.0f, 1e-4f);

    const ParamDesc& delay = desc(ParamId::DELAY_TIME);  // linear 0.01 .. 2
    // Linear: (0.35 - 0.01) / 1.99 is about 0.1709, and value_at(0.5) = 0.01 + 0.995 = 1.005.
    EXPECT_FLOAT_EQ(delay.position(0.35f), (0.35f - 0.01f) / 1.99f);
    EXPECT_EQ(delay.position(5.0f), 1.0f);
    EXPECT_FLOAT_EQ(delay.value_at(0.5f), 1.005f);

    // Round trips over each taper.
    for (ParamId id : {ParamId::CUTOFF, ParamId::HPF_CUTOFF, ParamId::PORTAMENTO_TIME, ParamId::LAYER_DETUNE,
                       ParamId::DYNAMICS_ATTACK, ParamId::CHORUS_RATE}) {
        const ParamDesc& d = desc(id);
        for (int i = 0; i <= 20; ++i) {
            const float t = static_cast<float>(i) / 20.0f;
            // position must undo value_at within 1e-4 at 21 evenly spaced points on each taper.
            EXPECT_NEAR(d.position(d.value_at(t)), t, 1e-4f) << d.name << " " << t;
        }
    }
}

}  // namespace
}  // namespace qel7d_engine::params
