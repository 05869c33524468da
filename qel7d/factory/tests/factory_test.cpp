/*
 * Checks the compiled-in factory table against a hand-written description of each preset: its
 * category, name, comment, how many values it lists and how it differs from the defaults. Each
 * description is rebuilt into a preset, written with the preset writer and compared with the
 * embedded text. The embedded texts are also compared with the preset files, parsed back and
 * rewritten, and counted per category. Further checks pin down which presets touch the
 * arpeggiators or route to amp, and that loading a preset switches off arpeggiators it does not
 * list. The tests index FACTORY and expected() with the same i, so both tables must keep the same
 * order.
 */
#include "qel7d/factory/factory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ondrel-bridge/testing/null_link.h"
#include "qel7d/params.h"
#include "qel7d/state.h"
#include "qel7d/version.h"

namespace {

using ondrel_model::preset::Preset;
using qel7d::PARAMS;
using qel7d::factory::FACTORY;

// What each factory preset is: its texts, how many parameters it lists from id 0, and how it
// differs from the defaults (parameter name, value, and the label a stepped value shows).
struct Change {
    // The parameter's name exactly as PARAMS spells it; id_of finds it by linear search, and a
    // misspelling fails the test.
    std::string_view param;
    // The stored value, not a normalised position. The parse test compares it with exact float
    // equality, so it must be the very float the text reads back as.
    float value;
    // Empty means no label check. Otherwise spec.format(value) must produce exactly this text,
    // which confirms that a stepped value is the position the label names.
    std::string_view label;
};
struct Expected {
    std::string_view category;
    std::string_view name;
    std::string_view comment;
    // How many values the text lists, for ids 0 to listed - 1. Every changed parameter's id must
    // be below it, or listed_values throws from values.at.
    std::uint32_t listed;
    // Applied in order over the defaults, so if a parameter appeared twice the later entry would
    // win. The order does not affect the written text, because values are written by id.
    std::vector<Change> changes;
};

// Built once, on the first call, as a function-local static. Entry i describes FACTORY[i].
const std::vector<Expected>& expected() {
    // clang-format off
    static const std::vector<Expected> TABLE{
    {"Bass", "Filter Envelope Bass",
     "Env 1 sweeps the cutoff down on every note; velocity opens it and sets the level.",
     381,
     {{"L1 Osc 2 Fine", 7.0f, {}},
      {"L1 Sub Level", 0.5f, {}},
      {"L1 Cutoff", 180.0f, {}},
      {"L1 Resonance", 0.45f, {}},
      {"L1 Drive", 1.5f, {}},
      {"L1 Env 1 Attack", 0.001f, {}},
      {"L1 Env 1 Decay", 0.35f, {}},
      {"L1 Env 1 Release", 0.15f, {}},
      {"L1 Env 1 Shape", 1.0f, "Exp"},
      {"L1 Env 2 Attack", 0.001f, {}},
      {"L1 Env 2 Decay", 0.3f, {}},
      {"L1 Env 2 Sustain", 0.85f, {}},
      {"L1 Env 2 Release", 0.12f, {}},
      {"L1 Voice", 1.0f, "Solo"},
      {"L1 Glide Time", 0.03f, {}},
      {"L1 Slot 4 Depth", 0.7f, {}},
      {"L1 Slot 5 Depth", 0.2f, {}},
      {"Volume", 1.0f, {}},
      {"L1 Slot 1 Scale By", 5.0f, "Velocity"},
      {"L1 Slot 1 Scale Curve", 2.0f, "Log"},
      {"L1 Slot 4 On", 1.0f, {}},
      {"L1 Slot 4 Source", 1.0f, "Env 1"},
      {"L1 Slot 4 Dest", 4.0f, "Cutoff"},
      {"L1 Slot 5 On", 1.0f, {}},
      {"L1 Slot 5 Source", 5.0f, "Velocity"},
      {"L1 Slot 5 Dest", 4.0f, "Cutoff"}}},
    {"Bass", "Ladder Bass",
     "Env 1 → cutoff. The plain matrix idiom.",
     381,
     {{"L1 Osc 1 Level", 0.9f, {}},
      {"L1 Osc 2 Fine", -7.0f, {}},
      {"L1 Osc 2 Level", 0.5f, {}},
      {"L1 Sub Level", 0.45f, {}},
      {"L1 Cutoff", 180.0f, {}},
      {"L1 Resonance", 0.35f, {}},
      {"L1 Drive", 0.3f, {}},
      {"L1 Env 1 Attack", 0.002f, {}},
      {"L1 Env 1 Decay", 0.28f, {}},
      {"L1 Env 2 Attack", 0.002f, {}},
      {"L1 Env 2 Decay", 0.5f, {}},
      {"L1 Env 2 Sustain", 0.6f, {}},
      {"L1 Env 2 Release", 0.12f, {}},
      {"L1 Slot 2 Depth", 0.0f, {}},
      {"L1 Slot 4 Depth", 0.55f, {}},
      {"L1 Slot 5 Depth", 0.2f, {}},
      {"L1 Slot 2 On", 0.0f, {}},
      {"L1 Slot 2 Source", 0.0f, "—"},
      {"L1 Slot 2 Dest", 0.0f, "—"},
      {"L1 Slot 4 On", 1.0f, {}},
      {"L1 Slot 4 Source", 1.0f, "Env 1"},
      {"L1 Slot 4 Dest", 4.0f, "Cutoff"},
      {"L1 Slot 4 Curve", 1.0f, "Exp"},
      {"L1 Slot 5 On", 1.0f, {}},
      {"L1 Slot 5 Source", 5.0f, "Velocity"},
      {"L1 Slot 5 Dest", 4.0f, "Cutoff"}}},
    {"Bass", "Wide Sub",
     "4-lane stack, 14 ct fan. Width is a voicing, not a mode.",
     381,
     {{"L1 Osc 2 Level", 0.8f, {}},
      {"L1 Sub Level", 0.6f, {}},
      {"L1 Cutoff", 320.0f, {}},
      {"L1 Env 1 Decay", 0.4f, {}},
      {"L1 Env 1 Sustain", 0.1f, {}},
      {"L1 Width", 2.0f, "4"},
      {"L1 Detune", 14.0f, {}},
      {"L1 Spread", 0.7f, {}},
      {"L1 Slot 2 Depth", 0.0f, {}},
      {"L1 Slot 4 Depth", 0.4f, {}},
      {"L1 Slot 2 On", 0.0f, {}},
      {"L1 Slot 2 Source", 0.0f, "—"},
      {"L1 Slot 2 Dest", 0.0f, "—"},
      {"L1 Slot 4 On", 1.0f, {}},
      {"L1 Slot 4 Source", 1.0f, "Env 1"},
      {"L1 Slot 4 Dest", 4.0f, "Cutoff"},
      {"L1 Slot 4 Curve", 1.0f, "Exp"}}},
    {"Dual", "Dual Layer Pad",
     "A saw pad and a triangle an octave up on Layer 2, which pans with Layer 1's filter sweep.",
     381,
     {{"L1 Osc 2 Fine", 9.0f, {}},
      {"L1 Osc 2 Octave", 4.0f, "0 oct"},
      {"L1 Cutoff", 1800.0f, {}},
      {"L1 Resonance", 0.25f, {}},
      {"L1 Env 2 Attack", 0.6f, {}},
      {"L1 Env 2 Sustain", 0.9f, {}},
      {"L1 Env 2 Release", 1.5f, {}},
      {"L1 LFO 2 Rate", 0.2f, {}},
      {"L1 Slot 4 Depth", 0.1f, {}},
      {"L2 Osc 1 Wave", 1.0f, "Triangle"},
      {"L2 Osc 1 Octave", 5.0f, "1 oct"},
      {"L2 Osc 2 Level", 0.0f, {}},
      {"L2 Env 2 Attack", 1.2f, {}},
      {"L2 Env 2 Sustain", 1.0f, {}},
      {"L2 Env 2 Release", 2.0f, {}},
      {"L2 Layer Level", 0.6f, {}},
      {"L2 Layer Detune", 4.0f, {}},
      {"L2 Slot 4 Depth", 0.6f, {}},
      {"Volume", 0.5f, {}},
      {"Reverb", 1.0f, {}},
      {"Reverb Size", 0.8f, {}},
      {"Reverb Mix", 0.35f, {}},
      {"L1 Slot 4 On", 1.0f, {}},
      {"L1 Slot 4 Source", 4.0f, "LFO 2"},
      {"L1 Slot 4 Dest", 4.0f, "Cutoff"},
      {"L2 Slot 4 On", 1.0f, {}},
      {"L2 Slot 4 Source", 4.0f, "LFO 2"},
      {"L2 Slot 4 Dest", 8.0f, "Pan"},
      {"Layer 2", 1.0f, {}},
      {"LFO 2 Link", 1.0f, {}}}},
    {"Dual", "Dual Locked Sweep",
     "Two layers panned and detuned apart, LFO 2 phase-locked across both.",
     381,
     {{"L1 Osc 2 Level", 0.7f, {}},
      {"L1 Cutoff", 700.0f, {}},
      {"L1 Resonance", 0.4f, {}},
      {"L1 Env 2 Attack", 0.3f, {}},
      {"L1 Env 2 Release", 0.9f, {}},
      {"L1 Layer Pan", -0.6f, {}},
      {"L1 Layer Detune", -7.0f, {}},
      {"L1 LFO 2 Rate", 0.3f, {}},
      {"L1 Slot 2 Depth", 0.0f, {}},
      {"L1 Slot 4 Depth", 0.45f, {}},
      {"L2 Osc 1 Wave", 3.0f, "Pulse"},
      {"L2 Osc 1 PW", 0.35f, {}},
      {"L2 Osc 2 Octave", 5.0f, "1 oct"},
      {"L2 Cutoff", 700.0f, {}},
      {"L2 Resonance", 0.4f, {}},
      {"L2 Env 2 Attack", 0.3f, {}},
      {"L2 Env 2 Release", 0.9f, {}},
      {"L2 Layer Pan", 0.6f, {}},
      {"L2 Layer Detune", 7.0f, {}},
      {"L2 LFO 2 Rate", 0.3f, {}},
      {"L2 Slot 2 Depth", 0.0f, {}},
      {"L2 Slot 4 Depth", 0.45f, {}},
      {"L1 Slot 2 On", 0.0f, {}},
      {"L1 Slot 2 Source", 0.0f, "—"},
      {"L1 Slot 2 Dest", 0.0f, "—"},
      {"L1 Slot 4 On", 1.0f, {}},
      {"L1 Slot 4 Source", 4.0f, "LFO 2"},
      {"L1 Slot 4 Dest", 4.0f, "Cutoff"},
      {"L1 Slot 4 Curve", 1.0f, "Exp"},
      {"L2 Slot 2 On", 0.0f, {}},
      {"L2 Slot 2 Source", 0.0f, "—"},
      {"L2 Slot 2 Dest", 0.0f, "—"},
      {"L2 Slot 4 On", 1.0f, {}},
      {"L2 Slot 4 Source", 4.0f, "LFO 2"},
      {"L2 Slot 4 Dest", 4.0f, "Cutoff"},
      {"L2 Slot 4 Curve", 1.0f, "Exp"},
      {"Layer 2", 1.0f, {}},
      {"LFO 2 Link", 1.0f, {}}}},
    {"Keys", "Phase Mod Bell",
     "Osc 2 phase-modulates Osc 1 at an inharmonic ratio; the index falls with Env 1.",
     381,
     {{"L1 Osc 1 Wave", 0.0f, "Sine"},
      {"L1 Osc 2 Wave", 0.0f, "Sine"},
      {"L1 Osc 2 Coarse", 9.0f, "2 st"},
      {"L1 Osc 2 Octave", 6.0f, "2 oct"},
      {"L1 Osc 2 Level", 0.0f, {}},
      {"L1 Cross Mod", 2.0f, "FM"},
      {"L1 Cross Mod Amt", 0.1f, {}},
      {"L1 Cutoff", 12000.0f, {}},
      {"L1 Resonance", 0.0f, {}},
      {"L1 Env 1 Attack", 0.001f, {}},
      {"L1 Env 1 Decay", 1.2f, {}},
      {"L1 Env 1 Release", 0.8f, {}},
      {"L1 Env 1 Shape", 1.0f, "Exp"},
      {"L1 Env 2 Attack", 0.001f, {}},
      {"L1 Env 2 Decay", 3.0f, {}},
      {"L1 Env 2 Sustain", 0.0f, {}},
      {"L1 Env 2 Release", 2.5f, {}},
      {"L1 Slot 4 Depth", 0.1f, {}},
      {"L1 Slot 5 Depth", 0.05f, {}},
      {"Volume", 0.38f, {}},
      {"Reverb", 1.0f, {}},
      {"Reverb Size", 0.7f, {}},
      {"Reverb Decay", 3.0f, {}},
      {"L1 Slot 4 On", 1.0f, {}},
      {"L1 Slot 4 Source", 1.0f, "Env 1"},
      {"L1 Slot 4 Dest", 7.0f, "Cross Mod Amt"},
      {"L1 Slot 5 On", 1.0f, {}},
      {"L1 Slot 5 Source", 5.0f, "Velocity"},
      {"L1 Slot 5 Dest", 7.0f, "Cross Mod Amt"}}},
    {"Lead", "Sync Lead",
     "Osc 1 synced to Osc 2; Env 1 and the mod wheel sweep the slave's pitch.",
     381,
     {{"L1 Osc 2 Octave", 4.0f, "0 oct"},
      {"L1 Osc 2 Level", 0.0f, {}},
      {"L1 Cross Mod", 1.0f, "Sync"},
      {"L1 Cutoff", 6000.0f, {}},
      {"L1 Env 1 Attack", 0.001f, {}},
      {"L1 Env 1 Decay", 0.6f, {}},
      {"L1 Env 1 Sustain", 0.2f, {}},
      {"L1 Env 1 Shape", 1.0f, "Exp"},
      {"L1 Voice", 1.0f, "Solo"},
      {"L1 Legato", 1.0f, {}},
      {"L1 Glide Time", 0.05f, {}},
      {"L1 Slot 4 Depth", 0.5f, {}},
      {"L1 Slot 5 Depth", 0.3f, {}},
      {"Volume", 1.0f, {}},
      {"Delay", 1.0f, {}},
      {"Delay Time", 1.18f, {}},
      {"Delay FB", 0.35f, {}},
      {"Delay Mix", 0.2f, {}},
      {"Delay Sync", 1.0f, {}},
      {"L1 Slot 4 On", 1.0f, {}},
      {"L1 Slot 4 Source", 1.0f, "Env 1"},
      {"L1 Slot 4 Dest", 2.0f, "Cross Mod Sweep"},
      {"L1 Slot 5 On", 1.0f, {}},
      {"L1 Slot 5 Source", 7.0f, "Mod Wheel"},
      {"L1 Slot 5 Dest", 2.0f, "Cross Mod Sweep"}}},
    {"Lead", "Unlocked PWM",
     "LFO 1 → osc 1 width, LFO 2 → osc 2 width, different rates.",
     381,
     {{"L1 Osc 1 Wave", 3.0f, "Pulse"},
      {"L1 Osc 2 Wave", 3.0f, "Pulse"},
      {"L1 Osc 2 Fine", -4.0f, {}},
      {"L1 Osc 2 Level", 0.8f, {}},
      {"L1 Cutoff", 3200.0f, {}},
      {"L1 Env 2 Attack", 0.05f, {}},
      {"L1 Env 2 Sustain", 0.9f, {}},
      {"L1 Env 2 Release", 0.35f, {}},
      {"L1 LFO 1 Rate", 0.35f, {}},
      {"L1 LFO 2 Rate", 0.23f, {}},
      {"L1 Slot 2 Depth", 0.0f, {}},
      {"L1 Slot 4 Depth", 0.7f, {}},
      {"L1 Slot 5 Depth", 0.7f, {}},
      {"L1 Slot 2 On", 0.0f, {}},
      {"L1 Slot 2 Source", 0.0f, "—"},
      {"L1 Slot 2 Dest", 0.0f, "—"},
      {"L1 Slot 4 On", 1.0f, {}},
      {"L1 Slot 4 Source", 3.0f, "LFO 1"},
      {"L1 Slot 4 Dest", 9.0f, "Osc 1 PWM"},
      {"L1 Slot 5 On", 1.0f, {}},
      {"L1 Slot 5 Source", 4.0f, "LFO 2"},
      {"L1 Slot 5 Dest", 10.0f, "Osc 2 PWM"}}},
    {"Lead", "Wheel Vibrato Lead",
     "Mod wheel scales the LFO 1 → pitch slot: no wheel, no vibrato.",
     381,
     {{"L1 Osc 2 Wave", 3.0f, "Pulse"},
      {"L1 Osc 2 Fine", 6.0f, {}},
      {"L1 Cutoff", 2400.0f, {}},
      {"L1 Env 2 Attack", 0.01f, {}},
      {"L1 Env 2 Sustain", 0.85f, {}},
      {"L1 Env 2 Release", 0.2f, {}},
      {"L1 LFO 1 Rate", 5.2f, {}},
      {"L1 LFO 1 Delay", 0.15f, {}},
      {"L1 Voice", 1.0f, "Solo"},
      {"L1 Legato", 1.0f, {}},
      {"L1 Glide Time", 0.06f, {}},
      {"L1 Slot 2 Depth", 0.35f, {}},
      {"L1 Slot 5 Depth", 0.3f, {}},
      {"L1 Slot 2 Scale By", 7.0f, "Mod Wheel"},
      {"L1 Slot 5 On", 1.0f, {}},
      {"L1 Slot 5 Source", 9.0f, "Aftertouch"},
      {"L1 Slot 5 Dest", 4.0f, "Cutoff"}}},
    {"Lead", "Wide Unison Lead",
     "Eight detuned saws per note across the stereo image; the mod wheel brings in delayed vibrato.",
     381,
     {{"L1 Osc 2 Octave", 4.0f, "0 oct"},
      {"L1 Cutoff", 3000.0f, {}},
      {"L1 Resonance", 0.15f, {}},
      {"L1 Env 1 Decay", 0.5f, {}},
      {"L1 Env 1 Sustain", 0.3f, {}},
      {"L1 LFO 1 Rate", 5.5f, {}},
      {"L1 LFO 1 Delay", 0.4f, {}},
      {"L1 LFO 1 Fade", 0.6f, {}},
      {"L1 Width", 3.0f, "8"},
      {"L1 Voice", 1.0f, "Solo"},
      {"L1 Legato", 1.0f, {}},
      {"L1 Detune", 18.0f, {}},
      {"L1 Glide Time", 0.04f, {}},
      {"L1 Spread", 0.8f, {}},
      {"L1 Slot 2 Depth", 0.35f, {}},
      {"L1 Slot 4 Depth", 0.25f, {}},
      {"L1 Slot 2 Scale By", 7.0f, "Mod Wheel"},
      {"L1 Slot 4 On", 1.0f, {}},
      {"L1 Slot 4 Source", 1.0f, "Env 1"},
      {"L1 Slot 4 Dest", 4.0f, "Cutoff"}}},
    {"Pad", "Drifting Pad",
     "LFO 2 → pan for slow auto-pan, on top of the spread route.",
     381,
     {{"L1 Osc 1 Wave", 1.0f, "Triangle"},
      {"L1 Osc 2 Level", 0.5f, {}},
      {"L1 Cutoff", 900.0f, {}},
      {"L1 Env 2 Attack", 0.9f, {}},
      {"L1 Env 2 Sustain", 0.75f, {}},
      {"L1 Env 2 Release", 2.0f, {}},
      {"L1 LFO 2 Rate", 0.12f, {}},
      {"L1 Slot 2 Depth", 0.0f, {}},
      {"L1 Slot 4 Depth", 0.5f, {}},
      {"L1 Slot 5 Depth", 0.15f, {}},
      {"Drift", 0.35f, {}},
      {"Reverb", 1.0f, {}},
      {"Reverb Size", 0.7f, {}},
      {"Reverb Mix", 0.35f, {}},
      {"L1 Slot 2 On", 0.0f, {}},
      {"L1 Slot 2 Source", 0.0f, "—"},
      {"L1 Slot 2 Dest", 0.0f, "—"},
      {"L1 Slot 4 On", 1.0f, {}},
      {"L1 Slot 4 Source", 4.0f, "LFO 2"},
      {"L1 Slot 4 Dest", 8.0f, "Pan"},
      {"L1 Slot 5 On", 1.0f, {}},
      {"L1 Slot 5 Source", 6.0f, "Key"},
      {"L1 Slot 5 Dest", 4.0f, "Cutoff"}}},
    {"Pad", "Pressure Pad",
     "Aftertouch → cutoff + amp. Per-note pressure on an MPE controller.",
     381,
     {{"L1 Osc 2 Fine", 8.0f, {}},
      {"L1 Osc 2 Level", 0.75f, {}},
      {"L1 Cutoff", 520.0f, {}},
      {"L1 Resonance", 0.25f, {}},
      {"L1 Env 2 Attack", 0.6f, {}},
      {"L1 Env 2 Decay", 1.2f, {}},
      {"L1 Env 2 Sustain", 0.7f, {}},
      {"L1 Env 2 Release", 1.6f, {}},
      {"L1 Width", 1.0f, "2"},
      {"L1 Detune", 9.0f, {}},
      {"L1 Spread", 0.85f, {}},
      {"L1 Slot 2 Depth", 0.0f, {}},
      {"L1 Slot 4 Depth", 0.6f, {}},
      {"L1 Slot 5 Depth", 0.3f, {}},
      {"Chorus", 1.0f, {}},
      {"Reverb", 1.0f, {}},
      {"L1 Slot 2 On", 0.0f, {}},
      {"L1 Slot 2 Source", 0.0f, "—"},
      {"L1 Slot 2 Dest", 0.0f, "—"},
      {"L1 Slot 4 On", 1.0f, {}},
      {"L1 Slot 4 Source", 9.0f, "Aftertouch"},
      {"L1 Slot 4 Dest", 4.0f, "Cutoff"},
      {"L1 Slot 4 Curve", 1.0f, "Exp"},
      {"L1 Slot 5 On", 1.0f, {}},
      {"L1 Slot 5 Source", 9.0f, "Aftertouch"},
      {"L1 Slot 5 Dest", 6.0f, "Amp"}}},
    {"Pad", "PWM Strings",
     "Two pulse waves, their widths swept by different LFOs; chorus and reverb.",
     381,
     {{"L1 Osc 1 Wave", 3.0f, "Pulse"},
      {"L1 Osc 2 Wave", 3.0f, "Pulse"},
      {"L1 Osc 2 Fine", 6.0f, {}},
      {"L1 Osc 2 Octave", 4.0f, "0 oct"},
      {"L1 Cutoff", 2500.0f, {}},
      {"L1 Resonance", 0.1f, {}},
      {"L1 HPF Cutoff", 150.0f, {}},
      {"L1 Key Track", 0.5f, {}},
      {"L1 Env 2 Attack", 0.45f, {}},
      {"L1 Env 2 Decay", 1.0f, {}},
      {"L1 Env 2 Release", 1.2f, {}},
      {"L1 LFO 1 Rate", 0.6f, {}},
      {"L1 LFO 1 Free", 1.0f, {}},
      {"L1 LFO 2 Shape", 1.0f, "Tri"},
      {"L1 LFO 2 Rate", 0.35f, {}},
      {"L1 Width", 1.0f, "2"},
      {"L1 Detune", 6.0f, {}},
      {"L1 Spread", 0.6f, {}},
      {"L1 Slot 4 Depth", 0.7f, {}},
      {"L1 Slot 5 Depth", 0.6f, {}},
      {"Volume", 0.42f, {}},
      {"Chorus", 1.0f, {}},
      {"Chorus Rate", 0.5f, {}},
      {"Chorus Depth", 0.6f, {}},
      {"Chorus Mix", 0.5f, {}},
      {"Reverb", 1.0f, {}},
      {"Reverb Mix", 0.25f, {}},
      {"L1 Slot 4 On", 1.0f, {}},
      {"L1 Slot 4 Source", 4.0f, "LFO 2"},
      {"L1 Slot 4 Dest", 9.0f, "Osc 1 PWM"},
      {"L1 Slot 5 On", 1.0f, {}},
      {"L1 Slot 5 Source", 3.0f, "LFO 1"},
      {"L1 Slot 5 Dest", 10.0f, "Osc 2 PWM"}}},
    {"Split", "Split Arp and Pad",
     "Layer 2 arpeggiates the keys below C4 up and down two octaves; Layer 1 holds a pad above.",
     395,
     {{"L1 Cutoff", 1800.0f, {}},
      {"L1 Env 2 Attack", 0.6f, {}},
      {"L1 Env 2 Release", 1.2f, {}},
      {"L1 Layer Level", 0.6f, {}},
      {"L1 Width", 1.0f, "2"},
      {"L1 Detune", 10.0f, {}},
      {"L1 Spread", 0.5f, {}},
      {"L2 Osc 2 Wave", 3.0f, "Pulse"},
      {"L2 Osc 2 Fine", 7.0f, {}},
      {"L2 Osc 2 Octave", 4.0f, "0 oct"},
      {"L2 Osc 2 Level", 0.5f, {}},
      {"L2 Osc 2 PW", 0.3f, {}},
      {"L2 Cutoff", 500.0f, {}},
      {"L2 Resonance", 0.35f, {}},
      {"L2 Env 1 Attack", 0.001f, {}},
      {"L2 Env 1 Decay", 0.18f, {}},
      {"L2 Env 1 Release", 0.15f, {}},
      {"L2 Env 2 Attack", 0.002f, {}},
      {"L2 Env 2 Decay", 0.25f, {}},
      {"L2 Env 2 Sustain", 0.3f, {}},
      {"L2 Env 2 Release", 0.15f, {}},
      {"L2 Slot 4 Depth", 0.5f, {}},
      {"Delay", 1.0f, {}},
      {"Delay Time", 1.18f, {}},
      {"Delay FB", 0.35f, {}},
      {"Delay Mix", 0.2f, {}},
      {"Delay Sync", 1.0f, {}},
      {"Reverb", 1.0f, {}},
      {"Reverb Mix", 0.25f, {}},
      {"L2 Slot 4 On", 1.0f, {}},
      {"L2 Slot 4 Source", 1.0f, "Env 1"},
      {"L2 Slot 4 Dest", 4.0f, "Cutoff"},
      {"Layer 2", 1.0f, {}},
      {"Split", 1.0f, {}},
      {"L2 Arp", 1.0f, {}},
      {"L2 Arp Mode", 2.0f, "Up/Down"},
      {"L2 Arp Octaves", 1.0f, "2"},
      {"L2 Arp Gate", 60.0f, {}},
      {"L2 Arp Swing", 15.0f, {}}}},
    {"Split", "Split Bass and Lead",
     "Bass below C3, lead above. Two synths, one keyboard.",
     381,
     {{"L1 Osc 2 Wave", 3.0f, "Pulse"},
      {"L1 Osc 2 Level", 0.5f, {}},
      {"L1 Cutoff", 2600.0f, {}},
      {"L1 Voice", 1.0f, "Solo"},
      {"L1 Legato", 1.0f, {}},
      {"L1 Glide Time", 0.04f, {}},
      {"L1 Slot 2 Depth", 0.0f, {}},
      {"L1 Slot 4 Depth", 0.3f, {}},
      {"L2 Osc 1 Level", 0.9f, {}},
      {"L2 Osc 2 Level", 0.0f, {}},
      {"L2 Sub Level", 0.5f, {}},
      {"L2 Cutoff", 200.0f, {}},
      {"L2 Drive", 0.25f, {}},
      {"L2 Env 1 Decay", 0.25f, {}},
      {"L2 Env 2 Sustain", 0.5f, {}},
      {"L2 Env 2 Release", 0.1f, {}},
      {"L2 Slot 2 Depth", 0.0f, {}},
      {"L2 Slot 4 Depth", 0.5f, {}},
      {"L1 Slot 2 On", 0.0f, {}},
      {"L1 Slot 2 Source", 0.0f, "—"},
      {"L1 Slot 2 Dest", 0.0f, "—"},
      {"L1 Slot 4 On", 1.0f, {}},
      {"L1 Slot 4 Source", 3.0f, "LFO 1"},
      {"L1 Slot 4 Dest", 1.0f, "Pitch"},
      {"L1 Slot 4 Scale By", 7.0f, "Mod Wheel"},
      {"L2 Slot 2 On", 0.0f, {}},
      {"L2 Slot 2 Source", 0.0f, "—"},
      {"L2 Slot 2 Dest", 0.0f, "—"},
      {"L2 Slot 4 On", 1.0f, {}},
      {"L2 Slot 4 Source", 1.0f, "Env 1"},
      {"L2 Slot 4 Dest", 4.0f, "Cutoff"},
      {"L2 Slot 4 Curve", 1.0f, "Exp"},
      {"Layer 2", 1.0f, {}},
      {"Split", 1.0f, {}},
      {"Split Point", 48.0f, "C3"}}},
    };
    // clang-format on
    return TABLE;
}

// Returns the id of the first PARAMS entry with this name. An unknown name records a non-fatal
// failure and returns 0, so the current test keeps running with the change aimed at id 0.
std::uint32_t id_of(std::string_view name) {
    for (const auto& spec : PARAMS)
        if (spec.name == name) return spec.id;
    ADD_FAILURE() << "no parameter " << name;
    return 0;
}

// The listed values: defaults, then the changes.
std::vector<float> listed_values(const Expected& e) {
    // One slot per listed id. For Ladder Bass, listed is 381, so ids 0 to 380 start at their
    // defaults and its 26 changes then overwrite their slots.
    std::vector<float> values;
    for (std::uint32_t id = 0; id < e.listed; ++id) values.push_back(PARAMS[id].default_value);
    // at() rather than [] makes a change beyond the listed range throw instead of writing past the
    // end.
    for (const auto& c : e.changes) values.at(id_of(c.param)) = c.value;
    return values;
}

// Mirrors what the writer is given for a factory preset: (id, value) pairs in id order from 0, the
// fixed author the parse test also expects, and no product or version.
Preset expected_preset(const Expected& e) {
    Preset p;
    p.name = e.name;
    const auto values = listed_values(e);
    for (std::uint32_t id = 0; id < values.size(); ++id) p.values.emplace_back(id, values[id]);
    p.category = e.category;
    p.author = "Korvane Labs";
    p.comment = e.comment;
    return p;
}

// Compares position by position, so a reordering on either side fails here as well as the size.
TEST(FactoryTest, TableHoldsTheFifteenPresetsInOrder) {
    ASSERT_EQ(FACTORY.size(), expected().size());
    for (std::size_t i = 0; i < FACTORY.size(); ++i) {
        EXPECT_EQ(FACTORY[i].category, expected()[i].category);
        EXPECT_EQ(FACTORY[i].name, expected()[i].name);
    }
}

// Two layers of checking per preset: each labelled change must format to its label, then the whole
// rebuilt preset must write exactly the embedded text.
TEST(FactoryTest, EachTextIsTheWritersTextOfItsPreset) {
    const std::filesystem::path dump = "factory_expected";  // in the test's build folder
    for (std::size_t i = 0; i < FACTORY.size(); ++i) {
        const auto& e = expected()[i];
        // Tags every failure inside the loop with the preset's name.
        SCOPED_TRACE(e.name);
        for (const auto& c : e.changes) {
            // Assumes id_of succeeds; on an unknown name it points at id 0's spec, and id_of has
            // already failed the test.
            const auto& spec = PARAMS[id_of(c.param)];
            if (!c.label.empty()) {
                EXPECT_EQ(spec.format(c.value), c.label) << c.param;
            }
        }
        // to_text is the preset writer. Equal texts mean the embedded bytes are exactly what the
        // writer makes from the defaults plus the changes.
        const std::string text = expected_preset(e).to_text(PARAMS);
        EXPECT_EQ(FACTORY[i].text, text);
        // Only on a mismatch is the expected text saved, as <i>.preset named by table position
        // (for example 3.preset for Dual Layer Pad), so it can be diffed against the preset file.
        // create_directories does nothing if the folder already exists.
        if (FACTORY[i].text != text) {
            std::filesystem::create_directories(dump);
            std::ofstream(dump / (std::to_string(i) + ".preset"), std::ios::binary) << text;
        }
    }
}

// The compiled-in texts are the files' bytes, and no file of the folder is left out.
TEST(FactoryTest, TextsAreThePresetFilesByteForByte) {
    // The preset folder's path comes from the QEL7D_FACTORY_PRESETS macro. Each file sits at
    // <category>/<name>.preset, for example Bass/Wide Sub.preset.
    const std::filesystem::path dir = QEL7D_FACTORY_PRESETS;
    std::set<std::filesystem::path> embedded;
    for (const auto& f : FACTORY) {
        const auto path = dir / f.category / (std::string(f.name) + ".preset");
        std::ifstream in(path, std::ios::binary);
        // ASSERT stops the whole test at the first preset whose file cannot be opened.
        ASSERT_TRUE(in) << path;
        // Reads the file in binary so line endings are compared as stored.
        EXPECT_EQ(f.text, std::string(std::istreambuf_iterator<char>(in), {})) << path;
        embedded.insert(path);
    }
    // Every regular file under the folder, at any depth and with any extension.
    std::set<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) files.insert(entry.path());
    // Set equality catches both a preset without a file and a file in the folder that no preset
    // embeds.
    EXPECT_EQ(files, embedded);
}

// Parses each embedded text, checks that every field and value matches the description, then
// writes the parsed preset again and expects the same bytes.
TEST(FactoryTest, TextsParseBackAndWriteAgainByteForByte) {
    for (std::size_t i = 0; i < FACTORY.size(); ++i) {
        const auto& e = expected()[i];
        SCOPED_TRACE(e.name);
        const auto parsed = ondrel_model::preset::parse(FACTORY[i].text);
        // ASSERT so that std::get below never sees a parse error.
        ASSERT_TRUE(std::holds_alternative<Preset>(parsed));
        const auto& p = std::get<Preset>(parsed);
        EXPECT_EQ(p.name, e.name);
        EXPECT_EQ(p.category, std::string(e.category));
        EXPECT_EQ(p.author, std::string("Korvane Labs"));
        EXPECT_EQ(p.comment, std::string(e.comment));
        EXPECT_EQ(p.product, std::nullopt);
        EXPECT_EQ(p.version, std::nullopt);
        // ASSERT so that p.values[id] below stays in range. The loop then requires the pairs to
        // come in id order, starting at 0 with no gaps.
        ASSERT_EQ(p.values.size(), e.listed);
        const auto want = listed_values(e);
        for (std::uint32_t id = 0; id < e.listed; ++id) {
            EXPECT_EQ(p.values[id].first, id);
            // Exact float equality: a value that changes between writing and parsing fails here,
            // naming the parameter.
            EXPECT_EQ(p.values[id].second, want[id]) << PARAMS[id].name;
        }
        // Writing the parsed preset must reproduce the embedded text byte for byte.
        EXPECT_EQ(p.to_text(PARAMS), FACTORY[i].text);
        // The running version reads texts without a version.
        const ondrel_model::preset::AppVersion running{"qel-7d", qel7d::VERSION};
        // nullopt from accepts means no objection to a text with neither product nor version.
        EXPECT_EQ(running.accepts(p.product, p.version), std::nullopt);
    }
}

// The expected counts sum to 15, the size of FACTORY.
TEST(FactoryTest, CategoriesAndCounts) {
    std::map<std::string_view, int> counts;
    for (const auto& f : FACTORY) counts[f.category]++;
    const std::map<std::string_view, int> want{{"Bass", 3}, {"Dual", 2}, {"Keys", 1},
                                               {"Lead", 4}, {"Pad", 3},  {"Split", 2}};
    EXPECT_EQ(counts, want);
}

// Expands each parsed text to a full value list with values_for, so every id up to PARAM_COUNT can
// be inspected, including ids the text does not list.
TEST(FactoryTest, ArpeggiatorsAndAmpRoutes) {
    for (std::size_t i = 0; i < FACTORY.size(); ++i) {
        SCOPED_TRACE(FACTORY[i].name);
        const auto values = std::get<Preset>(ondrel_model::preset::parse(FACTORY[i].text)).values_for(PARAMS);
        bool arp_changed = false;
        // Every id from ARP_FIRST to the end counts as arpeggiator state; any difference from its
        // default marks the preset.
        for (std::uint32_t id = qel7d::ARP_FIRST; id < qel7d::PARAM_COUNT; ++id)
            arp_changed |= values[id] != PARAMS[id].default_value;
        // Split Arp and Pad must be the only preset that changes arpeggiator state.
        EXPECT_EQ(arp_changed, FACTORY[i].name == "Split Arp and Pad");
        int amp_routes = 0;
        // Counts route slots on both layers where field 0 is 1 and field 2 is 6. In the table
        // these are a slot's On and Dest, and Dest 6 carries the label Amp. Slot 0 is skipped
        // because the loop starts at 1.
        for (std::uint32_t layer = 0; layer < 2; ++layer)
            for (std::uint32_t slot = 1; slot < qel7d::ROUTE_SLOTS; ++slot)
                amp_routes += values[qel7d::route_param_id(layer, slot, 0)] == 1.0f &&
                              values[qel7d::route_param_id(layer, slot, 2)] == 6.0f;
        // Pressure Pad's Slot 5 (On, Dest 6) must be the only amp route among all presets.
        EXPECT_EQ(amp_routes, FACTORY[i].name == "Pressure Pad" ? 1 : 0);
        // Id 60 is the parameter the text line names L1 Slot 2 Depth. The assertion below makes
        // two things equivalent: it keeps its default, and the text contains exactly this writer
        // line for id 60.
        const bool keeps_vibrato_depth = values[60] == PARAMS[60].default_value;
        EXPECT_EQ(FACTORY[i].text.find("\np60 = 0.160918  # L1 Slot 2 Depth\n") != std::string_view::npos,
                  keeps_vibrato_depth);
    }
}

// Switches on both layers' arpeggiators, then loads a preset and checks that both switches are
// back at 0 and that the loaded preset's name is reported.
TEST(FactoryTest, LoadingSwitchesUnlistedArpeggiatorsOff) {
    // A link that drops everything: the test looks only at the model.
    auto state = qel7d::state(std::make_unique<ondrel_bridge::testing::NullLink>());
    // arp_param_id(layer, 0) is the layer's on switch. Each set is its own UI edit on the model.
    state.model().edit(ondrel_model::Origin::Ui).set(qel7d::arp_param_id(0, 0), 1.0f);
    state.model().edit(ondrel_model::Origin::Ui).set(qel7d::arp_param_id(1, 0), 1.0f);
    // FACTORY[0] is Filter Envelope Bass, which lists 381 values.
    state.presets().load_preset(state, std::get<Preset>(ondrel_model::preset::parse(FACTORY[0].text)));
    EXPECT_EQ(state.values()[qel7d::arp_param_id(0, 0)], 0.0f);
    EXPECT_EQ(state.values()[qel7d::arp_param_id(1, 0)], 0.0f);
    EXPECT_EQ(state.presets().name(), std::string("Filter Envelope Bass"));
}

}  // namespace
