/*
 * Declares the params extension as C layouts. Each parameter is described by a flag bit set and a
 * fixed-size clap_param_info record. The host walks the parameters by index with count and
 * get_info, then reads, formats and parses values by clap_id. It can also flush events through the
 * plug-in outside processing. The host table lets the plug-in ask for rescans, for clearing
 * automation or modulation, and for a flush.
 */
#pragma once
#include <cstdint>

#include "platform/clap/abi/events.h"

// Our declarations of the CLAP 1.2 C ABI. Extension: params, plug-in and host side.
namespace clap_abi {

extern "C" {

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

// The size comes to 1320: 4 + 4 + 8 for id, flags and cookie, then 256 + 1024 for the two name
// buffers, then 3 × 8 for the doubles.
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
    // Indexed by position, 0 to count() − 1, while the calls below it take the parameter's
    // clap_id.
    bool (*get_info)(const clap_plugin* plugin, std::uint32_t param_index, clap_param_info* info);
    bool (*get_value)(const clap_plugin* plugin, clap_id param_id, double* out_value);
    // Writes the text into the caller's buffer of out_buffer_capacity bytes, zero byte included.
    bool (*value_to_text)(const clap_plugin* plugin, clap_id param_id, double value, char* out_buffer,
                          std::uint32_t out_buffer_capacity);
    bool (*text_to_value)(const clap_plugin* plugin, clap_id param_id, const char* text, double* out_value);
    // Takes parameter events in and pushes any the plug-in emits to out, using the event list
    // tables from events.h.
    void (*flush)(const clap_plugin* plugin, const clap_input_events* in, const clap_output_events* out);
};

// Host side: what to rescan, what to clear.
constexpr std::uint32_t CLAP_PARAM_RESCAN_VALUES = 1u << 0;
// Rescan flags are single bits and may be combined in one rescan call.
constexpr std::uint32_t CLAP_PARAM_RESCAN_TEXT = 1u << 1;
constexpr std::uint32_t CLAP_PARAM_RESCAN_INFO = 1u << 2;
constexpr std::uint32_t CLAP_PARAM_RESCAN_ALL = 1u << 3;

// Clear flags form their own bit set, passed with the one param_id that clear names.
constexpr std::uint32_t CLAP_PARAM_CLEAR_ALL = 1u << 0;
constexpr std::uint32_t CLAP_PARAM_CLEAR_AUTOMATIONS = 1u << 1;
constexpr std::uint32_t CLAP_PARAM_CLEAR_MODULATIONS = 1u << 2;

struct clap_host_params {
    void (*rescan)(const clap_host* host, std::uint32_t flags);
    void (*clear)(const clap_host* host, clap_id param_id, std::uint32_t flags);
    // Asks the host to call the plug-in's flush.
    void (*request_flush)(const clap_host* host);
};

}  // extern "C"

static_assert(sizeof(clap_param_info) == 1320);

}  // namespace clap_abi
