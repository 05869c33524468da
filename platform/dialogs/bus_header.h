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
// from. Absent fields are empty, and so are those too long to read.
struct Header {
    int type = DBUS_MESSAGE_TYPE_INVALID;
    std::uint32_t reply_serial = 0;
    std::string path, interface, member, sender;
};

// Reads a message's header as its bytes arrive, one field at a time, so that a header too large
// to hold is read without holding it: a text longer than `longest` is passed over as it streams
// in and its field left empty (no name or path the dialogs compare is that long).
class HeaderStream {
public:
    enum class State : std::uint8_t { Reading, Done, Bad };

    explicit HeaderStream(std::size_t longest) : longest_(longest) {}

    // Reads what it can of `bytes`, the message's bytes from the first not yet used on, and
    // answers how many it used: a field's bytes are used once they are all there, those of a text
    // passed over as they come.
    std::size_t read(std::string_view bytes);
    State state() const noexcept { return state_; }
    // Once done: the header, and where its fields end in the message.
    const Header& header() const noexcept { return header_; }
    std::size_t fields_end() const noexcept { return end_; }

private:
    std::optional<std::size_t> step(std::string_view bytes);
    std::optional<std::size_t> fixed_part(std::string_view bytes);
    std::optional<std::size_t> field(std::string_view bytes);
    std::size_t pass_over(std::string_view bytes);
    std::nullopt_t fail() {
        state_ = State::Bad;
        return std::nullopt;
    }

    std::size_t longest_;
    State state_ = State::Reading;
    Header header_;
    bool little_ = true;
    std::size_t at_ = 0;    // the message's bytes used so far
    std::size_t end_ = 0;   // where the fields end, once the fixed part is read
    std::size_t pass_ = 0;  // bytes of a text still to pass over, its NUL included
};

// Where the header fields of the message starting at `bytes` end (its fixed part must be there).
std::size_t header_fields_end(std::string_view bytes);
// The header of the message starting at `bytes`, which hold at least its fields; none when they are
// not as a bus writes them.
std::optional<Header> read_header(std::string_view bytes);

}  // namespace file_dialogs::detail
