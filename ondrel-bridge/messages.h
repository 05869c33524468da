#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include <fmt/format.h>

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
    return fmt::format(fmt::runtime(pattern), a, b);
}

}  // namespace ondrel_bridge::messages
