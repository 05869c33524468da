#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "ondrel/presets/preset_store.h"
#include "ondrel/presets/store_job.h"

// Whole-file reads and durable writes for preset files, libraries and exchanged files. Reads take
// only regular files under a size cap holding UTF-8; writes go through an exclusive hidden
// temporary file in the same folder that is flushed and renamed over the target. Any thread;
// nothing is shared.
namespace ondrel::presets {

// An open file descriptor, closed on destruction.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) noexcept : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();
    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    int release() noexcept;

private:
    int fd_ = -1;
};

// Test seam: asked before each piece is written with the bytes written so far; a non-zero errno
// fails the write there.
using WriteFault = std::function<int(std::size_t written)>;

// "<shown>: <description of err>", or the description alone when shown is empty.
std::string system_error(std::string_view shown, int err);
// "<shown>: <text>", or the text alone when shown is empty.
std::string prefixed(std::string_view shown, std::string text);

// Files are written a piece of this many bytes a call.
inline constexpr std::size_t WRITE_PIECE = 4096;
// Private names tried before a write gives up.
inline constexpr int TEMP_ATTEMPTS = 64;
// Writes `bytes` at `at`, at most `piece` bytes a call, tried again when interrupted. 0 or an errno.
[[nodiscard]] int write_at(int fd, std::string_view bytes, std::size_t at, std::size_t piece = WRITE_PIECE);

// A hidden name beside `name` that no listing shows and no other program picks: ".<name>.<unique>.<suffix>",
// <unique> being 12 hex digits; `name` is kept whole where the result fits a file name, else cut.
std::string private_name(std::string_view name, std::string_view suffix, unsigned attempt = 0);
// The longest `name` that private_name keeps whole with this suffix.
std::size_t private_name_room(std::string_view suffix) noexcept;

// Test seam: makes the file layer act as on file systems that lack these (FUSE file systems,
// overlayfs on small inodes): renameat2's flags fail with EINVAL (the store makes no hard links,
// which such file systems lack too), and a file's identity finds no birth time or handle. For the
// whole process.
struct MissingFeatures {
    bool noreplace = false;
    bool birth_and_handle = false;
    bool other_machines_locks = false;  // a lock reaches only this machine, as on a network disk
    bool length_changes = false;        // a length change answers success and keeps the old length (FUSE vfat)
};
void simulate_missing(MissingFeatures missing);
MissingFeatures simulated_missing();

// Which file `name` in `dir_fd` is ("": `dir_fd` itself), if it is of the type given: its device and
// inode, and what tells it from a later file that gets the freed inode's number (some file systems
// hand that out again at once): its birth time and its handle, whose generation changes, where the
// file system gives them and a file keeps them (not on overlayfs, whose copy-up gives new ones);
// where it lacks either, a regular file's size and a digest of its text
// too, or its modification time where the text cannot be read (such file systems may keep whole
// seconds only, or set the time on a rename).
// Empty when it cannot be looked at. Links are not followed.
std::string file_identity(int dir_fd, const char* name, mode_t type);
// Whether `entry` in `dir_fd` is still the regular file whose identity is `id` (never for an empty id).
bool is_same_file(int dir_fd, const std::string& entry, std::string_view id);

// ---- the store's file primitives: every save, rename, move, new folder and import goes through
// these, so what they report as done survives a power cut and never replaces what another
// instance made meanwhile. Failures are errno values; callers name the preset in the message.

// Writes whose flush is put off until a batch ends: each file's write-back starts as it is
// written; it is renamed into place, and later each file the batch wrote is flushed (written out,
// where the file system's folder flush keeps it then), and after them each folder whose entries
// it changed, before the batch reports. Only those: a flush never
// waits for what other programs write to the same disk. A long batch flushes in rounds at its step
// boundaries, once its writes have waited a while, some files a step, so that no flush, the last
// included, holds the caller long. The folders stay open until the batch has flushed them.
class FlushBatch {
public:
    // Asked before each file's flush; a non-zero errno fails that flush (tests).
    using Fault = std::function<int()>;
    explicit FlushBatch(Fault fault = {}) : fault_(std::move(fault)) {}
    FlushBatch(const FlushBatch&) = delete;
    FlushBatch& operator=(const FlushBatch&) = delete;
    // The file `name` was written in the folder `dir_fd`.
    void add(int dir_fd, std::string name);
    // Flushes all that waits. 0, or the first errno met (every file is still tried).
    [[nodiscard]] int flush();
    // At a step boundary: flushes some files an item of `stepper` once what waits has waited long
    // enough (see file_io.cpp), or at once when `all`; then, once a round's files are flushed,
    // their folders. True once nothing waits; `err` gets the first errno of a round that ended.
    bool flush_some(Stepper& stepper, bool all, int& err);

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds LONGEST_WAIT{500};
    struct Written {
        int dir;
        std::string name;
        bool in_order;  // kept by its folder's flush once written out (see file_io.cpp)
    };
    // Flushes files_[flushed_] and moves on.
    void flush_next();
    // The round's folders, once its files are flushed; 0 or the round's first errno.
    int end_round();

    Fault fault_;
    std::vector<Written> files_;                // waiting, oldest first
    std::size_t round_ = 0;                     // files_ [0, round_) are being flushed
    std::size_t flushed_ = 0;                   // of which these are done
    int failed_ = 0;                            // the round's first errno
    std::optional<Clock::time_point> waiting_;  // since when the oldest file not yet flushed waits
};

// Writes text as `name` in `dir_fd`, whose lock the caller holds: a hidden temporary file
// ".NAME.<hex>.tmp" (NAME cut before its extension where it is too long) created exclusively
// (never through a link) is written, flushed, renamed into place and the folder flushed. With
// Replace::No it is put in place only where nothing is. With a batch the two flushes wait for the
// batch, unless the write replaces an existing file (its old text must not be lost to a crash
// between rename and write-back). The temporary file never survives a failure.
[[nodiscard]] int write_file_at(int dir_fd, const std::string& name, std::string_view text, Replace replace,
                                FlushBatch* batch = nullptr, const WriteFault& fault = {});
// Renames without ever replacing: EEXIST when something is at the target. A target that is the
// source itself (a case-only rename on a file system that ignores case) is renamed over. Where the
// file system cannot rename without replacing, the target is checked and renamed to, which the
// caller's lock on the target folder makes one step; a folder that holds anything is not renamed
// there (ENOTSUP), since some of those file systems lose what a renamed folder holds. Does not flush.
[[nodiscard]] int rename_noreplace_at(int from_dir, const std::string& from, int to_dir, const std::string& to);
// Moves `name` to the private name `aside` in the same folder, never over anything and never
// unlinking `name` (a file put there meanwhile stays). 0 or an errno (ENOENT: nothing is there;
// EINVAL: a folder, where the file system cannot rename without replacing).
[[nodiscard]] int rename_aside_at(int dir_fd, const std::string& name, const std::string& aside);

// Whether `name` in `dir_fd` is still the file or folder open as `fd` (device and inode).
bool names_open_file(int dir_fd, const std::string& name, int fd);

// Makes the folder's entries (created, renamed or removed names) durable.
[[nodiscard]] int flush_folder(int dir_fd);

// Reads `name` in the folder `dir_fd` (AT_FDCWD for a path). A link as the last component is
// refused unless follow_links. `shown` names the file in messages (empty: not named). Files
// larger than max_bytes are refused; the default takes a preset library as large as an import
// accepts.
[[nodiscard]] Result<std::string> read_text_at(int dir_fd, const std::string& name, bool follow_links,
                                               std::string_view shown, std::size_t max_bytes = MAX_LIBRARY_BYTES);

}  // namespace ondrel::presets
