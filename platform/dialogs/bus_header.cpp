#include "platform/dialogs/bus_header.h"

#include <algorithm>

namespace file_dialogs::detail {

namespace {

// A message's fixed part: byte order, type, flags, version, body length, serial, and the length of
// its header fields.
constexpr std::size_t FIXED_HEADER = 16;
constexpr unsigned PATH = 1, INTERFACE = 2, MEMBER = 3, REPLY_SERIAL = 5, SENDER = 7;

std::size_t align(std::size_t at, std::size_t to) { return (at + to - 1) / to * to; }

std::uint32_t u32_at(std::string_view b, std::size_t at, bool little) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v |= std::uint32_t{static_cast<unsigned char>(b[at + i])} << (8 * (little ? i : 3 - i));
    return v;
}

// Reads the values of one header field from the bytes that have arrived of it. Reading past them
// leaves it short of bytes; reading what a bus never writes leaves it bad.
class Cursor {
public:
    Cursor(std::string_view bytes, std::size_t offset, bool little) : b_(bytes), offset_(offset), little_(little) {}

    bool ok() const noexcept { return !short_ && !bad_; }
    bool short_of_bytes() const noexcept { return short_; }
    bool bad() const noexcept { return bad_; }
    std::size_t used() const noexcept { return p_; }

    std::optional<std::string_view> take(std::size_t n) {
        if (!ok()) return std::nullopt;
        if (n > b_.size() - p_) {
            short_ = true;
            return std::nullopt;
        }
        const std::string_view v = b_.substr(p_, n);
        p_ += n;
        return v;
    }
    void align_to(std::size_t to) { take(align(offset_ + p_, to) - (offset_ + p_)); }
    std::optional<unsigned> byte() {
        const auto b = take(1);
        return b ? std::optional<unsigned>(static_cast<unsigned char>((*b)[0])) : std::nullopt;
    }
    std::optional<std::uint32_t> u32() {
        align_to(4);
        const auto b = take(4);
        return b ? std::optional<std::uint32_t>(u32_at(*b, 0, little_)) : std::nullopt;
    }
    // A text of `length` bytes, then its NUL.
    std::optional<std::string_view> text(std::size_t length) {
        const auto t = take(length + 1);
        if (!t) return std::nullopt;
        if (t->back() != '\0' || t->substr(0, length).find('\0') != std::string_view::npos) {
            bad_ = true;
            return std::nullopt;
        }
        return t->substr(0, length);
    }
    std::optional<std::string_view> signature() {
        const auto length = byte();
        return length ? text(*length) : std::nullopt;
    }

private:
    std::string_view b_;
    std::size_t offset_;  // where b_ starts in the message, for alignment
    bool little_;
    std::size_t p_ = 0;
    bool short_ = false, bad_ = false;
};

// The text of `header` that a field with this code and a text's signature ("s" or "o") gives;
// none for a field the header does not keep.
std::string* kept_text(Header& header, std::optional<unsigned> code, std::string_view signature) {
    if (signature == "o") return code == PATH ? &header.path : nullptr;
    switch (code.value_or(0)) {
        case INTERFACE: return &header.interface;
        case MEMBER: return &header.member;
        case SENDER: return &header.sender;
        default: return nullptr;
    }
}

}  // namespace

std::size_t HeaderStream::read(std::string_view bytes) {
    std::size_t used = 0;
    while (state_ == State::Reading) {
        const auto n = step(bytes.substr(used));
        if (!n) break;
        used += *n;
        at_ += *n;
    }
    return used;
}

// What one step used of `bytes`; none when it must wait for more (or found them bad).
std::optional<std::size_t> HeaderStream::step(std::string_view bytes) {
    if (pass_ > 0) return bytes.empty() ? std::nullopt : std::optional<std::size_t>(pass_over(bytes));
    if (at_ == 0) return fixed_part(bytes);
    if (at_ == end_) {
        state_ = State::Done;
        return 0;
    }
    return field(bytes);
}

std::optional<std::size_t> HeaderStream::fixed_part(std::string_view bytes) {
    if (bytes.size() < FIXED_HEADER) return std::nullopt;
    if (bytes[0] != 'l' && bytes[0] != 'B') return fail();
    little_ = bytes[0] == 'l';
    header_.type = static_cast<unsigned char>(bytes[1]);
    end_ = FIXED_HEADER + u32_at(bytes, FIXED_HEADER - 4, little_);
    return FIXED_HEADER;
}

// One field (its code, its signature and its value), once its bytes are all there.
std::optional<std::size_t> HeaderStream::field(std::string_view bytes) {
    if (align(at_, 8) >= end_) return fail();
    // Only the bytes up to the fields' end can belong to the field.
    const bool to_the_end = bytes.size() >= end_ - at_;
    Cursor c(bytes.substr(0, end_ - at_), at_, little_);
    c.align_to(8);
    const auto code = c.byte();
    const auto signature = c.signature();
    if (signature == "u") {
        const auto value = c.u32();
        if (value && code == REPLY_SERIAL) header_.reply_serial = *value;
    } else if (signature == "s" || signature == "o") {
        std::string* kept = kept_text(header_, code, *signature);
        const auto length = c.u32();
        if (length && *length > longest_) {
            if (at_ + c.used() + *length + 1 > end_) return fail();
            if (kept != nullptr) kept->clear();
            pass_ = std::size_t{*length} + 1;
            return c.used();
        }
        const auto text = length ? c.text(*length) : std::nullopt;
        if (text && kept != nullptr) kept->assign(*text);
    } else if (signature == "g") {
        c.signature();
    } else if (signature) {
        return fail();
    }
    if (c.bad() || (c.short_of_bytes() && to_the_end)) return fail();
    if (c.short_of_bytes()) return std::nullopt;
    return c.used();
}

// Passes over what has arrived of a text too long to read; as a bus writes them, it holds no NUL
// but the one that ends it.
std::size_t HeaderStream::pass_over(std::string_view bytes) {
    const std::size_t n = std::min(pass_, bytes.size());
    const bool last = n == pass_;
    const std::string_view inside = bytes.substr(0, last ? n - 1 : n);
    if (inside.find('\0') != std::string_view::npos || (last && bytes[n - 1] != '\0')) {
        state_ = State::Bad;
        return n;
    }
    pass_ -= n;
    return n;
}

std::size_t header_fields_end(std::string_view bytes) {
    return FIXED_HEADER + (bytes.size() >= FIXED_HEADER ? u32_at(bytes, FIXED_HEADER - 4, bytes[0] == 'l') : 0);
}

std::optional<Header> read_header(std::string_view bytes) {
    HeaderStream stream(bytes.size());
    stream.read(bytes);
    if (stream.state() != HeaderStream::State::Done) return std::nullopt;
    return stream.header();
}

}  // namespace file_dialogs::detail
