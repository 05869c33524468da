#pragma once
#include <string_view>

// Fixed messages of text drawing. The parse failure is assembled as
// FONT_WONT_PARSE_0 + face id + FONT_WONT_PARSE_1 + the parser's message.
namespace ondrel_text::messages {

inline constexpr std::string_view FONT_WONT_PARSE_0 = "embedded font ";
inline constexpr std::string_view FONT_WONT_PARSE_1 = " won't parse: ";

}  // namespace ondrel_text::messages
