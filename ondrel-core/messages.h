#pragma once
#include <string_view>

// Fixed messages of the toolkit's rasters. The corrupt-PNG text is assembled as
// CORRUPT_PNG_0 + scale + CORRUPT_PNG_1 + "embedded" or the asset's name + CORRUPT_PNG_2 + reason.
namespace ondrel_core::messages {

inline constexpr std::string_view CORRUPT_PNG_0 = "faceplate PNG for scale ";
inline constexpr std::string_view CORRUPT_PNG_1 = " (";
inline constexpr std::string_view CORRUPT_PNG_2 = ") is corrupt: ";
inline constexpr std::string_view EMBEDDED = "embedded";
inline constexpr std::string_view FACEPLATE_SIZE = "faceplate has non-zero size";
inline constexpr std::string_view JUST_CACHED = "just cached";
inline constexpr std::string_view SKIN_FRAME_INDEX = "skin frame index out of range";

}  // namespace ondrel_core::messages
