#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <dbus/dbus-protocol.h>

// A bus message's header read on its own, for a message too large to hold: its fields come before
// the body, so what it answers and whom it is from are known without reading the rest.
namespace file_dialogs::detail {

// What a message says of itself before its body: enough to tell what it answers and whom it is
// from. Absent fields are empty.
struct Header {
    int type = DBUS_MESSAGE_TYPE_INVALID;
    std::uint32_t reply_serial = 0;
    std::string path, interface, member, sender;
};

// Where the header fields of the message starting at `bytes` end (its fixed part must be there).
std::size_t header_fields_end(std::string_view bytes);
// The header of the message starting at `bytes`, which hold at least its fields; none when they are
// not as a bus writes them.
std::optional<Header> read_header(std::string_view bytes);

}  // namespace file_dialogs::detail
