#include "platform/clap/strings.h"

#include <cstring>

#include "base/text.h"

namespace clap_abi {

bool write_cstr(std::string_view text, char* out, std::size_t capacity) noexcept {
    if (out == nullptr || capacity == 0) return false;
    const std::string_view cut = base::cut_utf8(text, capacity - 1);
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
