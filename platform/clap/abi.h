#pragma once
#include <cstddef>
#include <cstdint>

// Our declarations of the CLAP 1.2 C ABI: the entry, the plug-in factory, the plug-in and host
// tables, events and event lists, audio buffers, process data, streams, and the extensions this
// system offers or asks a host for. Layouts follow the C rules of the x86_64 System V ABI; the
// static_asserts at the end pin the ones a mistake would silently break, the tests pin the rest.
// Names keep the C spelling so a reader can match them to the public interface one to one.
namespace clap_abi {

// Constants have internal linkage, so the C language linkage of the block below touches only the
// function types of the table fields.
extern "C" {

// ---- Basic types and sizes -------------------------------------------------------------------

using clap_id = std::uint32_t;
constexpr clap_id CLAP_INVALID_ID = 0xFFFFFFFFu;

constexpr std::uint32_t CLAP_NAME_SIZE = 256;   // display names, with the zero byte
constexpr std::uint32_t CLAP_PATH_SIZE = 1024;  // module paths of parameters

// Fixed point time: beats and seconds scaled by 2^31.
using clap_beattime = std::int64_t;
using clap_sectime = std::int64_t;
constexpr std::int64_t CLAP_BEATTIME_FACTOR = std::int64_t{1} << 31;
constexpr std::int64_t CLAP_SECTIME_FACTOR = std::int64_t{1} << 31;

struct clap_version {
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t revision;
};

// The version this system is written against; plug-in descriptors announce it.
constexpr clap_version CLAP_VERSION{1, 2, 2};


struct clap_host;
struct clap_plugin;

// ---- Events ----------------------------------------------------------------------------------

// Every event begins with this header; `size` covers the whole event, header included, and `time`
// is the frame offset inside the current block.
struct clap_event_header {
    std::uint32_t size;
    std::uint32_t time;
    std::uint16_t space_id;
    std::uint16_t type;
    std::uint32_t flags;
};

constexpr std::uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

// Header flags.
constexpr std::uint32_t CLAP_EVENT_IS_LIVE = 1u << 0;
constexpr std::uint32_t CLAP_EVENT_DONT_RECORD = 1u << 1;

// Event types of the core space.
constexpr std::uint16_t CLAP_EVENT_NOTE_ON = 0;
constexpr std::uint16_t CLAP_EVENT_NOTE_OFF = 1;
constexpr std::uint16_t CLAP_EVENT_NOTE_CHOKE = 2;
constexpr std::uint16_t CLAP_EVENT_NOTE_END = 3;
constexpr std::uint16_t CLAP_EVENT_NOTE_EXPRESSION = 4;
constexpr std::uint16_t CLAP_EVENT_PARAM_VALUE = 5;
constexpr std::uint16_t CLAP_EVENT_PARAM_MOD = 6;
constexpr std::uint16_t CLAP_EVENT_PARAM_GESTURE_BEGIN = 7;
constexpr std::uint16_t CLAP_EVENT_PARAM_GESTURE_END = 8;
constexpr std::uint16_t CLAP_EVENT_TRANSPORT = 9;
constexpr std::uint16_t CLAP_EVENT_MIDI = 10;
constexpr std::uint16_t CLAP_EVENT_MIDI_SYSEX = 11;
constexpr std::uint16_t CLAP_EVENT_MIDI2 = 12;

// Note on, off, choke and end. -1 in note_id, port_index, channel or key is a wildcard.
struct clap_event_note {
    clap_event_header header;
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;  // 0..15
    std::int16_t key;      // 0..127
    double velocity;       // 0..1
};

struct clap_event_note_expression {
    clap_event_header header;
    std::int32_t expression_id;
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    double value;
};

// A parameter value; note_id, port_index, channel and key narrow it to one voice (-1: all).
struct clap_event_param_value {
    clap_event_header header;
    clap_id param_id;
    void* cookie;
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    double value;
};

struct clap_event_param_mod {
    clap_event_header header;
    clap_id param_id;
    void* cookie;
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    double amount;
};

// Gesture begin and end share one layout.
struct clap_event_param_gesture {
    clap_event_header header;
    clap_id param_id;
};

// Transport flags: which fields of clap_event_transport are meaningful, and the play state.
constexpr std::uint32_t CLAP_TRANSPORT_HAS_TEMPO = 1u << 0;
constexpr std::uint32_t CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1u << 1;
constexpr std::uint32_t CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1u << 2;
constexpr std::uint32_t CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1u << 3;
constexpr std::uint32_t CLAP_TRANSPORT_IS_PLAYING = 1u << 4;
constexpr std::uint32_t CLAP_TRANSPORT_IS_RECORDING = 1u << 5;
constexpr std::uint32_t CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1u << 6;
constexpr std::uint32_t CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1u << 7;

struct clap_event_transport {
    clap_event_header header;
    std::uint32_t flags;
    clap_beattime song_pos_beats;
    clap_sectime song_pos_seconds;
    double tempo;      // beats per minute
    double tempo_inc;  // tempo change per frame until the next transport event
    clap_beattime loop_start_beats;
    clap_beattime loop_end_beats;
    clap_sectime loop_start_seconds;
    clap_sectime loop_end_seconds;
    clap_beattime bar_start;
    std::int32_t bar_number;
    std::uint16_t tsig_num;
    std::uint16_t tsig_denom;
};

struct clap_event_midi {
    clap_event_header header;
    std::uint16_t port_index;
    std::uint8_t data[3];
};

// The buffer belongs to the sender and lives only during the call.
struct clap_event_midi_sysex {
    clap_event_header header;
    std::uint16_t port_index;
    const std::uint8_t* buffer;
    std::uint32_t size;
};

struct clap_event_midi2 {
    clap_event_header header;
    std::uint16_t port_index;
    std::uint32_t data[4];
};

// Input events arrive sorted by time; `get` answers a pointer owned by the list for the call.
struct clap_input_events {
    void* ctx;
    std::uint32_t (*size)(const clap_input_events* list);
    const clap_event_header* (*get)(const clap_input_events* list, std::uint32_t index);
};

// `try_push` copies the event; false means the host dropped it (list full).
struct clap_output_events {
    void* ctx;
    bool (*try_push)(const clap_output_events* list, const clap_event_header* event);
};

// ---- Audio buffers and processing ------------------------------------------------------------

// One port: either data32 or data64 carries channel_count channel pointers.
struct clap_audio_buffer {
    float** data32;
    double** data64;
    std::uint32_t channel_count;
    std::uint32_t latency;
    std::uint64_t constant_mask;  // bit i: channel i holds one value for the whole block
};

using clap_process_status = std::int32_t;
constexpr clap_process_status CLAP_PROCESS_ERROR = 0;
constexpr clap_process_status CLAP_PROCESS_CONTINUE = 1;
constexpr clap_process_status CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2;
constexpr clap_process_status CLAP_PROCESS_TAIL = 3;
constexpr clap_process_status CLAP_PROCESS_SLEEP = 4;

struct clap_process {
    std::int64_t steady_time;  // -1 when the host has no steady clock
    std::uint32_t frames_count;
    const clap_event_transport* transport;  // null when the host has none (free running)
    const clap_audio_buffer* audio_inputs;
    clap_audio_buffer* audio_outputs;
    std::uint32_t audio_inputs_count;
    std::uint32_t audio_outputs_count;
    const clap_input_events* in_events;
    const clap_output_events* out_events;
};

// ---- Host, plug-in, descriptor, factory, entry -----------------------------------------------

struct clap_host {
    clap_version clap_version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    const void* (*get_extension)(const clap_host* host, const char* extension_id);
    void (*request_restart)(const clap_host* host);
    void (*request_process)(const clap_host* host);
    void (*request_callback)(const clap_host* host);
};

struct clap_plugin_descriptor {
    clap_version clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    const char* const* features;  // null-terminated array
};

struct clap_plugin {
    const clap_plugin_descriptor* desc;
    void* plugin_data;
    bool (*init)(const clap_plugin* plugin);
    void (*destroy)(const clap_plugin* plugin);
    bool (*activate)(const clap_plugin* plugin, double sample_rate, std::uint32_t min_frames_count,
                     std::uint32_t max_frames_count);
    void (*deactivate)(const clap_plugin* plugin);
    bool (*start_processing)(const clap_plugin* plugin);
    void (*stop_processing)(const clap_plugin* plugin);
    void (*reset)(const clap_plugin* plugin);
    clap_process_status (*process)(const clap_plugin* plugin, const clap_process* process);
    const void* (*get_extension)(const clap_plugin* plugin, const char* id);
    void (*on_main_thread)(const clap_plugin* plugin);
};

constexpr const char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

struct clap_plugin_factory {
    std::uint32_t (*get_plugin_count)(const clap_plugin_factory* factory);
    const clap_plugin_descriptor* (*get_plugin_descriptor)(const clap_plugin_factory* factory,
                                                           std::uint32_t index);
    const clap_plugin* (*create_plugin)(const clap_plugin_factory* factory, const clap_host* host,
                                        const char* plugin_id);
};

// The module exports one of these under the symbol name "clap_entry".
struct clap_plugin_entry {
    clap_version clap_version;
    bool (*init)(const char* plugin_path);
    void (*deinit)();
    const void* (*get_factory)(const char* factory_id);
};

// ---- Streams (state) -------------------------------------------------------------------------

// read: bytes read (> 0), 0 at the end of the stream, -1 on error.
struct clap_istream {
    void* ctx;
    std::int64_t (*read)(const clap_istream* stream, void* buffer, std::uint64_t size);
};

// write: bytes written (>= 0; may be fewer than asked), -1 on error.
struct clap_ostream {
    void* ctx;
    std::int64_t (*write)(const clap_ostream* stream, const void* buffer, std::uint64_t size);
};

// ---- Extension: audio ports ------------------------------------------------------------------

constexpr const char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
constexpr const char CLAP_PORT_MONO[] = "mono";
constexpr const char CLAP_PORT_STEREO[] = "stereo";

constexpr std::uint32_t CLAP_AUDIO_PORT_IS_MAIN = 1u << 0;
constexpr std::uint32_t CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1u << 1;
constexpr std::uint32_t CLAP_AUDIO_PORT_PREFERS_64BITS = 1u << 2;
constexpr std::uint32_t CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1u << 3;

struct clap_audio_port_info {
    clap_id id;
    char name[CLAP_NAME_SIZE];
    std::uint32_t flags;
    std::uint32_t channel_count;
    const char* port_type;  // CLAP_PORT_STEREO, CLAP_PORT_MONO or null
    clap_id in_place_pair;  // CLAP_INVALID_ID: none
};

struct clap_plugin_audio_ports {
    std::uint32_t (*count)(const clap_plugin* plugin, bool is_input);
    bool (*get)(const clap_plugin* plugin, std::uint32_t index, bool is_input,
                clap_audio_port_info* info);
};

// ---- Extension: note ports -------------------------------------------------------------------

constexpr const char CLAP_EXT_NOTE_PORTS[] = "clap.note-ports";

// Note dialects, a bit set.
constexpr std::uint32_t CLAP_NOTE_DIALECT_CLAP = 1u << 0;
constexpr std::uint32_t CLAP_NOTE_DIALECT_MIDI = 1u << 1;
constexpr std::uint32_t CLAP_NOTE_DIALECT_MIDI_MPE = 1u << 2;
constexpr std::uint32_t CLAP_NOTE_DIALECT_MIDI2 = 1u << 3;

struct clap_note_port_info {
    clap_id id;
    std::uint32_t supported_dialects;
    std::uint32_t preferred_dialect;
    char name[CLAP_NAME_SIZE];
};

struct clap_plugin_note_ports {
    std::uint32_t (*count)(const clap_plugin* plugin, bool is_input);
    bool (*get)(const clap_plugin* plugin, std::uint32_t index, bool is_input,
                clap_note_port_info* info);
};

// ---- Extension: latency ----------------------------------------------------------------------

constexpr const char CLAP_EXT_LATENCY[] = "clap.latency";

struct clap_plugin_latency {
    std::uint32_t (*get)(const clap_plugin* plugin);
};

// ---- Extension: params -----------------------------------------------------------------------

constexpr const char CLAP_EXT_PARAMS[] = "clap.params";

constexpr std::uint32_t CLAP_PARAM_IS_STEPPED = 1u << 0;
constexpr std::uint32_t CLAP_PARAM_IS_PERIODIC = 1u << 1;
constexpr std::uint32_t CLAP_PARAM_IS_HIDDEN = 1u << 2;
constexpr std::uint32_t CLAP_PARAM_IS_READONLY = 1u << 3;
constexpr std::uint32_t CLAP_PARAM_IS_BYPASS = 1u << 4;
constexpr std::uint32_t CLAP_PARAM_IS_AUTOMATABLE = 1u << 5;
constexpr std::uint32_t CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1u << 6;
constexpr std::uint32_t CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1u << 7;
constexpr std::uint32_t CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1u << 8;
constexpr std::uint32_t CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1u << 9;
constexpr std::uint32_t CLAP_PARAM_IS_MODULATABLE = 1u << 10;
constexpr std::uint32_t CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1u << 11;
constexpr std::uint32_t CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1u << 12;
constexpr std::uint32_t CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1u << 13;
constexpr std::uint32_t CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1u << 14;
constexpr std::uint32_t CLAP_PARAM_REQUIRES_PROCESS = 1u << 15;
constexpr std::uint32_t CLAP_PARAM_IS_ENUM = 1u << 16;

struct clap_param_info {
    clap_id id;
    std::uint32_t flags;
    void* cookie;
    char name[CLAP_NAME_SIZE];
    char module[CLAP_PATH_SIZE];
    double min_value;
    double max_value;
    double default_value;
};

struct clap_plugin_params {
    std::uint32_t (*count)(const clap_plugin* plugin);
    bool (*get_info)(const clap_plugin* plugin, std::uint32_t param_index, clap_param_info* info);
    bool (*get_value)(const clap_plugin* plugin, clap_id param_id, double* out_value);
    bool (*value_to_text)(const clap_plugin* plugin, clap_id param_id, double value,
                          char* out_buffer, std::uint32_t out_buffer_capacity);
    bool (*text_to_value)(const clap_plugin* plugin, clap_id param_id, const char* text,
                          double* out_value);
    void (*flush)(const clap_plugin* plugin, const clap_input_events* in,
                  const clap_output_events* out);
};

// Host side: what to rescan, what to clear.
constexpr std::uint32_t CLAP_PARAM_RESCAN_VALUES = 1u << 0;
constexpr std::uint32_t CLAP_PARAM_RESCAN_TEXT = 1u << 1;
constexpr std::uint32_t CLAP_PARAM_RESCAN_INFO = 1u << 2;
constexpr std::uint32_t CLAP_PARAM_RESCAN_ALL = 1u << 3;

constexpr std::uint32_t CLAP_PARAM_CLEAR_ALL = 1u << 0;
constexpr std::uint32_t CLAP_PARAM_CLEAR_AUTOMATIONS = 1u << 1;
constexpr std::uint32_t CLAP_PARAM_CLEAR_MODULATIONS = 1u << 2;

struct clap_host_params {
    void (*rescan)(const clap_host* host, std::uint32_t flags);
    void (*clear)(const clap_host* host, clap_id param_id, std::uint32_t flags);
    void (*request_flush)(const clap_host* host);
};

// ---- Extension: state ------------------------------------------------------------------------

constexpr const char CLAP_EXT_STATE[] = "clap.state";

struct clap_plugin_state {
    bool (*save)(const clap_plugin* plugin, const clap_ostream* stream);
    bool (*load)(const clap_plugin* plugin, const clap_istream* stream);
};

// ---- Extension: gui --------------------------------------------------------------------------

constexpr const char CLAP_EXT_GUI[] = "clap.gui";
constexpr const char CLAP_WINDOW_API_X11[] = "x11";
constexpr const char CLAP_WINDOW_API_WAYLAND[] = "wayland";
constexpr const char CLAP_WINDOW_API_WIN32[] = "win32";
constexpr const char CLAP_WINDOW_API_COCOA[] = "cocoa";

using clap_xwnd = unsigned long;

struct clap_window {
    const char* api;
    union {
        void* cocoa;
        clap_xwnd x11;
        void* win32;
        void* ptr;
    };
};

struct clap_gui_resize_hints {
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    std::uint32_t aspect_ratio_width;
    std::uint32_t aspect_ratio_height;
};

struct clap_plugin_gui {
    bool (*is_api_supported)(const clap_plugin* plugin, const char* api, bool is_floating);
    bool (*get_preferred_api)(const clap_plugin* plugin, const char** api, bool* is_floating);
    bool (*create)(const clap_plugin* plugin, const char* api, bool is_floating);
    void (*destroy)(const clap_plugin* plugin);
    bool (*set_scale)(const clap_plugin* plugin, double scale);
    bool (*get_size)(const clap_plugin* plugin, std::uint32_t* width, std::uint32_t* height);
    bool (*can_resize)(const clap_plugin* plugin);
    bool (*get_resize_hints)(const clap_plugin* plugin, clap_gui_resize_hints* hints);
    bool (*adjust_size)(const clap_plugin* plugin, std::uint32_t* width, std::uint32_t* height);
    bool (*set_size)(const clap_plugin* plugin, std::uint32_t width, std::uint32_t height);
    bool (*set_parent)(const clap_plugin* plugin, const clap_window* window);
    bool (*set_transient)(const clap_plugin* plugin, const clap_window* window);
    void (*suggest_title)(const clap_plugin* plugin, const char* title);
    bool (*show)(const clap_plugin* plugin);
    bool (*hide)(const clap_plugin* plugin);
};

struct clap_host_gui {
    void (*resize_hints_changed)(const clap_host* host);
    bool (*request_resize)(const clap_host* host, std::uint32_t width, std::uint32_t height);
    bool (*request_show)(const clap_host* host);
    bool (*request_hide)(const clap_host* host);
    void (*closed)(const clap_host* host, bool was_destroyed);
};

// ---- Extension: timer support ----------------------------------------------------------------

constexpr const char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";

struct clap_plugin_timer_support {
    void (*on_timer)(const clap_plugin* plugin, clap_id timer_id);
};

struct clap_host_timer_support {
    bool (*register_timer)(const clap_host* host, std::uint32_t period_ms, clap_id* timer_id);
    bool (*unregister_timer)(const clap_host* host, clap_id timer_id);
};

// ---- Host extension: log ---------------------------------------------------------------------

constexpr const char CLAP_EXT_LOG[] = "clap.log";

using clap_log_severity = std::int32_t;
constexpr clap_log_severity CLAP_LOG_DEBUG = 0;
constexpr clap_log_severity CLAP_LOG_INFO = 1;
constexpr clap_log_severity CLAP_LOG_WARNING = 2;
constexpr clap_log_severity CLAP_LOG_ERROR = 3;
constexpr clap_log_severity CLAP_LOG_FATAL = 4;
constexpr clap_log_severity CLAP_LOG_HOST_MISBEHAVING = 5;
constexpr clap_log_severity CLAP_LOG_PLUGIN_MISBEHAVING = 6;

struct clap_host_log {
    void (*log)(const clap_host* host, clap_log_severity severity, const char* msg);
};

}  // extern "C"

// Any 1.x peer speaks this ABI; the 0.x drafts had other layouts.
constexpr bool clap_version_is_compatible(clap_version v) noexcept { return v.major >= 1; }

// Layout anchors: the structs every call passes. The full table of sizes and offsets is in the
// tests.
static_assert(sizeof(void*) == 8, "these declarations describe the 64-bit ABI");
static_assert(sizeof(clap_event_header) == 16);
static_assert(sizeof(clap_event_note) == 40 && offsetof(clap_event_note, velocity) == 32);
static_assert(sizeof(clap_event_param_value) == 56 && offsetof(clap_event_param_value, value) == 48);
static_assert(sizeof(clap_event_transport) == 104);
static_assert(sizeof(clap_event_midi) == 24);
static_assert(sizeof(clap_process) == 64);
static_assert(sizeof(clap_audio_buffer) == 32);
static_assert(sizeof(clap_plugin) == 96);
static_assert(sizeof(clap_host) == 88);
static_assert(sizeof(clap_plugin_entry) == 40);
static_assert(sizeof(clap_param_info) == 1320);

}  // namespace clap_abi
