#pragma once
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The modulation-matrix model of one layer: 16 slots, each routing one source to one destination
// with a depth, a response curve and an optional scale source. The slots are audio-thread state;
// once per control step they compile into a RouteList that the render banks evaluate per voice.
// The curve glyphs are built on the editor's thread and read nothing shared.
namespace qel7d_engine::matrix {

// Modulation source. The value is the plug-in's "Source" / "Scale By" position.
enum class SourceId : std::uint8_t {
    None = 0,
    Env1,
    Env2,
    Lfo1,
    Lfo2,
    Velocity,
    Key,
    ModWheel,
    PitchWheel,
    Aftertouch,
    NoteRnd,
    Spread,
    StackPos,
};
inline constexpr std::size_t SOURCE_COUNT = 13;  // None included
inline constexpr std::array<std::string_view, SOURCE_COUNT> SOURCE_LABELS{
    "\u2014",    "Env 1",       "Env 2",      "LFO 1",    "LFO 2",  "Velocity", "Key",
    "Mod Wheel", "Pitch Wheel", "Aftertouch", "Note Rnd", "Spread", "Stack Pos"};

// Sources that run from -1 to 1; every other source runs from 0 to 1.
constexpr bool is_bipolar(SourceId s) noexcept {
    return s == SourceId::Lfo1 || s == SourceId::Lfo2 || s == SourceId::PitchWheel || s == SourceId::Spread ||
           s == SourceId::StackPos;
}

// Modulation destination. The value is the plug-in's "Dest" position.
enum class DestId : std::uint8_t {
    None = 0,
    Pitch,
    CrossModSweep,
    PwmBoth,
    Cutoff,
    Resonance,
    Amp,
    CrossModAmt,
    Pan,
    Osc1Pwm,
    Osc2Pwm,
    Env1Scale,
    Env2Scale,
    Lfo1Rate,
    Env1Sustain,
    Env2Sustain,
};
inline constexpr std::size_t DEST_COUNT = 16;  // None included
inline constexpr std::array<std::string_view, DEST_COUNT> DEST_LABELS{
    "\u2014",        "Pitch",        "Cross Mod Sweep", "PWM (Both)", "Cutoff",      "Resonance",   "Amp",
    "Cross Mod Amt", "Pan",          "Osc 1 PWM",       "Osc 2 PWM",  "Env 1 Scale", "Env 2 Scale", "LFO 1 Rate",
    "Env 1 Sustain", "Env 2 Sustain"};

// What one unit of route output means at each destination, indexed by destination - 1:
// semitones for Pitch, semitones of cutoff for Cutoff, plain units elsewhere.
inline constexpr std::array<float, DEST_COUNT - 1> DEST_SCALE{12.0f, 48.0f, 0.5f, 48.0f, 1.0f, 1.0f, 4.0f, 1.0f,
                                                              0.5f,  0.5f,  1.0f, 1.0f,  2.0f, 1.0f, 1.0f};

// ---- Curves ----
// A curve value is polarity * 3 + shape, 0 to 11.
inline constexpr std::size_t CURVE_COUNT = 12;
inline constexpr std::array<std::string_view, CURVE_COUNT> CURVE_NAMES{"Lin",      "Exp",          "Log",
                                                                       "Bipolar",  "Bipolar Exp",  "Bipolar Log",
                                                                       "Abs",      "Abs Exp",      "Abs Log",
                                                                       "Unipolar", "Unipolar Exp", "Unipolar Log"};

// Polarity: 0 as is, 1 bipolar (2x - 1), 2 absolute (|x|), 3 unipolar ((x + 1) / 2).
// Shape: 0 linear, 1 "Exp" (x|x|), 2 "Log" (sign(x) sqrt|x|).
inline constexpr std::uint8_t POLARITY_AS_IS = 0;
inline constexpr std::uint8_t POLARITY_BIPOLAR = 1;
inline constexpr std::uint8_t POLARITY_ABSOLUTE = 2;
inline constexpr std::uint8_t POLARITY_UNIPOLAR = 3;
inline constexpr std::uint8_t SHAPE_LINEAR = 0;
inline constexpr std::uint8_t SHAPE_EXP = 1;
inline constexpr std::uint8_t SHAPE_LOG = 2;

constexpr std::uint8_t curve_of(std::uint8_t polarity, std::uint8_t shape) noexcept {
    return static_cast<std::uint8_t>(polarity * 3 + shape);
}

// Unknown polarities and shapes pass x through unchanged.
inline float apply_polarity(std::uint8_t polarity, float x) noexcept {
    switch (polarity) {
        case POLARITY_BIPOLAR: return 2.0f * x - 1.0f;
        case POLARITY_ABSOLUTE: return std::fabs(x);
        case POLARITY_UNIPOLAR: return (x + 1.0f) * 0.5f;
        default: return x;
    }
}
inline float apply_shape(std::uint8_t shape, float x) noexcept {
    switch (shape) {
        case SHAPE_EXP: return x * std::fabs(x);
        case SHAPE_LOG: return x > 0.0f ? std::sqrt(x) : (x < 0.0f ? -std::sqrt(-x) : x);
        default: return x;
    }
}

// ---- Slots ----
// One slot of a layer. Out-of-range fields never get here: whoever writes a slot stores None for
// a source or destination out of range and "Lin" for a curve out of range.
template <class Source, class Dest>
struct BasicMatrixSlot {
    float depth = 0.0f;               // -1 to 1
    Dest dest{};                      // None or a destination
    Source source{};                  // None or a source
    Source scale_source{};            // None: "Scale By" off
    std::uint8_t curve_polarity = 0;  // 0 to 3
    std::uint8_t scale_polarity = 0;  // 0 to 3
    std::uint8_t curve_shape = 0;     // 0 to 2
    std::uint8_t scale_shape = 0;     // 0 to 2
    bool enabled = false;

    friend constexpr bool operator==(const BasicMatrixSlot&, const BasicMatrixSlot&) = default;
};
using MatrixSlot = BasicMatrixSlot<SourceId, DestId>;

inline constexpr std::size_t SLOT_COUNT = 16;

// A layer's slots in order; the editor shows slot i as slot i + 1.
template <class Source, class Dest, std::size_t N>
using BasicMatrixTable = std::array<BasicMatrixSlot<Source, Dest>, N>;
using MatrixTable = BasicMatrixTable<SourceId, DestId, SLOT_COUNT>;

// The vibrato depth of the default patch: cubed and scaled by 12 this is 0.05 semitones.
inline constexpr float DEFAULT_VIBRATO_DEPTH = std::bit_cast<float>(std::uint32_t{0x3E24C7B0});

// Env 2 -> Amp at 1, LFO 1 -> Pitch at the vibrato depth, Spread -> Pan at 1; the rest empty.
constexpr MatrixTable default_patch() noexcept {
    MatrixTable t{};
    t[0].depth = 1.0f;
    t[0].source = SourceId::Env2;
    t[0].dest = DestId::Amp;
    t[0].enabled = true;
    t[1].depth = DEFAULT_VIBRATO_DEPTH;
    t[1].source = SourceId::Lfo1;
    t[1].dest = DestId::Pitch;
    t[1].enabled = true;
    t[2].depth = 1.0f;
    t[2].source = SourceId::Spread;
    t[2].dest = DestId::Pan;
    t[2].enabled = true;
    return t;
}

// ---- Compiled routes ----
// How a scale source is brought into 0 to 1 before it is clamped and shaped.
inline constexpr std::uint8_t SCALE_AS_IS = 0;
inline constexpr std::uint8_t SCALE_HALF_UP = 1;   // (x + 1) / 2
inline constexpr std::uint8_t SCALE_ABSOLUTE = 2;  // |x|
inline constexpr std::uint8_t SCALE_BIPOLAR = 3;   // 2x - 1
inline constexpr std::uint8_t NO_SCALE_SOURCE = 255;

// One enabled slot, ready for per-voice evaluation: sources and destinations are zero-based and the
// depth already carries the destination's scale (and the cube for Pitch).
struct Route {
    float depth = 0.0f;
    std::uint8_t source = 0;  // 0 to 11
    std::uint8_t dest = 0;    // 0 to 14
    std::uint8_t curve_polarity = 0;
    std::uint8_t scale_mode = 0;
    std::uint8_t curve_shape = 0;
    std::uint8_t scale_shape = 0;
    bool has_scale = false;
    std::uint8_t scale_source = NO_SCALE_SOURCE;  // 0 to 11, or NO_SCALE_SOURCE

    friend constexpr bool operator==(const Route&, const Route&) = default;
};

inline constexpr std::size_t ROUTE_CAPACITY = 16;

// A layer's compiled routes; only the first `count` entries are meaningful.
struct RouteList {
    std::array<Route, ROUTE_CAPACITY> routes{};
    std::size_t count = 0;

    // Audio thread, once per control step; no allocation. A slot becomes a route when it is
    // enabled, has a source and a destination, and its depth is not 0 (a NaN depth passes).
    // Routes keep slot order. Past ROUTE_CAPACITY routes (more slots than a layer has) the rest
    // are dropped.
    static RouteList from_slots(std::span<const MatrixSlot> slots) noexcept;
};

// Scale mode of a slot's scale polarity and scale source ("Lin" leaves a unipolar source as is and
// lifts a bipolar one into 0 to 1).
constexpr std::uint8_t scale_mode_of(std::uint8_t scale_polarity, SourceId scale_source) noexcept {
    switch (scale_polarity) {
        case POLARITY_BIPOLAR: return SCALE_BIPOLAR;
        case POLARITY_ABSOLUTE: return SCALE_ABSOLUTE;
        case POLARITY_UNIPOLAR: return SCALE_HALF_UP;
        default: return is_bipolar(scale_source) ? SCALE_HALF_UP : SCALE_AS_IS;
    }
}

// ---- Curve glyphs (editor thread) ----
// One curve drawn in a 100 x 100 box, y growing downwards: 97 points "x,y" with one decimal each,
// separated by single spaces. Bipolar curves take only the right half (x_start 50).
struct CurveGlyph {
    std::string points;
    float x_start = 0.0f;
    float width = 100.0f;
    std::uint8_t curve = 0;
};

inline constexpr std::size_t GLYPH_POINTS = 97;

// A curve value of 12 or more draws as "Lin" (but keeps its value in `curve`).
CurveGlyph curve_glyph(std::uint8_t curve);
std::array<CurveGlyph, CURVE_COUNT> curve_glyphs();

}  // namespace qel7d_engine::matrix
