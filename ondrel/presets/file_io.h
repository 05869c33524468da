#pragma once
#include <cerrno>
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

class FlushBatch;

// Calls `call` again while a signal interrupts it (-1 with EINTR): every system call of the store
// that can wait goes through this, so a signal is never taken for the disk's error.
template <class F>
auto retried(F&& call) {
    for (;;) {
        const auto r = call();
        if (r != -1 || errno != EINTR) return r;
    }
}

// Writes text as `name` in `dir_fd`, whose lock the caller holds: a hidden temporary file
// ".NAME.<hex>.tmp" (NAME cut before its extension where it is too long) created exclusively
// (never through a link) is written, flushed, renamed into place and the folder flushed. With
// Replace::No it is put in place only where nothing is (nor waits in the batch to be). With a batch
// the file waits, under its temporary name, for the batch to flush it and then name it, unless
// the write replaces an existing file. The temporary file never survives a failure.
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
