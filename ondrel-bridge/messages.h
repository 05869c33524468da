#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Every fixed text of the link and the telemetry block, once, so tests compare them byte for byte.
// All of them are violated invariants: they stop the editor-side call that meets them and never
// occur on the audio path.
namespace ondrel_bridge::messages {

inline constexpr std::string_view FRAME_OVER_MAX = "a frame of {} words is over MAX_FRAME";
inline constexpr std::string_view WORD_OUTSIDE = "word {} is outside a block of {} words";
inline constexpr std::string_view PARAM_OUTSIDE = "parameter {} is outside a table of {} parameters";
inline constexpr std::string_view DEFAULTS_COUNT = "{} default values given for {} parameters";
inline constexpr std::string_view ZERO_RING = "the event ring needs a capacity of at least 1";

// Fills the "{}" places of a message in order with unsigned numbers.
inline std::string fill(std::string_view pattern, std::size_t a, std::size_t b = 0) {
    std::string out;
    int used = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}') {
            out += std::to_string(used++ == 0 ? a : b);
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

}  // namespace ondrel_bridge::messages
