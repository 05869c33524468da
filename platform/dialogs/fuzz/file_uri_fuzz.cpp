// The portal's reply names the chosen file as a URI from another process: the parser must never
// crash, must answer only absolute paths without NUL, and must read back what it would write.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/dialogs/dialogs.h"

namespace {

[[noreturn]] void fail() { std::abort(); }

// The path as a file URI, every byte outside the unreserved set escaped.
std::string as_uri(std::string_view path) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char c : path) {
        const auto b = static_cast<unsigned char>(c);
        const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '/' ||
                           b == '-' || b == '_' || b == '.' || b == '~';
        if (plain) {
            uri += c;
        } else {
            uri += '%';
            uri += HEX[b >> 4];
            uri += HEX[b & 15];
        }
    }
    return uri;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view uri(reinterpret_cast<const char*>(data), size);
    const auto path = file_dialogs::file_uri_path(uri);
    if (!path) return 0;
    if (path->empty() || path->front() != '/' || path->find('\0') != std::string::npos) fail();
    if (uri.find('%') == std::string_view::npos && *path != uri.substr(uri.find('/', 7))) fail();
    const auto again = file_dialogs::file_uri_path(as_uri(*path));
    if (!again || *again != *path) fail();
    return 0;
}
