#include "ondrel/presets/export_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/text.h"
#include "ondrel/messages.h"
#include "ondrel/presets/text_reader.h"

namespace ondrel::presets {

namespace m = ondrel::messages;

namespace {

// The copy of an export's old text is a new file: nothing is gained by writing it in small pieces.
constexpr std::size_t COPY_PIECE = std::size_t{1} << 20;
// What one item of an export reads or writes: a few milliseconds' work on a local disk.
constexpr std::size_t STEP_BYTES = std::size_t{1} << 20;
// Room left for the export copy's own parts within a 255-byte file name.
constexpr std::size_t TEMP_NAME_KEEP = 200;

// Read as well as written: the old text is kept until the new one is in.
constexpr int CHOSEN_FLAGS = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
constexpr int MAX_LINKS = 40;
// The copy of the old text is written under a private name ending so, and takes its own name only
// once whole.
constexpr std::string_view COPY_SUFFIX = "before-export";

// Reads the file's next piece through the descriptor onto the end of `text`, as far as `max_bytes`
// and one byte more: 0 with `ended` set once it is read whole, an errno, or EFBIG when it holds
// more than `max_bytes`. A piece stays within the room reserved for `text` while there is any:
// growing it past that copies all that was read in one call.
int read_some(int fd, std::size_t max_bytes, std::string& text, bool& ended) {
    const std::size_t got = text.size();
    std::size_t want = std::min(got + STEP_BYTES, max_bytes + 1);
    if (text.capacity() > got) want = std::min(want, text.capacity());
    text.resize(want);
    ssize_t n = 0;
    do {
        n = ::pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(got));
    } while (n < 0 && errno == EINTR);
    text.resize(got + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0) return errno;
    if (text.size() > max_bytes) return EFBIG;
    ended = n == 0;
    return 0;
}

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
        Fd fd(retried([&] { return ::openat(dir_fd, path.c_str(), CHOSEN_FLAGS | O_CREAT | O_EXCL, 0666); }));
        if (fd) {
            made = path;
            return fd;
        }
        if (errno != EEXIST) return fd;
        fd = Fd(retried([&] { return ::openat(dir_fd, path.c_str(), CHOSEN_FLAGS); }));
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

// The private name the copy is written under: ".NAME.<12 hex>.before-export", its hex the same for
// a file and an attempt every time, so that the next export to the file finds what a killed one left.
std::string copy_private_name(std::string_view file, int attempt) {
    std::uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
    for (const char c : fmt::format("{}/{}", file, attempt)) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return fmt::format(".{}.{:012x}.{}", base::cut_utf8(file, private_name_room(COPY_SUFFIX)), hash & 0xFFFFFFFFFFFFull,
                       COPY_SUFFIX);
}

// A whole copy of the chosen file's old text beside it, flushed under its own name before the file
// changes, so that neither a crash nor a file system that needs new blocks to put the old text back
// (copy-on-write) can lose it. While it is written under its private name, its maker holds a lock
// on it: one found there that can be locked is a part a killed export left.
struct OldCopy {
    Fd folder;                // the folder holding the chosen file, at the end of its links
    bool linked = false;      // reached through a link: the copy is beside the file the link leads to
    std::string file;         // the chosen file's name there
    std::string name;         // the copy's name there: a private one until the copy is whole
    std::string id;           // the copy's identity
    Fd out;                   // the copy while it is written
    Fd held;                  // the copy's lock, until it has its own name
    std::size_t written = 0;  // of the old text, so far

    // Finds the folder holding the file at the end of the links from `path` (in `dir_fd`). 0 or an errno.
    int find(int dir_fd, std::string path);
    // Removes what killed exports to the file left under the copy's private names: parts of a copy,
    // made before the file was touched, that no export holds now.
    void remove_parts() const;
    // Makes the copy under a private name in the folder, with the mode and owner of `st` as far as
    // they can be given. 0 or an errno.
    int create(const struct stat& st);
    // Writes the next piece of `old`, asking `fault` before it; `ended` once the copy is whole and
    // flushed. 0, or an errno with nothing left.
    int write_some(std::string_view old, const WriteFault& fault, bool& ended);
    // Where the copy is, as messages say it.
    std::string_view where() const { return linked ? m::BESIDE_LINKED : m::BESIDE_IT; }
    // Whether the chosen file's name there still leads to the file whose identity is `file_id`.
    bool names_file(std::string_view file_id) const { return is_same_file(folder.get(), file, file_id); }
    // Removes the copy and flushes the folder, so that what a report says of it holds after a power
    // cut too.
    void remove() {
        // One still being written is known by its descriptor: the name alone could be another file by now.
        if (out) id = file_identity(out.get(), "", S_IFREG);
        out = Fd();
        if (is_same_file(folder.get(), name, id) && ::unlinkat(folder.get(), name.c_str(), 0) == 0)
            (void)flush_folder(folder.get());
        held = Fd();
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
                held = Fd();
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
    if (!simulated_missing().length_changes && retried([&] { return ::ftruncate(fd, static_cast<off_t>(size)); }) != 0)
        return errno;
    if (::fstat(fd, &st) != 0) return errno;
    return st.st_size == static_cast<off_t>(size) ? 0 : NOT_KEPT;
}
// Whether the file holds `text` from `at` on, `bytes` of it at most: 0 with `at` moved on (past
// the text's end once the file is found to end where it does), NOT_KEPT or an errno. Its end is
// where a read finds nothing more: FUSE vfat may report a length for a while that is not the one
// it keeps.
int read_back_some(int fd, std::string_view text, std::size_t& at, std::size_t bytes) {
    char now[WRITE_PIECE + 1];
    for (std::size_t done = 0; at <= text.size() && done < bytes; done += WRITE_PIECE) {
        const std::string_view piece = text.substr(at, WRITE_PIECE);
        // One byte more than the piece: the text's end must be the file's.
        const ssize_t n = retried([&] { return ::pread(fd, now, piece.size() + 1, static_cast<off_t>(at)); });
        if (n < 0) return errno;
        if (!std::string_view(now, static_cast<std::size_t>(n)).starts_with(piece)) return NOT_KEPT;
        if (piece.size() < WRITE_PIECE && static_cast<std::size_t>(n) != piece.size()) return NOT_KEPT;
        at += piece.size() < WRITE_PIECE ? piece.size() + 1 : WRITE_PIECE;
    }
    return 0;
}

// The file open as `open_fd` open again, for reading it back from the disk (a user-space file
// system drops what it cached only on an open); the descriptor itself where that fails.
Fd reopened(int open_fd) {
    return Fd(::open(fmt::format("/proc/self/fd/{}", open_fd).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
}

// Writes `old` from `at` on over the file where its bytes differ: a piece that is as it was needs
// no block. 0 or the first errno; every piece is tried.
int rewrite(int fd, std::string_view old, std::size_t at) {
    int first = 0;
    char now[WRITE_PIECE];
    for (; at < old.size(); at += WRITE_PIECE) {
        const std::string_view piece = old.substr(at, WRITE_PIECE);
        const ssize_t n = retried([&] { return ::pread(fd, now, piece.size(), static_cast<off_t>(at)); });
        if (n == static_cast<ssize_t>(piece.size()) && piece == std::string_view(now, piece.size())) continue;
        if (const int err = write_at(fd, piece, at); err != 0 && first == 0) first = err;
    }
    return first;
}

// Makes sure `size` bytes can be written over the file: reserved where the file system can, else
// judged from the free space. 0 or an errno.
int reserve(int fd, const struct stat& st, std::size_t size) {
    if (size == 0 || retried([&] { return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)); }) == 0)
        return 0;
    if (errno != EOPNOTSUPP && errno != ENOSYS) return errno;
    return room_for(fd, st, size);
}

// Writes `text` from `at` on in pieces of `piece` bytes, `bytes` of it at most, asking `fault`
// before each with its offset; `at` moves on, and `touched` covers what may have been written, also
// when it fails. 0 or an errno.
int write_pieces(int fd, std::string_view text, std::size_t& at, std::size_t bytes, std::size_t piece,
                 const WriteFault& fault, std::size_t& touched) {
    for (const std::size_t end = std::min(text.size(), at + bytes); at < end;) {
        if (fault)
            if (const int err = fault(at); err != 0) return err;
        const std::string_view part = text.substr(at, piece);
        touched = at + part.size();  // counted first: a piece that fails may have written part of itself
        if (const int err = write_at(fd, part, at, piece)) return err;
        at += part.size();
    }
    return 0;
}

int OldCopy::find(int dir_fd, std::string path) {
    for (int link = 0;; ++link) {
        const int err = follow_link(dir_fd, path);
        if (err == EINVAL) break;
        if (err != 0) return err;
        if (link == MAX_LINKS) return ELOOP;
        linked = true;
    }
    const std::size_t slash = path.rfind('/');
    const std::string folder_path = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    file = slash == std::string::npos ? path : path.substr(slash + 1);
    folder = Fd(::openat(dir_fd, folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder ? 0 : errno;
}

void OldCopy::remove_parts() const {
    bool removed = false;
    for (int attempt = 0; attempt < TEMP_ATTEMPTS; ++attempt) {
        const std::string part = copy_private_name(file, attempt);
        const Fd fd(::openat(folder.get(), part.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
        struct stat st {};
        // Where the disk cannot lock, whose part it is cannot be told: it stays.
        if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        if (names_open_file(folder.get(), part, fd.get()))
            removed = ::unlinkat(folder.get(), part.c_str(), 0) == 0 || removed;
    }
    if (removed) (void)flush_folder(folder.get());
}

int OldCopy::create(const struct stat& st) {
    for (int attempt = 0; attempt < TEMP_ATTEMPTS && !out; ++attempt) {
        name = copy_private_name(file, attempt);
        out = Fd(retried([&] {
            return ::openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        }));
        if (!out && errno != EEXIST) break;
    }
    if (!out) return errno;
    // Held until the copy has its own name, also past its descriptor's close.
    if (retried([&] { return ::flock(out.get(), LOCK_EX | LOCK_NB); }) == 0) held = Fd(::dup(out.get()));
    // The owner first: a change of owner clears the set-id bits.
    (void)!::fchown(out.get(), st.st_uid, st.st_gid);
    (void)!::fchmod(out.get(), st.st_mode & 07777);
    return 0;
}

int OldCopy::write_some(std::string_view old, const WriteFault& fault, bool& ended) {
    std::size_t touched = 0;
    // The last piece, then the flush and the copy's identity (which may read it whole) in a call
    // of their own.
    const bool last = written == old.size();
    int err = write_pieces(out.get(), old, written, COPY_PIECE, COPY_PIECE, fault, touched);
    if (err == 0 && !last) return 0;
    if (err == 0 && retried([&] { return ::fdatasync(out.get()); }) != 0) err = errno;
    // Taken from the descriptor: the name alone could be another file by now.
    id = file_identity(out.get(), "", S_IFREG);
    if (err == 0 && id.empty()) err = errno;
    // A close a signal interrupts has closed the descriptor all the same; the data was flushed.
    if (err == 0 && ::close(out.release()) != 0 && errno != EINTR) err = errno;
    if (err != 0) remove();
    ended = err == 0;
    return err;
}

// Not an errno: the export was stopped before it ended.
constexpr int STOPPED = -2;

// One export over the chosen file, from opening it to the flushed new text, an item at a time. It
// holds what an item that fails needs to leave the file as it was: the old text, how far the new
// text reached, and the copy beside the file.
class InPlaceExport {
public:
    InPlaceExport(int dir_fd, std::string name, std::string text, std::string shown, WriteFault fault,
                  WriteFault copy_fault)
        : dir_fd_(dir_fd),
          name_(std::move(name)),
          text_(std::move(text)),
          shown_(std::move(shown)),
          fault_(std::move(fault)),
          copy_fault_(std::move(copy_fault)) {}
    InPlaceExport(const InPlaceExport&) = delete;
    InPlaceExport& operator=(const InPlaceExport&) = delete;
    // Ends it at once, with the chosen file as it was: its old text put back whole.
    ~InPlaceExport() {
        stop();
        while (!next()) {
        }
    }

    // Does the next item: true once the export has ended, `outcome` then saying how.
    bool next();
    // Ends it where it is with the chosen file as it was: its old text put back over the next items,
    // or, where that fails, the copy kept and named.
    void stop() {
        if (stage_ == Stage::Ended || stage_ >= Stage::Restore) return;
        if (stage_ >= Stage::Reserve) begin_restore(STOPPED);
        else end(fail(STOPPED));
    }
    const Status& outcome() const { return outcome_; }
    // Whether the next item is one call that may take a step's whole time by itself: an identity
    // that reads a file whole, a flush, the room taken, the copy's flush and name.
    bool long_item() const {
        switch (stage_) {
            case Stage::Copy:
            case Stage::CopyName:
            case Stage::Reserve:
            case Stage::Flush:
            case Stage::Close:
            case Stage::RestoreFlush: return true;
            case Stage::CopyWrite: return pending_ && pending_->written == old_.size();
            default: return false;
        }
    }
    // In megabytes: the old text read and copied, the new one written and read back.
    Progress progress() const {
        constexpr std::size_t MB = std::size_t{1} << 20;
        if (stage_ == Stage::Open) return {};
        const std::size_t old = made_ ? 0 : static_cast<std::size_t>(st_.st_size);
        const std::size_t total = 2 * old + 2 * text_.size();
        std::size_t done = old_.size() + (copy_ ? old : pending_ ? pending_->written : 0);
        if (stage_ >= Stage::Write) done += touched_;
        if (stage_ >= Stage::ReadBack) done += std::min(checked_, text_.size());
        if (stage_ == Stage::Ended) done = total;
        return {done / MB, (std::max(total, MB) + MB - 1) / MB};
    }

private:
    enum class Stage {
        Open,
        ReadOld,
        Copy,
        CopyWrite,
        CopyName,
        Reserve,
        Write,
        Length,
        Flush,
        ReadBack,
        Close,
        Restore,  // the old text written back where the export touched it
        RestoreFlush,
        RestoreCheck,  // and read back
        Ended
    };

    bool end(Status outcome) {
        outcome_ = std::move(outcome);
        stage_ = Stage::Ended;
        checker_ = Fd();
        fd_ = Fd();
        return true;
    }
    // One item of each stage: true once the export has ended.
    bool begin();
    bool read_old();
    bool copy_old();
    bool reserve_room();
    bool write_text();
    bool cut_to_text();
    bool flush_text();
    bool read_text_back();
    bool close_file();
    bool restore_some();
    bool flush_restored();
    bool check_restored();

    Status open();
    std::string keep_copy();
    std::string fail(int err);
    bool begin_restore(int err);
    bool restored(int back);
    std::string copy_back(int err);
    // Where the chosen file is as it was: said so, whatever the cause.
    std::string failed(int err) const {
        if (err == NOT_KEPT) return prefixed(shown_, std::string(m::NOT_READ_BACK));
        return prefixed(shown_, m::fill(m::NOTHING_CHANGED, cause_of(err)));
    }
    static std::string cause_of(int err) {
        if (err == STOPPED) return std::string(m::EXPORT_STOPPED);
        return err == NOT_KEPT ? std::string(m::NOT_KEPT) : std::generic_category().message(err);
    }
    // The same, a disk's error said to be one, where the message goes on about the old text.
    static std::string plain_cause(int err) {
        if (err == STOPPED || err == NOT_KEPT) return cause_of(err);
        return m::fill(m::DISK_REPORTED, cause_of(err));
    }
    // The chosen file's identity as it is now (its time and size may be part of it).
    std::string chosen_id() const { return fd_ ? file_identity(fd_.get(), "", S_IFREG) : std::string(); }

    int dir_fd_;
    std::string name_;
    std::string text_;
    std::string shown_;
    WriteFault fault_, copy_fault_;
    Stage stage_ = Stage::Open;
    Status outcome_;
    Fd fd_;
    struct stat st_ {};
    std::optional<std::string> made_;  // the file made here, at the end of the links that lead to it
    std::string old_;
    std::optional<OldCopy> pending_;            // the copy while it is written
    std::optional<OldCopy> copy_;               // the copy under its own name
    std::size_t written_ = 0;                   // of the new text, so far
    std::size_t touched_ = 0;                   // how far the new text may have reached
    std::size_t cut_at_ = 0;                    // where the file was cut, the old length until then
    std::optional<std::string> chosen_before_;  // the chosen file's identity before the copy is made
    Fd checker_;                                // the file open again to read it back
    std::size_t checked_ = 0;                   // of the new text, read back so far
    int restore_err_ = 0;                       // why the old text is being put back
    int restore_first_ = 0;                     // the first errno of putting it back
    bool restore_cut_ = false;                  // the old length set before the bytes went back
    std::size_t restore_at_ = 0;                // of the old text, written back or read back so far
};

bool InPlaceExport::next() {
    switch (stage_) {
        case Stage::Open: return begin();
        case Stage::ReadOld: return read_old();
        case Stage::Copy:
        case Stage::CopyWrite:
        case Stage::CopyName: return copy_old();
        case Stage::Reserve: return reserve_room();
        case Stage::Write: return write_text();
        case Stage::Length: return cut_to_text();
        case Stage::Flush: return flush_text();
        case Stage::ReadBack: return read_text_back();
        case Stage::Close: return close_file();
        case Stage::Restore: return restore_some();
        case Stage::RestoreFlush: return flush_restored();
        case Stage::RestoreCheck: return check_restored();
        case Stage::Ended: break;
    }
    return true;
}

bool InPlaceExport::begin() {
    if (Status failed = open()) return end(std::move(failed));
    old_.reserve(made_ ? 0 : static_cast<std::size_t>(st_.st_size) + 1);
    stage_ = made_ ? Stage::Reserve : Stage::ReadOld;
    return false;
}

bool InPlaceExport::read_old() {
    // No check before writing can tell that every block will be had (mapping blocks, quotas, free
    // space a network file system guesses), so whatever fails, the old text goes back.
    bool whole = false;
    if (const int err = read_some(fd_.get(), MAX_LIBRARY_BYTES, old_, whole)) {
        if (err == EFBIG) return end(prefixed(shown_, m::fill(m::NOTHING_CHANGED, too_large(MAX_LIBRARY_BYTES))));
        return end(fail(err));
    }
    if (whole) {
        cut_at_ = old_.size();
        stage_ = Stage::Copy;
    }
    return false;
}

bool InPlaceExport::copy_old() {
    if (const std::string why = keep_copy(); !why.empty()) {
        if (pending_) pending_->remove();
        pending_.reset();
        return end(prefixed(shown_, m::fill(m::NO_COPY_KEPT, why)));
    }
    return false;
}

bool InPlaceExport::reserve_room() {
    // Where the copy fitted but the new text does not, it mostly shows here, before any of the old
    // text is overwritten.
    if (const int err = reserve(fd_.get(), st_, text_.size())) return end(fail(err));
    stage_ = Stage::Write;
    return false;
}

bool InPlaceExport::write_text() {
    if (const int err = write_pieces(fd_.get(), text_, written_, STEP_BYTES, WRITE_PIECE, fault_, touched_))
        return begin_restore(err);
    if (written_ == text_.size()) stage_ = Stage::Length;
    return false;
}

bool InPlaceExport::cut_to_text() {
    if (const int err = set_length(fd_.get(), text_.size())) return begin_restore(err);
    cut_at_ = std::min(cut_at_, text_.size());
    if (fault_)
        if (const int err = fault_(touched_); err != 0) return begin_restore(err);
    stage_ = Stage::Flush;
    return false;
}

bool InPlaceExport::flush_text() {
    // Where write-back finds no room (network file systems, quotas), it says so here.
    if (retried([&] { return ::fdatasync(fd_.get()); }) != 0) return begin_restore(errno);
    checker_ = reopened(fd_.get());
    stage_ = Stage::ReadBack;
    return false;
}

bool InPlaceExport::read_text_back() {
    // Every call answered; what the disk kept is the proof.
    if (const int err = read_back_some(checker_ ? checker_.get() : fd_.get(), text_, checked_, STEP_BYTES))
        return begin_restore(err);
    if (checked_ <= text_.size()) return false;
    checker_ = Fd();
    stage_ = Stage::Close;
    return false;
}

bool InPlaceExport::close_file() {
    // Kept to tell the file by, should the close fail.
    Fd kept(::dup(fd_.get()));
    if (::close(fd_.release()) != 0 && errno != EINTR) {
        const int err = errno;
        fd_ = std::move(kept);
        return end(copy_ ? copy_back(err) : fail(err));
    }
    // The new text is safe now. The copy's removal is flushed before the export is reported done,
    // so that no power cut brings it back; should that flush fail, a copy beside the new text is
    // harmless.
    if (copy_) copy_->remove();
    return end(std::nullopt);
}

bool InPlaceExport::restore_some() {
    // The old length first, which gives back every block the export added, then the old bytes over
    // those the export wrote and over a tail it cut: blocks the file held before, so where the file
    // system writes in place no new room is needed; where it does not, a piece may fail, and the
    // rest still go back.
    const std::string_view old = old_;
    const std::size_t head = std::min(touched_, old.size());
    const std::size_t tail = cut_at_ < old.size() ? std::max(cut_at_, head) : old.size();
    if (restore_at_ >= head && restore_at_ < tail) restore_at_ = tail;
    if (restore_at_ < old.size()) {
        const std::size_t end = std::min(restore_at_ < head ? head : old.size(), restore_at_ + STEP_BYTES);
        if (const int err = rewrite(fd_.get(), old.substr(0, end), restore_at_); err != 0 && restore_first_ == 0)
            restore_first_ = err;
        restore_at_ = end;
        return false;
    }
    if (!restore_cut_)
        if (const int err = set_length(fd_.get(), old.size()); err != 0 && restore_first_ == 0) restore_first_ = err;
    stage_ = Stage::RestoreFlush;
    return false;
}

bool InPlaceExport::flush_restored() {
    if (retried([&] { return ::fdatasync(fd_.get()); }) != 0 && restore_first_ == 0) restore_first_ = errno;
    if (restore_first_ != 0) return restored(restore_first_);
    checker_ = reopened(fd_.get());
    restore_at_ = 0;
    stage_ = Stage::RestoreCheck;
    return false;
}

bool InPlaceExport::check_restored() {
    if (const int err = read_back_some(checker_ ? checker_.get() : fd_.get(), old_, restore_at_, STEP_BYTES))
        return restored(err);
    return restore_at_ > old_.size() && restored(0);
}

// Opens the chosen file, making it when missing.
Status InPlaceExport::open() {
    const auto not_a_file = [&] { return prefixed(shown_, m::fill(m::NOTHING_CHANGED, m::NOT_A_FILE)); };
    if (::fstatat(dir_fd_, name_.c_str(), &st_, 0) == 0 && !S_ISREG(st_.st_mode)) return not_a_file();
    fd_ = open_chosen(dir_fd_, name_, made_);
    if (!fd_) return failed(errno);
    if (::fstat(fd_.get(), &st_) != 0) return fail(errno);
    if (!S_ISREG(st_.st_mode)) return not_a_file();
    return std::nullopt;
}

// Writes and flushes the old text beside the chosen file under a private name, with the file's
// mode and owner as far as they can be given, a piece an item, and only then gives it its own
// name, never over anything (also not over a copy an earlier export left behind): a file under
// that name always holds the old text whole. "" while it goes or once it is there, else why no
// copy could be kept.
std::string InPlaceExport::keep_copy() {
    if (stage_ == Stage::Copy) {
        // Where the file system gives no birth time or handle, an identity reads the file whole:
        // one an item.
        if (!chosen_before_) {
            chosen_before_ = chosen_id();
            return {};
        }
        OldCopy& copy = pending_.emplace();
        if (const int err = copy.find(dir_fd_, name_)) return system_error({}, err);
        // The links may have changed since the file was opened: the copy goes only beside the file itself.
        if (!copy.names_file(*chosen_before_)) return std::string(m::FILE_MOVED);
        copy.remove_parts();
        if (const int err = copy.create(st_)) return system_error({}, err);
        stage_ = Stage::CopyWrite;
        return {};
    }
    if (stage_ == Stage::CopyWrite) {
        bool whole = false;
        if (const int err = pending_->write_some(old_, copy_fault_, whole)) return system_error({}, err);
        if (whole) stage_ = Stage::CopyName;
        return {};
    }
    OldCopy copy = std::move(*pending_);
    pending_.reset();
    const int err = copy.take_name();
    if (err == 0) {
        copy_ = std::move(copy);
        stage_ = Stage::Reserve;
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
    if (pending_) pending_->remove();
    if (copy_) copy_->remove();
    return failed(err);
}

// After a write that failed or a stop: the old text goes back in place and is read back, over the
// next items (Restore on). A file made here has no old text to keep and goes at once.
bool InPlaceExport::begin_restore(int err) {
    if (made_) return end(fail(err));
    restore_err_ = err;
    restore_cut_ = set_length(fd_.get(), old_.size()) == 0;
    restore_at_ = 0;
    checker_ = Fd();
    stage_ = Stage::Restore;
    return false;
}

// The old text's way back ended with `back`: in place and read back, else the copy in the file's
// place where the disk had no room to write it back, else the copy where it is.
bool InPlaceExport::restored(int back) {
    const int err = restore_err_;
    if (back == 0) return end(fail(err));
    if (back != NOT_KEPT) return end(copy_back(err));
    return end(prefixed(shown_, m::fill(m::OLD_TEXT_NOT_BACK, plain_cause(err), copy_->where(), copy_->name)));
}

// Where the old text cannot be had back in place, the copy takes the file's name: a rename needs
// no room. The rename parts the name from the file's other hard links, which keep the damaged
// text. Where even the rename fails, the copy stays and the message names it.
std::string InPlaceExport::copy_back(int err) {
    struct stat now {};
    const nlink_t links = fd_ && ::fstat(fd_.get(), &now) == 0 ? now.st_nlink : st_.st_nlink;
    if (!copy_->names_file(chosen_id()) ||
        ::renameat(copy_->folder.get(), copy_->name.c_str(), copy_->folder.get(), copy_->file.c_str()) != 0)
        return prefixed(shown_, m::fill(m::OLD_TEXT_KEPT, plain_cause(err), copy_->where(), copy_->name));
    (void)!flush_folder(copy_->folder.get());
    if (links > 1) return prefixed(shown_, m::fill(m::OLD_TEXT_BACK_LINKS_DAMAGED, plain_cause(err)));
    return failed(err);
}

// The export as a job: an item of its work at a time, stopped at the boundary it is at.
class InPlaceExportJob final : public Job<Status> {
public:
    template <class... Args>
    explicit InPlaceExportJob(Args&&... args) : work_(std::forward<Args>(args)...) {}
    bool step(Budget budget) override {
        if (done()) return true;
        Stepper stepper(budget);
        for (bool first = true; stepper.more(); first = false) {
            if (cancelled()) work_.stop();  // the old text goes back over the next items
            // A long call begins a step of its own, so that no step does it after other work; an
            // item whose work, as much as the last one's, would run past the step's time waits for
            // the next. Work, not waiting: an item that mostly waits for the disk costs the host's
            // thread little.
            if (!first && (work_.long_item() || stepper.rest().time < last_)) return false;
            const std::chrono::nanoseconds start = thread_cpu();
            if (work_.next()) return finish(work_.outcome());
            last_ = thread_cpu() - start;
        }
        return false;
    }
    Progress progress() const override { return work_.progress(); }

private:
    InPlaceExport work_;
    std::chrono::nanoseconds last_{};  // the last item's processor time

    static std::chrono::nanoseconds thread_cpu() {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    }
};

}  // namespace

Status write_in_place_at(int dir_fd, const std::string& name, std::string_view text, std::string_view shown,
                         const WriteFault& fault, const WriteFault& copy_fault) {
    InPlaceExport work(dir_fd, name, std::string(text), std::string(shown), fault, copy_fault);
    while (!work.next()) {
    }
    return work.outcome();
}

BoxedJob<Status> write_in_place_job(int dir_fd, std::string name, std::string text, std::string shown, WriteFault fault,
                                    WriteFault copy_fault) {
    return std::make_unique<InPlaceExportJob>(dir_fd, std::move(name), std::move(text), std::move(shown),
                                              std::move(fault), std::move(copy_fault));
}

}  // namespace ondrel::presets
