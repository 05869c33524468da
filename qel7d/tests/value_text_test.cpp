/*
 * Tests the text shown for controls and the dimming rules. The text checks cover note names, the
 * pan, stacked glide and tuned note labels, and display_text in both layers compared with the
 * engine's own text. The rule checks cover each DimRule's truth table, its debug form and its
 * failures. Layer parameters repeat every 75 ids, so a parameter's layer-1 id is its layer-0 id
 * plus 75.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/invariant.h"
#include "qel7d/dim_rule.h"
#include "qel7d/engine/params/sync.h"
#include "qel7d/params.h"
#include "qel7d/value_text.h"

namespace {

using namespace qel7d::controls;
using qel7d::PARAMS;

// Each parameter's default, indexed by id.
std::vector<float> defaults() {
    std::vector<float> v;
    for (const auto& p : PARAMS) v.push_back(p.default_value);
    return v;
}

// The text the engine itself would give; it is the expected result wherever display_text has no
// case of its own.
std::string engine_text(const std::vector<float>& v, ParamIndex id) {
    return qel7d_engine::sync::sync_aware_display(v, id, qel7d_engine::params::qel_value(id, v[id]));
}

TEST(NoteNames, SharpsWithTheOctaveAfterTheName) {
    const auto names = note_names();
    // 128 names with sharps only; C4 sits at 60 and A4 at 69.
    ASSERT_EQ(names.size(), 128u);
    EXPECT_EQ(names[0], "C-1");
    EXPECT_EQ(names[1], "C#-1");
    EXPECT_EQ(names[12], "C0");
    EXPECT_EQ(names[60], "C4");
    EXPECT_EQ(names[69], "A4");
    EXPECT_EQ(names[127], "G9");
}

TEST(ValueText, Pan) {
    const struct {
        float v;
        const char* text;
    } cases[] = {
        {-0.5f, "L50"},  {1.0f, "R100"}, {-1.0f, "L100"}, {0.0f, "C"},
        {0.126f, "R13"}, {0.004f, "C"},  {-0.004f, "C"},  {NAN, "C"},
    };
    // Rounds |pan| × 100: 0.126 gives R13, while ±0.004 rounds to 0 and reads C, as does NaN.
    for (const auto& c : cases) EXPECT_EQ(pan_label(c.v), c.text) << c.v;
}

TEST(ValueText, StackedGlide) {
    // 0.5 × 0.15 is 0.075 s, below 0.1, so it prints in ms as 75; the 32-bit product for 0.4
    // prints as 60.000004; 1.0 gives 0.15 s, shown in seconds with two decimals.
    EXPECT_EQ(stacked_glide_label(0.5f, 0.15f), "75 ms (stack)");
    EXPECT_EQ(stacked_glide_label(0.3f, 0.15f), "45 ms (stack)");
    EXPECT_EQ(stacked_glide_label(0.4f, 0.15f), "60.000004 ms (stack)");
    EXPECT_EQ(stacked_glide_label(0.0f, 0.15f), "0 ms (stack)");
    EXPECT_EQ(stacked_glide_label(1.0f, 0.15f), "0.15 s (stack)");
}

TEST(ValueText, TunedNote) {
    // By 12·log2(f/440) + 69, 1000 Hz is note 83 and 440 Hz is 69, both clamped to 60 (C4); 100 Hz
    // is 43.35, which rounds to G2; 0 and NaN land on C0.
    EXPECT_EQ(tuned_note(1000.0f), "C4");  // note 83, clamped
    EXPECT_EQ(tuned_note(100.0f), "G2");
    EXPECT_EQ(tuned_note(16.3516f), "C0");
    EXPECT_EQ(tuned_note(440.0f), "C4");
    EXPECT_EQ(tuned_note(0.0f), "C0");
    EXPECT_EQ(tuned_note(NAN), "C0");
}

// The instrument's three cases in both layers, and the engine's text everywhere else.
TEST(ValueText, DisplayTextBothLayers) {
    for (std::uint32_t layer = 0; layer < 2; ++layer) {
        SCOPED_TRACE(layer);
        // The layer-0 ids plus 75 × layer, so every case runs in both layers.
        const ParamIndex glide = 55 + 75 * layer, width = 51 + 75 * layer;
        const ParamIndex pan = 40 + 75 * layer;
        const ParamIndex cutoff = 19 + 75 * layer, tuned = 26 + 75 * layer;
        std::vector<float> v = defaults();
        v[glide] = 0.5f;
        v[pan] = -0.5f;
        v[cutoff] = 100.0f;

        // The default width shows the engine's glide text; widths 3 and 5 switch to the stacked
        // label (0.5 × 0.15 = 75 ms); a NaN width falls back to the engine's text.
        EXPECT_EQ(display_text(v, glide), engine_text(v, glide));  // Width "1"
        v[width] = 3.0f;                                           // "8"
        EXPECT_EQ(display_text(v, glide), "75 ms (stack)");
        v[width] = 5.0f;
        EXPECT_EQ(display_text(v, glide), "75 ms (stack)");
        v[width] = NAN;
        EXPECT_EQ(display_text(v, glide), engine_text(v, glide));

        EXPECT_EQ(display_text(v, pan), "L50");

        EXPECT_EQ(display_text(v, cutoff), engine_text(v, cutoff));
        EXPECT_NE(display_text(v, cutoff), "G2");
        // Tuned at 1 turns the 100 Hz cutoff into G2; 0.49 is below the 0.5 threshold and keeps
        // the engine's text.
        v[tuned] = 1.0f;
        EXPECT_EQ(display_text(v, cutoff), "G2");
        v[tuned] = 0.49f;
        EXPECT_EQ(display_text(v, cutoff), engine_text(v, cutoff));

        // The other layer's switches do not reach this layer's texts.
        std::vector<float> w = defaults();
        // Sets the width and tuned switches of the other layer only, at offset (1 − layer) × 75.
        w[(1 - layer) * 75 + 51] = 3.0f;
        w[(1 - layer) * 75 + 26] = 1.0f;
        w[glide] = 0.5f;
        EXPECT_EQ(display_text(w, glide), engine_text(w, glide));
        EXPECT_EQ(display_text(w, cutoff), engine_text(w, cutoff));

        // A synced rate shows its subdivision.
        const ParamIndex rate = 43 + 75 * layer, sync = 44 + 75 * layer;
        // With sync on, the rate reads as a subdivision, through the same sync-aware text the
        // engine uses.
        w[sync] = 1.0f;
        w[rate] = 40.0f;
        EXPECT_EQ(display_text(w, rate), "1/32T");
    }
}

TEST(ValueText, GlobalsAndTheRest) {
    std::vector<float> v = defaults();
    // Globals get the engine's text, which becomes a subdivision once Delay Sync is on.
    EXPECT_EQ(display_text(v, 167), engine_text(v, 167));
    v[170] = 1.0f;  // Delay Sync
    v[167] = 2.0f;  // Delay Time at its top
    EXPECT_EQ(display_text(v, 167), "1/32T");
    for (ParamIndex id : {150u, 155u, 176u, 184u}) EXPECT_EQ(display_text(v, id), engine_text(v, id)) << id;
    // Ids 185 and 394 give empty text.
    EXPECT_EQ(display_text(v, 185), "");
    EXPECT_EQ(display_text(v, 394), "");
    // Too few values throws; in the second case id 19 fits in 20 values, but the cutoff case reads
    // its tuned switch at 26, beyond the end.
    EXPECT_THROW(display_text(std::vector<float>(10, 0.0f), 10), base::Invariant);
    EXPECT_THROW(display_text(std::vector<float>(20, 0.0f), 19), base::Invariant);  // Tuned beyond
}

// ---- dimming rules ----

struct RuleCase {
    const char* name;
    DimRule rule;
    std::vector<ParamIndex> inputs;
    std::vector<std::pair<std::vector<float>, bool>> truth;  // input values -> holds
};

// Each case holds a rule, the ids it must read, and rows mapping input values to whether the rule
// holds; o moves layered inputs into layer 1, and global rules ignore it.
std::vector<RuleCase> rule_cases(std::uint32_t layer) {
    const ParamIndex o = 75 * layer;
    return {
        {"layer2_off", layer2_off(), {377}, {{{0}, true}, {{0.49f}, true}, {{0.5f}, false}, {{1}, false}}},
        {"split_off", split_off(), {377, 378}, {{{0, 0}, true}, {{0, 1}, true}, {{1, 0}, true}, {{1, 1}, false}}},
        {"sync_slave",
         sync_slave(layer),
         {15 + o},
         {{{0}, false}, {{1}, true}, {{2}, false}, {{3}, false}, {{4}, false}}},
        {"filter_notch", filter_notch(layer), {22 + o}, {{{0}, false}, {{1}, false}, {{2}, false}, {{3}, true}}},
        {"legato_poly", legato_poly(layer), {52 + o}, {{{0}, true}, {{1}, false}}},
        {"unless_fm", unless_fm(layer), {15 + o}, {{{0}, true}, {{1}, true}, {{2}, false}, {{3}, true}, {{4}, true}}},
        {"free_run", free_run(layer), {47 + o}, {{{0}, false}, {{1}, true}}},
        {"stack_phase",
         stack_phase(layer),
         {6 + o, 13 + o},
         {{{0, 0}, false}, {{1, 0}, false}, {{0, 1}, false}, {{1, 1}, true}}},
    };
}

TEST(DimRules, TruthTablesForBothLayers) {
    for (std::uint32_t layer = 0; layer < 2; ++layer) {
        for (const RuleCase& c : rule_cases(layer)) {
            SCOPED_TRACE(std::string(c.name) + " layer " + std::to_string(layer));
            EXPECT_EQ(c.rule.inputs, c.inputs);
            for (const auto& [inputs, holds] : c.truth) {
                std::vector<float> v = defaults();
                for (std::size_t i = 0; i < inputs.size(); ++i) v[c.inputs[i]] = inputs[i];
                EXPECT_EQ(c.rule.holds(v), holds) << ::testing::PrintToString(inputs);
                // The same values in the other layer change nothing here.
                if (c.inputs[0] < 150) {
                    std::vector<float> other = defaults();
                    // +75 from layer 0, and −75 through the cast from layer 1, reaching the same
                    // parameter in the other layer.
                    const ParamIndex shift = layer == 0 ? 75 : static_cast<ParamIndex>(-75);
                    for (std::size_t i = 0; i < inputs.size(); ++i) other[c.inputs[i] + shift] = inputs[i];
                    EXPECT_EQ(c.rule.holds(other), c.rule.holds(defaults()));
                }
            }
        }
    }
}

TEST(DimRules, DebugFormShowsTheInputsOnly) {
    // debug_text lists only the input ids; stack_phase(1) reads 6 + 75 and 13 + 75.
    EXPECT_EQ(layer2_off().debug_text(), "DimRule { inputs: [377], .. }");
    EXPECT_EQ(stack_phase(1).debug_text(), "DimRule { inputs: [81, 88], .. }");
}

TEST(DimRules, ShortValuesAndUnknownLabelsStop) {
    // 377 values do not reach id 377, so holds throws.
    EXPECT_THROW(layer2_off().holds(std::vector<float>(377, 0.0f)), base::Invariant);
    try {
        // An unknown label throws, and the message names the parameter and lists its labels.
        position(22, "Comb");
        FAIL();
    } catch (const base::Invariant& e) {
        EXPECT_STREQ(e.what(),
                     "param \"L1 Filter Mode\" has no position \"Comb\" ([\"LP\", \"HP\", \"BP\", \"Notch\"])");
    }
    // Id 19 is continuous and has no positions; 395 is past the last parameter.
    EXPECT_THROW(position(19, "Sync"), base::Invariant);  // continuous
    EXPECT_THROW(position(395, "On"), base::Invariant);
    // A position is a label's index: On is 1 for id 6, and Solo is 1 for id 52.
    EXPECT_EQ(position(6, "On"), 1.0f);
    EXPECT_EQ(position(52, "Solo"), 1.0f);
}

}  // namespace
