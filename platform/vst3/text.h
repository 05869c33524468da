#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/vst3/abi.h"

// Texts crossing the VST3 ABI: UTF-16 fields (String128 and friends) and fixed 8-bit fields.
// Pure functions; any thread; nothing here throws except from_utf16's allocation.
namespace vst3_face {

// Writes `utf8` as UTF-16 into `out` of `capacity` units and terminates it. A text that does not
// fit is cut before the first character that would not fit whole; malformed UTF-8 becomes U+FFFD.
// Nothing is written when out is null or capacity is 0.
void write_utf16(std::string_view utf8, TChar* out, std::size_t capacity) noexcept;

// Reads up to the zero unit or `max_units` units as UTF-8; unpaired surrogates become U+FFFD.
std::string from_utf16(const TChar* text, std::size_t max_units);

// Copies `text` into a fixed 8-bit field of `capacity` bytes, terminated, cut on a UTF-8
// character boundary.
void write_utf8(std::string_view text, char* out, std::size_t capacity) noexcept;

}  // namespace vst3_face
