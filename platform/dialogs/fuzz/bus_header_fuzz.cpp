// The header of a bus message too large to hold is read by our own reader from bytes another
// process sent: it must never read past them, a header it answers holds only texts without NUL,
// as the bus's own names and paths are, and read as the bytes stream in, piece by piece, it holds
// no more than one field's worth of them and reads what it reads whole, but for texts too long.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/dialogs/bus_header.h"

namespace {

using file_dialogs::detail::Header;
using file_dialogs::detail::HeaderStream;

[[noreturn]] void fail() { std::abort(); }

bool plain(const std::string& text) { return text.find('\0') == std::string::npos; }

// A text read as it streams in is the one read whole, or empty when that one is too long.
bool same(const std::string& streamed, const std::string& whole, std::size_t longest) {
    return streamed == whole || (streamed.empty() && whole.size() > longest);
}

// Feeds `in` to a stream reader in pieces of `piece` bytes, as a socket would hand them over.
HeaderStream streamed(std::string_view in, std::size_t piece, std::size_t longest) {
    HeaderStream stream(longest);
    std::string held;
    for (std::size_t at = 0; at < in.size() && stream.state() == HeaderStream::State::Reading; at += piece) {
        held.append(in.substr(at, piece));
        // A copy of exactly what is held, so reading past it is caught by the sanitizer.
        const std::string exact(held);
        const std::size_t used = stream.read(exact);
        if (used > exact.size()) fail();
        held.erase(0, used);
        // One field at most: its padding, code and signature, and a text no longer than `longest`.
        if (stream.state() == HeaderStream::State::Reading && held.size() > longest + 300 + piece) fail();
    }
    return stream;
}

}  // namespace

// The first byte picks the size of the pieces and the longest text the stream reader reads; the
// rest is the message.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t piece = data[0] % 16 + 1, longest = data[0] / 16 * 3;
    // A copy of exactly the input's size, so reading past it is caught by the sanitizer.
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string_view in(bytes);
    if (in.size() >= 16 && file_dialogs::detail::header_fields_end(in) < 16) fail();
    const auto h = file_dialogs::detail::read_header(in);
    const HeaderStream stream = streamed(in, piece, longest);
    if (h.has_value() != (stream.state() == HeaderStream::State::Done)) fail();
    if (!h) return 0;
    if (in.size() < 16 || file_dialogs::detail::header_fields_end(in) > in.size()) fail();
    if (stream.fields_end() != file_dialogs::detail::header_fields_end(in)) fail();
    if (!plain(h->path) || !plain(h->interface) || !plain(h->member) || !plain(h->sender)) fail();
    const Header& s = stream.header();
    if (s.type != h->type || s.reply_serial != h->reply_serial || !same(s.path, h->path, longest) ||
        !same(s.interface, h->interface, longest) || !same(s.member, h->member, longest) ||
        !same(s.sender, h->sender, longest))
        fail();
    return 0;
}
