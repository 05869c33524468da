/*
 * Pins the size and field offsets of each CLAP table and event the binding declares, then checks
 * at run time that ids, flag values and the version rule match the expected ones. The
 * static_asserts fail the build rather than a test, so a layout drift cannot reach a host. Each
 * offset can be checked against its neighbours: the gap between two offsets is the width of the
 * earlier field plus any padding.
 */
#include <cstddef>
#include <cstring>

#include <gtest/gtest.h>

#include "platform/clap/abi.h"

// The x86_64 layout of every declaration, as a host compiled from the C interface sees it.
namespace clap_abi {
namespace {

// Asserts one field's byte offset; the message is the stringized "T::field", so a failing build
// names the field that moved.
#define AT(T, field, off) static_assert(offsetof(T, field) == (off), #T "::" #field)

static_assert(sizeof(clap_version) == 12);
static_assert(sizeof(clap_plugin_entry) == 40);
// The 12-byte version is followed by four bytes of padding, because the pointer after it needs
// 8-byte alignment, so init sits at 16 rather than 12.
AT(clap_plugin_entry, init, 16);
AT(clap_plugin_entry, deinit, 24);
AT(clap_plugin_entry, get_factory, 32);

static_assert(sizeof(clap_plugin_descriptor) == 88);
AT(clap_plugin_descriptor, id, 16);
AT(clap_plugin_descriptor, version, 64);
AT(clap_plugin_descriptor, features, 80);

static_assert(sizeof(clap_plugin_factory) == 24);
AT(clap_plugin_factory, create_plugin, 16);

static_assert(sizeof(clap_plugin) == 96);
AT(clap_plugin, plugin_data, 8);
AT(clap_plugin, init, 16);
AT(clap_plugin, activate, 32);
AT(clap_plugin, process, 72);
AT(clap_plugin, get_extension, 80);
AT(clap_plugin, on_main_thread, 88);

static_assert(sizeof(clap_host) == 88);
AT(clap_host, host_data, 16);
AT(clap_host, name, 24);
AT(clap_host, version, 48);
AT(clap_host, get_extension, 56);
AT(clap_host, request_callback, 80);

static_assert(sizeof(clap_event_header) == 16);
// These offsets fix the header's field widths: size spans 0 to 4, time 4 to 8, space_id 8 to 10,
// type 10 to 12 and flags 12 to 16.
AT(clap_event_header, time, 4);
AT(clap_event_header, space_id, 8);
AT(clap_event_header, type, 10);
AT(clap_event_header, flags, 12);

static_assert(sizeof(clap_event_note) == 40);
AT(clap_event_note, note_id, 16);
AT(clap_event_note, port_index, 20);
AT(clap_event_note, channel, 22);
AT(clap_event_note, key, 24);
AT(clap_event_note, velocity, 32);

static_assert(sizeof(clap_event_note_expression) == 40);
AT(clap_event_note_expression, note_id, 20);
AT(clap_event_note_expression, key, 28);
AT(clap_event_note_expression, value, 32);

static_assert(sizeof(clap_event_param_value) == 56);
AT(clap_event_param_value, param_id, 16);
AT(clap_event_param_value, cookie, 24);
AT(clap_event_param_value, note_id, 32);
AT(clap_event_param_value, port_index, 36);
AT(clap_event_param_value, channel, 38);
AT(clap_event_param_value, key, 40);
AT(clap_event_param_value, value, 48);
// A modulation event has the same 56-byte shape as a value event, with amount where value is.
static_assert(sizeof(clap_event_param_mod) == 56);
AT(clap_event_param_mod, amount, 48);

static_assert(sizeof(clap_event_param_gesture) == 20);
AT(clap_event_param_gesture, param_id, 16);

static_assert(sizeof(clap_event_transport) == 104);
AT(clap_event_transport, flags, 16);
AT(clap_event_transport, song_pos_beats, 24);
AT(clap_event_transport, song_pos_seconds, 32);
AT(clap_event_transport, tempo, 40);
AT(clap_event_transport, tempo_inc, 48);
AT(clap_event_transport, loop_start_beats, 56);
AT(clap_event_transport, loop_end_seconds, 80);
AT(clap_event_transport, bar_start, 88);
AT(clap_event_transport, bar_number, 96);
AT(clap_event_transport, tsig_num, 100);
AT(clap_event_transport, tsig_denom, 102);

static_assert(sizeof(clap_event_midi) == 24);
AT(clap_event_midi, port_index, 16);
// data starts at 18, right after the 2-byte port_index; everything from 18 to the 24-byte end is
// data plus padding.
AT(clap_event_midi, data, 18);
static_assert(sizeof(clap_event_midi_sysex) == 40);
AT(clap_event_midi_sysex, buffer, 24);
AT(clap_event_midi_sysex, size, 32);
static_assert(sizeof(clap_event_midi2) == 36);
// From 20 to the 36-byte end leaves 16 bytes for data.
AT(clap_event_midi2, data, 20);

static_assert(sizeof(clap_input_events) == 24);
AT(clap_input_events, get, 16);
static_assert(sizeof(clap_output_events) == 16);
AT(clap_output_events, try_push, 8);

static_assert(sizeof(clap_audio_buffer) == 32);
AT(clap_audio_buffer, data64, 8);
AT(clap_audio_buffer, channel_count, 16);
AT(clap_audio_buffer, latency, 20);
AT(clap_audio_buffer, constant_mask, 24);

static_assert(sizeof(clap_process) == 64);
AT(clap_process, frames_count, 8);
AT(clap_process, transport, 16);
AT(clap_process, audio_inputs, 24);
AT(clap_process, audio_outputs, 32);
AT(clap_process, audio_inputs_count, 40);
AT(clap_process, audio_outputs_count, 44);
AT(clap_process, in_events, 48);
AT(clap_process, out_events, 56);

// Each stream table is the ctx pointer followed by one callback, 8 bytes each on x86_64.
static_assert(sizeof(clap_istream) == 16 && sizeof(clap_ostream) == 16);
AT(clap_istream, read, 8);
AT(clap_ostream, write, 8);

static_assert(sizeof(clap_audio_port_info) == 288);
// name fills bytes 4 to 260, a fixed 256-byte buffer inside the struct, not a pointer.
AT(clap_audio_port_info, name, 4);
AT(clap_audio_port_info, flags, 260);
AT(clap_audio_port_info, channel_count, 264);
AT(clap_audio_port_info, port_type, 272);
AT(clap_audio_port_info, in_place_pair, 280);
static_assert(sizeof(clap_plugin_audio_ports) == 16);

static_assert(sizeof(clap_note_port_info) == 268);
AT(clap_note_port_info, supported_dialects, 4);
AT(clap_note_port_info, preferred_dialect, 8);
AT(clap_note_port_info, name, 12);
static_assert(sizeof(clap_plugin_note_ports) == 16);

// An extension table made of a single function pointer.
static_assert(sizeof(clap_plugin_latency) == 8);

// name spans 16 to 272 (256 bytes) and module 272 to 1296 (1024 bytes); the three doubles follow
// in 8-byte steps up to the 1320-byte end.
static_assert(sizeof(clap_param_info) == 1320);
AT(clap_param_info, flags, 4);
AT(clap_param_info, cookie, 8);
AT(clap_param_info, name, 16);
AT(clap_param_info, module, 272);
AT(clap_param_info, min_value, 1296);
AT(clap_param_info, max_value, 1304);
AT(clap_param_info, default_value, 1312);
static_assert(sizeof(clap_plugin_params) == 48);
AT(clap_plugin_params, value_to_text, 24);
AT(clap_plugin_params, flush, 40);
static_assert(sizeof(clap_host_params) == 24);
AT(clap_host_params, request_flush, 16);

static_assert(sizeof(clap_plugin_state) == 16);
AT(clap_plugin_state, load, 8);

static_assert(sizeof(clap_window) == 16);
AT(clap_window, x11, 8);
static_assert(sizeof(clap_gui_resize_hints) == 12);
// preserve_aspect_ratio at offset 2 means the fields before it occupy only 2 bytes.
AT(clap_gui_resize_hints, preserve_aspect_ratio, 2);
AT(clap_gui_resize_hints, aspect_ratio_width, 4);
AT(clap_gui_resize_hints, aspect_ratio_height, 8);
static_assert(sizeof(clap_plugin_gui) == 120);
AT(clap_plugin_gui, set_scale, 32);
AT(clap_plugin_gui, set_parent, 80);
AT(clap_plugin_gui, hide, 112);
static_assert(sizeof(clap_host_gui) == 40);
AT(clap_host_gui, request_resize, 8);
AT(clap_host_gui, closed, 32);

static_assert(sizeof(clap_plugin_timer_support) == 8);
static_assert(sizeof(clap_host_timer_support) == 16);
AT(clap_host_timer_support, unregister_timer, 8);
static_assert(sizeof(clap_plugin_posix_fd_support) == 8);
static_assert(sizeof(clap_host_posix_fd_support) == 24);
AT(clap_host_posix_fd_support, unregister_fd, 16);
static_assert(sizeof(clap_host_log) == 8);

#undef AT

// Ids are compared byte for byte by hosts; a typo would make an extension invisible.
TEST(AbiTest, IdsAndNumbersAreThePublicOnes) {
    // EXPECT_STREQ compares each id by content, not by pointer.
    EXPECT_STREQ(CLAP_PLUGIN_FACTORY_ID, "clap.plugin-factory");
    EXPECT_STREQ(CLAP_EXT_AUDIO_PORTS, "clap.audio-ports");
    EXPECT_STREQ(CLAP_EXT_NOTE_PORTS, "clap.note-ports");
    EXPECT_STREQ(CLAP_EXT_LATENCY, "clap.latency");
    EXPECT_STREQ(CLAP_EXT_PARAMS, "clap.params");
    EXPECT_STREQ(CLAP_EXT_STATE, "clap.state");
    EXPECT_STREQ(CLAP_EXT_GUI, "clap.gui");
    EXPECT_STREQ(CLAP_EXT_TIMER_SUPPORT, "clap.timer-support");
    EXPECT_STREQ(CLAP_EXT_LOG, "clap.log");
    EXPECT_STREQ(CLAP_WINDOW_API_X11, "x11");
    EXPECT_STREQ(CLAP_PORT_STEREO, "stereo");

    // Event type numbers and flag bits are checked as plain integers, so a renumbered constant
    // fails here even when both sides use the name.
    EXPECT_EQ(CLAP_EVENT_MIDI2, 12);
    EXPECT_EQ(CLAP_EVENT_TRANSPORT, 9);
    EXPECT_EQ(CLAP_PARAM_IS_ENUM | CLAP_PARAM_IS_STEPPED, 65537u);
    EXPECT_EQ(CLAP_PARAM_IS_AUTOMATABLE, 32u);
    EXPECT_EQ(CLAP_PARAM_IS_HIDDEN, 4u);
    EXPECT_EQ(CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI, 3u);
    EXPECT_EQ(CLAP_TRANSPORT_IS_PLAYING, 16u);
    EXPECT_EQ(CLAP_TRANSPORT_HAS_TIME_SIGNATURE, 8u);
    EXPECT_EQ(CLAP_BEATTIME_FACTOR, 2147483648);
    EXPECT_EQ(CLAP_PROCESS_CONTINUE, 1);
    EXPECT_EQ(CLAP_INVALID_ID, 4294967295u);
}

// A version passes when its major number is at least 1, as the three cases show; entry_test uses
// the same {0, 26, 0} version for a host that create_plugin must refuse.
TEST(AbiTest, VersionCompatibilityIsMajorOneOrLater) {
    EXPECT_TRUE(clap_version_is_compatible({1, 0, 0}));
    EXPECT_TRUE(clap_version_is_compatible(CLAP_VERSION));
    EXPECT_FALSE(clap_version_is_compatible({0, 26, 0}));
}

}  // namespace
}  // namespace clap_abi
