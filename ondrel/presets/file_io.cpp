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

constexpr std::size_t WRITE_PIECE = 4096;
// The copy of an export's old text is a new file: nothing is gained by writing it in small pieces.
constexpr std::size_t COPY_PIECE = std::size_t{1} << 20;
// Room left for the export copy's own parts within a 255-byte file name.
constexpr std::size_t TEMP_NAME_KEEP = 200;
// A private name's own parts besides the name and suffix: ".", ".", 12 hex digits, ".".
constexpr std::size_t PRIVATE_PARTS = 15;
constexpr std::size_t MAX_FILE_NAME = 255;
constexpr int TEMP_ATTEMPTS = 64;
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

// A digest of the file's text (FNV-1a), where it can be read whole.
std::optional<std::uint64_t> text_digest(int fd) {
    std::array<char, 1 << 16> buffer{};
    std::uint64_t h = 0xcbf29ce484222325ull;
    std::size_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return h;
        at += static_cast<std::size_t>(n);
        if (at > DIGEST_MAX_BYTES) return std::nullopt;
        for (ssize_t i = 0; i < n; ++i)
            h = (h ^ static_cast<unsigned char>(buffer[static_cast<std::size_t>(i)])) * 0x100000001b3ull;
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

std::string prefixed(std::string_view shown, std::string text) {
    return shown.empty() ? text : fmt::format("{}: {}", shown, text);
}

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

// Reads the whole file through the descriptor into `text`, whose size is the first read's: 0, an
// errno, or EFBIG when it holds more than `max_bytes`.
int read_all(int fd, std::size_t max_bytes, std::string& text) {
    std::size_t got = 0;
    for (;;) {
        if (got == text.size()) {
            if (text.size() > max_bytes) return EFBIG;
            text.resize(std::min(std::max(text.size() * 2, WRITE_PIECE), max_bytes + 1));
        }
        const ssize_t n = ::pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    return 0;
}

int write_at(int fd, std::string_view bytes, std::size_t at, std::size_t piece = WRITE_PIECE) {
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

// ---- reading and the exchange ------------------------------------------------------------------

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
    else if (static_cast<std::uint64_t>(st.st_size) > max_bytes) failure_ = failed(m::fill(m::TOO_LARGE, max_bytes));
    else size_ = static_cast<std::size_t>(st.st_size);
}

Failure TextReader::failed(std::string why) const { return Failure{prefixed(shown_, std::move(why))}; }

Result<bool> TextReader::read() {
    // A piece is read in a few milliseconds from a local disk.
    constexpr std::size_t PIECE = std::size_t{1} << 20;
    if (failure_) return *failure_;
    // One more byte than the file said tells a grown file.
    if (text_.empty()) text_.resize(std::min(size_, max_bytes_) + 1);
    if (got_ == text_.size()) {
        if (text_.size() > max_bytes_) return failed(m::fill(m::TOO_LARGE, max_bytes_));  // it grew meanwhile
        text_.resize(std::min(text_.size() * 2, max_bytes_ + 1));
    }
    ssize_t n = 0;
    do {
        n = ::pread(fd_.get(), text_.data() + got_, std::min(PIECE, text_.size() - got_), static_cast<off_t>(got_));
    } while (n < 0 && errno == EINTR);
    if (n < 0) return Failure{system_error(shown_, errno)};
    got_ += static_cast<std::size_t>(n);
    // Checked up to the last line feed, which never splits a character; the rest at the end.
    const std::size_t upto = n == 0 ? got_ : text().rfind('\n') + 1;
    if (upto > checked_ && !base::is_valid_utf8(text().substr(checked_, upto - checked_)))
        return failed(std::string(m::NOT_UTF8));
    checked_ = std::max(checked_, upto);
    if (n != 0) return false;
    text_.resize(got_);
    fd_ = Fd();
    return true;
}

}  // namespace ondrel::presets

namespace ondrel::presets {

namespace {

// Read as well as written: the old text is kept until the new one is in.
constexpr int CHOSEN_FLAGS = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
constexpr int MAX_LINKS = 40;
// The copy of the old text is written under a private name ending so, and takes its own name only
// once whole.
constexpr std::string_view COPY_SUFFIX = "before-export";

// Replaces `path` (in the folder `dir_fd`) by where the link at its end points: 0, EINVAL when it is
// no link, or an errno.
int follow_link(int dir_fd, std::string& path) {
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlinkat(dir_fd, path.c_str(), target.data(), target.size());
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) == target.size()) return ENAMETOOLONG;
    target.resize(static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    path = target.starts_with('/') || slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
    return 0;
}

// Opens the chosen file, creating it when missing. `made` then names the file created here, at
// the end of the links that lead to it, so that a failed export can take it away again.
// Non-blocking so a FIFO put under the name meanwhile cannot hang the open.
Fd open_chosen(int dir_fd, const std::string& name, std::optional<std::string>& made) {
    std::string path = name;
    for (int link = 0; link < MAX_LINKS; ++link) {
        Fd fd(::openat(dir_fd, path.c_str(), CHOSEN_FLAGS | O_CREAT | O_EXCL, 0666));
        if (fd) {
            made = path;
            return fd;
        }
        if (errno != EEXIST) return fd;
        fd = Fd(::openat(dir_fd, path.c_str(), CHOSEN_FLAGS));
        if (fd || errno != ENOENT) return fd;
        // A dangling link: followed here, so that the file made at its end is known.
        const int err = follow_link(dir_fd, path);
        if (err == EINVAL) continue;  // no link any more: gone meanwhile
        if (err != 0) {
            errno = err;
            return Fd();
        }
    }
    errno = ELOOP;
    return Fd();
}

std::string copy_name(std::string_view file, int attempt) {
    // Cut so that the copy's name stays within a file name's 255 bytes.
    const std::string_view base = base::cut_utf8(file, TEMP_NAME_KEEP);
    return attempt == 0 ? m::fill(m::EXPORT_COPY_FILE, base) : m::fill(m::EXPORT_COPY_FILE_NTH, base, attempt + 1);
}

// A whole copy of the chosen file's old text beside it, flushed under its own name before the file
// changes, so that neither a crash nor a file system that needs new blocks to put the old text back
// (copy-on-write) can lose it.
struct OldCopy {
    Fd folder;                // the folder holding the chosen file, at the end of its links
    std::string folder_path;  // that folder as messages name it; empty for the current folder
    std::string file;         // the chosen file's name there
    std::string name;         // the copy's name there: a private one until the copy is whole
    std::string id;           // the copy's identity

    // Finds the folder holding the file at the end of the links from `path` (in `dir_fd`). 0 or an errno.
    int find(int dir_fd, std::string path);
    // Writes and flushes `old` under a private name in the folder, with the mode and owner of `st` as
    // far as they can be given, asking `fault` before each piece. 0, or an errno with nothing left.
    int write(std::string_view old, const struct stat& st, const WriteFault& fault);
    std::string path(const std::string& entry) const {
        if (folder_path.empty()) return entry;
        return fmt::format("{}/{}", folder_path == "/" ? "" : folder_path, entry);
    }
    // Whether the chosen file's name there still leads to the file whose identity is `file_id`.
    bool names_file(std::string_view file_id) const { return is_same_file(folder.get(), file, file_id); }
    void remove() const {
        if (is_same_file(folder.get(), name, id)) ::unlinkat(folder.get(), name.c_str(), 0);
    }
    // Gives the whole, flushed copy the first free name of "NAME.before-export", "-2", … and flushes
    // the folder. 0, EEXIST when every one is taken, or an errno; it keeps its private name then.
    int take_name() {
        const std::string hidden = name;
        for (int attempt = 0; attempt < TEMP_ATTEMPTS; ++attempt) {
            std::string own = copy_name(file, attempt);
            const int err = rename_noreplace_at(folder.get(), hidden, folder.get(), own);
            if (err == 0) {
                name = std::move(own);
                return flush_folder(folder.get());
            }
            if (err != EEXIST) return err;
        }
        return EEXIST;
    }
};

// Whether the free space holds what writing `size` bytes over the file adds, counting the
// blocks that map a file's blocks where there are no extents. Only reserving it is sure; this is
// for file systems that cannot reserve. A file system that reports no size (some FUSE ones) says
// nothing of its free space either, so there the write decides.
int room_for(int fd, const struct stat& st, std::size_t size) {
    struct statvfs vfs {};
    if (::fstatvfs(fd, &vfs) != 0) return errno;
    const std::uint64_t block = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
    if (block == 0 || vfs.f_blocks == 0) return 0;
    const std::uint64_t needed = (size + block - 1) / block;
    const std::uint64_t held = static_cast<std::uint64_t>(st.st_blocks) * 512 / block;
    if (needed <= held) return 0;
    const std::uint64_t more = needed - held;
    const std::uint64_t mapping = more / std::max<std::uint64_t>(1, block / 4) + 3;
    return vfs.f_bavail >= more + mapping ? 0 : ENOSPC;
}

// Not an errno: the file, read back, does not hold what was written.
constexpr int NOT_KEPT = -1;

// Sets the file's length. Some FUSE file systems refuse a truncate that does not shorten the file,
// also one to the length it has already: none is asked for then. Any refusal is a failure, and so
// is a length the file does not have afterwards (FUSE vfat may answer a change it did not make).
// 0, NOT_KEPT or an errno.
int set_length(int fd, std::size_t size) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    if (st.st_size == static_cast<off_t>(size)) return 0;
    if (!missing_features.length_changes && ::ftruncate(fd, static_cast<off_t>(size)) != 0) return errno;
    if (::fstat(fd, &st) != 0) return errno;
    return st.st_size == static_cast<off_t>(size) ? 0 : NOT_KEPT;
}
// Whether the file open as `open_fd` holds exactly `text`, read back from the disk through a
// descriptor of its own (a user-space file system drops what it cached only on an open). Its end
// is where a read finds nothing more: FUSE vfat may report a length for a while that is not the
// one it keeps. 0, NOT_KEPT or an errno.
int read_back(int open_fd, std::string_view text) {
    Fd again(::open(fmt::format("/proc/self/fd/{}", open_fd).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    const int fd = again ? again.get() : open_fd;
    char now[WRITE_PIECE + 1];
    for (std::size_t at = 0;; at += WRITE_PIECE) {
        const std::string_view piece = text.substr(std::min(at, text.size()), WRITE_PIECE);
        // One byte more than the piece: the text's end must be the file's.
        const ssize_t n = ::pread(fd, now, piece.size() + 1, static_cast<off_t>(at));
        if (n < 0) return errno;
        if (!std::string_view(now, static_cast<std::size_t>(n)).starts_with(piece)) return NOT_KEPT;
        if (piece.size() < WRITE_PIECE) return static_cast<std::size_t>(n) == piece.size() ? 0 : NOT_KEPT;
    }
}

// Writes `old` from `at` on over the file where its bytes differ: a piece that is as it was needs
// no block. 0 or the first errno; every piece is tried.
int rewrite(int fd, std::string_view old, std::size_t at) {
    int first = 0;
    char now[WRITE_PIECE];
    for (; at < old.size(); at += WRITE_PIECE) {
        const std::string_view piece = old.substr(at, WRITE_PIECE);
        const ssize_t n = ::pread(fd, now, piece.size(), static_cast<off_t>(at));
        if (n == static_cast<ssize_t>(piece.size()) && piece == std::string_view(now, piece.size())) continue;
        if (const int err = write_at(fd, piece, at); err != 0 && first == 0) first = err;
    }
    return first;
}

// Puts the old text back in place after a failed export: the old length first, which gives back
// every block the export added, then the old bytes over the `touched` bytes the export wrote and
// over a tail it cut from `cut_at` on. Those are blocks the file held before, so where the file
// system writes in place no new room is needed; where it does not, some pieces may fail, and the
// rest are still put back. 0 or the first errno.
int rewrite_old_text(int fd, std::string_view old, std::size_t touched, std::size_t cut_at) {
    const auto length = [&] { return set_length(fd, old.size()); };
    int first = 0;
    const auto note = [&](int err) {
        if (first == 0) first = err;
    };
    const bool cut = length() == 0;
    const std::size_t head = std::min(touched, old.size());
    note(rewrite(fd, old.substr(0, head), 0));
    if (cut_at < old.size()) note(rewrite(fd, old, std::max(cut_at, head)));
    if (!cut) note(length());
    if (::fdatasync(fd) != 0) note(errno);
    return first;
}

// Makes sure `size` bytes can be written over the file: reserved where the file system can, else
// judged from the free space. 0 or an errno.
int reserve(int fd, const struct stat& st, std::size_t size) {
    if (size == 0 || ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return 0;
    if (errno != EOPNOTSUPP && errno != ENOSYS) return errno;
    return room_for(fd, st, size);
}

// Writes `text` from offset 0 in pieces of `piece` bytes, asking `fault` before each; `touched`
// covers what may have been written, also when it fails. 0 or an errno.
int write_pieces(int fd, std::string_view text, std::size_t piece, const WriteFault& fault, std::size_t& touched) {
    for (std::size_t at = 0; at < text.size(); at += piece) {
        if (fault)
            if (const int err = fault(at); err != 0) return err;
        const std::string_view part = text.substr(at, piece);
        touched = at + part.size();  // counted first: a piece that fails may have written part of itself
        if (const int err = write_at(fd, part, at, piece)) return err;
    }
    return 0;
}

int OldCopy::find(int dir_fd, std::string path) {
    for (int link = 0;; ++link) {
        const int err = follow_link(dir_fd, path);
        if (err == EINVAL) break;
        if (err != 0) return err;
        if (link == MAX_LINKS) return ELOOP;
    }
    const std::size_t slash = path.rfind('/');
    folder_path = slash == std::string::npos ? "" : slash == 0 ? "/" : path.substr(0, slash);
    file = slash == std::string::npos ? path : path.substr(slash + 1);
    folder = Fd(::openat(dir_fd, folder_path.empty() ? "." : folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder ? 0 : errno;
}

int OldCopy::write(std::string_view old, const struct stat& st, const WriteFault& fault) {
    Fd out;
    for (int attempt = 0; attempt < TEMP_ATTEMPTS && !out; ++attempt) {
        name = private_name(file, COPY_SUFFIX, static_cast<unsigned>(attempt));
        out = Fd(::openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out && errno != EEXIST) break;
    }
    if (!out) return errno;
    // The owner first: a change of owner clears the set-id bits.
    (void)!::fchown(out.get(), st.st_uid, st.st_gid);
    (void)!::fchmod(out.get(), st.st_mode & 07777);
    std::size_t written = 0;
    int err = write_pieces(out.get(), old, COPY_PIECE, fault, written);
    if (err == 0 && ::fdatasync(out.get()) != 0) err = errno;
    // Taken from the descriptor: the name alone could be another file by now.
    id = file_identity(out.get(), "", S_IFREG);
    if (err == 0 && id.empty()) err = errno;
    if (err == 0 && ::close(out.release()) != 0) err = errno;
    if (err != 0) remove();
    return err;
}

// One export over the chosen file, from opening it to the flushed new text. It holds what a step
// that fails needs to leave the file as it was: the old text, how far the new text reached, and
// the copy beside the file.
class InPlaceExport {
public:
    InPlaceExport(int dir_fd, const std::string& name, std::string_view shown)
        : dir_fd_(dir_fd), name_(name), shown_(shown) {}
    Status run(std::string_view text, const WriteFault& fault, const WriteFault& copy_fault);

private:
    Status open();
    std::string keep_copy(const WriteFault& fault);
    std::string fail(int err);
    std::string restore(int err);
    std::string copy_back(int err);
    std::string failed(int err) const {
        return err == NOT_KEPT ? prefixed(shown_, std::string(m::NOT_READ_BACK)) : system_error(shown_, err);
    }
    static std::string cause_of(int err) {
        return err == NOT_KEPT ? std::string(m::NOT_KEPT) : std::generic_category().message(err);
    }
    // The chosen file's identity as it is now (its time and size may be part of it), also once closed.
    std::string chosen_id() const { return fd_ ? file_identity(fd_.get(), "", S_IFREG) : closed_id_; }

    int dir_fd_;
    const std::string& name_;
    std::string_view shown_;
    Fd fd_;
    struct stat st_ {};
    std::optional<std::string> made_;  // the file made here, at the end of the links that lead to it
    std::string closed_id_;
    std::string old_;
    std::optional<OldCopy> copy_;
    std::size_t touched_ = 0;  // how far the new text may have reached
    std::size_t cut_at_ = 0;   // where the file was cut, the old length until then
};

Status InPlaceExport::run(std::string_view text, const WriteFault& fault, const WriteFault& copy_fault) {
    if (Status failed = open()) return failed;
    if (!made_)
        if (const std::string why = keep_copy(copy_fault); !why.empty())
            return prefixed(shown_, m::fill(m::NO_COPY_KEPT, why));
    // Where the copy fitted but the new text does not, it mostly shows here, before any of the old
    // text is overwritten.
    if (const int err = reserve(fd_.get(), st_, text.size())) return fail(err);
    if (const int err = write_pieces(fd_.get(), text, WRITE_PIECE, fault, touched_)) return restore(err);
    if (const int err = set_length(fd_.get(), text.size())) return restore(err);
    cut_at_ = std::min(cut_at_, text.size());
    if (fault)
        if (const int err = fault(touched_); err != 0) return restore(err);
    // Where write-back finds no room (network file systems, quotas), it says so here.
    if (::fdatasync(fd_.get()) != 0) return restore(errno);
    // Every call answered; what the disk kept is the proof.
    if (const int err = read_back(fd_.get(), text)) return restore(err);
    closed_id_ = chosen_id();
    if (::close(fd_.release()) != 0) return copy_ ? copy_back(errno) : fail(errno);
    // The new text is safe now; a copy left by a crash just after this is harmless.
    if (copy_) copy_->remove();
    return std::nullopt;
}

// Opens the chosen file (making it when missing) and reads its old text.
Status InPlaceExport::open() {
    const auto not_a_file = [&] { return prefixed(shown_, std::string(m::NOT_A_FILE)); };
    if (::fstatat(dir_fd_, name_.c_str(), &st_, 0) == 0 && !S_ISREG(st_.st_mode)) return not_a_file();
    fd_ = open_chosen(dir_fd_, name_, made_);
    if (!fd_) return failed(errno);
    if (::fstat(fd_.get(), &st_) != 0) return fail(errno);
    if (!S_ISREG(st_.st_mode)) return not_a_file();
    // No check before writing can tell that every block will be had (mapping blocks, quotas, free
    // space a network file system guesses), so whatever fails, the old text goes back.
    if (const int err = read_all(fd_.get(), MAX_LIBRARY_BYTES, old_)) {
        if (err == EFBIG) return prefixed(shown_, m::fill(m::TOO_LARGE, MAX_LIBRARY_BYTES));
        return fail(err);
    }
    cut_at_ = old_.size();
    return std::nullopt;
}

// Writes and flushes the old text beside the chosen file under a private name, with the file's
// mode and owner as far as they can be given, and only then gives it its own name, never over
// anything (also not over a copy an earlier export left behind): a file under that name always
// holds the old text whole. "" once it is there, else why no copy could be kept.
std::string InPlaceExport::keep_copy(const WriteFault& fault) {
    OldCopy copy;
    if (const int err = copy.find(dir_fd_, name_)) return system_error({}, err);
    // The links may have changed since the file was opened: the copy goes only beside the file itself.
    if (!copy.names_file(chosen_id())) return std::string(m::FILE_MOVED);
    if (const int err = copy.write(old_, st_, fault)) return system_error({}, err);
    const int err = copy.take_name();
    if (err == 0) {
        copy_ = std::move(copy);
        return {};
    }
    copy.remove();
    if (err != EEXIST) return system_error({}, err);
    return m::fill(m::COPY_NAMES_TAKEN, copy_name(copy.file, 0), copy_name(copy.file, TEMP_ATTEMPTS - 1));
}

// Takes away what this export made (the file, only while it is still the one written; the copy)
// and says why it failed.
std::string InPlaceExport::fail(int err) {
    if (made_ && is_same_file(dir_fd_, *made_, chosen_id())) ::unlinkat(dir_fd_, made_->c_str(), 0);
    if (copy_) copy_->remove();
    return failed(err);
}

// After a write that failed: the old text back in place and read back, else the copy in the file's
// place where the disk had no room to write it back, else the copy where it is. A file made here
// has no old text to keep and goes.
std::string InPlaceExport::restore(int err) {
    if (made_) return fail(err);
    int back = rewrite_old_text(fd_.get(), old_, touched_, cut_at_);
    if (back == 0) back = read_back(fd_.get(), old_);
    if (back == 0) return fail(err);
    if (back != NOT_KEPT) return copy_back(err);
    return prefixed(shown_, m::fill(m::OLD_TEXT_NOT_BACK, cause_of(err), copy_->path(copy_->name)));
}

// Where the old text cannot be had back in place, the copy takes the file's name: a rename needs
// no room. The rename parts the name from the file's other hard links, which keep the damaged
// text. Where even the rename fails, the copy stays and the message names it.
std::string InPlaceExport::copy_back(int err) {
    const std::string cause = cause_of(err);
    struct stat now {};
    const nlink_t links = fd_ && ::fstat(fd_.get(), &now) == 0 ? now.st_nlink : st_.st_nlink;
    if (!copy_->names_file(chosen_id()) ||
        ::renameat(copy_->folder.get(), copy_->name.c_str(), copy_->folder.get(), copy_->file.c_str()) != 0)
        return prefixed(shown_, m::fill(m::OLD_TEXT_KEPT, cause, copy_->path(copy_->name)));
    (void)!flush_folder(copy_->folder.get());
    if (links > 1) return prefixed(shown_, m::fill(m::OLD_TEXT_BACK_LINKS_DAMAGED, cause, copy_->path(copy_->file)));
    return failed(err);
}

}  // namespace

Status write_in_place_at(int dir_fd, const std::string& name, std::string_view text, std::string_view shown,
                         const WriteFault& fault, const WriteFault& copy_fault) {
    return InPlaceExport(dir_fd, name, shown).run(text, fault, copy_fault);
}

}  // namespace ondrel::presets
