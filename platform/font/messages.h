/*
 * The fixed texts a failed Font::parse reports in its error; the tests compare them exactly, so
 * any change here shows in both.
 */
#pragma once
#include <string_view>

// Every text the font facade reports.
namespace font::messages {

inline constexpr std::string_view TOO_SHORT = "the data is too short to be a font";
inline constexpr std::string_view NO_FACE = "no font at index 0";
inline constexpr std::string_view BAD_TABLES = "a required font table is missing or damaged";
inline constexpr std::string_view NO_UNITS_PER_EM = "the font has 0 units per em";

}  // namespace font::messages
