#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/clap/abi/core.h"

// Our declarations of the CLAP 1.2 C ABI. Events and event lists.
namespace clap_abi {

extern "C" {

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

}  // extern "C"

static_assert(sizeof(clap_event_header) == 16);
static_assert(sizeof(clap_event_note) == 40 && offsetof(clap_event_note, velocity) == 32);
static_assert(sizeof(clap_event_param_value) == 56 && offsetof(clap_event_param_value, value) == 48);
static_assert(sizeof(clap_event_transport) == 104);
static_assert(sizeof(clap_event_midi) == 24);

}  // namespace clap_abi
