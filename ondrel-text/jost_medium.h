#pragma once
#include <cstdint>
#include <span>

namespace ondrel_text {

// The embedded font, Jost* Medium (SIL Open Font License 1.1, see assets/OFL.txt): the TrueType
// file's bytes, compiled in at build time.
extern const std::span<const std::uint8_t> JOST_MEDIUM;

}  // namespace ondrel_text
