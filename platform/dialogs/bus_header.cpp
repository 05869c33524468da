#include "platform/dialogs/bus_header.h"

namespace file_dialogs::detail {

namespace {

// A message's fixed part: byte order, type, flags, version, body length, serial, and the length of
// its header fields.
constexpr std::size_t FIXED_HEADER = 16;

std::size_t align(std::size_t at, std::size_t to) { return (at + to - 1) / to * to; }

// Reads a message's header fields (its first bytes, up to their end) as the bus wrote them;
// none when they are not as a bus writes them. Only the types the bus's own fields have are known.
class HeaderReader {
public:
    explicit HeaderReader(std::string_view bytes) : m_(bytes), little_(!bytes.empty() && bytes[0] == 'l') {}

    // Where the header fields end, from the fixed part (which must be there).
    static std::size_t fields_end(std::string_view bytes) {
        return FIXED_HEADER + HeaderReader(bytes).u32(FIXED_HEADER - 4).value_or(0);
    }

    std::optional<Header> read() {
        if (m_.size() < FIXED_HEADER || (m_[0] != 'l' && m_[0] != 'B')) return std::nullopt;
        Header h;
        h.type = static_cast<unsigned char>(m_[1]);
        const std::size_t end = fields_end(m_);
        if (end > m_.size()) return std::nullopt;
        m_ = m_.substr(0, end);
        for (std::size_t at = FIXED_HEADER; at < end;) {
            at = align(at, 8);
            if (at >= end) return std::nullopt;
            const auto code = static_cast<unsigned char>(m_[at++]);
            const auto signature = signature_text(at);
            if (!signature) return std::nullopt;
            if (*signature == "u") {
                const auto value = u32(align(at, 4));
                if (!value) return std::nullopt;
                if (code == REPLY_SERIAL) h.reply_serial = *value;
                at = align(at, 4) + 4;
            } else if (*signature == "s" || *signature == "o" || *signature == "g") {
                const auto text = *signature == "g" ? signature_text(at) : string_text(at);
                if (!text) return std::nullopt;
                const bool is_string = *signature == "s";
                if (code == PATH && *signature == "o") h.path = *text;
                if (code == INTERFACE && is_string) h.interface = *text;
                if (code == MEMBER && is_string) h.member = *text;
                if (code == SENDER && is_string) h.sender = *text;
            } else {
                return std::nullopt;
            }
        }
        return h;
    }

private:
    static constexpr unsigned PATH = 1, INTERFACE = 2, MEMBER = 3, REPLY_SERIAL = 5, SENDER = 7;

    std::optional<std::uint32_t> u32(std::size_t at) const {
        if (at + 4 > m_.size()) return std::nullopt;
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i)
            v |= std::uint32_t{static_cast<unsigned char>(m_[at + i])} << (8 * (little_ ? i : 3 - i));
        return v;
    }
    // A text of `length` bytes at `at`, then its NUL; `at` moves past both.
    std::optional<std::string_view> text(std::size_t& at, std::size_t length) const {
        if (at + length + 1 > m_.size() || m_[at + length] != '\0') return std::nullopt;
        const std::string_view t = m_.substr(at, length);
        at += length + 1;
        if (t.find('\0') != std::string_view::npos) return std::nullopt;
        return t;
    }
    std::optional<std::string_view> string_text(std::size_t& at) const {
        at = align(at, 4);
        const auto length = u32(at);
        if (!length) return std::nullopt;
        at += 4;
        return text(at, *length);
    }
    std::optional<std::string_view> signature_text(std::size_t& at) const {
        if (at >= m_.size()) return std::nullopt;
        const std::size_t length = static_cast<unsigned char>(m_[at++]);
        return text(at, length);
    }

    std::string_view m_;
    bool little_;
};

}  // namespace

std::size_t header_fields_end(std::string_view bytes) { return HeaderReader::fields_end(bytes); }

std::optional<Header> read_header(std::string_view bytes) { return HeaderReader(bytes).read(); }

}  // namespace file_dialogs::detail
