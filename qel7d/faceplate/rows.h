/*
 * Holds 240 rows in five lists: 10 header rows, 4 head rows and 85 body rows per layer page, the
 * single link row and 51 effects rows. QEL7D_ALL_ROWS joins them in the order controls.cpp
 * concatenates its arrays, which keeps Controls::into_array aligned with CONTROLS. Positions are
 * logical pixels of the 1060 × 586 faceplate. In every row the key is the field spelled as a
 * string, and each field becomes a member of Controls, so a repeated key fails to compile. Preset,
 * action, scope and meter rows carry no skin; every other row names a skin whose size in its name
 * equals the row's w × h, as FADER_18X82 for 18 × 82.
 */
#pragma once

// The faceplate's rows as X-lists, one entry per control:
//   X(field, key, kind, x, y, w, h, skin)
// `field` names the control's member of the Controls record; kind and skin are expressions that
// only the table (controls.cpp) expands. One list drives both the table and the record, so the two
// cannot drift apart. The layer lists take the layer suffix (l1 or l2): the Layer 2 page repeats the
// Layer 1 page with "_l1" replaced by "_l2" in every key and radio group name.

// Header strip: always shown.
// clang-format off
#define QEL7D_HEADER_ROWS(X)                                                                  \
    X(program, "program", PRESET, 19, 52, 204.6f, 18, nullptr)                                \
    X(browse, "browse", ACTION, 229.7f, 52, 66.2f, 18, nullptr)                               \
    X(save, "save", ACTION, 301.9f, 52, 47.3f, 18, nullptr)                                   \
    X(save_as, "save_as", ACTION, 355.3f, 52, 65.9f, 18, nullptr)                             \
    X(copy_layer, "copy_layer", ACTION, 427.1f, 52, 94.2f, 18, nullptr)                       \
    X(reset_layer, "reset_layer", ACTION, 527.3f, 52, 80, 18, nullptr)                        \
    X(main_0, "main_0", TAB(0), 667, 52, 92, 18, &skins::TAB_L1)                              \
    X(main_1, "main_1", TAB(1), 765, 52, 92, 18, &skins::TAB_L2)                              \
    X(main_2, "main_2", TAB(2), 863, 52, 92, 18, &skins::TAB_FX)                              \
    X(layer2_on, "layer2_on", BUTTON, 966, 52.5f, 17, 17, &skins::SWITCH_17X17)

// The first four rows of a layer page.
#define QEL7D_LAYER_HEAD_ROWS(X, L)                                                           \
    X(scope_##L, "scope_" #L, SCOPE, 584.7f, 417.9f, 320, 50, nullptr)                        \
    X(layer_##L, "layer_" #L, METER, 962.2f, 443.4f, 12, 104, nullptr)                        \
    X(matrix_##L, "matrix_" #L, ACTION, 439.5f, 552, 90.8f, 18, nullptr)                      \
    X(random_##L, "random_" #L, ACTION, 16, 552, 62, 18, nullptr)

// Only the Layer 2 page carries the LFO 2 link switch, between its head and body rows.
#define QEL7D_LINK_ROW(X) X(lfo2_link, "lfo2_link", BUTTON, 349.9f, 364, 17, 17, &skins::SWITCH_17X17)

// The 85 rows of a layer page that follow its head. Every radio group name carries the layer
// suffix, so the Layer 1 and Layer 2 radios form separate groups. Positions run from 0 without
// gaps: filter_mode 4, stack_width 6, stack_distrib 3, cross_mod_type 5, arp_mode 5, arp_octaves
// 4. The oscillator wave knobs use WAVE_OSC and the LFO shape knobs use WAVE_LFO. Token pasting
// and string pasting build the same text, so stack_width_##L##_0 with L = l2 gives the field
// stack_width_l2_0 and the key "stack_width_l2_0".
#define QEL7D_LAYER_BODY_ROWS(X, L)                                                                    \
    X(osc1_wave_##L, "osc1_wave_" #L, KNOB, 36.3f, 144, 40, 40, &skins::WAVE_OSC)                      \
    X(osc1_octave_##L, "osc1_octave_" #L, FADER, 103.4f, 129, 18, 82, &skins::FADER_18X82)             \
    X(osc1_coarse_##L, "osc1_coarse_" #L, FADER, 141.4f, 129, 18, 82, &skins::FADER_18X82)             \
    X(osc1_fine_##L, "osc1_fine_" #L, FADER, 180.3f, 129, 18, 82, &skins::FADER_18X82)                 \
    X(osc1_pw_##L, "osc1_pw_" #L, FADER, 214.4f, 129, 18, 82, &skins::FADER_18X82)                     \
    X(osc1_free_run_##L, "osc1_free_run_" #L, BUTTON, 16, 212, 17, 17, &skins::SWITCH_17X17)           \
    X(osc2_wave_##L, "osc2_wave_" #L, KNOB, 279.1f, 144, 40, 40, &skins::WAVE_OSC)                     \
    X(osc2_octave_##L, "osc2_octave_" #L, FADER, 346.2f, 129, 18, 82, &skins::FADER_18X82)             \
    X(osc2_coarse_##L, "osc2_coarse_" #L, FADER, 384.1f, 129, 18, 82, &skins::FADER_18X82)             \
    X(osc2_fine_##L, "osc2_fine_" #L, FADER, 423.1f, 129, 18, 82, &skins::FADER_18X82)                 \
    X(osc2_pw_##L, "osc2_pw_" #L, FADER, 457.2f, 129, 18, 82, &skins::FADER_18X82)                     \
    X(osc2_free_run_##L, "osc2_free_run_" #L, BUTTON, 258.8f, 212, 17, 17, &skins::SWITCH_17X17)      \
    X(osc1_level_##L, "osc1_level_" #L, FADER, 510.5f, 129, 18, 82, &skins::FADER_18X82)               \
    X(osc2_level_##L, "osc2_level_" #L, FADER, 547.9f, 129, 18, 82, &skins::FADER_18X82)               \
    X(sub_level_##L, "sub_level_" #L, FADER, 582.1f, 129, 18, 82, &skins::FADER_18X82)                 \
    X(noise_level_##L, "noise_level_" #L, FADER, 618.3f, 129, 18, 82, &skins::FADER_18X82)             \
    X(noise_color_##L, "noise_color_" #L, TOGGLE, 657.1f, 139, 23.3f, 36, &skins::ROCKER_23_3X36)      \
    X(filter_mode_##L##_0, "filter_mode_" #L "_0", RADIO("filter_mode_" #L, 0), 703.8f, 129, 17, 17,  \
      &skins::SWITCH_17X17)                                                                            \
    X(filter_mode_##L##_1, "filter_mode_" #L "_1", RADIO("filter_mode_" #L, 1), 703.8f, 146, 17, 17,  \
      &skins::SWITCH_17X17)                                                                            \
    X(filter_mode_##L##_2, "filter_mode_" #L "_2", RADIO("filter_mode_" #L, 2), 703.8f, 163, 17, 17,  \
      &skins::SWITCH_17X17)                                                                            \
    X(filter_mode_##L##_3, "filter_mode_" #L "_3", RADIO("filter_mode_" #L, 3), 703.8f, 180, 17, 17,  \
      &skins::SWITCH_17X17)                                                                            \
    X(filter_slope_##L, "filter_slope_" #L, TOGGLE, 763.4f, 139, 23.3f, 36, &skins::ROCKER_23_3X36)    \
    X(hpf_cutoff_##L, "hpf_cutoff_" #L, FADER, 793.9f, 129, 18, 82, &skins::FADER_18X82)               \
    X(cutoff_##L, "cutoff_" #L, FADER, 840.2f, 129, 18, 82, &skins::FADER_18X82)                       \
    X(cutoff_tuned_##L, "cutoff_tuned_" #L, BUTTON, 821.1f, 209, 17, 17, &skins::SWITCH_17X17)         \
    X(filter_key_track_##L, "filter_key_track_" #L, FADER, 886.5f, 129, 18, 82, &skins::FADER_18X82)   \
    X(resonance_##L, "resonance_" #L, FADER, 922.8f, 129, 18, 82, &skins::FADER_18X82)                 \
    X(drive_##L, "drive_" #L, FADER, 965, 129, 18, 82, &skins::FADER_18X82)                            \
    X(lfo1_shape_##L, "lfo1_shape_" #L, KNOB, 54.2f, 296, 40, 40, &skins::WAVE_LFO)                    \
    X(lfo1_rate_##L, "lfo1_rate_" #L, FADER, 149.1f, 281, 18, 82, &skins::FADER_18X82)                 \
    X(lfo1_sync_##L, "lfo1_sync_" #L, BUTTON, 133.4f, 364, 17, 17, &skins::SWITCH_17X17)               \
    X(lfo1_delay_time_##L, "lfo1_delay_time_" #L, FADER, 219.2f, 281, 18, 82, &skins::FADER_18X82)     \
    X(lfo1_fade_##L, "lfo1_fade_" #L, FADER, 282.1f, 281, 18, 82, &skins::FADER_18X82)                 \
    X(lfo1_free_run_##L, "lfo1_free_run_" #L, BUTTON, 16, 364, 17, 17, &skins::SWITCH_17X17)           \
    X(lfo2_shape_##L, "lfo2_shape_" #L, KNOB, 386.1f, 296, 40, 40, &skins::WAVE_LFO)                   \
    X(lfo2_rate_##L, "lfo2_rate_" #L, FADER, 479.1f, 281, 18, 82, &skins::FADER_18X82)                 \
    X(lfo2_sync_##L, "lfo2_sync_" #L, BUTTON, 463.4f, 364, 17, 17, &skins::SWITCH_17X17)               \
    X(env1_attack_##L, "env1_attack_" #L, FADER, 573.6f, 281, 18, 82, &skins::FADER_18X82)             \
    X(env1_decay_##L, "env1_decay_" #L, FADER, 617, 281, 18, 82, &skins::FADER_18X82)                  \
    X(env1_sustain_##L, "env1_sustain_" #L, FADER, 660.5f, 281, 18, 82, &skins::FADER_18X82)           \
    X(env1_release_##L, "env1_release_" #L, FADER, 703.9f, 281, 18, 82, &skins::FADER_18X82)           \
    X(env1_shape_##L, "env1_shape_" #L, TOGGLE, 745.9f, 291, 23.3f, 36, &skins::ROCKER_23_3X36)        \
    X(env2_attack_##L, "env2_attack_" #L, FADER, 828.5f, 281, 18, 82, &skins::FADER_18X82)             \
    X(env2_decay_##L, "env2_decay_" #L, FADER, 872, 281, 18, 82, &skins::FADER_18X82)                  \
    X(env2_sustain_##L, "env2_sustain_" #L, FADER, 915.4f, 281, 18, 82, &skins::FADER_18X82)           \
    X(env2_release_##L, "env2_release_" #L, FADER, 958.9f, 281, 18, 82, &skins::FADER_18X82)           \
    X(env2_shape_##L, "env2_shape_" #L, TOGGLE, 1000.8f, 291, 23.3f, 36, &skins::ROCKER_23_3X36)       \
    X(stack_width_##L##_0, "stack_width_" #L "_0", RADIO("stack_width_" #L, 0), 13, 433, 17, 17,      \
      &skins::SWITCH_17X17)                                                                            \
    X(stack_width_##L##_1, "stack_width_" #L "_1", RADIO("stack_width_" #L, 1), 46.9f, 433, 17, 17,   \
      &skins::SWITCH_17X17)                                                                            \
    X(stack_width_##L##_2, "stack_width_" #L "_2", RADIO("stack_width_" #L, 2), 86, 433, 17, 17,      \
      &skins::SWITCH_17X17)                                                                            \
    X(stack_width_##L##_3, "stack_width_" #L "_3", RADIO("stack_width_" #L, 3), 13, 449, 17, 17,      \
      &skins::SWITCH_17X17)                                                                            \
    X(stack_width_##L##_4, "stack_width_" #L "_4", RADIO("stack_width_" #L, 4), 46.9f, 449, 17, 17,   \
      &skins::SWITCH_17X17)                                                                            \
    X(stack_width_##L##_5, "stack_width_" #L "_5", RADIO("stack_width_" #L, 5), 86, 449, 17, 17,      \
      &skins::SWITCH_17X17)                                                                            \
    X(voice_mode_##L, "voice_mode_" #L, TOGGLE, 47.9f, 479.4f, 36, 23.3f, &skins::ROCKER_36X23_3)      \
    X(legato_##L, "legato_" #L, BUTTON, 13, 500, 17, 17, &skins::SWITCH_17X17)                         \
    X(unison_detune_##L, "unison_detune_" #L, FADER, 140.9f, 433, 18, 82, &skins::FADER_18X82)         \
    X(portamento_time_##L, "portamento_time_" #L, FADER, 190.4f, 433, 18, 82, &skins::FADER_18X82)     \
    X(spread_##L, "spread_" #L, FADER, 239.8f, 433, 18, 82, &skins::FADER_18X82)                       \
    X(stack_phase_##L, "stack_phase_" #L, FADER, 291.4f, 433, 18, 82, &skins::FADER_18X82)             \
    X(stack_distrib_##L##_0, "stack_distrib_" #L "_0", RADIO("stack_distrib_" #L, 0), 326.3f, 433, 17, \
      17, &skins::SWITCH_17X17)                                                                        \
    X(stack_distrib_##L##_1, "stack_distrib_" #L "_1", RADIO("stack_distrib_" #L, 1), 326.3f, 450, 17, \
      17, &skins::SWITCH_17X17)                                                                        \
    X(stack_distrib_##L##_2, "stack_distrib_" #L "_2", RADIO("stack_distrib_" #L, 2), 326.3f, 467, 17, \
      17, &skins::SWITCH_17X17)                                                                        \
    X(cross_mod_type_##L##_0, "cross_mod_type_" #L "_0", RADIO("cross_mod_type_" #L, 0), 404.8f, 433,  \
      17, 17, &skins::SWITCH_17X17)                                                                    \
    X(cross_mod_type_##L##_1, "cross_mod_type_" #L "_1", RADIO("cross_mod_type_" #L, 1), 404.8f, 450,  \
      17, 17, &skins::SWITCH_17X17)                                                                    \
    X(cross_mod_type_##L##_2, "cross_mod_type_" #L "_2", RADIO("cross_mod_type_" #L, 2), 404.8f, 467,  \
      17, 17, &skins::SWITCH_17X17)                                                                    \
    X(cross_mod_type_##L##_3, "cross_mod_type_" #L "_3", RADIO("cross_mod_type_" #L, 3), 404.8f, 484,  \
      17, 17, &skins::SWITCH_17X17)                                                                    \
    X(cross_mod_type_##L##_4, "cross_mod_type_" #L "_4", RADIO("cross_mod_type_" #L, 4), 404.8f, 501,  \
      17, 17, &skins::SWITCH_17X17)                                                                    \
    X(cross_mod_amount_##L, "cross_mod_amount_" #L, FADER, 499.2f, 433, 18, 82, &skins::FADER_18X82)   \
    X(layer_level_##L, "layer_level_" #L, FADER, 980.2f, 440.4f, 18, 110, &skins::FADER_18X110)        \
    X(layer_pan_##L, "layer_pan_" #L, KNOB, 1006.1f, 457.4f, 36, 36, &skins::KNOB_36)                  \
    X(layer_detune_##L, "layer_detune_" #L, KNOB, 1006.1f, 511.4f, 36, 36, &skins::KNOB_36)            \
    X(arp_on_##L, "arp_on_" #L, BUTTON, 548.4f, 488, 16, 16, &skins::SWITCH_16X16)                     \
    X(arp_mode_##L##_0, "arp_mode_" #L "_0", RADIO("arp_mode_" #L, 0), 553, 523, 17, 17,              \
      &skins::SWITCH_17X17)                                                                            \
    X(arp_mode_##L##_1, "arp_mode_" #L "_1", RADIO("arp_mode_" #L, 1), 553, 539, 17, 17,              \
      &skins::SWITCH_17X17)                                                                            \
    X(arp_mode_##L##_2, "arp_mode_" #L "_2", RADIO("arp_mode_" #L, 2), 553, 555, 17, 17,              \
      &skins::SWITCH_17X17)                                                                            \
    X(arp_mode_##L##_3, "arp_mode_" #L "_3", RADIO("arp_mode_" #L, 3), 619, 523, 17, 17,              \
      &skins::SWITCH_17X17)                                                                            \
    X(arp_mode_##L##_4, "arp_mode_" #L "_4", RADIO("arp_mode_" #L, 4), 619, 539, 17, 17,              \
      &skins::SWITCH_17X17)                                                                            \
    X(arp_octaves_##L##_0, "arp_octaves_" #L "_0", RADIO("arp_octaves_" #L, 0), 697, 523, 17, 17,     \
      &skins::SWITCH_17X17)                                                                            \
    X(arp_octaves_##L##_1, "arp_octaves_" #L "_1", RADIO("arp_octaves_" #L, 1), 727, 523, 17, 17,     \
      &skins::SWITCH_17X17)                                                                            \
    X(arp_octaves_##L##_2, "arp_octaves_" #L "_2", RADIO("arp_octaves_" #L, 2), 697, 539, 17, 17,     \
      &skins::SWITCH_17X17)                                                                            \
    X(arp_octaves_##L##_3, "arp_octaves_" #L "_3", RADIO("arp_octaves_" #L, 3), 727, 539, 17, 17,     \
      &skins::SWITCH_17X17)                                                                            \
    X(arp_hold_##L, "arp_hold_" #L, BUTTON, 697, 555, 17, 17, &skins::SWITCH_17X17)                    \
    X(arp_rate_##L, "arp_rate_" #L, KNOB, 777, 522, 36, 36, &skins::KNOB_36)                           \
    X(arp_gate_##L, "arp_gate_" #L, KNOB, 832, 522, 36, 36, &skins::KNOB_36)                           \
    X(arp_swing_##L, "arp_swing_" #L, KNOB, 887, 522, 36, 36, &skins::KNOB_36)

// The 51 rows of the effects page, which are rows 189 to 239 of CONTROLS. They take no layer
// suffix: the per-layer mixer rows spell _l1 and _l2 out, and quality (positions 0 and 1) is the
// only radio group here. Its six meters have no skin. Its faders use the 20 and 24 pixel wide
// skins, whose heights match their rows.
#define QEL7D_EFFECTS_ROWS(X)                                                                          \
    X(mixer_l1, "mixer_l1", METER, 34, 151, 18, 136, nullptr)                                          \
    X(mixer_l2, "mixer_l2", METER, 162, 151, 18, 136, nullptr)                                         \
    X(dyn_in, "dyn_in", METER, 370.5f, 151, 18, 136, nullptr)                                          \
    X(dyn_gr, "dyn_gr", METER, 675.9f, 151, 12, 136, nullptr)                                          \
    X(dyn_out, "dyn_out", METER, 699.7f, 151, 18, 136, nullptr)                                        \
    X(master, "master", METER, 995.1f, 151, 18, 136, nullptr)                                          \
    X(split_point, "split_point", FADER, 293, 151, 20, 136, &skins::FADER_20X136)                      \
    X(split, "split", BUTTON, 277.7f, 308, 17, 17, &skins::SWITCH_17X17)                               \
    X(mixer_level_l1, "mixer_level_l1", FADER, 57, 146, 24, 146, &skins::FADER_24X146)                 \
    X(mixer_pan_l1, "mixer_pan_l1", KNOB, 86, 169, 48, 48, &skins::KNOB_48)                            \
    X(mixer_detune_l1, "mixer_detune_l1", KNOB, 86, 235, 48, 48, &skins::KNOB_48)                      \
    X(layer_mute_l1, "layer_mute_l1", BUTTON, 58.9f, 308, 17, 17, &skins::SWITCH_17X17)                \
    X(mixer_level_l2, "mixer_level_l2", FADER, 185, 146, 24, 146, &skins::FADER_24X146)                \
    X(mixer_pan_l2, "mixer_pan_l2", KNOB, 214, 169, 48, 48, &skins::KNOB_48)                           \
    X(mixer_detune_l2, "mixer_detune_l2", KNOB, 214, 235, 48, 48, &skins::KNOB_48)                     \
    X(layer_mute_l2, "layer_mute_l2", BUTTON, 186.9f, 308, 17, 17, &skins::SWITCH_17X17)               \
    X(dynamics_on, "dynamics_on", BUTTON, 355, 94, 16, 16, &skins::SWITCH_16X16)                       \
    X(dynamics_threshold, "dynamics_threshold", KNOB, 417, 168, 48, 48, &skins::KNOB_48)               \
    X(dynamics_ratio, "dynamics_ratio", KNOB, 483, 168, 48, 48, &skins::KNOB_48)                       \
    X(dynamics_attack, "dynamics_attack", KNOB, 549, 168, 48, 48, &skins::KNOB_48)                     \
    X(dynamics_release, "dynamics_release", KNOB, 417, 237, 48, 48, &skins::KNOB_48)                   \
    X(dynamics_makeup, "dynamics_makeup", KNOB, 483, 237, 48, 48, &skins::KNOB_48)                     \
    X(dynamics_drive, "dynamics_drive", KNOB, 549, 237, 48, 48, &skins::KNOB_48)                       \
    X(dynamics_mix, "dynamics_mix", FADER, 623.5f, 146, 24, 146, &skins::FADER_24X146)                 \
    X(master_tune, "master_tune", FADER, 788.4f, 146, 24, 146, &skins::FADER_24X146)                   \
    X(master_volume, "master_volume", FADER, 859.3f, 146, 24, 146, &skins::FADER_24X146)               \
    X(master_drift, "master_drift", FADER, 931.5f, 146, 24, 146, &skins::FADER_24X146)                 \
    X(quality_0, "quality_0", RADIO("quality", 0), 809.2f, 308, 17, 17, &skins::SWITCH_17X17)          \
    X(quality_1, "quality_1", RADIO("quality", 1), 884.2f, 308, 17, 17, &skins::SWITCH_17X17)          \
    X(limiter_on, "limiter_on", BUTTON, 979.5f, 308, 17, 17, &skins::SWITCH_17X17)                     \
    X(phaser_on, "phaser_on", BUTTON, 19, 342, 16, 16, &skins::SWITCH_16X16)                           \
    X(phaser_rate, "phaser_rate", FADER, 41.5f, 402, 24, 130, &skins::FADER_24X130)                    \
    X(phaser_depth, "phaser_depth", FADER, 101.9f, 402, 24, 130, &skins::FADER_24X130)                 \
    X(phaser_fb, "phaser_fb", FADER, 160, 402, 24, 130, &skins::FADER_24X130)                          \
    X(phaser_stereo, "phaser_stereo", FADER, 221.2f, 402, 24, 130, &skins::FADER_24X130)               \
    X(phaser_mix, "phaser_mix", FADER, 282.4f, 402, 24, 130, &skins::FADER_24X130)                     \
    X(chorus_on, "chorus_on", BUTTON, 350.5f, 342, 16, 16, &skins::SWITCH_16X16)                       \
    X(chorus_rate, "chorus_rate", FADER, 375.5f, 402, 24, 130, &skins::FADER_24X130)                   \
    X(chorus_depth, "chorus_depth", FADER, 438.6f, 402, 24, 130, &skins::FADER_24X130)                 \
    X(chorus_mix, "chorus_mix", FADER, 499.3f, 402, 24, 130, &skins::FADER_24X130)                     \
    X(delay_on, "delay_on", BUTTON, 570, 342, 16, 16, &skins::SWITCH_16X16)                            \
    X(delay_time, "delay_time", FADER, 589.5f, 398.5f, 24, 130, &skins::FADER_24X130)                  \
    X(delay_sync, "delay_sync", BUTTON, 576.8f, 532.5f, 17, 17, &skins::SWITCH_17X17)                  \
    X(delay_feedback, "delay_feedback", FADER, 640, 402, 24, 130, &skins::FADER_24X130)                \
    X(delay_mix, "delay_mix", FADER, 706.3f, 398.5f, 24, 130, &skins::FADER_24X130)                    \
    X(delay_pingpong, "delay_pingpong", BUTTON, 677.8f, 532.5f, 17, 17, &skins::SWITCH_17X17)          \
    X(reverb_on, "reverb_on", BUTTON, 789.5f, 342, 16, 16, &skins::SWITCH_16X16)                       \
    X(reverb_size, "reverb_size", FADER, 812.3f, 402, 24, 130, &skins::FADER_24X130)                   \
    X(reverb_decay, "reverb_decay", FADER, 873, 402, 24, 130, &skins::FADER_24X130)                    \
    X(reverb_damp, "reverb_damp", FADER, 937.3f, 402, 24, 130, &skins::FADER_24X130)                   \
    X(reverb_mix, "reverb_mix", FADER, 994.8f, 402, 24, 130, &skins::FADER_24X130)

// Every row in table order.
#define QEL7D_ALL_ROWS(X)         \
    QEL7D_HEADER_ROWS(X)          \
    QEL7D_LAYER_HEAD_ROWS(X, l1)  \
    QEL7D_LAYER_BODY_ROWS(X, l1)  \
    QEL7D_LAYER_HEAD_ROWS(X, l2)  \
    QEL7D_LINK_ROW(X)             \
    QEL7D_LAYER_BODY_ROWS(X, l2)  \
    QEL7D_EFFECTS_ROWS(X)
// clang-format on
