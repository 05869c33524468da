/*
 * Finds the parameter a faceplate control shows and returns its default in the form the control
 * displays. A key is first matched whole against one table. Failing that, an "_l1" or "_l2" ending
 * is dropped and the rest is matched against a per-layer table, whose layer 2 ids are derived from
 * the layer 1 ids. Radio items are matched by their group name instead of their key.
 */
#include "tools/artwork/defaults.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

#include "qel7d/params.h"

namespace artwork {
namespace {

using ondrel_core::layout::Control;
using Tag = ondrel_core::layout::ControlKind::Tag;

// The parameter each control shows (by key, or radio group), layer suffix dropped; Layer 2 rows
// take the Layer 2 twin. Only for the preview: the editor's bindings are made elsewhere.
const std::map<std::string_view, std::uint32_t> LAYER_PARAMS = {
    {"osc1_wave", 0},        {"osc1_octave", 3},       {"osc1_coarse", 1},       {"osc1_fine", 2},
    {"osc1_pw", 5},          {"osc1_free_run", 6},     {"osc2_wave", 7},         {"osc2_octave", 10},
    {"osc2_coarse", 8},      {"osc2_fine", 9},         {"osc2_pw", 12},          {"osc2_free_run", 13},
    {"osc1_level", 4},       {"osc2_level", 11},       {"sub_level", 14},        {"noise_level", 17},
    {"noise_color", 18},     {"filter_mode", 22},      {"filter_slope", 23},     {"hpf_cutoff", 24},
    {"cutoff", 19},          {"cutoff_tuned", 26},     {"filter_key_track", 25}, {"resonance", 20},
    {"drive", 21},           {"lfo1_shape", 42},       {"lfo1_rate", 43},        {"lfo1_sync", 44},
    {"lfo1_delay_time", 45}, {"lfo1_fade", 46},        {"lfo1_free_run", 47},    {"lfo2_shape", 48},
    {"lfo2_rate", 49},       {"lfo2_sync", 50},        {"env1_attack", 27},      {"env1_decay", 28},
    {"env1_sustain", 29},    {"env1_release", 30},     {"env1_shape", 31},       {"env2_attack", 32},
    {"env2_decay", 33},      {"env2_sustain", 34},     {"env2_release", 35},     {"env2_shape", 36},
    {"stack_width", 51},     {"voice_mode", 52},       {"legato", 53},           {"unison_detune", 54},
    {"portamento_time", 55}, {"spread", 56},           {"stack_phase", 57},      {"stack_distrib", 58},
    {"cross_mod_type", 15},  {"cross_mod_amount", 16}, {"layer_level", 38},      {"layer_pan", 40},
    {"layer_detune", 41},    {"arp_on", 381},          {"arp_mode", 383},        {"arp_octaves", 384},
    {"arp_hold", 382},       {"arp_rate", 385},        {"arp_gate", 386},        {"arp_swing", 387}};

// These keys are matched whole, suffix included, and checked before the layer table. Some layer 1
// mixer keys share ids with that table: mixer_level_l1 gives 38, the same id as layer_level.
const std::map<std::string_view, std::uint32_t> OTHER_PARAMS = {
    {"layer2_on", 377},        {"lfo2_link", 380},          {"split_point", 379},     {"split", 378},
    {"mixer_level_l1", 38},    {"mixer_pan_l1", 40},        {"mixer_detune_l1", 41},  {"layer_mute_l1", 39},
    {"mixer_level_l2", 113},   {"mixer_pan_l2", 115},       {"mixer_detune_l2", 116}, {"layer_mute_l2", 114},
    {"dynamics_on", 177},      {"dynamics_threshold", 178}, {"dynamics_ratio", 179},  {"dynamics_attack", 180},
    {"dynamics_release", 181}, {"dynamics_makeup", 182},    {"dynamics_drive", 183},  {"dynamics_mix", 184},
    {"master_tune", 151},      {"master_volume", 152},      {"master_drift", 153},    {"quality", 155},
    {"limiter_on", 154},       {"phaser_on", 160},          {"phaser_rate", 161},     {"phaser_depth", 162},
    {"phaser_fb", 163},        {"phaser_stereo", 165},      {"phaser_mix", 164},      {"chorus_on", 156},
    {"chorus_rate", 157},      {"chorus_depth", 158},       {"chorus_mix", 159},      {"delay_on", 166},
    {"delay_time", 167},       {"delay_sync", 170},         {"delay_feedback", 168},  {"delay_mix", 169},
    {"delay_pingpong", 171},   {"reverb_on", 172},          {"reverb_size", 173},     {"reverb_decay", 174},
    {"reverb_damp", 175},      {"reverb_mix", 176}};

std::optional<std::uint32_t> param_of(const Control& c) {
    // Every item of a radio group maps to the group's single parameter.
    const std::string_view name = c.kind.tag == Tag::Radio ? c.kind.group : c.key;
    if (auto it = OTHER_PARAMS.find(name); it != OTHER_PARAMS.end()) return it->second;
    // A name shorter than three characters cannot carry a layer suffix.
    if (name.size() < 3) return std::nullopt;
    const std::string_view suffix = name.substr(name.size() - 3);
    if (suffix != "_l1" && suffix != "_l2") return std::nullopt;
    // For "cutoff_l2" the lookup uses "cutoff", which gives id 19.
    const auto it = LAYER_PARAMS.find(name.substr(0, name.size() - 3));
    if (it == LAYER_PARAMS.end()) return std::nullopt;
    if (suffix == "_l1") return it->second;
    // Layer 2 ids lie a fixed distance past their layer 1 twins: ids from ARP_FIRST on move by
    // ARP_FIELDS, and the rest move by LAYER_PARAM_COUNT.
    return it->second >= qel7d::ARP_FIRST ? it->second + qel7d::ARP_FIELDS : it->second + qel7d::LAYER_PARAM_COUNT;
}

}  // namespace

float default_value(const Control& c) {
    const auto id = param_of(c);
    // Controls with no entry in either table show 0.
    if (!id) return 0.0f;
    const auto& spec = qel7d::PARAMS[*id];
    // The parameter's default is compared with the item's position as a float, so a default of 2
    // gives 1 only for the item at position 2.
    if (c.kind.tag == Tag::Radio) return spec.default_value == static_cast<float>(c.kind.position) ? 1.0f : 0.0f;
    // Other controls get the default mapped by the spec's own normalize.
    return spec.normalize(spec.default_value);
}

}  // namespace artwork
