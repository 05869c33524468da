#include "ondrel/presets/text_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "base/text.h"
#include "ondrel/messages.h"

namespace ondrel::presets {

namespace m = ondrel::messages;

std::string too_large(std::size_t max_bytes) {
    return m::fill(m::TOO_LARGE, fmt::format("{:.3g}", static_cast<double>(max_bytes) / (1 << 20)));
}

Result<std::string> read_text_at(int dir_fd, const std::string& name, bool follow_links, std::string_view shown,
                                 std::size_t max_bytes) {
    TextReader reader(dir_fd, name, follow_links, shown, max_bytes);
    for (;;) {
        auto read = reader.read();
        if (auto* e = std::get_if<Failure>(&read)) return std::move(*e);
        if (std::get<bool>(read)) return std::move(reader).take();
    }
}

TextReader::TextReader(int dir_fd, const std::string& name, bool follow_links, std::string_view shown,
                       std::size_t max_bytes)
    : shown_(shown), max_bytes_(max_bytes) {
    // Non-blocking so a FIFO planted under the name cannot hang the open.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow_links ? 0 : O_NOFOLLOW);
    fd_ = Fd(::openat(dir_fd, name.c_str(), flags));
    struct stat st {};
    if (!fd_ || ::fstat(fd_.get(), &st) != 0) failure_ = Failure{system_error(shown, errno)};
    else if (!S_ISREG(st.st_mode)) failure_ = failed(std::string(m::NOT_A_FILE));
    else if (static_cast<std::uint64_t>(st.st_size) > max_bytes) failure_ = failed(too_large(max_bytes));
    else size_ = static_cast<std::size_t>(st.st_size);
}

Failure TextReader::failed(std::string why) const { return Failure{prefixed(shown_, std::move(why))}; }

Result<bool> TextReader::read() {
    // A piece is read in a few milliseconds from a local disk.
    constexpr std::size_t PIECE = std::size_t{1} << 20;
    if (failure_) return *failure_;
    if (got_ > max_bytes_) return failed(too_large(max_bytes_));  // it grew meanwhile
    // Room for what the file said and one byte more, which tells a grown file, is claimed once and
    // filled a piece a call; only a file that grew meanwhile is read on past it, up to the cap.
    const std::size_t said = std::min(size_, max_bytes_) + 1;
    if (got_ == 0) text_.reserve(said);
    const std::size_t upto = std::min(got_ + PIECE, got_ < said ? said : max_bytes_ + 1);
    if (text_.size() < upto) {
        filled_ += upto - text_.size();
        text_.resize(upto);
    }
    ssize_t n = 0;
    do {
        n = ::pread(fd_.get(), text_.data() + got_, upto - got_, static_cast<off_t>(got_));
    } while (n < 0 && errno == EINTR);
    if (n < 0) return Failure{system_error(shown_, errno)};
    got_ += static_cast<std::size_t>(n);
    // Checked up to the last line feed, which never splits a character; the rest at the end.
    const std::size_t upto_line = n == 0 ? got_ : text().rfind('\n') + 1;
    if (upto_line > checked_ && !base::is_valid_utf8(text().substr(checked_, upto_line - checked_)))
        return failed(std::string(m::NOT_UTF8));
    checked_ = std::max(checked_, upto_line);
    if (n != 0) return false;
    text_.resize(got_);
    fd_ = Fd();
    return true;
}

}  // namespace ondrel::presets
