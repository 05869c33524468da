/*
 * Builds the test parameter table at compile time. The label lists and the 128 note names are
 * fixed constant arrays. The specs are listed in ParamIndex order, and each spec then takes its
 * index as its id. The string views held by the specs point into these namespace-scope constants,
 * which live as long as the program.
 */
#include "testkit/params.h"

#include <string_view>

namespace testkit {
namespace {

using namespace ondrel_model::param;
using std::string_view;

constexpr string_view WAVES[] = {"Sine", "Triangle", "Saw", "Pulse"};
constexpr string_view SEMITONES[] = {"-7 st", "-6 st", "-5 st", "-4 st", "-3 st", "-2 st", "-1 st", "0 st",
                                     "1 st",  "2 st",  "3 st",  "4 st",  "5 st",  "6 st",  "7 st"};
constexpr string_view WIDTHS[] = {"1", "2", "4", "8", "16", "32"};
constexpr string_view SOURCES[] = {"\u2014", "Env 1", "Env 2", "LFO 1", "Velocity"};
constexpr string_view DESTINATIONS[] = {"\u2014", "Pitch", "Cutoff", "Amp"};
constexpr string_view CURVES[] = {"Lin", "Exp", "Log", "Bipolar", "Bipolar Exp", "Bipolar Log"};
constexpr string_view PITCH_CLASSES[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// The 128 note names, composed at compile time into constant storage, then viewed.
struct NoteText {
    std::array<char, 4> chars{};
    std::size_t size = 0;
};

// Spells note k as its pitch class followed by its octave, k / 12 − 1, with a minus sign below
// zero. So k = 0 gives "C-1", 60 gives "C4" and 127 gives "G9". The longest name, "C#-1", fills
// all four chars, and the octave never passes 9, so one digit is enough.
constexpr std::array<NoteText, 128> make_note_texts() {
    std::array<NoteText, 128> t{};
    for (std::size_t k = 0; k < 128; ++k) {
        for (char c : PITCH_CLASSES[k % 12]) t[k].chars[t[k].size++] = c;
        const int octave = static_cast<int>(k / 12) - 1;
        if (octave < 0) t[k].chars[t[k].size++] = '-';
        t[k].chars[t[k].size++] = static_cast<char>('0' + (octave < 0 ? -octave : octave));
    }
    return t;
}

// Kept as its own constant so that the views made next point at static storage and not at a
// temporary.
constexpr std::array<NoteText, 128> NOTE_TEXTS = make_note_texts();

constexpr std::array<string_view, 128> make_note_names() {
    std::array<string_view, 128> v{};
    for (std::size_t k = 0; k < 128; ++k) v[k] = string_view(NOTE_TEXTS[k].chars.data(), NOTE_TEXTS[k].size);
    return v;
}

constexpr std::array<string_view, 128> NOTE_NAMES = make_note_names();

// Entries must stay in ParamIndex order, because the loop below gives each entry the id of its
// position.
constexpr std::array<ParamSpec, PARAM_COUNT> build() {
    std::array<ParamSpec, PARAM_COUNT> t{{
        stepped("Osc Wave", WAVES, 2),
        stepped("Coarse", SEMITONES, 7),
        continuous("Fine", -50, 50, 0, Taper::bipolar(), "ct", 1),
        continuous("Level", 0, 1, 0.8f, Taper::linear(), "", 2),
        toggle("Free", false),
        continuous("Cutoff", 16.3516f, 16000, 1000, Taper::exp(800), "Hz", 1),
        continuous("Attack", 0.001f, 10, 0.005f, Taper::exp(1), "s", 3),
        continuous("Layer Detune", -50, 50, 0, Taper::bipolar_exp(20), "ct", 1),
        stepped("Width", WIDTHS, 0),
        continuous("Glide Time", 0, 0.5f, 0, Taper::exp(0.1f), "s", 3),
        toggle("Slot On", true).with_automatable(false),
        stepped("Source", SOURCES, 0).with_automatable(false),
        stepped("Dest", DESTINATIONS, 0).with_automatable(false),
        stepped("Curve", CURVES, 0).with_automatable(false),
        stepped("Split Point", NOTE_NAMES, 60).with_automatable(false),
    }};
    for (std::uint32_t i = 0; i < PARAM_COUNT; ++i) t[i] = t[i].with_id(i);
    return t;
}

}  // namespace

// constinit requires the table to be initialised at compile time, so other static initialisers can
// read it without an initialisation-order problem.
constinit const std::array<ParamSpec, PARAM_COUNT> PARAMS = build();

}  // namespace testkit
