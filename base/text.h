#pragma once
#include <optional>
#include <string>
#include <string_view>

// Locale-independent text helpers over UTF-8.
namespace base {

// Removes characters with the Unicode White_Space property from both ends. Malformed UTF-8 is not
// white space and stops the trim.
std::string_view trim(std::string_view text) noexcept;
// The same at the end only.
std::string_view trim_end(std::string_view text) noexcept;

// Equal ignoring ASCII letter case: same byte length, A-Z folded to a-z, every other byte equal.
bool equals_ascii_ci(std::string_view a, std::string_view b) noexcept;

// Decodes one UTF-8 scalar at text[pos]; returns the code point and advances pos, or returns
// 0xFFFD and advances one byte on malformed input.
char32_t decode_utf8(std::string_view text, std::size_t& pos) noexcept;
// The same, but none for a malformed sequence (pos still advances one byte), so a real U+FFFD
// can be told from a bad byte.
std::optional<char32_t> decode_utf8_strict(std::string_view text, std::size_t& pos) noexcept;
bool is_valid_utf8(std::string_view text) noexcept;
void append_utf8(std::string& out, char32_t cp);

bool is_white_space(char32_t cp) noexcept;

// The full Unicode lower-case form: each scalar's lower-case mapping, U+0130 as "i" with a combining
// dot above, and a capital sigma at the end of a word as the final sigma. Malformed bytes are kept
// as they are.
std::string to_lower(std::string_view text);

// The longest prefix of at most max_bytes bytes that does not split a UTF-8 sequence.
std::string_view cut_utf8(std::string_view text, std::size_t max_bytes) noexcept;

// Names a message quotes are cut to this many code points: every name a file system can hold
// (255 bytes) stays whole, and no message grows with what it names.
inline constexpr std::size_t SHOWN_NAME_MAX = 256;
// A name as a message quotes it: whole up to SHOWN_NAME_MAX code points (a malformed byte counts
// as one), else its first SHOWN_NAME_MAX and "…".
std::string shown_name(std::string_view name);

}  // namespace base
