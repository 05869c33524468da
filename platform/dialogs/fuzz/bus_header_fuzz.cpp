// The header of a bus message too large to hold is read by our own reader from bytes another
// process sent: it must never read past them, and a header it answers holds only texts without NUL,
// as the bus's own names and paths are.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/dialogs/bus_header.h"

namespace {

[[noreturn]] void fail() { std::abort(); }

bool plain(const std::string& text) { return text.find('\0') == std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly the input's size, so reading past it is caught by the sanitizer.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string_view in(bytes);
    if (size >= 16 && file_dialogs::detail::header_fields_end(in) < 16) fail();
    const auto h = file_dialogs::detail::read_header(in);
    if (!h) return 0;
    if (size < 16 || file_dialogs::detail::header_fields_end(in) > size) fail();
    if (!plain(h->path) || !plain(h->interface) || !plain(h->member) || !plain(h->sender)) fail();
    return 0;
}
