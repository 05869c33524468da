/*
 * Checks the instrument's parameter table as data: its size and id order, which ids are
 * automatable, how layers are named, that Layer 2 mirrors Layer 1, and the range, default and
 * formatted default text of a sample of parameters. by_name finds a spec by its exact name and
 * throws when none matches, which fails the test that asked.
 */
#include "qel7d/params.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>

namespace {

using qel7d::PARAMS;
using ondrel_model::param::ParamSpec;

// A linear search by exact name. The first match wins.
const ParamSpec& by_name(std::string_view name) {
    for (const auto& p : PARAMS)
        if (p.name == name) return p;
    throw std::runtime_error("no param " + std::string(name));
}

TEST(ParamTable, IdsRangesAndAutomation) {
    ASSERT_EQ(PARAMS.size(), 395u);
    for (std::uint32_t i = 0; i < PARAMS.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(PARAMS[i].id, i);
        // Only the route block, ids 185 to 380, is not automatable. Everything below it and ids
        // 381 to 394 are.
        EXPECT_EQ(PARAMS[i].automatable, i < 185 || i > 380);
        EXPECT_TRUE(PARAMS[i].min <= PARAMS[i].default_value && PARAMS[i].default_value <= PARAMS[i].max);
        EXPECT_EQ(PARAMS[i].display, nullptr);
        // Ids 0 to 74 carry the "L1 " prefix and ids 75 to 149 carry "L2 ".
        if (i < 75) {
            EXPECT_EQ(PARAMS[i].name.substr(0, 3), "L1 ");
        } else if (i < 150) {
            EXPECT_EQ(PARAMS[i].name.substr(0, 3), "L2 ");
        }
        if (PARAMS[i].kind.is_toggle()) {
            // Toggles carry no labels of their own.
            EXPECT_TRUE(PARAMS[i].kind.labels.empty());
        }
    }
    EXPECT_EQ(PARAMS[376].name, "L2 Slot 16 Scale Curve");
    EXPECT_EQ(PARAMS[394].name, "L2 Arp Swing");
    EXPECT_EQ(PARAMS[185].name, "L1 Slot 1 On");
    EXPECT_EQ(PARAMS[281].name, "L2 Slot 1 On");
    // Layer 1, slot 15, field 5 gives 281 + 15 × 6 + 5 = 376, the last id of the route block.
    EXPECT_EQ(PARAMS[qel7d::route_param_id(1, 15, 5)].name, "L2 Slot 16 Scale Curve");
    EXPECT_EQ(PARAMS[qel7d::arp_param_id(0, 4)].name, "L1 Arp Rate");
    EXPECT_EQ(PARAMS[150].name, "Bend Range");
    EXPECT_EQ(PARAMS[184].name, "Dyn Mix");
    EXPECT_EQ(PARAMS[377].name, "Layer 2");
    EXPECT_EQ(PARAMS[380].name, "LFO 2 Link");
}

TEST(ParamTable, LayerTwoTwinsLayerOne) {
    for (std::uint32_t i = 0; i < 75; ++i) {
        const ParamSpec& a = PARAMS[i];
        const ParamSpec& b = PARAMS[i + 75];
        SCOPED_TRACE(a.name);
        EXPECT_EQ(b.name.substr(3), a.name.substr(3));
        EXPECT_EQ(a.min, b.min);
        EXPECT_EQ(a.max, b.max);
        EXPECT_EQ(a.default_value, b.default_value);
        EXPECT_EQ(a.taper, b.taper);
        EXPECT_EQ(a.kind.tag, b.kind.tag);
        // Compares data pointers: both layers use the same label array, not equal copies of it.
        EXPECT_EQ(a.kind.labels.data(), b.kind.labels.data());
        EXPECT_EQ(a.unit, b.unit);
        EXPECT_EQ(a.decimals, b.decimals);
        EXPECT_EQ(a.automatable, b.automatable);
    }
    // 96 route parameters per layer, 16 slots of 6 fields. Names match after the layer prefix, and
    // so do defaults.
    for (std::uint32_t i = 0; i < 96; ++i) {
        EXPECT_EQ(PARAMS[185 + i].name.substr(3), PARAMS[281 + i].name.substr(3));
        EXPECT_EQ(PARAMS[185 + i].default_value, PARAMS[281 + i].default_value);
    }
}

struct Spot {
    const char* name;
    float min, max, def;
    const char* default_text;
};
const Spot SPOTS[] = {
    {"L1 Osc 1 Wave", 0, 3, 2, "Saw"},
    {"L1 Osc 1 Coarse", 0, 14, 7, "0 st"},
    {"L1 Osc 2 Octave", 0, 8, 3, "-1 oct"},
    {"L1 Filter Slope", 0, 1, 1, "24"},
    {"L2 Env 2 Shape", 0, 1, 1, "Exp"},
    {"Split Point", 0, 127, 60, "C4"},
    {"L1 Arp Rate", 0, 5, 3, "1/16"},
    {"L1 Cutoff", 16.3516f, 16000, 1000, "1000.0 Hz"},
    {"L1 Env 1 Attack", 0.001f, 10, 0.005f, "0.005 s"},
    {"L1 Osc 1 Level", 0, 1, 0.8f, "0.80"},
    {"Phaser Stereo", 0, 180, 180, "180 \u00B0"},
    {"Dyn Threshold", -60, 0, -12, "-12.0 dB"},
    {"L1 Slot 2 Depth", -1, 1, 0.160918f, "0.16"},
    {"L2 Slot 1 Source", 0, 12, 2, "Env 2"},
    {"L1 Slot 3 Dest", 0, 15, 8, "Pan"},
    {"L1 Slot 4 On", 0, 1, 0, "Off"},
    {"L1 Slot 4 Source", 0, 12, 0, "\u2014"},
    {"L1 Slot 3 On", 0, 1, 1, "On"},
    {"Ping-Pong", 0, 1, 1, "On"},
    {"L2 Arp Gate", 5, 100, 50, "50 %"},
    {"Quality", 0, 1, 0, "Standard"},
    {"L1 Layer Detune", -50, 50, 0, "0.0 ct"},
    {"L1 Glide Time", 0, 0.5f, 0, "0.000 s"},
};

TEST(ParamTable, SpotValuesAndDefaultTexts) {
    for (const auto& s : SPOTS) {
        SCOPED_TRACE(s.name);
        const ParamSpec& p = by_name(s.name);
        EXPECT_EQ(p.min, s.min);
        EXPECT_EQ(p.max, s.max);
        EXPECT_EQ(p.default_value, s.def);
        EXPECT_EQ(p.format(p.default_value), s.default_text);
    }
    // PARAMS[60] is depth(0, 1), L1 Slot 2 Depth. Its default is pinned bit for bit rather than as
    // a decimal.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(PARAMS[60].default_value), 0x3E24C7B0u);
    const ParamSpec& split = by_name("Split Point");
    // Split Point formats note numbers with 60 as C4: 0 shows as C-1, 61 as C#4 and 127 as G9.
    EXPECT_EQ(split.format(0), "C-1");
    EXPECT_EQ(split.format(61), "C#4");
    EXPECT_EQ(split.format(127), "G9");
    // A slot's Curve offers 12 choices and its Scale By offers 13.
    EXPECT_EQ(by_name("L1 Slot 1 Curve").kind.labels.size(), 12u);
    EXPECT_EQ(by_name("L1 Slot 1 Scale By").kind.labels.size(), 13u);
}

}  // namespace
