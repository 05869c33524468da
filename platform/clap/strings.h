#pragma once
#include <cstddef>
#include <string_view>

// C strings crossing the ABI: host buffers we fill, ids the host hands us.
namespace clap_abi {

// Copies `text` into a host buffer of `capacity` bytes and terminates it. A text that does not fit
// is cut to the longest prefix that ends on a UTF-8 character boundary, so the host never sees half
// a character. False when there is no buffer (null or capacity 0); nothing is written then.
[[nodiscard]] bool write_cstr(std::string_view text, char* out, std::size_t capacity) noexcept;


// Exact comparison of a host-given id (may be null) with a known one: same length, same bytes.
bool id_equals(const char* id, std::string_view expected) noexcept;

}  // namespace clap_abi
