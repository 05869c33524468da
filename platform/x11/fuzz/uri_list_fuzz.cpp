#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/x11/text.h"

// A dropped uri-list comes from any program on the desktop: every accepted path is absolute,
// holds no NUL and the item cap holds.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view list(reinterpret_cast<const char*>(data), size);
    const auto files = x11_shell::text::parse_uri_list(list, 64);
    if (!files) return 0;
    if (files->paths.size() + files->refused > 64) __builtin_trap();
    for (const auto& path : files->paths) {
        if (path.empty() || path.front() != '/') __builtin_trap();
        if (path.find('\0') != std::string::npos) __builtin_trap();
    }
    (void)x11_shell::text::printable(list);
    return 0;
}
