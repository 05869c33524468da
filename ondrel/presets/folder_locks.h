#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ondrel/presets/file_io.h"
#include "ondrel/presets/store_job.h"

// The folder store's rules for its folders' locks and its private names: which names are its own,
// how a holder of a folder's lock takes over what a maker that ended left under them, and how a
// change takes its locks (the preset folder's first, then folders' by name) so that it sees each
// folder as it is before it changes anything. Main thread only.
namespace ondrel::presets {

// The lock every instance holds on a folder for the whole of each change made there (a save, a
// delete, a rename or move in or out, a put-back, the takeover of leftovers; the preset root's for a
// folder's own create, rename or delete): a flock on the folder itself, which the kernel lets go of
// when its holder ends however it ends, across processes and namespaces. A private name exists
// only while its maker holds its folder's lock, so whatever a holder finds under one is a dead
// maker's. Let go of on destruction.
class FolderLock {
public:
    FolderLock() = default;
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    ~FolderLock() { let_go(); }

    // Takes the lock of the folder open as `dir_fd`, waiting a short, bounded time for another
    // holder to let go: 0, EWOULDBLOCK when it is held longer, or an errno. Where the file system
    // has no locks, 0 with none held. A lock held in this process (a long change in steps, another
    // instance in the same host) is not waited for: its holder goes on only once this thread
    // returns to it, so the change is refused at once. The folder's mark is looked for in the
    // preset folder `root_fd`, under the name of `folder` (none: the preset folder itself); without
    // a `root_fd` the folder is never marked, and is always to be taken over.
    [[nodiscard]] int take(int dir_fd, int root_fd = -1, const std::optional<std::string>& folder = std::nullopt);
    // The same without waiting.
    [[nodiscard]] int try_take(int dir_fd, int root_fd = -1, const std::optional<std::string>& folder = std::nullopt);
    // Whether a lock is held, not merely allowed for want of locks: only then may what is found
    // under a private name be taken over.
    bool held() const noexcept { return held_; }

    // The folder's mark (see folders::MARK): whether the holder must read the folder for what a
    // maker that ended left there before it changes anything. Only where the mark was found, or
    // where this process has not yet read the folder whole (what an older version, which made no
    // mark, left), so that a change that finds nothing costs the same in any folder.
    bool must_take_over() const noexcept { return must_take_over_; }
    // Makes the mark, before the first private name this holder makes in the folder, flushed where
    // a power cut must not leave that name without it (a preset moved aside). 0 or an errno.
    [[nodiscard]] int mark(bool flush);
    // Something may stay under a private name after this holder: the mark stays for the next one.
    void keep_mark() noexcept { keep_mark_ = true; }
    // Removes the mark now unless it is kept; let_go does it otherwise.
    void unmark() noexcept;
    // The folder was read whole under this lock and what makers that ended left was taken over:
    // the mark found goes, unless something `stays` (then there is one, kept); this process need
    // not read the folder again for what an older version left.
    void taken_over(bool stays) noexcept;

private:
    void let_go() noexcept;
    int mark_dir() const noexcept { return mark_dir_ ? mark_dir_.get() : fd_.get(); }

    Fd fd_;
    Fd mark_dir_;       // the preset folder, where the mark goes; none: the folder itself is it
    std::string mark_;  // empty: no mark
    bool held_ = false;
    bool must_take_over_ = false;
    bool found_mark_ = false;  // left by a holder before, until taken over
    bool marked_ = false;      // made by this holder, which removes it when it lets go
    bool keep_mark_ = false;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
};

// Whether a lock of this process is held on the folder open as `dir_fd`.
bool held_in_this_process(int dir_fd);

}  // namespace ondrel::presets

namespace ondrel::presets::folders {

inline constexpr std::string_view EXTENSION = ".preset";
// Free names ("<name> 2", ...) tried for a file whose name was taken again while it was aside.
inline constexpr int KEEP_ATTEMPTS = 100;
// File names hold at most 255 bytes; a preset's carries its extension.
inline constexpr std::size_t MAX_FILE_NAME = 255;

// A listed name is exactly its own valid, trimmed form, so every operation addresses the file that
// was listed.
bool listable_preset(std::string_view stem);
bool listable_folder(std::string_view name);

enum class Kind { Other, File, Dir };

Kind kind_at(int dir_fd, const char* name);
Kind kind_of(int dir_fd, const dirent& e);

inline Fd open_dir(int at, const char* name) {
    return Fd(::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
}

// A directory's entries one at a time, so that a large folder can be read across steps. Takes
// the descriptor.
class Entries {
public:
    explicit Entries(Fd dir);
    Entries(const Entries&) = delete;
    Entries& operator=(const Entries&) = delete;
    ~Entries();
    // The next entry but "." and "..", or none once all are read or the reading failed.
    std::optional<std::pair<std::string_view, Kind>> next();
    // 0, or the errno that cut the reading short.
    int error() const noexcept { return err_; }

private:
    DIR* dir_ = nullptr;
    int err_ = 0;
};

// Test seam: how many times a folder's entries were read (Entries made) and how many entries were
// read, by this process since it started.
struct FolderReads {
    std::size_t folders = 0;
    std::size_t entries = 0;
};
FolderReads folder_reads() noexcept;

// Calls f(name, kind) for every entry of an open directory (consumes the descriptor): 0, or the
// errno that cut the reading short.
template <class F>
int each_entry(Fd dir, F&& f) {
    Entries entries(std::move(dir));
    while (const auto entry = entries.next()) f(entry->first, entry->second);
    return entries.error();
}

// How a notice names an entry of a folder: a preset by its name, anything else by its file name.
std::string entry_label(std::string_view entry, Kind kind);

// ---- private names and what a maker that ended left under them ----------------------------

// Who makes a private name: this process of this machine since its last start,
// "p<pid>h<8 hex of the machine><8 hex of its start>".
std::string maker_tag();
// A private name that names its maker: ".<name>.<unique>.<maker tag>.<suffix>", so that where a
// folder's lock reaches only this machine, what is under it is taken over only once its maker is
// known to have ended.
std::string maker_private_name(std::string_view name, std::string_view suffix, unsigned attempt = 0);
std::size_t maker_private_name_room(std::string_view suffix) noexcept;
// Whether the maker a tag names is known to have ended: a process of this machine that is gone, or
// one from before the machine's last start. Never for a maker on another machine.
bool maker_ended(std::string_view tag);
// Whether a lock on the folder `dir_fd` may reach only this machine: FUSE disks, which network
// file systems (sshfs and the like) use, where another machine's instance holds no lock we see.
bool locks_reach_only_this_machine(int dir_fd);

// Where a preset's file goes while a delete checks it: its name is cut to keep the extension, so
// what recovers it finds a preset's name.
std::string aside_name(std::string_view stem);
// Where a folder goes in the preset folder while a delete checks it is empty.
std::string folder_aside_name(std::string_view folder);
// Whether `name` is of a form the store takes over (a preset or folder moved aside, a save's
// temporary file).
bool is_leftover(std::string_view name);

// The mark of a folder where private names may be: a hidden file in the preset folder,
// ".<folder>.<12 hex>.changing" (".<12 hex>.changing" for the preset folder itself), made before
// the first private name and removed once the last is gone, so that a holder of the folder's lock
// reads the folder for leftovers only where it finds the mark. It is kept beside the folder, not
// in it, so that it never counts as something the folder holds. Where a lock reaches only this
// machine, each machine has its own (its hex differs), since only this machine's makers'
// leftovers are taken over there.
std::string mark_name(int root_fd, const std::optional<std::string>& folder);
// This process has read the folder `dir_fd` whole and found nothing left that its mark does not
// cover (see FolderLock::must_take_over).
void read_whole(int dir_fd);
// "<name>" or, where `n` > 1, "<name> <n>", cut so that with `extension` it fits a file name.
std::string numbered(std::string_view name, int n, std::string_view extension);
// Puts what was moved aside back under `name` + `extension` or, where that was taken meanwhile,
// under the first free "<name> 2", "<name> 3", ... (cut to fit); never over anything. 0 or an
// errno; `kept_as` is the entry's name now.
int return_aside(int dir_fd, const std::string& aside, std::string_view name, std::string_view extension,
                 std::string& kept_as);
// Takes over the leftover `name` in the folder `dir_fd`, whose lock the caller holds: a save's
// temporary file is removed, and a preset (or, in the root, a folder) moved aside goes back under
// its name or a free one, whatever its mode. Only names of those forms: any other hidden file or
// folder is a user's. The entry's name now, if it is one the listing shows; none otherwise.
// `stays` is set where it is one to take over that could not be put back.
std::optional<std::string> recover(int dir_fd, const std::string& name, Kind kind, bool in_root, bool* stays = nullptr);

// Takes over what makers that ended left in the folder `dir_fd`, whose lock `lock` holds, some
// entries a step: the folder is read, then each leftover taken over. The mark goes once nothing
// stays; where something does (a preset that could not be put back, a rename's record in the
// preset folder), it stays for the next holder.
class TakeOver {
public:
    TakeOver(FolderLock& lock, int dir_fd, bool in_root);
    // Reads and takes over while the stepper allows: true once done.
    bool step(Stepper& stepper);

private:
    FolderLock& lock_;
    int dir_fd_;
    bool in_root_;
    Entries entries_;
    std::vector<std::pair<std::string, Kind>> leftovers_;
    std::size_t next_ = 0;
    bool read_ = false;
    bool stays_ = false;
};

// ---- a folder renamed preset by preset ---------------------------------------------------

// Records in the preset folder `root_fd` (its lock held) that the folder `from` is being renamed
// to `to` preset by preset, under a random `id` that no other rename has; the record is flushed.
// Then each folder gets a hidden mark of that id (mark_for_rename), the old one before the new one
// is made, so that a record holds only for those two folders, and renaming again can finish a
// rename that stopped at any point. 0 or an errno.
[[nodiscard]] int record_rename(int root_fd, const std::string& from, const std::string& to, std::string& id);
// Marks the folder `dir_fd` as one of the rename `id`'s; flushed. 0 or an errno.
[[nodiscard]] int mark_for_rename(int dir_fd, const std::string& id);
// The id of a record that the folder `from` was being renamed to `to` by a rename that stopped
// part-way, whose two folders are still under those names with its mark; none otherwise.
std::optional<std::string> unfinished_rename(int root_fd, const std::string& from, const std::string& to);
// Removes the record `id` of renaming `from` to `to`, with the marks of those folders still there.
void unmark_rename(int root_fd, const std::string& id, const std::string& from, const std::string& to);
// Drops, by the holder of the preset folder's lock, every record whose folders are gone or no
// longer both hold its mark, with their marks; where a kill left one folder of a record without
// its mark, the new folder made and still empty or the old one emptied, it is marked again. Reads
// no more than the records.
void drop_stale_renames(int root_fd);
// Whether `name` in a folder is a rename's mark: the store's own, no preset and nothing of a user's.
bool is_rename_mark(std::string_view name);
// Removes every rename's mark from the folder `dir_fd`, which holds little else: it is read whole.
void clear_rename_marks(int dir_fd);

// ---- taking a folder's lock -----------------------------------------------------------------

// Takes the lock of the folder `dir_fd`, the preset folder `root_fd`'s `folder` (none: the preset
// folder itself), waiting the bounded time, and once it is held takes over every leftover in it, so
// that the change that follows sees the folder as it is; the folder is read only where the lock
// says it must be. 0, EWOULDBLOCK when another holder kept it, or an errno.
[[nodiscard]] int take(FolderLock& lock, int dir_fd, int root_fd, const std::optional<std::string>& folder);
// The same without taking over what was left, for a job that takes it over in steps (TakeOver)
// where the lock says it must; what a rename's records name is seen to as `take` does.
[[nodiscard]] int take_lock(FolderLock& lock, int dir_fd, int root_fd, const std::optional<std::string>& folder);

// Why a change was refused when the lock of `folder` (none: the preset folder) was held too long
// by someone else: that folder is busy, and nothing was changed.
std::string busy(const std::optional<std::string>& folder);
// Whether an errno met in a folder says the folder itself went (deleted or renamed meanwhile; a
// network disk's stale handle).
bool is_gone(int err) noexcept;

}  // namespace ondrel::presets::folders
