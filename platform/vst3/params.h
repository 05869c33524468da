#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/clap/abi.h"
#include "platform/vst3/abi.h"

// The VST3 parameters of one instance: one per CLAP parameter (same id, values normalised to
// 0..1), then the MIDI-mapping parameters of the note input (mod wheel, sustain, channel pressure
// and pitch bend on each of the 16 channels), which the face turns back into MIDI events.
// Built on the main thread at initialisation and never changed afterwards, so the audio thread
// reads it without a lock; lookups there are binary searches that neither allocate nor throw.
namespace vst3_face {

struct ParamEntry {
    clap_abi::clap_id id = clap_abi::CLAP_INVALID_ID;
    std::uint32_t clap_flags = 0;
    void* cookie = nullptr;
    double min = 0.0;
    double max = 1.0;
    double def = 0.0;
    int32 steps = 0;  // 0: continuous; else the number of steps between min and max
    std::string name;

    double to_normalized(double plain) const noexcept;  // clamped to 0..1; NaN gives 0
    double to_plain(double normalized) const noexcept;  // normalized clamped to 0..1 first
    int32 vst_flags() const noexcept;
};

// The controllers of one MIDI channel the face maps, in parameter order.
enum class MidiSlot : std::uint8_t { ModWheel = 0, Sustain = 1, ChannelPressure = 2, PitchBend = 3 };
constexpr int MIDI_SLOTS = 4;
constexpr int MIDI_CHANNELS = 16;
constexpr ParamID MIDI_PARAM_BASE = 0x7F000000u;
constexpr int MIDI_PARAM_COUNT = MIDI_SLOTS * MIDI_CHANNELS;

struct MidiParam {
    int channel;  // 0..15
    MidiSlot slot;
};

// Id of the MIDI-mapping parameter of a channel and slot, and the way back (none for other ids).
constexpr ParamID midi_param_id(int channel, MidiSlot slot) noexcept {
    return MIDI_PARAM_BASE + static_cast<ParamID>(channel * MIDI_SLOTS + static_cast<int>(slot));
}
std::optional<MidiParam> midi_param_of(ParamID id) noexcept;
// Steps of a slot's value: 127 for the 7-bit controllers, 16383 for the pitch bend.
int32 midi_steps(MidiSlot slot) noexcept;
// The three MIDI bytes for a normalised value of a MIDI-mapping parameter.
std::array<std::uint8_t, 3> midi_bytes(MidiParam p, double normalized) noexcept;

class ParamTable {
public:
    ParamTable() = default;
    // Reads every parameter through the plug-in's params extension (null: none). Main thread.
    ParamTable(const clap_abi::clap_plugin* plugin, const clap_abi::clap_plugin_params* params);

    // CLAP parameters first, in the plug-in's order, then the MIDI-mapping parameters.
    int32 count() const noexcept;
    bool info(int32 index, ParameterInfo& out) const noexcept;

    // The CLAP parameter with this id, or null. Audio-thread safe.
    const ParamEntry* find(ParamID id) const noexcept;
    const std::vector<ParamEntry>& entries() const noexcept { return entries_; }
    bool midi_mapped() const noexcept { return midi_mapped_; }

private:
    std::vector<ParamEntry> entries_;
    std::vector<std::uint32_t> by_id_;  // indices into entries_, sorted by id
    bool midi_mapped_ = true;           // false when a CLAP id lies in the MIDI range
};

}  // namespace vst3_face
