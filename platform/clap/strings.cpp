#include "platform/clap/strings.h"

#include <cstring>

namespace clap_abi {

std::string_view cut_utf8(std::string_view text, std::size_t max_bytes) noexcept {
    if (text.size() <= max_bytes) return text;
    std::size_t end = max_bytes;
    // Step back over continuation bytes (10xxxxxx) to the start of the character that would be
    // split; cutting there drops the whole character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

bool write_cstr(std::string_view text, char* out, std::size_t capacity) noexcept {
    if (out == nullptr || capacity == 0) return false;
    const std::string_view cut = cut_utf8(text, capacity - 1);
    std::memcpy(out, cut.data(), cut.size());
    out[cut.size()] = '\0';
    return true;
}

bool id_equals(const char* id, std::string_view expected) noexcept {
    if (id == nullptr) return false;
    // strnlen bounds the scan so a long host string is not walked to its end.
    const std::size_t n = strnlen(id, expected.size() + 1);
    return n == expected.size() && std::memcmp(id, expected.data(), n) == 0;
}

}  // namespace clap_abi
