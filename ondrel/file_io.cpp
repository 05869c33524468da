#include "ondrel/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "base/text.h"
#include "ondrel/messages.h"

namespace ondrel::presets {

namespace m = ondrel::messages;

namespace {

constexpr std::size_t WRITE_PIECE = 4096;
// Room left for the temporary name's own parts within a 255-byte file name.
constexpr std::size_t TEMP_NAME_KEEP = 200;
constexpr int TEMP_ATTEMPTS = 64;

std::string joined(std::optional<std::string_view> dir, std::string_view name) {
    if (!dir) return {};
    if (dir->empty()) return std::string(name);
    return fmt::format("{}/{}", *dir, name);
}

std::string prefixed(std::string_view shown, std::string text) {
    return shown.empty() ? text : fmt::format("{}: {}", shown, text);
}

std::string temp_name(std::string_view name, unsigned attempt) {
    static std::atomic<std::uint64_t> counter{0};
    const auto tick = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const std::uint64_t unique = (tick * 0x9E3779B97F4A7C15ull) ^ (counter.fetch_add(1) << 20) ^
                                 static_cast<std::uint64_t>(::getpid()) ^ attempt;
    return fmt::format(".{}.{:012x}.tmp", base::cut_utf8(name, TEMP_NAME_KEEP), unique & 0xFFFFFFFFFFFFull);
}

}  // namespace

Fd& Fd::operator=(Fd&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.release();
    }
    return *this;
}

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

int Fd::release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

std::string system_error(std::string_view shown, int err) {
    return prefixed(shown, std::generic_category().message(err));
}

Result<std::string> read_text_at(int dir_fd, const std::string& name, bool follow_links, std::string_view shown) {
    // Non-blocking so a FIFO planted under the name cannot hang the open.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow_links ? 0 : O_NOFOLLOW);
    Fd fd(::openat(dir_fd, name.c_str(), flags));
    if (!fd) return Failure{system_error(shown, errno)};
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return Failure{system_error(shown, errno)};
    const auto too_large = [&] { return Failure{prefixed(shown, m::fill(m::TOO_LARGE, MAX_FILE_BYTES))}; };
    if (!S_ISREG(st.st_mode)) return Failure{prefixed(shown, std::string(m::NOT_A_FILE))};
    if (static_cast<std::uint64_t>(st.st_size) > MAX_FILE_BYTES) return too_large();
    std::string text;
    text.resize(static_cast<std::size_t>(st.st_size) + 1);  // one more byte tells a grown file
    std::size_t got = 0;
    for (;;) {
        if (got == text.size()) {
            // The file grew while it was read.
            if (text.size() > MAX_FILE_BYTES) return too_large();
            text.resize(std::min(text.size() * 2, MAX_FILE_BYTES + 1));
        }
        const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Failure{system_error(shown, errno)};
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    if (!base::is_valid_utf8(text)) return Failure{system_error(shown, EILSEQ)};
    return text;
}

Status replace_file_at(int dir_fd, std::optional<std::string_view> dir_shown, const std::string& name,
                       std::string_view text, const WriteFault& fault) {
    // Created exclusively and never through a link, under a fresh hidden name.
    std::string temp;
    Fd fd;
    for (int attempt = 0; attempt < TEMP_ATTEMPTS && !fd; ++attempt) {
        temp = temp_name(name, static_cast<unsigned>(attempt));
        fd = Fd(::openat(dir_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fd && errno != EEXIST) break;
    }
    if (!fd) return system_error(joined(dir_shown, temp), errno);

    const auto fail = [&](const std::string& shown, int err) -> Status {
        ::unlinkat(dir_fd, temp.c_str(), 0);
        return system_error(shown, err);
    };
    std::size_t written = 0;
    while (written < text.size()) {
        if (fault)
            if (const int err = fault(written); err != 0) return fail(joined(dir_shown, temp), err);
        const std::size_t piece = std::min(WRITE_PIECE, text.size() - written);
        const ssize_t n = ::write(fd.get(), text.data() + written, piece);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(joined(dir_shown, temp), errno);
        }
        written += static_cast<std::size_t>(n);
    }
    // Replacing a file: its old text must not be lost to a crash between the rename and the
    // write-back, so the new text reaches the disk first. A new file has nothing to lose and is
    // not waited for (imports write hundreds).
    struct stat old {};
    if (::fstatat(dir_fd, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && ::fsync(fd.get()) != 0)
        return fail(joined(dir_shown, temp), errno);
    if (::close(fd.release()) != 0) return fail(joined(dir_shown, temp), errno);
    if (::renameat(dir_fd, temp.c_str(), dir_fd, name.c_str()) != 0) return fail(joined(dir_shown, name), errno);
    return std::nullopt;
}

}  // namespace ondrel::presets

namespace ondrel::presets {

Status write_in_place_at(int dir_fd, const std::string& name, std::string_view text, std::string_view shown,
                         const WriteFault& fault) {
    const auto failed = [&](int err) { return system_error(shown, err); };
    const auto not_a_file = [&] {
        return shown.empty() ? std::string(messages::NOT_A_FILE) : fmt::format("{}: {}", shown, messages::NOT_A_FILE);
    };
    struct stat st {};
    if (::fstatat(dir_fd, name.c_str(), &st, 0) == 0 && !S_ISREG(st.st_mode)) return not_a_file();
    // Non-blocking so a FIFO put under the name meanwhile cannot hang the open. A file made here
    // is known, so that a failed write does not leave it behind; a dangling link makes its target.
    constexpr int FLAGS = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    bool made = true;
    Fd fd(::openat(dir_fd, name.c_str(), FLAGS | O_CREAT | O_EXCL, 0666));
    if (!fd && errno == EEXIST) {
        made = false;
        fd = Fd(::openat(dir_fd, name.c_str(), FLAGS));
        if (!fd && errno == ENOENT) fd = Fd(::openat(dir_fd, name.c_str(), FLAGS | O_CREAT, 0666));
    }
    if (!fd) return failed(errno);
    const auto fail = [&](int err) {
        if (made) ::unlinkat(dir_fd, name.c_str(), 0);
        return failed(err);
    };
    if (::fstat(fd.get(), &st) != 0) return fail(errno);
    if (!S_ISREG(st.st_mode)) return not_a_file();
    // A full disk shows here, before any of the old text is overwritten.
    if (!text.empty() && ::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(text.size())) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        return fail(errno);
    std::size_t written = 0;
    while (written < text.size()) {
        if (fault)
            if (const int err = fault(written); err != 0) return fail(err);
        const ssize_t n = ::write(fd.get(), text.data() + written, std::min<std::size_t>(4096, text.size() - written));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::ftruncate(fd.get(), static_cast<off_t>(text.size())) != 0) return fail(errno);
    if (::fdatasync(fd.get()) != 0) return fail(errno);
    if (::close(fd.release()) != 0) return fail(errno);
    return std::nullopt;
}

}  // namespace ondrel::presets
