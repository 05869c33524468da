#pragma once
#include <string_view>

// Every text the rasteriser facade reports.
namespace raster::messages {

inline constexpr std::string_view PNG_TOO_LARGE = "the image is larger than 16384 pixels on a side";
inline constexpr std::string_view PNG_EMPTY_IMAGE = "the image has no pixels";
inline constexpr std::string_view PNG_UNKNOWN = "the PNG decoder failed";

}  // namespace raster::messages
