/*
 * Builds, entirely at compile time, the table of all 395 parameter specs that params.h declares,
 * in id order. Label arrays give the stepped parameters their positions, and the layer entries and
 * globals give ranges and defaults. compose() writes every prefixed or numbered name into fixed
 * character buffers held by the constant TEXTS, so each spec's name is a view into static storage.
 * build() then appends the layer 1 and layer 2 parameters, globals, route fields, the four setup
 * toggles and the arpeggiator fields, numbering each by its position, and PARAMS is
 * constant-initialised from the result.
 */
#include "qel7d/params.h"

#include <bit>
#include <string_view>

namespace qel7d {
namespace {

using namespace ondrel_model::param;
using std::string_view;

// ---- labels ---------------------------------------------------------------------------------

constexpr string_view WAVES[] = {"Sine", "Triangle", "Saw", "Pulse"};
// Position 7 is "0 st", the default both Coarse entries use; stepped values throughout are
// positions in these arrays.
constexpr string_view COARSE[] = {"-7 st", "-6 st", "-5 st", "-4 st", "-3 st", "-2 st", "-1 st", "0 st",
                                  "1 st",  "2 st",  "3 st",  "4 st",  "5 st",  "6 st",  "7 st"};
// Position 4 is "0 oct", Osc 1's default; Osc 2 defaults to position 3, "-1 oct".
constexpr string_view OCTAVES[] = {"-4 oct", "-3 oct", "-2 oct", "-1 oct", "0 oct", "1 oct", "2 oct", "3 oct", "4 oct"};
constexpr string_view CROSS_MOD[] = {"Off", "Sync", "FM", "Ring 1", "Ring 2"};
constexpr string_view NOISE_COLOURS[] = {"White", "Pink"};
constexpr string_view FILTER_MODES[] = {"LP", "HP", "BP", "Notch"};
constexpr string_view SLOPES[] = {"12", "24"};
constexpr string_view ENV_SHAPES[] = {"Lin", "Exp"};
constexpr string_view LFO_SHAPES[] = {"Sine", "Tri", "Saw+", "Saw-", "Square", "S&H"};
constexpr string_view WIDTHS[] = {"1", "2", "4", "8", "16", "32"};
constexpr string_view VOICE_MODES[] = {"Poly", "Solo"};
constexpr string_view DISTRIBUTIONS[] = {"Lin", "Geo", "Rnd"};
constexpr string_view QUALITIES[] = {"Standard", "High"};
// Position 0 is the empty choice, 2 is Env 2, 3 is LFO 1 and 11 is Spread; route_field's defaults
// and the Scale By field both index this array.
constexpr string_view SOURCES[] = {"\u2014",    "Env 1",       "Env 2",      "LFO 1",    "LFO 2",  "Velocity", "Key",
                                   "Mod Wheel", "Pitch Wheel", "Aftertouch", "Note Rnd", "Spread", "Stack Pos"};
// The default routes use positions 1 (Pitch), 6 (Amp) and 8 (Pan).
constexpr string_view DESTINATIONS[] = {"\u2014",       "Pitch",       "Cross Mod Sweep", "PWM (Both)", "Cutoff",
                                        "Resonance",    "Amp",         "Cross Mod Amt",   "Pan",        "Osc 1 PWM",
                                        "Osc 2 PWM",    "Env 1 Scale", "Env 2 Scale",     "LFO 1 Rate", "Env 1 Sustain",
                                        "Env 2 Sustain"};
// Twelve curves; Curve and Scale Curve both default to position 0, Lin.
constexpr string_view CURVES[] = {"Lin", "Exp",     "Log",     "Bipolar",  "Bipolar Exp",  "Bipolar Log",
                                  "Abs", "Abs Exp", "Abs Log", "Unipolar", "Unipolar Exp", "Unipolar Log"};
constexpr string_view ARP_MODES[] = {"Up", "Down", "Up/Down", "Random", "Played"};
constexpr string_view ARP_OCTAVES[] = {"1", "2", "3", "4"};
// Arp Rate defaults to position 3, "1/16".
constexpr string_view ARP_RATES[] = {"1/4", "1/8", "1/8T", "1/16", "1/16T", "1/32"};

// ---- generated names ------------------------------------------------------------------------

// Names and note labels are composed at compile time into one character store, so the table
// holds only views of constant storage.
constexpr std::size_t NAME_CAPACITY = 32;

// A fixed buffer usable in constant evaluation; every composed name must fit in NAME_CAPACITY
// characters, and the longest here, such as "L2 Slot 16 Scale Curve", has 22.
struct Text {
    char chars[NAME_CAPACITY]{};
    std::size_t size = 0;
    constexpr Text& add(string_view s) {
        for (char c : s) chars[size++] = c;
        return *this;
    }
    // Writes the digits most significant first by recursing on n / 10 before the last digit: 16
    // gives "1" then "6", and -1 gives "-" then "1".
    constexpr Text& add_number(int n) {
        if (n < 0) {
            chars[size++] = '-';
            n = -n;
        }
        if (n >= 10) add_number(n / 10);
        chars[size++] = static_cast<char>('0' + n % 10);
        return *this;
    }
    // The view points into chars, so it stays valid only as long as this Text does; the views in
    // PARAMS are of TEXTS, which has static storage.
    constexpr string_view view() const { return {chars, size}; }
};

// A layer-1 parameter template; compose() adds the per-layer prefix to its name.
struct LayerEntry {
    string_view name;  // after the "L1 " / "L2 " prefix
    ParamSpec spec;    // everything but name and id
};

// Default depth of the second slot, taken from a fixed bit pattern.
constexpr float SLOT2_DEPTH = std::bit_cast<float>(0x3E24C7B0u);  // 0.160918

// These shorthands leave the name empty; put() in build() fills it, since the name depends on the
// layer.
constexpr ParamSpec cont(float min, float max, float def, Taper taper, string_view unit, std::uint8_t decimals) {
    return continuous({}, min, max, def, taper, unit, decimals);
}
constexpr ParamSpec step(std::span<const string_view> labels, std::uint32_t def) { return stepped({}, labels, def); }
constexpr ParamSpec tog(bool on) { return toggle({}, on); }

constexpr string_view SLOT_DEPTH_NAMES[] = {"Slot 1 Depth",  "Slot 2 Depth",  "Slot 3 Depth",  "Slot 4 Depth",
                                            "Slot 5 Depth",  "Slot 6 Depth",  "Slot 7 Depth",  "Slot 8 Depth",
                                            "Slot 9 Depth",  "Slot 10 Depth", "Slot 11 Depth", "Slot 12 Depth",
                                            "Slot 13 Depth", "Slot 14 Depth", "Slot 15 Depth", "Slot 16 Depth"};

// The 59 listed entries fill positions 0–58 and the loop below fills 59–74 with the 16 slot
// depths, so the order written here is the id order within a layer.
constexpr std::array<LayerEntry, LAYER_PARAM_COUNT> make_layer_entries() {
    const Taper lin = Taper::linear(), bip = Taper::bipolar();
    std::array<LayerEntry, LAYER_PARAM_COUNT> e{{
        {"Osc 1 Wave", step(WAVES, 2)},
        {"Osc 1 Coarse", step(COARSE, 7)},
        {"Osc 1 Fine", cont(-50, 50, 0, bip, "ct", 1)},
        {"Osc 1 Octave", step(OCTAVES, 4)},
        {"Osc 1 Level", cont(0, 1, 0.8f, lin, "", 2)},
        {"Osc 1 PW", cont(0.05f, 0.95f, 0.5f, lin, "", 2)},
        {"Osc 1 Free", tog(false)},
        {"Osc 2 Wave", step(WAVES, 2)},
        {"Osc 2 Coarse", step(COARSE, 7)},
        {"Osc 2 Fine", cont(-50, 50, 0, bip, "ct", 1)},
        {"Osc 2 Octave", step(OCTAVES, 3)},
        {"Osc 2 Level", cont(0, 1, 0.6f, lin, "", 2)},
        {"Osc 2 PW", cont(0.05f, 0.95f, 0.5f, lin, "", 2)},
        {"Osc 2 Free", tog(false)},
        {"Sub Level", cont(0, 1, 0, lin, "", 2)},
        {"Cross Mod", step(CROSS_MOD, 0)},
        {"Cross Mod Amt", cont(0, 4, 0, lin, "", 2)},
        {"Noise Level", cont(0, 1, 0, lin, "", 2)},
        {"Noise Colour", step(NOISE_COLOURS, 0)},
        {"Cutoff", cont(16.3516f, 16000, 1000, Taper::exp(800), "Hz", 1)},
        {"Resonance", cont(0, 1, 0.2f, lin, "", 2)},
        {"Drive", cont(0.1f, 4, 1, Taper::exp(1), "", 2)},
        {"Filter Mode", step(FILTER_MODES, 0)},
        {"Filter Slope", step(SLOPES, 1)},
        {"HPF Cutoff", cont(20, 18000, 20, Taper::exp(1000), "Hz", 1)},
        {"Key Track", cont(0, 1, 0, lin, "", 2)},
        {"Tuned", tog(false)},
        {"Env 1 Attack", cont(0.001f, 10, 0.005f, Taper::exp(1), "s", 3)},
        {"Env 1 Decay", cont(0.001f, 10, 0.3f, Taper::exp(1), "s", 3)},
        {"Env 1 Sustain", cont(0, 1, 0, lin, "", 2)},
        {"Env 1 Release", cont(0.001f, 10, 0.3f, Taper::exp(1), "s", 3)},
        {"Env 1 Shape", step(ENV_SHAPES, 0)},
        {"Env 2 Attack", cont(0.001f, 10, 0.005f, Taper::exp(1), "s", 3)},
        {"Env 2 Decay", cont(0.001f, 10, 0.2f, Taper::exp(1), "s", 3)},
        {"Env 2 Sustain", cont(0, 1, 0.8f, lin, "", 2)},
        {"Env 2 Release", cont(0.001f, 10, 0.3f, Taper::exp(1), "s", 3)},
        {"Env 2 Shape", step(ENV_SHAPES, 1)},
        {"Amp Gate", tog(false)},
        {"Layer Level", cont(0, 1, 1, lin, "", 2)},
        {"Layer Mute", tog(false)},
        {"Layer Pan", cont(-1, 1, 0, bip, "", 2)},
        {"Layer Detune", cont(-50, 50, 0, Taper::bipolar_exp(20), "ct", 1)},
        {"LFO 1 Shape", step(LFO_SHAPES, 0)},
        {"LFO 1 Rate", cont(0.01f, 40, 5, Taper::exp(5), "Hz", 1)},
        {"LFO 1 Sync", tog(false)},
        {"LFO 1 Delay", cont(0, 4, 0, lin, "s", 3)},
        {"LFO 1 Fade", cont(0, 4, 0, lin, "s", 3)},
        {"LFO 1 Free", tog(false)},
        {"LFO 2 Shape", step(LFO_SHAPES, 0)},
        {"LFO 2 Rate", cont(0.01f, 40, 5, Taper::exp(5), "Hz", 1)},
        {"LFO 2 Sync", tog(false)},
        {"Width", step(WIDTHS, 0)},
        {"Voice", step(VOICE_MODES, 0)},
        {"Legato", tog(false)},
        {"Detune", cont(0, 50, 12, lin, "ct", 1)},
        {"Glide Time", cont(0, 0.5f, 0, Taper::exp(0.1f), "s", 3)},
        {"Spread", cont(0, 1, 0, lin, "", 2)},
        {"Phase", cont(0, 1, 1, lin, "", 2)},
        {"Distrib", step(DISTRIBUTIONS, 0)},
    }};
    // Three default routes at depths 1, 0.160918 and 1.
    for (std::uint32_t s = 0; s < ROUTE_SLOTS; ++s) {
        // Slots 0 and 2 get 1, slot 1 gets SLOT2_DEPTH, slots 3–15 get 0; for s = 1 this stores
        // entry 60, "Slot 2 Depth".
        const float def = s == 0 || s == 2 ? 1.0f : (s == 1 ? SLOT2_DEPTH : 0.0f);
        e[59 + s] = {SLOT_DEPTH_NAMES[s], cont(-1, 1, def, bip, "", 2)};
    }
    return e;
}

constexpr auto LAYER = make_layer_entries();

// Globals carry their final names here because build() reuses g.name; the 35 entries become ids
// 150–184.
constexpr std::array<ParamSpec, 35> make_globals() {
    const Taper lin = Taper::linear(), bip = Taper::bipolar();
    auto named = [](string_view name, ParamSpec s) {
        s.name = name;
        return s;
    };
    return {{
        named("Bend Range", cont(0, 12, 2, lin, "st", 2)),
        named("Master Tune", cont(-12, 12, 0, bip, "st", 2)),
        named("Volume", cont(0, 1, 0.7f, lin, "", 2)),
        named("Drift", cont(0, 1, 0, lin, "", 2)),
        named("Limiter", tog(false)),
        named("Quality", step(QUALITIES, 0)),
        named("Chorus", tog(false)),
        named("Chorus Rate", cont(0.05f, 8, 0.6f, lin, "Hz", 1)),
        named("Chorus Depth", cont(0, 1, 0.5f, lin, "", 2)),
        named("Chorus Mix", cont(0, 1, 0.4f, lin, "", 2)),
        named("Phaser", tog(false)),
        named("Phaser Rate", cont(0.05f, 10, 0.5f, Taper::exp(1), "Hz", 1)),
        named("Phaser Depth", cont(0, 1, 0.7f, lin, "", 2)),
        named("Phaser FB", cont(-0.9f, 0.9f, 0, bip, "", 2)),
        named("Phaser Mix", cont(0, 1, 0.5f, lin, "", 2)),
        named("Phaser Stereo", cont(0, 180, 180, lin, "\u00B0", 0)),
        named("Delay", tog(false)),
        named("Delay Time", cont(0.01f, 2, 0.35f, lin, "s", 3)),
        named("Delay FB", cont(0, 0.95f, 0.4f, lin, "", 2)),
        named("Delay Mix", cont(0, 1, 0.25f, lin, "", 2)),
        named("Delay Sync", tog(false)),
        named("Ping-Pong", tog(true)),
        named("Reverb", tog(false)),
        named("Reverb Size", cont(0, 1, 0.5f, lin, "", 2)),
        named("Reverb Decay", cont(0.2f, 10, 2.5f, Taper::exp(2), "s", 3)),
        named("Reverb Damp", cont(0, 1, 0.4f, lin, "", 2)),
        named("Reverb Mix", cont(0, 1, 0.3f, lin, "", 2)),
        named("Dynamics", tog(false)),
        named("Dyn Threshold", cont(-60, 0, -12, lin, "dB", 1)),
        named("Dyn Ratio", cont(1, 20, 4, lin, "", 2)),
        named("Dyn Attack", cont(0.1f, 200, 10, Taper::exp(10), "ms", 1)),
        named("Dyn Release", cont(5, 1000, 100, Taper::exp(100), "ms", 1)),
        named("Dyn Makeup", cont(0, 24, 0, lin, "dB", 1)),
        named("Dyn Drive", cont(0, 36, 0, lin, "dB", 1)),
        named("Dyn Mix", cont(0, 1, 1, lin, "", 2)),
    }};
}

constexpr auto GLOBALS = make_globals();

// In route field order, so field f's name sits at position f.
constexpr string_view ROUTE_FIELD_NAMES[] = {"On", "Source", "Dest", "Curve", "Scale By", "Scale Curve"};
constexpr string_view ARP_FIELD_NAMES[] = {"Arp",      "Arp Hold", "Arp Mode", "Arp Octaves",
                                           "Arp Rate", "Arp Gate", "Arp Swing"};
// Note n gets PITCH_CLASSES[n % 12] and octave n / 12 − 1.
constexpr string_view PITCH_CLASSES[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// Every composed text: the prefixed layer names, the route and arpeggiator names, and the 128
// note names of "Split Point".
struct Composed {
    // Each array is indexed like the ids minus its range's start: 150 layer names, 192 route
    // names, 14 arpeggiator names and 128 notes.
    std::array<Text, 2 * LAYER_PARAM_COUNT> layer;
    std::array<Text, 2 * ROUTE_SLOTS * ROUTE_FIELDS> routes;
    std::array<Text, 2 * ARP_FIELDS> arps;
    std::array<Text, 128> notes;
};

// Any layer other than 0 gets the "L2 " prefix.
constexpr string_view prefix(std::uint32_t layer) { return layer == 0 ? "L1 " : "L2 "; }

constexpr Composed compose() {
    Composed c{};
    for (std::uint32_t l = 0; l < 2; ++l) {
        for (std::uint32_t i = 0; i < LAYER_PARAM_COUNT; ++i)
            c.layer[l * LAYER_PARAM_COUNT + i].add(prefix(l)).add(LAYER[i].name);
        for (std::uint32_t s = 0; s < ROUTE_SLOTS; ++s)
            for (std::uint32_t f = 0; f < ROUTE_FIELDS; ++f)
                c.routes[(l * ROUTE_SLOTS + s) * ROUTE_FIELDS + f]
                    .add(prefix(l))
                    .add("Slot ")
                    .add_number(static_cast<int>(s + 1))
                    .add(" ")
                    .add(ROUTE_FIELD_NAMES[f]);
        for (std::uint32_t f = 0; f < ARP_FIELDS; ++f)
            c.arps[l * ARP_FIELDS + f].add(prefix(l)).add(ARP_FIELD_NAMES[f]);
    }
    // Note 0 is "C-1", 60 is "C4" and 127 is "G9".
    for (int n = 0; n < 128; ++n)
        c.notes[static_cast<std::size_t>(n)].add(PITCH_CLASSES[n % 12]).add_number(n / 12 - 1);
    return c;
}

constexpr Composed TEXTS = compose();

// stepped() takes a span of views, so the note names are collected into their own array of views
// into TEXTS.
constexpr std::array<string_view, 128> make_note_views() {
    std::array<string_view, 128> v{};
    for (std::size_t n = 0; n < 128; ++n) v[n] = TEXTS.notes[n].view();
    return v;
}
constexpr std::array<string_view, 128> NOTE_NAMES = make_note_views();

// Only slots 0–2 start on: slot 0 routes Env 2 to Amp, slot 1 LFO 1 to Pitch and slot 2 Spread to
// Pan, at the depths set in make_layer_entries; every other slot is off with the empty source and
// destination.
constexpr ParamSpec route_field(std::uint32_t slot, std::uint32_t field) {
    constexpr std::uint32_t DEFAULT_SOURCE[] = {2, 3, 11};
    constexpr std::uint32_t DEFAULT_DEST[] = {6, 1, 8};
    const bool routed = slot < 3;
    switch (field) {
        case 0: return tog(routed);
        case 1: return step(SOURCES, routed ? DEFAULT_SOURCE[slot] : 0);
        case 2: return step(DESTINATIONS, routed ? DEFAULT_DEST[slot] : 0);
        case 3: return step(CURVES, 0);
        case 4: return step(SOURCES, 0);
        default: return step(CURVES, 0);
    }
}

// Fields follow ARP_FIELD_NAMES: On and Hold off, Mode Up, Octaves "1", Rate "1/16", Gate 50%
// within 5–100 and Swing 0% within 0–50.
constexpr ParamSpec arp_field(std::uint32_t field) {
    switch (field) {
        case 0: return tog(false);
        case 1: return tog(false);
        case 2: return step(ARP_MODES, 0);
        case 3: return step(ARP_OCTAVES, 0);
        case 4: return step(ARP_RATES, 3);
        case 5: return cont(5, 100, 50, Taper::linear(), "%", 0);
        default: return cont(0, 50, 0, Taper::linear(), "%", 0);
    }
}

// Each put takes the next id, so the call order here is what makes the ids match the ranges in
// params.h; inserting a parameter shifts every later id.
constexpr std::array<ParamSpec, PARAM_COUNT> build() {
    std::array<ParamSpec, PARAM_COUNT> t{};
    std::uint32_t id = 0;
    // Sets the name, id and automation flag in one place; the id is the table position.
    auto put = [&](ParamSpec s, string_view name, bool automatable) {
        s.name = name;
        t[id] = s.with_id(id).with_automatable(automatable);
        ++id;
    };
    for (std::uint32_t l = 0; l < 2; ++l)
        for (std::uint32_t i = 0; i < LAYER_PARAM_COUNT; ++i)
            put(LAYER[i].spec, TEXTS.layer[l * LAYER_PARAM_COUNT + i].view(), true);
    for (const auto& g : GLOBALS) put(g, g.name, true);
    // Route fields and the four setup toggles are not automatable; layer, global and arpeggiator
    // parameters are.
    for (std::uint32_t l = 0; l < 2; ++l)
        for (std::uint32_t s = 0; s < ROUTE_SLOTS; ++s)
            for (std::uint32_t f = 0; f < ROUTE_FIELDS; ++f)
                put(route_field(s, f), TEXTS.routes[(l * ROUTE_SLOTS + s) * ROUTE_FIELDS + f].view(), false);
    // These four become ids 377–380.
    put(tog(false), "Layer 2", false);
    put(tog(false), "Split", false);
    put(step(NOTE_NAMES, 60), "Split Point", false);
    put(tog(false), "LFO 2 Link", false);
    // Ids 381–394, seven per layer.
    for (std::uint32_t l = 0; l < 2; ++l)
        for (std::uint32_t f = 0; f < ARP_FIELDS; ++f) put(arp_field(f), TEXTS.arps[l * ARP_FIELDS + f].view(), true);
    return t;
}

}  // namespace

// constinit makes the build fail if any part of build() would need a run-time initialiser.
constinit const std::array<ondrel_model::param::ParamSpec, PARAM_COUNT> PARAMS = build();

}  // namespace qel7d
