/*
 * Turns keysyms into key names by a linear search of a fixed table, filters typed text, and parses
 * text/uri-list drops. parse_uri_list splits the lines, skips blank and comment lines, counts
 * every other line against the limit, and hands each to file_path. file_path accepts only file
 * URIs with an empty or localhost host and percent-decodes the path.
 */
#include "platform/x11/text.h"

#include <array>
#include <utility>

namespace x11_shell::text {

std::string_view key_name(std::uint32_t keysym) noexcept {
    static constexpr std::array<std::pair<std::uint32_t, std::string_view>, 36> NAMES = {{
        {0xff0d, "Enter"},     {0xff8d, "Enter"},     {0xff1b, "Escape"},     {0xff08, "Backspace"},
        {0xffff, "Delete"},    {0xff9f, "Delete"},    {0xff09, "Tab"},        {0xfe20, "Tab"},
        {0xff52, "ArrowUp"},   {0xff97, "ArrowUp"},   {0xff54, "ArrowDown"},  {0xff99, "ArrowDown"},
        {0xff51, "ArrowLeft"}, {0xff96, "ArrowLeft"}, {0xff53, "ArrowRight"}, {0xff98, "ArrowRight"},
        {0xff50, "Home"},      {0xff95, "Home"},      {0xff57, "End"},        {0xff9c, "End"},
        {0xff55, "PageUp"},    {0xff9a, "PageUp"},    {0xff56, "PageDown"},   {0xff9b, "PageDown"},
        {0xffe1, "Shift"},     {0xffe2, "Shift"},     {0xffe3, "Control"},    {0xffe4, "Control"},
        {0xffe9, "Alt"},       {0xffea, "Alt"},       {0xfe03, "AltGraph"},   {0xffe7, "Meta"},
        {0xffe8, "Meta"},      {0xffeb, "Meta"},      {0xffec, "Meta"},       {0xffe5, "CapsLock"},
    }};
    // Several keysyms share a name. The first match wins, and an unknown keysym gives an empty
    // view.
    for (const auto& [sym, name] : NAMES)
        if (sym == keysym) return name;
    return {};
}

std::string printable(std::string_view utf8) {
    // Bytes are checked one by one: UTF-8 multibyte sequences, whose bytes are all 0x80 or above,
    // pass, while any C0 control byte or DEL rejects the whole string.
    for (unsigned char c : utf8)
        if (c < 0x20 || c == 0x7f) return {};
    return std::string(utf8);
}

namespace {

// Returns -1 for a non-hex character so the caller can refuse the escape.
int hex(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> file_path(std::string_view uri) {
    constexpr std::string_view SCHEME = "file://";
    if (uri.size() < SCHEME.size()) return std::nullopt;
    for (std::size_t i = 0; i < SCHEME.size(); ++i)  // the scheme is case-insensitive
        if ((uri[i] | (i < 4 ? 0x20 : 0)) != SCHEME[i]) return std::nullopt;
    uri.remove_prefix(SCHEME.size());
    const auto slash = uri.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto host = uri.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    uri.remove_prefix(slash);
    std::string path;
    path.reserve(uri.size());
    for (std::size_t i = 0; i < uri.size(); ++i) {
        char c = uri[i];
        if (c == '?' || c == '#') return std::nullopt;  // no queries or fragments on a file
        // A URI holds no raw control bytes; a NUL would cut the path short wherever it is used.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
        if (c == '%') {
            // An escape needs two more characters. For "%2" at the end, i + 2 equals the size and
            // the line is refused.
            if (i + 2 >= uri.size()) return std::nullopt;
            const int hi = hex(uri[i + 1]);
            const int lo = hex(uri[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            // Example: "%20" gives 2*16+0 = 32, a space; "%2F" decodes to '/', which is kept in
            // the path.
            c = static_cast<char>(hi * 16 + lo);
            if (c == '\0') return std::nullopt;
            i += 2;
        }
        path.push_back(c);
    }
    return path;
}

}  // namespace

std::optional<DroppedFiles> parse_uri_list(std::string_view list, std::size_t max_items) {
    DroppedFiles out;
    std::size_t items = 0;
    while (!list.empty()) {
        const auto end = list.find('\n');
        std::string_view line = list.substr(0, end);
        // With no newline left, the rest of the list is the last line and the view becomes empty.
        list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        // The limit counts items, not accepted paths: refused lines count too, and the whole list
        // is refused as soon as the count passes the limit.
        if (++items > max_items) return std::nullopt;
        if (auto path = file_path(line)) {
            out.paths.push_back(std::move(*path));
        } else {
            ++out.refused;
        }
    }
    return out;
}

}  // namespace x11_shell::text
