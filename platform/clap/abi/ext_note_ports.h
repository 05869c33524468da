#pragma once
#include <cstdint>

#include "platform/clap/abi/core.h"

// Our declarations of the CLAP 1.2 C ABI. Extension: note ports.
namespace clap_abi {

extern "C" {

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
    bool (*get)(const clap_plugin* plugin, std::uint32_t index, bool is_input, clap_note_port_info* info);
};

}  // extern "C"

}  // namespace clap_abi
