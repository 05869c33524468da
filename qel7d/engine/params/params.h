#pragma once
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/numbers.h"
#include "qel7d/engine/params/modes.h"

// The engine's own parameter table: 110 descriptors in engine units, the per-layer value array,
// typed readers of it, and the mapping onto the plug-in's parameter ids (0-74 layer 1, 75-149
// layer 2, 150-184 globals, 185-376 matrix routes, 377-380 layer setup). The table is constant
// data; the readers and lookups are noexcept and allocation-free so the audio thread may use them.
// Only the value texts (`display`) allocate.
namespace qel7d_engine::params {

inline constexpr std::size_t PARAM_COUNT = 110;

// ---- Descriptors ----
enum class DescTag : std::uint8_t { Linear, Exp, BipolarExp, Integer, Toggle, Choice };

struct DescKind {
    DescTag tag = DescTag::Linear;
    float mid = 0.0f;                           // Exp and BipolarExp: the value at mid travel
    std::span<const std::string_view> names{};  // Choice: the names of positions 0 to n - 1
};

struct ParamDesc {
    DescKind kind;
    std::string_view unit;   // "" when none; always "" for a choice
    std::string_view name;   // lower snake case, unique in the table
    std::string_view label;  // short name shown to the user
    float min = 0.0f;
    float max = 0.0f;
    float default_value = 0.0f;

    // Linear kinds: two decimals with a unit, three without. Integer: rounded (NaN 0) with its
    // unit. Toggle: "On" at 0.5 and above. Choice: the name at the rounded value, clamped to the
    // names.
    std::string display(float value) const;

    // Control position 0 to 1 of a value, along the kind's taper (Exp: logarithmic with `mid` at
    // 0.5; BipolarExp: mirrored about 0.5; other kinds linear). A NaN value gives 0.
    float position(float value) const noexcept;
    // The inverse: the value at a control position (clamped to 0 to 1; NaN counts as 0).
    float value_at(float position) const noexcept;
};

inline constexpr std::array<std::string_view, 4> OSC_WAVE_NAMES{"Sine", "Triangle", "Saw", "Pulse"};
inline constexpr std::array<std::string_view, 5> CROSS_MOD_NAMES{"Off", "Sync", "FM", "Ring 1", "Ring 2"};
inline constexpr std::array<std::string_view, 2> NOISE_COLOR_NAMES{"White", "Pink"};
inline constexpr std::array<std::string_view, 4> FILTER_MODE_NAMES{"LP", "HP", "BP", "Notch"};
inline constexpr std::array<std::string_view, 2> FILTER_SLOPE_NAMES{"12", "24"};
inline constexpr std::array<std::string_view, 2> ENV_SHAPE_NAMES{"Lin", "Exp"};
inline constexpr std::array<std::string_view, 6> LFO_SHAPE_NAMES{"Sine", "Tri", "Saw+", "Saw-", "Square", "S&H"};
inline constexpr std::array<std::string_view, 6> STACK_WIDTH_NAMES{"1", "2", "4", "8", "16", "32"};
inline constexpr std::array<std::string_view, 2> VOICE_MODE_NAMES{"Poly", "Solo"};
inline constexpr std::array<std::string_view, 3> STACK_DISTRIB_NAMES{"Lin", "Geo", "Rnd"};
inline constexpr std::array<std::string_view, 2> QUALITY_NAMES{"Standard", "High"};

namespace detail {
constexpr ParamDesc linear(std::string_view name, std::string_view label, float min, float max, float def,
                           std::string_view unit) {
    return {{DescTag::Linear, 0.0f, {}}, unit, name, label, min, max, def};
}
constexpr ParamDesc exp(std::string_view name, std::string_view label, float mid, float min, float max, float def,
                        std::string_view unit) {
    return {{DescTag::Exp, mid, {}}, unit, name, label, min, max, def};
}
constexpr ParamDesc bipolar_exp(std::string_view name, std::string_view label, float mid, float min, float max,
                                float def, std::string_view unit) {
    return {{DescTag::BipolarExp, mid, {}}, unit, name, label, min, max, def};
}
constexpr ParamDesc integer(std::string_view name, std::string_view label, float min, float max, float def,
                            std::string_view unit) {
    return {{DescTag::Integer, 0.0f, {}}, unit, name, label, min, max, def};
}
constexpr ParamDesc toggle(std::string_view name, std::string_view label, float def) {
    return {{DescTag::Toggle, 0.0f, {}}, "", name, label, 0.0f, 1.0f, def};
}
constexpr ParamDesc choice(std::string_view name, std::string_view label, std::span<const std::string_view> names,
                           float def) {
    return {{DescTag::Choice, 0.0f, names}, "", name, label, 0.0f, static_cast<float>(names.size() - 1), def};
}
constexpr ParamDesc slot_depth(std::string_view name, std::string_view label) {
    return linear(name, label, -1.0f, 1.0f, 0.0f, "");
}
}  // namespace detail

// Slot depths say 0 here; a new layer starts from the default patch, which sets the first three.
inline constexpr std::array<ParamDesc, PARAM_COUNT> PARAMS = [] {
    using namespace detail;
    return std::array<ParamDesc, PARAM_COUNT>{
        choice("osc1_wave", "Osc 1 Wave", OSC_WAVE_NAMES, 2.0f),  // 0
        integer("osc1_coarse", "Osc 1 Coarse", -7.0f, 7.0f, 0.0f, "st"),
        linear("osc1_fine", "Osc 1 Fine", -50.0f, 50.0f, 0.0f, "ct"),
        integer("osc1_octave", "Osc 1 Octave", -4.0f, 4.0f, 0.0f, "oct"),
        linear("osc1_level", "Osc 1 Level", 0.0f, 1.0f, 0.8f, ""),
        linear("osc1_pw", "Osc 1 PW", 0.05f, 0.95f, 0.5f, ""),
        toggle("osc1_free_run", "Osc 1 Free", 0.0f),
        choice("osc2_wave", "Osc 2 Wave", OSC_WAVE_NAMES, 2.0f),
        integer("osc2_coarse", "Osc 2 Coarse", -7.0f, 7.0f, 0.0f, "st"),
        linear("osc2_fine", "Osc 2 Fine", -50.0f, 50.0f, 0.0f, "ct"),
        integer("osc2_octave", "Osc 2 Octave", -4.0f, 4.0f, -1.0f, "oct"),  // 10
        linear("osc2_level", "Osc 2 Level", 0.0f, 1.0f, 0.6f, ""),
        linear("osc2_pw", "Osc 2 PW", 0.05f, 0.95f, 0.5f, ""),
        toggle("osc2_free_run", "Osc 2 Free", 0.0f),
        linear("sub_level", "Sub Level", 0.0f, 1.0f, 0.0f, ""),
        choice("cross_mod_type", "Cross Mod", CROSS_MOD_NAMES, 0.0f),
        linear("cross_mod_amount", "Cross Mod Amt", 0.0f, 4.0f, 0.0f, ""),
        linear("noise_level", "Noise Level", 0.0f, 1.0f, 0.0f, ""),
        choice("noise_color", "Noise Colour", NOISE_COLOR_NAMES, 0.0f),
        exp("cutoff", "Cutoff", 800.0f, 16.3516f, 16000.0f, 1000.0f, "Hz"),
        linear("resonance", "Resonance", 0.0f, 1.0f, 0.2f, ""),  // 20
        exp("drive", "Drive", 1.0f, 0.1f, 4.0f, 1.0f, ""),
        choice("filter_mode", "Filter Mode", FILTER_MODE_NAMES, 0.0f),
        choice("filter_slope", "Filter Slope", FILTER_SLOPE_NAMES, 1.0f),
        exp("hpf_cutoff", "HPF Cutoff", 1000.0f, 20.0f, 18000.0f, 20.0f, "Hz"),
        linear("filter_key_track", "Key Track", 0.0f, 1.0f, 0.0f, ""),
        toggle("cutoff_tuned", "Tuned", 0.0f),
        exp("env1_attack", "Env 1 Attack", 1.0f, 0.001f, 10.0f, 0.005f, "s"),
        exp("env1_decay", "Env 1 Decay", 1.0f, 0.001f, 10.0f, 0.3f, "s"),
        linear("env1_sustain", "Env 1 Sustain", 0.0f, 1.0f, 0.0f, ""),
        exp("env1_release", "Env 1 Release", 1.0f, 0.001f, 10.0f, 0.3f, "s"),  // 30
        choice("env1_shape", "Env 1 Shape", ENV_SHAPE_NAMES, 0.0f),
        exp("env2_attack", "Env 2 Attack", 1.0f, 0.001f, 10.0f, 0.005f, "s"),
        exp("env2_decay", "Env 2 Decay", 1.0f, 0.001f, 10.0f, 0.2f, "s"),
        linear("env2_sustain", "Env 2 Sustain", 0.0f, 1.0f, 0.8f, ""),
        exp("env2_release", "Env 2 Release", 1.0f, 0.001f, 10.0f, 0.3f, "s"),
        choice("env2_shape", "Env 2 Shape", ENV_SHAPE_NAMES, 1.0f),
        toggle("amp_env_bypass", "Amp Gate", 0.0f),
        linear("layer_level", "Layer Level", 0.0f, 1.0f, 1.0f, ""),
        toggle("layer_mute", "Layer Mute", 0.0f),
        linear("layer_pan", "Layer Pan", -1.0f, 1.0f, 0.0f, ""),  // 40
        bipolar_exp("layer_detune", "Layer Detune", 20.0f, -50.0f, 50.0f, 0.0f, "ct"),
        choice("lfo1_shape", "LFO 1 Shape", LFO_SHAPE_NAMES, 0.0f),
        exp("lfo1_rate", "LFO 1 Rate", 5.0f, 0.01f, 40.0f, 5.0f, "Hz"),
        toggle("lfo1_sync", "LFO 1 Sync", 0.0f),
        linear("lfo1_delay_time", "LFO 1 Delay", 0.0f, 4.0f, 0.0f, "s"),
        linear("lfo1_fade", "LFO 1 Fade", 0.0f, 4.0f, 0.0f, "s"),
        toggle("lfo1_free_run", "LFO 1 Free", 0.0f),
        choice("lfo2_shape", "LFO 2 Shape", LFO_SHAPE_NAMES, 0.0f),
        exp("lfo2_rate", "LFO 2 Rate", 5.0f, 0.01f, 40.0f, 5.0f, "Hz"),
        toggle("lfo2_sync", "LFO 2 Sync", 0.0f),  // 50
        linear("pitch_bend_range", "Bend Range", 0.0f, 12.0f, 2.0f, "st"),
        choice("stack_width", "Width", STACK_WIDTH_NAMES, 0.0f),
        choice("voice_mode", "Voice", VOICE_MODE_NAMES, 0.0f),
        toggle("legato", "Legato", 0.0f),
        linear("unison_detune", "Detune", 0.0f, 50.0f, 12.0f, "ct"),
        exp("portamento_time", "Glide Time", 0.1f, 0.0f, 0.5f, 0.0f, "s"),
        linear("spread", "Spread", 0.0f, 1.0f, 0.0f, ""),
        linear("stack_phase", "Phase", 0.0f, 1.0f, 1.0f, ""),
        choice("stack_distrib", "Distrib", STACK_DISTRIB_NAMES, 0.0f),
        linear("master_tune", "Master Tune", -12.0f, 12.0f, 0.0f, "st"),  // 60
        linear("master_volume", "Volume", 0.0f, 1.0f, 0.7f, ""),
        linear("master_drift", "Drift", 0.0f, 1.0f, 0.0f, ""),
        toggle("limiter_on", "Limiter", 0.0f),
        choice("quality", "Quality", QUALITY_NAMES, 0.0f),
        toggle("chorus_on", "Chorus", 0.0f),
        linear("chorus_rate", "Chorus Rate", 0.05f, 8.0f, 0.6f, "Hz"),
        linear("chorus_depth", "Chorus Depth", 0.0f, 1.0f, 0.5f, ""),
        linear("chorus_mix", "Chorus Mix", 0.0f, 1.0f, 0.4f, ""),
        toggle("phaser_on", "Phaser", 0.0f),
        exp("phaser_rate", "Phaser Rate", 1.0f, 0.05f, 10.0f, 0.5f, "Hz"),  // 70
        linear("phaser_depth", "Phaser Depth", 0.0f, 1.0f, 0.7f, ""),
        linear("phaser_fb", "Phaser FB", -0.9f, 0.9f, 0.0f, ""),
        linear("phaser_mix", "Phaser Mix", 0.0f, 1.0f, 0.5f, ""),
        linear("phaser_stereo", "Phaser Stereo", 0.0f, 180.0f, 180.0f, "°"),
        toggle("delay_on", "Delay", 0.0f),
        linear("delay_time", "Delay Time", 0.01f, 2.0f, 0.35f, "s"),
        linear("delay_feedback", "Delay FB", 0.0f, 0.95f, 0.4f, ""),
        linear("delay_mix", "Delay Mix", 0.0f, 1.0f, 0.25f, ""),
        toggle("delay_sync", "Delay Sync", 0.0f),
        toggle("delay_pingpong", "Ping-Pong", 1.0f),  // 80
        toggle("reverb_on", "Reverb", 0.0f),
        linear("reverb_size", "Reverb Size", 0.0f, 1.0f, 0.5f, ""),
        exp("reverb_decay", "Reverb Decay", 2.0f, 0.2f, 10.0f, 2.5f, "s"),
        linear("reverb_damp", "Reverb Damp", 0.0f, 1.0f, 0.4f, ""),
        linear("reverb_mix", "Reverb Mix", 0.0f, 1.0f, 0.3f, ""),
        toggle("dynamics_on", "Dynamics", 0.0f),
        linear("dynamics_threshold", "Dyn Threshold", -60.0f, 0.0f, -12.0f, "dB"),
        linear("dynamics_ratio", "Dyn Ratio", 1.0f, 20.0f, 4.0f, ""),
        exp("dynamics_attack", "Dyn Attack", 10.0f, 0.1f, 200.0f, 10.0f, "ms"),
        exp("dynamics_release", "Dyn Release", 100.0f, 5.0f, 1000.0f, 100.0f, "ms"),  // 90
        linear("dynamics_makeup", "Dyn Makeup", 0.0f, 24.0f, 0.0f, "dB"),
        linear("dynamics_drive", "Dyn Drive", 0.0f, 36.0f, 0.0f, "dB"),
        linear("dynamics_mix", "Dyn Mix", 0.0f, 1.0f, 1.0f, ""),
        slot_depth("matrix_slot0_depth", "Slot 1 Depth"),  // 94
        slot_depth("matrix_slot1_depth", "Slot 2 Depth"),
        slot_depth("matrix_slot2_depth", "Slot 3 Depth"),
        slot_depth("matrix_slot3_depth", "Slot 4 Depth"),
        slot_depth("matrix_slot4_depth", "Slot 5 Depth"),
        slot_depth("matrix_slot5_depth", "Slot 6 Depth"),
        slot_depth("matrix_slot6_depth", "Slot 7 Depth"),
        slot_depth("matrix_slot7_depth", "Slot 8 Depth"),
        slot_depth("matrix_slot8_depth", "Slot 9 Depth"),
        slot_depth("matrix_slot9_depth", "Slot 10 Depth"),
        slot_depth("matrix_slot10_depth", "Slot 11 Depth"),
        slot_depth("matrix_slot11_depth", "Slot 12 Depth"),
        slot_depth("matrix_slot12_depth", "Slot 13 Depth"),
        slot_depth("matrix_slot13_depth", "Slot 14 Depth"),
        slot_depth("matrix_slot14_depth", "Slot 15 Depth"),
        slot_depth("matrix_slot15_depth", "Slot 16 Depth"),
    };
}();

// ---- Index ----
// An index into PARAMS; PARAM_COUNT (also the default) stands for no parameter.
class ParamId {
public:
    constexpr ParamId() noexcept = default;

    // The index when below PARAM_COUNT, else none.
    static constexpr ParamId from_index(std::size_t index) noexcept {
        return ParamId(index < PARAM_COUNT ? index : PARAM_COUNT);
    }
    // The depth parameter of matrix slot 0 to 15; none for any other slot.
    static constexpr ParamId slot_depth(std::size_t slot) noexcept;
    // The first descriptor whose name equals the text byte for byte, else none.
    static constexpr ParamId from_name(std::string_view name) noexcept;

    constexpr std::size_t index() const noexcept { return index_; }
    constexpr bool is_none() const noexcept { return index_ >= PARAM_COUNT; }
    // The matrix slot of a slot depth parameter, else none.
    constexpr std::optional<std::size_t> slot_depth_index() const noexcept;

    friend constexpr bool operator==(ParamId, ParamId) noexcept = default;

    static const ParamId NONE;
    static const ParamId OSC1_WAVE, OSC1_COARSE, OSC1_FINE, OSC1_OCTAVE, OSC1_LEVEL;
    static const ParamId OSC1_PW, OSC1_FREE_RUN, OSC2_WAVE, OSC2_COARSE, OSC2_FINE;
    static const ParamId OSC2_OCTAVE, OSC2_LEVEL, OSC2_PW, OSC2_FREE_RUN, SUB_LEVEL;
    static const ParamId CROSS_MOD_TYPE, CROSS_MOD_AMOUNT, NOISE_LEVEL, NOISE_COLOR, CUTOFF;
    static const ParamId RESONANCE, DRIVE, FILTER_MODE, FILTER_SLOPE, HPF_CUTOFF;
    static const ParamId FILTER_KEY_TRACK, CUTOFF_TUNED, ENV1_ATTACK, ENV1_DECAY, ENV1_SUSTAIN;
    static const ParamId ENV1_RELEASE, ENV1_SHAPE, ENV2_ATTACK, ENV2_DECAY, ENV2_SUSTAIN;
    static const ParamId ENV2_RELEASE, ENV2_SHAPE, AMP_ENV_BYPASS, LAYER_LEVEL, LAYER_MUTE;
    static const ParamId LAYER_PAN, LAYER_DETUNE, LFO1_SHAPE, LFO1_RATE, LFO1_SYNC;
    static const ParamId LFO1_DELAY_TIME, LFO1_FADE, LFO1_FREE_RUN, LFO2_SHAPE, LFO2_RATE;
    static const ParamId LFO2_SYNC, PITCH_BEND_RANGE, STACK_WIDTH, VOICE_MODE, LEGATO;
    static const ParamId UNISON_DETUNE, PORTAMENTO_TIME, SPREAD, STACK_PHASE, STACK_DISTRIB;
    static const ParamId MASTER_TUNE, MASTER_VOLUME, MASTER_DRIFT, LIMITER_ON, QUALITY;
    static const ParamId CHORUS_ON, CHORUS_RATE, CHORUS_DEPTH, CHORUS_MIX, PHASER_ON;
    static const ParamId PHASER_RATE, PHASER_DEPTH, PHASER_FB, PHASER_MIX, PHASER_STEREO;
    static const ParamId DELAY_ON, DELAY_TIME, DELAY_FEEDBACK, DELAY_MIX, DELAY_SYNC;
    static const ParamId DELAY_PINGPONG, REVERB_ON, REVERB_SIZE, REVERB_DECAY, REVERB_DAMP;
    static const ParamId REVERB_MIX, DYNAMICS_ON, DYNAMICS_THRESHOLD, DYNAMICS_RATIO, DYNAMICS_ATTACK;
    static const ParamId DYNAMICS_RELEASE, DYNAMICS_MAKEUP, DYNAMICS_DRIVE, DYNAMICS_MIX;
    static const ParamId MATRIX_SLOT0_DEPTH;

private:
    explicit constexpr ParamId(std::size_t index) noexcept : index_(index) {}
    std::size_t index_ = PARAM_COUNT;
};

inline constexpr ParamId ParamId::NONE{PARAM_COUNT};
inline constexpr ParamId ParamId::OSC1_WAVE{0};
inline constexpr ParamId ParamId::OSC1_COARSE{1};
inline constexpr ParamId ParamId::OSC1_FINE{2};
inline constexpr ParamId ParamId::OSC1_OCTAVE{3};
inline constexpr ParamId ParamId::OSC1_LEVEL{4};
inline constexpr ParamId ParamId::OSC1_PW{5};
inline constexpr ParamId ParamId::OSC1_FREE_RUN{6};
inline constexpr ParamId ParamId::OSC2_WAVE{7};
inline constexpr ParamId ParamId::OSC2_COARSE{8};
inline constexpr ParamId ParamId::OSC2_FINE{9};
inline constexpr ParamId ParamId::OSC2_OCTAVE{10};
inline constexpr ParamId ParamId::OSC2_LEVEL{11};
inline constexpr ParamId ParamId::OSC2_PW{12};
inline constexpr ParamId ParamId::OSC2_FREE_RUN{13};
inline constexpr ParamId ParamId::SUB_LEVEL{14};
inline constexpr ParamId ParamId::CROSS_MOD_TYPE{15};
inline constexpr ParamId ParamId::CROSS_MOD_AMOUNT{16};
inline constexpr ParamId ParamId::NOISE_LEVEL{17};
inline constexpr ParamId ParamId::NOISE_COLOR{18};
inline constexpr ParamId ParamId::CUTOFF{19};
inline constexpr ParamId ParamId::RESONANCE{20};
inline constexpr ParamId ParamId::DRIVE{21};
inline constexpr ParamId ParamId::FILTER_MODE{22};
inline constexpr ParamId ParamId::FILTER_SLOPE{23};
inline constexpr ParamId ParamId::HPF_CUTOFF{24};
inline constexpr ParamId ParamId::FILTER_KEY_TRACK{25};
inline constexpr ParamId ParamId::CUTOFF_TUNED{26};
inline constexpr ParamId ParamId::ENV1_ATTACK{27};
inline constexpr ParamId ParamId::ENV1_DECAY{28};
inline constexpr ParamId ParamId::ENV1_SUSTAIN{29};
inline constexpr ParamId ParamId::ENV1_RELEASE{30};
inline constexpr ParamId ParamId::ENV1_SHAPE{31};
inline constexpr ParamId ParamId::ENV2_ATTACK{32};
inline constexpr ParamId ParamId::ENV2_DECAY{33};
inline constexpr ParamId ParamId::ENV2_SUSTAIN{34};
inline constexpr ParamId ParamId::ENV2_RELEASE{35};
inline constexpr ParamId ParamId::ENV2_SHAPE{36};
inline constexpr ParamId ParamId::AMP_ENV_BYPASS{37};
inline constexpr ParamId ParamId::LAYER_LEVEL{38};
inline constexpr ParamId ParamId::LAYER_MUTE{39};
inline constexpr ParamId ParamId::LAYER_PAN{40};
inline constexpr ParamId ParamId::LAYER_DETUNE{41};
inline constexpr ParamId ParamId::LFO1_SHAPE{42};
inline constexpr ParamId ParamId::LFO1_RATE{43};
inline constexpr ParamId ParamId::LFO1_SYNC{44};
inline constexpr ParamId ParamId::LFO1_DELAY_TIME{45};
inline constexpr ParamId ParamId::LFO1_FADE{46};
inline constexpr ParamId ParamId::LFO1_FREE_RUN{47};
inline constexpr ParamId ParamId::LFO2_SHAPE{48};
inline constexpr ParamId ParamId::LFO2_RATE{49};
inline constexpr ParamId ParamId::LFO2_SYNC{50};
inline constexpr ParamId ParamId::PITCH_BEND_RANGE{51};
inline constexpr ParamId ParamId::STACK_WIDTH{52};
inline constexpr ParamId ParamId::VOICE_MODE{53};
inline constexpr ParamId ParamId::LEGATO{54};
inline constexpr ParamId ParamId::UNISON_DETUNE{55};
inline constexpr ParamId ParamId::PORTAMENTO_TIME{56};
inline constexpr ParamId ParamId::SPREAD{57};
inline constexpr ParamId ParamId::STACK_PHASE{58};
inline constexpr ParamId ParamId::STACK_DISTRIB{59};
inline constexpr ParamId ParamId::MASTER_TUNE{60};
inline constexpr ParamId ParamId::MASTER_VOLUME{61};
inline constexpr ParamId ParamId::MASTER_DRIFT{62};
inline constexpr ParamId ParamId::LIMITER_ON{63};
inline constexpr ParamId ParamId::QUALITY{64};
inline constexpr ParamId ParamId::CHORUS_ON{65};
inline constexpr ParamId ParamId::CHORUS_RATE{66};
inline constexpr ParamId ParamId::CHORUS_DEPTH{67};
inline constexpr ParamId ParamId::CHORUS_MIX{68};
inline constexpr ParamId ParamId::PHASER_ON{69};
inline constexpr ParamId ParamId::PHASER_RATE{70};
inline constexpr ParamId ParamId::PHASER_DEPTH{71};
inline constexpr ParamId ParamId::PHASER_FB{72};
inline constexpr ParamId ParamId::PHASER_MIX{73};
inline constexpr ParamId ParamId::PHASER_STEREO{74};
inline constexpr ParamId ParamId::DELAY_ON{75};
inline constexpr ParamId ParamId::DELAY_TIME{76};
inline constexpr ParamId ParamId::DELAY_FEEDBACK{77};
inline constexpr ParamId ParamId::DELAY_MIX{78};
inline constexpr ParamId ParamId::DELAY_SYNC{79};
inline constexpr ParamId ParamId::DELAY_PINGPONG{80};
inline constexpr ParamId ParamId::REVERB_ON{81};
inline constexpr ParamId ParamId::REVERB_SIZE{82};
inline constexpr ParamId ParamId::REVERB_DECAY{83};
inline constexpr ParamId ParamId::REVERB_DAMP{84};
inline constexpr ParamId ParamId::REVERB_MIX{85};
inline constexpr ParamId ParamId::DYNAMICS_ON{86};
inline constexpr ParamId ParamId::DYNAMICS_THRESHOLD{87};
inline constexpr ParamId ParamId::DYNAMICS_RATIO{88};
inline constexpr ParamId ParamId::DYNAMICS_ATTACK{89};
inline constexpr ParamId ParamId::DYNAMICS_RELEASE{90};
inline constexpr ParamId ParamId::DYNAMICS_MAKEUP{91};
inline constexpr ParamId ParamId::DYNAMICS_DRIVE{92};
inline constexpr ParamId ParamId::DYNAMICS_MIX{93};
inline constexpr ParamId ParamId::MATRIX_SLOT0_DEPTH{94};

inline constexpr std::size_t SLOT_DEPTH_COUNT = 16;

constexpr ParamId ParamId::slot_depth(std::size_t slot) noexcept {
    return slot < SLOT_DEPTH_COUNT ? ParamId(MATRIX_SLOT0_DEPTH.index_ + slot) : NONE;
}

constexpr std::optional<std::size_t> ParamId::slot_depth_index() const noexcept {
    if (index_ >= MATRIX_SLOT0_DEPTH.index_ && index_ < MATRIX_SLOT0_DEPTH.index_ + SLOT_DEPTH_COUNT)
        return index_ - MATRIX_SLOT0_DEPTH.index_;
    return std::nullopt;
}

constexpr ParamId ParamId::from_name(std::string_view name) noexcept {
    for (std::size_t i = 0; i < PARAM_COUNT; ++i)
        if (PARAMS[i].name == name) return ParamId(i);
    return NONE;
}

constexpr const ParamDesc& desc(ParamId id) noexcept {
    assert(!id.is_none());
    return PARAMS[id.index()];
}

// ---- Values ----
// One layer's engine values, one per ParamId. Globals live here too (read from layer 1's array).
struct Params {
    std::array<float, PARAM_COUNT> values{};

    // Every descriptor's default.
    static constexpr Params defaults() noexcept {
        Params p;
        for (std::size_t i = 0; i < PARAM_COUNT; ++i) p.values[i] = PARAMS[i].default_value;
        return p;
    }

    constexpr float operator[](ParamId id) const noexcept {
        assert(!id.is_none());
        return values[id.index()];
    }
    constexpr float& operator[](ParamId id) noexcept {
        assert(!id.is_none());
        return values[id.index()];
    }
};

// ---- Typed readers ----
// Each rounds the stored value half away from zero; a negative or NaN value reads as the first
// variant and anything past the end as the last.
enum class NoiseColor : std::uint8_t { White, Pink };
enum class FilterSlope : std::uint8_t { Db12, Db24 };
enum class EnvShape : std::uint8_t { Lin, Exp };
enum class VoiceMode : std::uint8_t { Poly, Solo };
enum class StackDistrib : std::uint8_t { Lin, Geo, Rnd };
enum class Quality : std::uint8_t { Standard, High };

// A stepped value as a position 0 to count - 1.
inline std::size_t read_index(float value, std::size_t count) noexcept {
    const auto i = base::round_to<std::size_t>(value);
    return i < count ? i : count - 1;
}

namespace detail {
template <class E, std::size_t N>
E read_as(const Params& p, ParamId id) noexcept {
    return static_cast<E>(read_index(p[id], N));
}
}  // namespace detail

// `which` is OSC1_WAVE or OSC2_WAVE.
inline OscWave osc_wave(const Params& p, ParamId which) noexcept { return detail::read_as<OscWave, 4>(p, which); }
inline CrossModType cross_mod_type(const Params& p) noexcept {
    return detail::read_as<CrossModType, 5>(p, ParamId::CROSS_MOD_TYPE);
}
inline NoiseColor noise_color(const Params& p) noexcept {
    return detail::read_as<NoiseColor, 2>(p, ParamId::NOISE_COLOR);
}
inline FilterMode filter_mode(const Params& p) noexcept {
    return detail::read_as<FilterMode, 4>(p, ParamId::FILTER_MODE);
}
inline FilterSlope filter_slope(const Params& p) noexcept {
    return detail::read_as<FilterSlope, 2>(p, ParamId::FILTER_SLOPE);
}
inline EnvShape env1_shape(const Params& p) noexcept { return detail::read_as<EnvShape, 2>(p, ParamId::ENV1_SHAPE); }
inline EnvShape env2_shape(const Params& p) noexcept { return detail::read_as<EnvShape, 2>(p, ParamId::ENV2_SHAPE); }
inline LfoShape lfo1_shape(const Params& p) noexcept { return detail::read_as<LfoShape, 6>(p, ParamId::LFO1_SHAPE); }
inline LfoShape lfo2_shape(const Params& p) noexcept { return detail::read_as<LfoShape, 6>(p, ParamId::LFO2_SHAPE); }
// Position 0 to 5: 1 << position voices per note.
inline std::size_t stack_width(const Params& p) noexcept { return read_index(p[ParamId::STACK_WIDTH], 6); }
inline VoiceMode voice_mode(const Params& p) noexcept { return detail::read_as<VoiceMode, 2>(p, ParamId::VOICE_MODE); }
inline StackDistrib stack_distrib(const Params& p) noexcept {
    return detail::read_as<StackDistrib, 3>(p, ParamId::STACK_DISTRIB);
}
inline Quality quality(const Params& p) noexcept { return detail::read_as<Quality, 2>(p, ParamId::QUALITY); }

// ---- Plug-in ids ----
inline constexpr std::size_t LAYER_COUNT = 2;
inline constexpr std::size_t PATCH_COUNT = 75;  // plug-in ids per layer
inline constexpr std::size_t GLOBAL_COUNT = 35;
inline constexpr std::size_t FIRST_GLOBAL_CLAP_ID = LAYER_COUNT * PATCH_COUNT;          // 150
inline constexpr std::size_t ENGINE_CLAP_ID_END = FIRST_GLOBAL_CLAP_ID + GLOBAL_COUNT;  // 185
inline constexpr std::size_t FIRST_ROUTE_CLAP_ID = ENGINE_CLAP_ID_END;                  // 185
inline constexpr std::size_t ROUTE_FIELD_COUNT = 6;
inline constexpr std::size_t ROUTE_SLOT_COUNT = 16;
inline constexpr std::size_t ROUTE_CLAP_IDS_PER_LAYER = ROUTE_FIELD_COUNT * ROUTE_SLOT_COUNT;                     // 96
inline constexpr std::size_t FIRST_SETUP_CLAP_ID = FIRST_ROUTE_CLAP_ID + LAYER_COUNT * ROUTE_CLAP_IDS_PER_LAYER;  // 377
inline constexpr std::size_t SETUP_FIELD_COUNT = 4;

// The per-layer parameters in plug-in order: plug-in id p of layer 1 (p + 75 of layer 2) is
// PATCH_IDS[p].
inline constexpr std::array<ParamId, PATCH_COUNT> PATCH_IDS = [] {
    std::array<ParamId, PATCH_COUNT> ids{};
    std::size_t n = 0;
    for (std::size_t i = 0; i <= 50; ++i) ids[n++] = ParamId::from_index(i);
    for (std::size_t i = 52; i <= 59; ++i) ids[n++] = ParamId::from_index(i);
    for (std::size_t s = 0; s < SLOT_DEPTH_COUNT; ++s) ids[n++] = ParamId::slot_depth(s);
    return ids;
}();

// The global parameters in plug-in order: plug-in id 150 + g is GLOBAL_IDS[g].
inline constexpr std::array<ParamId, GLOBAL_COUNT> GLOBAL_IDS = [] {
    std::array<ParamId, GLOBAL_COUNT> ids{};
    std::size_t n = 0;
    ids[n++] = ParamId::PITCH_BEND_RANGE;
    for (std::size_t i = 60; i <= 93; ++i) ids[n++] = ParamId::from_index(i);
    return ids;
}();

// Plug-in id of an engine parameter: layer * 75 + its place in PATCH_IDS, or 150 + its place in
// GLOBAL_IDS (the same for both layers). Stops with a fixed message for an id in neither list.
std::size_t clap_id_of(std::size_t layer, ParamId id);
// layer * 75 + the place in PATCH_IDS; none for a global or no parameter.
std::optional<std::size_t> patch_clap_id(std::size_t layer, ParamId id) noexcept;
// 150 + the place in GLOBAL_IDS; none for a per-layer or no parameter.
std::optional<std::size_t> global_clap_id(ParamId id) noexcept;
// The engine parameter behind plug-in ids 0 to 184 (either layer); none for any other id.
ParamId param_id_of_clap(std::size_t clap_id) noexcept;

// The engine value of a stored plug-in value: a stepped plug-in parameter over an integer engine
// range holds the label index, so the range's minimum is added back. Every other id unchanged.
float qel_value(std::size_t clap_id, float value) noexcept;

// ---- Patch state (plug-in ids beyond the engine table) ----
enum class RouteField : std::uint8_t { On, Source, Dest, Curve, ScaleBy, ScaleCurve };
enum class SetupField : std::uint8_t { Layer2, Split, SplitPoint, Lfo2Link };

struct RouteRef {
    std::size_t layer = 0;  // 0 for layer 1
    std::size_t slot = 0;   // 0 to 15
    RouteField field = RouteField::On;
    friend constexpr bool operator==(const RouteRef&, const RouteRef&) = default;
};
struct SetupRef {
    SetupField field = SetupField::Layer2;
    friend constexpr bool operator==(const SetupRef&, const SetupRef&) = default;
};
using PatchStateRef = std::variant<RouteRef, SetupRef>;

// Ids 185 to 376 are route fields, 377 to 380 the layer setup; none otherwise.
std::optional<PatchStateRef> patch_state_ref(std::size_t clap_id) noexcept;
// The default patch's plug-in value of a route field (the same for both layers); Split Point 60
// and 0 for the other setup fields. A slot beyond 15 reads as an empty slot.
float patch_state_default(const PatchStateRef& ref) noexcept;
// The default patch's depth of a slot: 1.0, 0.160918, 1.0, then 0.
float slot_depth_default(std::size_t slot) noexcept;

}  // namespace qel7d_engine::params
