#include "ondrel/presets/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/text.h"
#include "ondrel/messages.h"
#include "ondrel/presets/flush_batch.h"
#include "ondrel/presets/folder_locks.h"

namespace ondrel::presets {

namespace m = ondrel::messages;

namespace {

// A private name's own parts besides the name and suffix: ".", ".", 12 hex digits, ".".
constexpr std::size_t PRIVATE_PARTS = 15;
constexpr std::size_t MAX_FILE_NAME = 255;
constexpr std::string_view TEMPORARY = "tmp";
// Texts read for a digest of a file's identity, at most.
constexpr std::size_t DIGEST_MAX_BYTES = std::size_t{64} << 20;

MissingFeatures missing_features;

int renameat_noreplace(int from_dir, const char* from, int to_dir, const char* to) {
    if (missing_features.noreplace) {
        errno = EINVAL;
        return -1;
    }
    return retried([&] { return ::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE); });
}

int plain_rename(int from_dir, const std::string& from, int to_dir, const std::string& to) {
    return retried([&] { return ::renameat(from_dir, from.c_str(), to_dir, to.c_str()); });
}

bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A digest of the file's text, where it can be read whole. Mixed a word at a time: it is taken of a
// whole library file within one step of an export, where a byte at a time cost some 40 ms at 25 MB.
std::optional<std::uint64_t> text_digest(int fd) {
    constexpr std::uint64_t MULTIPLIER = 0x9e3779b97f4a7c15ull;
    const auto mix = [](std::uint64_t h) { return (h * MULTIPLIER) ^ ((h * MULTIPLIER) >> 32); };
    std::array<unsigned char, 1 << 16> buffer{};
    std::uint64_t h = 0xcbf29ce484222325ull;
    std::size_t at = 0;
    std::size_t held = 0;  // bytes read but not yet mixed in: fewer than a word
    for (;;) {
        const ssize_t n = ::pread(fd, buffer.data() + held, buffer.size() - held, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        at += static_cast<std::size_t>(n);
        if (at > DIGEST_MAX_BYTES) return std::nullopt;
        held += static_cast<std::size_t>(n);
        const std::size_t words = held / sizeof(std::uint64_t) * sizeof(std::uint64_t);
        for (std::size_t i = 0; i < words; i += sizeof(std::uint64_t)) {
            std::uint64_t word = 0;
            std::memcpy(&word, buffer.data() + i, sizeof word);
            h = mix(h ^ word);
        }
        if (n == 0) {
            for (std::size_t i = words; i < held; ++i) h = mix(h ^ buffer[i]);
            return mix(h ^ at);
        }
        std::memmove(buffer.data(), buffer.data() + words, held - words);
        held -= words;
    }
}

std::optional<std::uint64_t> text_digest_at(int dir_fd, const char* name) {
    // An open descriptor (the empty name) may not be open for reading: reopened, as the name would be.
    const std::string self = fmt::format("/proc/self/fd/{}", dir_fd);
    Fd fd(*name == '\0' ? ::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)
                        : ::openat(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
    if (!fd) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return text_digest(fd.get());
}

}  // namespace

std::string prefixed(std::string_view shown, std::string text) {
    return shown.empty() ? text : fmt::format("{}: {}", shown, text);
}

namespace {

// A save's temporary name keeps the name's extension however long the name is, so that what a
// killed save leaves is always ".NAME.preset.<hex>.tmp" and is told from other hidden files.
std::string temp_name(std::string_view name, unsigned attempt) {
    const std::size_t room = folders::maker_private_name_room(TEMPORARY);
    const std::size_t dot = name.rfind('.');
    if (name.size() <= room || dot == std::string_view::npos || name.size() - dot >= room)
        return folders::maker_private_name(name, TEMPORARY, attempt);
    const std::string_view stem = base::cut_utf8(name.substr(0, dot), room - (name.size() - dot));
    return folders::maker_private_name(fmt::format("{}{}", stem, name.substr(dot)), TEMPORARY, attempt);
}

}  // namespace

int write_at(int fd, std::string_view bytes, std::size_t at, std::size_t piece) {
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd, bytes.data(), std::min(piece, bytes.size()), static_cast<off_t>(at));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        at += static_cast<std::size_t>(n);
    }
    return 0;
}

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

std::string private_name(std::string_view name, std::string_view suffix, unsigned attempt) {
    static std::atomic<std::uint64_t> counter{0};
    const auto tick = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const std::uint64_t unique = (tick * 0x9E3779B97F4A7C15ull) ^ (counter.fetch_add(1) << 20) ^
                                 static_cast<std::uint64_t>(::getpid()) ^ attempt;
    return fmt::format(".{}.{:012x}.{}", base::cut_utf8(name, private_name_room(suffix)), unique & 0xFFFFFFFFFFFFull,
                       suffix);
}

std::size_t private_name_room(std::string_view suffix) noexcept {
    return MAX_FILE_NAME - PRIVATE_PARTS - std::min(suffix.size(), MAX_FILE_NAME - PRIVATE_PARTS);
}

void simulate_missing(MissingFeatures missing) { missing_features = missing; }
MissingFeatures simulated_missing() { return missing_features; }

namespace {

constexpr decltype(statfs::f_type) OVERLAY_MAGIC = 0x794c7630;

// Whether a file's birth time and handle stay with it: not on overlayfs, where a change copies a
// file of a lower layer up to the upper one, which gives it new ones.
bool lasting_birth_and_handle(int dir_fd) {
    if (missing_features.birth_and_handle) return false;
    struct statfs fs {};
    return ::fstatfs(dir_fd, &fs) != 0 || fs.f_type != OVERLAY_MAGIC;
}

}  // namespace

std::string file_identity(int dir_fd, const char* name, mode_t type) {
    const int empty_path = *name == '\0' ? AT_EMPTY_PATH : 0;
    struct statx st {};
    if (::statx(dir_fd, name, empty_path | AT_SYMLINK_NOFOLLOW,
                STATX_TYPE | STATX_INO | STATX_BTIME | STATX_MTIME | STATX_SIZE, &st) != 0 ||
        (st.stx_mode & S_IFMT) != type)
        return {};
    std::string id = fmt::format("{:x}:{:x}:{:x}", st.stx_dev_major, st.stx_dev_minor, st.stx_ino);
    const bool lasting = lasting_birth_and_handle(dir_fd);
    const bool born = (st.stx_mask & STATX_BTIME) != 0 && lasting;
    if (born) id += fmt::format(":{}.{}", st.stx_btime.tv_sec, st.stx_btime.tv_nsec);
    alignas(file_handle) std::array<unsigned char, sizeof(file_handle) + MAX_HANDLE_SZ> buffer{};
    auto* handle = new (buffer.data()) file_handle{};
    handle->handle_bytes = MAX_HANDLE_SZ;
    int mount_id = 0;
    const bool handled = lasting && ::name_to_handle_at(dir_fd, name, handle, &mount_id, empty_path) == 0;
    if (handled) {
        const unsigned char* bytes = buffer.data() + sizeof(file_handle);
        id += fmt::format(":{:x}:{:02x}", handle->handle_type, fmt::join(bytes, bytes + handle->handle_bytes, ""));
    }
    // Not for a folder: its time changes with every entry saved in it. Where the text can be read,
    // its digest stands for the time: some of these file systems keep whole seconds only, and some
    // set the time when a file is renamed.
    if ((!born || !handled) && type == S_IFREG && (st.stx_mask & STATX_SIZE) != 0) {
        if (const auto digest = text_digest_at(dir_fd, name)) id += fmt::format(":{}:t{:016x}", st.stx_size, *digest);
        else if ((st.stx_mask & STATX_MTIME) != 0)
            id += fmt::format(":m{}.{}:{}", st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec, st.stx_size);
    }
    return id;
}

bool is_same_file(int dir_fd, const std::string& entry, std::string_view id) {
    return !id.empty() && file_identity(dir_fd, entry.c_str(), S_IFREG) == id;
}

std::string system_error(std::string_view shown, int err) {
    return prefixed(shown, std::generic_category().message(err));
}

// ---- store primitives -----------------------------------------------------------------------

int write_file_at(int dir_fd, const std::string& name, std::string_view text, Replace replace, FlushBatch* batch,
                  const WriteFault& fault) {
    if (replace == Replace::No && batch != nullptr && batch->waits_for(dir_fd, name)) return EEXIST;
    // Created exclusively and never through a link. The caller holds the folder's lock, so only a
    // dead maker's leftover can stand under a private name: another name is tried then.
    std::string temp;
    Fd fd;
    for (int attempt = 0; attempt < TEMP_ATTEMPTS && !fd; ++attempt) {
        temp = temp_name(name, static_cast<unsigned>(attempt));
        fd = Fd(retried([&] {
            return ::openat(dir_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        }));
        if (!fd && errno != EEXIST) return errno;
    }
    if (!fd) return EEXIST;

    const auto fail = [&](int err) {
        ::unlinkat(dir_fd, temp.c_str(), 0);
        return err;
    };
    for (std::size_t at = 0; at < text.size(); at += WRITE_PIECE) {
        if (fault)
            if (const int err = fault(at); err != 0) return fail(err);
        if (const int err = write_at(fd.get(), text.substr(at, WRITE_PIECE), at)) return fail(err);
    }
    struct stat old {};
    const bool replaces = ::fstatat(dir_fd, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (replaces && replace == Replace::No) return fail(EEXIST);
    // A name never stands for bytes not on the disk: the file is flushed before it is named, now
    // or by the batch. One that replaces a file is named at once, the old text being safe till then.
    const bool now = batch == nullptr || replaces;
    if (now && retried([&] { return ::fdatasync(fd.get()); }) != 0) return fail(errno);
    // Started now, so that the batch's flush finds the data on its way.
    if (!now) ::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    // Linux lets go of the descriptor also when close is interrupted; what was written is flushed.
    if (::close(fd.release()) != 0 && errno != EINTR) return fail(errno);
    if (!now) {
        batch->add(dir_fd, std::move(temp), name);
        return 0;
    }
    const int err = replace == Replace::Yes ? (plain_rename(dir_fd, temp, dir_fd, name) == 0 ? 0 : errno)
                                            : rename_noreplace_at(dir_fd, temp, dir_fd, name);
    if (err != 0) return fail(err);
    return flush_folder(dir_fd);
}

namespace {

// A rename where the file system cannot rename without replacing: the target is checked and
// renamed to while the caller holds the target folder's lock, which keeps every other instance's
// changes there out.
int checked_rename(int from_dir, const std::string& from, int to_dir, const std::string& to) {
    struct stat target {};
    if (::fstatat(to_dir, to.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    return plain_rename(from_dir, from, to_dir, to) == 0 ? 0 : errno;
}

// Whether the folder `name` in `dir_fd` holds nothing at all (false where it cannot be read).
bool holds_nothing(int dir_fd, const std::string& name) {
    const int fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* d = ::fdopendir(fd);
    if (d == nullptr) {
        ::close(fd);
        return false;
    }
    bool empty = true;
    errno = 0;
    for (const dirent* e = ::readdir(d); e != nullptr && empty; e = ::readdir(d)) {
        const std::string_view entry(e->d_name);
        empty = entry == "." || entry == "..";
    }
    empty = empty && errno == 0;
    ::closedir(d);
    return empty;
}

}  // namespace

int rename_noreplace_at(int from_dir, const std::string& from, int to_dir, const std::string& to) {
    struct stat source {
    }, target{};
    if (::fstatat(from_dir, from.c_str(), &source, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (::fstatat(to_dir, to.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0) {
        // The same object under another spelling: a file system that ignores case.
        if (!same_inode(source, target)) return EEXIST;
        return plain_rename(from_dir, from, to_dir, to) == 0 ? 0 : errno;
    }
    if (renameat_noreplace(from_dir, from.c_str(), to_dir, to.c_str()) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag. Some of them (FUSE vfat) lose what a folder holds when it is
    // renamed: only an empty folder is renamed there. A link and an unlink could remove a file
    // saved under the old name meanwhile: a checked rename.
    if (S_ISDIR(source.st_mode) && !holds_nothing(from_dir, from)) return ENOTSUP;
    return checked_rename(from_dir, from, to_dir, to);
}

int rename_aside_at(int dir_fd, const std::string& name, const std::string& aside) {
    if (renameat_noreplace(dir_fd, name.c_str(), dir_fd, aside.c_str()) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // Never a folder there: it could lose what another program put in it meanwhile.
    struct stat st {};
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EINVAL;
    // The private name is this instance's own: only one already taken could be lost.
    return checked_rename(dir_fd, name, dir_fd, aside);
}

bool names_open_file(int dir_fd, const std::string& name, int fd) {
    struct stat open {
    }, named{};
    return ::fstat(fd, &open) == 0 && ::fstatat(dir_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           same_inode(open, named);
}

int flush_folder(int dir_fd) {
    if (retried([&] { return ::fsync(dir_fd); }) == 0) return 0;
    // Some file systems cannot flush a folder and say so; their entries are as safe as they get.
    return errno == EINVAL || errno == EROFS ? 0 : errno;
}

}  // namespace ondrel::presets
