#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The quoted names of a message ("Deleted “Pads”"): what a line too narrow for the message may
// shorten, so that its counts and the rest of it are read whole.
namespace ondrel::editor {

inline constexpr std::string_view NAME_OPEN = "“", NAME_CLOSE = "”", ELLIPSIS = "…";

// What of a name longer than kept stays beside the ellipsis.
enum class NameCut { KeepStart, KeepStartAndEnd };

// `text` with every quoted name longer than `keep` characters cut to `keep` of them around an
// ellipsis: its start, or its start and end.
inline std::string shortened_names(std::string_view text, std::size_t keep, NameCut cut) {
    std::string out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t open = text.find(NAME_OPEN, at);
        const std::size_t close =
            open == std::string_view::npos ? open : text.find(NAME_CLOSE, open + NAME_OPEN.size());
        if (close == std::string_view::npos) break;
        const std::string_view name = text.substr(open + NAME_OPEN.size(), close - open - NAME_OPEN.size());
        std::vector<std::size_t> chars;  // where each character begins
        for (std::size_t i = 0; i < name.size(); ++i)
            if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80) chars.push_back(i);
        out += text.substr(at, open + NAME_OPEN.size() - at);
        if (chars.size() <= keep) {
            out += name;
        } else if (cut == NameCut::KeepStart) {
            out += name.substr(0, chars[keep]);
            out += ELLIPSIS;
        } else {
            out += name.substr(0, chars[(keep + 1) / 2]);
            out += ELLIPSIS;
            if (keep / 2 > 0) out += name.substr(chars[chars.size() - keep / 2]);
        }
        at = close;
    }
    out += text.substr(at);
    return out;
}

}  // namespace ondrel::editor
