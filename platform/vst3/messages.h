#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

// Every text the VST3 face makes up or writes to standard error, once.
namespace vst3_face::messages {

// Names of the parameters and units the face adds for the MIDI note input.
inline constexpr const char* ROOT_UNIT = "Root";
inline std::string midi_unit(int channel) { return fmt::format("MIDI Channel {}", channel + 1); }
inline std::string midi_param(int channel, std::string_view controller) {
    return fmt::format("MIDI Ch {} {}", channel + 1, controller);
}
inline constexpr const char* MOD_WHEEL = "Mod Wheel";
inline constexpr const char* SUSTAIN = "Sustain";
inline constexpr const char* CHANNEL_PRESSURE = "Channel Pressure";
inline constexpr const char* PITCH_BEND = "Pitch Bend";

// Standard-error lines, after "<plug-in id>: ".
inline constexpr const char* UNKNOWN_EXCEPTION = "unknown exception";
inline constexpr const char* MIDI_IDS_TAKEN =
    "a parameter id lies in the range of the MIDI-mapping parameters; MIDI mapping is off";
inline std::string dropped_events(std::uint64_t count) {
    return fmt::format("{} events dropped: the block held more than the event capacity", count);
}

inline std::string lost_edits(std::uint64_t count) {
    return fmt::format("{} edits reported while processing were lost: the edit ring was full", count);
}

inline std::string lost_log_lines(std::uint64_t count) {
    return fmt::format("{} lines logged while processing were lost: the log ring was full", count);
}

}  // namespace vst3_face::messages
