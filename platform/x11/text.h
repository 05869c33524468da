#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The pure parts of the shell: key names for keysyms and the file list of a dropped uri-list.
namespace x11_shell::text {

// The standard name of a named key ("Enter", "ArrowUp" …, "Shift" for modifier keys); empty for
// keys that type characters or have no name here.
std::string_view key_name(std::uint32_t keysym) noexcept;

// What a key typed, as xkb gave it: kept only when it is printable (no control characters).
std::string printable(std::string_view utf8);

struct DroppedFiles {
    std::vector<std::string> paths;  // absolute local paths, percent-decoded
    std::size_t refused = 0;         // items that are not local file URIs or do not decode
};

inline constexpr std::size_t MAX_DROP_ITEMS = 1024;
inline constexpr std::size_t MAX_DROP_BYTES = 1 << 20;

// Parses a text/uri-list (lines separated by CR LF or LF, '#' lines are comments). Only
// file:///path and file://localhost/path are accepted; a path with a malformed escape or an
// escaped NUL or '/'-less start is refused. None when the list holds more than `max_items` items.
std::optional<DroppedFiles> parse_uri_list(std::string_view list, std::size_t max_items = MAX_DROP_ITEMS);

}  // namespace x11_shell::text
