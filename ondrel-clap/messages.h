/*
 * Holds the user-facing text of the CLAP shell: plain C-string constants that can go straight into
 * a host log call, plus two formatters for the parameter-table check. The formatters use fmt to
 * name the offending parameters by table index, name and id. Texts that end in "(details on
 * stderr)" are short summaries of a problem whose full description goes to stderr.
 */
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

// Every fixed text of the CLAP shell, once.
namespace ondrel_clap::messages {

inline constexpr const char* INVALID_PARAM_TABLE = "invalid parameter table (details on stderr)";

// ParamIds::make calls this when a spec still carries NO_ID; index is the spec's position in the
// table, so the second entry gives "param 1".
inline std::string param_without_id(std::uint32_t index, std::string_view name) {
    return fmt::format(
        "param {} (\"{}\") has no id. Give every ParamSpec a stable `.id(n)`; hosts save "
        "automation and projects against it",
        index, name);
}

// The two names come from neighbours in a list sorted by id, and that sort is not stable, so a and
// b may arrive in either table order.
inline std::string params_share_id(std::string_view a, std::string_view b, std::uint32_t id) {
    return fmt::format("params \"{}\" and \"{}\" share id {}. Param ids must be unique", a, b, id);
}

}  // namespace ondrel_clap::messages

namespace ondrel_clap::messages {

inline constexpr const char* ACTIVATED_TWICE = "activated twice";
inline constexpr const char* EXPECTED_F32 = "expected f32 audio";
inline constexpr const char* UNPAIRED_BUFFERS =
    "audio buffers do not pair: one side 32-bit only, the other 64-bit only, or channels without buffers";
inline constexpr const char* FRAMES_PAST_MAXIMUM =
    "block refused: its frames_count is past the max_frames_count given at activation";
inline constexpr const char* SAMPLE_RATE_REFUSED =
    "sample rate refused: it must be finite and within 8000 to 768000 Hz";
inline constexpr const char* EDITOR_BUSY = "editor state is busy";
inline constexpr const char* COULD_NOT_WRITE_STATE = "could not write state";
inline constexpr const char* COULD_NOT_READ_STATE = "could not read state";
inline constexpr const char* INVALID_STATE = "invalid state (details on stderr)";
inline constexpr const char* NO_USABLE_HANDLE = "host window has no usable handle";
inline constexpr const char* COULD_NOT_OPEN_EDITOR = "could not open the editor window";
// Ends in a colon and a space so a caller can append a further detail.
inline constexpr const char* COULD_NOT_OPEN_EDITOR_LINE = "could not open the editor: ";

}  // namespace ondrel_clap::messages
