#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "ondrel/presets/file_io.h"
#include "ondrel/presets/flush_batch.h"
#include "ondrel/presets/folder_locks.h"
#include "ondrel/presets/preset_store.h"

// User presets as files in the user's data folder: one "<name>.preset" file per preset in the root
// or in one of its sub-folders (one level). Every write goes to a hidden temporary file beside the
// target and is renamed over it, so a reader sees the old text or the new one, never a part; what
// a change reports as done is on the disk, and renames and new saves never replace what exists.
// Only regular files and real directories inside the root are listed, read or changed; links are
// never followed out of it (the root itself may be a link, and is followed). Every change holds its
// folder's lock (and the root's, for a folder's own create, rename or delete) from start to end, so
// what an instance that ended left under the store's private names in a folder is taken over by the
// next holder, or by a read of the folder while no one holds it; a change that cannot have the lock
// within a short wait is refused, with nothing changed. Holds the root's path (and, for stamps, the
// root as last opened) and reads the disk afresh every time. Main thread only.
namespace ondrel::presets {

class DirStore final : public PresetStore {
public:
    // Not created or resolved here; the first change creates it.
    explicit DirStore(std::filesystem::path root) : root_(std::move(root)) {}

    // "<XDG_DATA_HOME>/<product>/presets" when XDG_DATA_HOME is an absolute path, else
    // "<HOME>/.local/share/<product>/presets" when HOME is; none otherwise. The vendor is unused.
    static std::optional<DirStore> default_for(std::string_view vendor, std::string_view product);

    const std::filesystem::path& root_path() const noexcept { return root_; }

    std::vector<Folder> tree() const override;
    BoxedJob<std::vector<Folder>> tree_job() const override;
    std::optional<std::string> read(const PresetPath& path) const override;
    // A regular file under the preset's file name, readable or not.
    bool exists(const PresetPath& path) const override;
    std::optional<std::string> unreadable(const PresetPath& path) const override;
    // Writes wait for the batch's flushes, which name them; a batch takes the preset folder's lock
    // as it begins and holds it until it ends, and holds one folder's besides at a time: before it
    // takes the next folder's lock (or makes the next folder), what it wrote in the last one is
    // flushed and named and that lock let go of, so it holds a few descriptors whatever the number
    // of folders. A folder still busy after the bounded wait is not waited for again in the batch:
    // what goes there is refused at once.
    void begin_batch() override;
    [[nodiscard]] Status hold_for_batch(const std::optional<std::string>& folder) override;
    [[nodiscard]] Status end_batch() override;
    [[nodiscard]] Result<bool> step_batch(Stepper& stepper, bool all) override;
    [[nodiscard]] Status write(const PresetPath& path, std::string_view text) override;
    [[nodiscard]] Status write_new(const PresetPath& path, std::string_view text) override;
    [[nodiscard]] Status remove(const PresetPath& path) override;
    [[nodiscard]] Status add_folder(std::string_view name) override;
    [[nodiscard]] Status rename_folder(std::string_view old_name, std::string_view new_name) override;
    // Removes the folder itself only once it is empty, as one step, so a preset saved into it
    // meanwhile keeps it.
    [[nodiscard]] Result<FolderLeft> remove_empty_folder(std::string_view name) override;
    // Tells the folder and each preset file apart by device and inode and, where the file system
    // gives them, birth time and handle, which a file given a freed inode's number does not share.
    ListedFolder list_folder(std::string_view name) const override;
    // Removes a listed preset only when the file under its name is the one listed, in the folder
    // listed: each is moved aside under a private name, checked there, and removed or put back.
    // The folder goes the same way, by identity; a delete that stops part-way says what it removed.
    [[nodiscard]] Result<FolderLeft> remove_listed_folder(const ListedFolder& listed) override;
    // In steps: the question reads one preset's identity an item, the delete removes one listed
    // preset an item, a folder renamed preset by preset moves one entry an item; each holds its
    // folders' locks from its first step to its last.
    BoxedJob<ListedFolder> list_folder_job(std::string_view name) const override;
    BoxedJob<Result<FolderLeft>> remove_listed_folder_job(const ListedFolder& listed) override;
    BoxedJob<Status> rename_folder_job(std::string_view old_name, std::string_view new_name) override;
    [[nodiscard]] Status rename(const PresetPath& path, std::string_view new_name) override;
    [[nodiscard]] Status move_to(const PresetPath& path, std::optional<std::string_view> folder) override;
    // Skips candidates that exist on disk in any form, not only listed folders.
    [[nodiscard]] Result<std::string> create_folder_among(const std::vector<std::string>& folders) override;
    // A folder's device, inode, and change and modification times; none while its modification
    // time is within two seconds of now, where a change could keep a time the disk rounds alike.
    // A folder's is read in the preset folder as the last stamp of the preset folder opened it.
    std::optional<std::string> stamp(const std::optional<std::string>& folder) const override;
    BoxedJob<std::vector<Folder>> folder_job(const std::optional<std::string>& folder) const override;

    // Test seam: asked before each piece of a temporary file is written, with the bytes written so
    // far; a non-zero errno it answers fails the write there.
    void set_write_fault(std::function<int(std::size_t written)> fault) { write_fault_ = std::move(fault); }
    // Test seam: asked before each flush of a file a batch wrote (false, the name it is to take)
    // and of a folder it changed (true), on the thread that makes the flush, several at once; a
    // non-zero errno it answers fails that flush (EINTR: it is tried again).
    void set_flush_fault(std::function<int(bool folder, std::string_view name)> fault) {
        flush_fault_ = std::move(fault);
    }
    // Test seam: called with a listed preset's name once a folder delete has moved its file aside,
    // before it is checked.
    void set_aside_hook(std::function<void(std::string_view preset)> hook) { aside_hook_ = std::move(hook); }
    // Test seam: called in a folder delete, with both locks held, once the folder is found empty
    // (false) and once it is moved aside, before it is removed (true).
    void set_folder_hook(std::function<void(bool aside)> hook) { folder_hook_ = std::move(hook); }
    // Test seam: called in a folder rename that moves what the folder holds one by one, with the
    // name of each entry once it is in the new folder.
    void set_move_hook(std::function<void(std::string_view entry)> hook) { move_hook_ = std::move(hook); }

    // Test seam: called in a change with a folder (none: the preset folder) once it is open, before
    // its lock is taken (false), and each time the bounded wait for its lock runs out (true).
    void set_lock_hook(std::function<void(const std::optional<std::string>& folder, bool busy)> hook) {
        lock_hook_ = std::move(hook);
    }

private:
    // A folder open and locked for a change.
    struct Held {
        Fd dir;
        FolderLock lock;
    };
    Result<Held> hold(const std::optional<std::string>& folder, bool make, std::string_view failed_form,
                      std::string_view shown);
    static std::string gone(std::string_view folder, std::string_view failed_form);
    // Takes the lock of the preset folder `root_fd`'s `folder` (none: the preset folder), open as
    // `dir_fd`, and takes over its leftovers; one a batch found busy is not waited for again.
    [[nodiscard]] int take_lock(FolderLock& lock, int dir_fd, int root_fd, const std::optional<std::string>& folder);
    // Whether a batch holds the preset folder's lock.
    bool root_held() const;
    // The folder `changed` in the preset folder `root_fd` gained an entry: flushed now, or by the
    // batch that holds the preset folder. 0 or an errno.
    [[nodiscard]] int flush_root(int root_fd);
    // Before a batch holds `next`: what it wrote in the folder it holds is flushed and named, and
    // that folder let go of.
    void let_go_of_folder(const std::optional<std::string>& next);
    [[nodiscard]] Status make_folder(int root_fd, const std::string& name, std::string_view failed_form,
                                     std::string_view shown);
    [[nodiscard]] Status save(const PresetPath& path, std::string_view text, Replace replace);
    Result<std::filesystem::path> root() const;
    Result<std::filesystem::path> ensure_within(const std::filesystem::path& path) const;
    Result<std::filesystem::path> existing_folder(std::string_view name) const;
    std::filesystem::path dir(const PresetPath& path) const;
    std::filesystem::path file(const PresetPath& path) const;
    [[nodiscard]] Status relocate(const PresetPath& source, const PresetPath& target, std::string_view failed_form);
    Fd open_dir_of(const PresetPath& valid) const;
    Result<std::string> read_file(const PresetPath& path) const;

    std::filesystem::path root_;
    std::function<int(std::size_t)> write_fault_;
    std::function<int(bool, std::string_view)> flush_fault_;
    std::function<void(std::string_view)> aside_hook_;
    std::function<void(bool)> folder_hook_;
    std::function<void(std::string_view)> move_hook_;
    std::function<void(const std::optional<std::string>&, bool)> lock_hook_;
    std::map<std::optional<std::string>, Held> batch_dirs_;  // folders proven inside the root, locked
    std::unique_ptr<FlushBatch> batch_;                      // goes before the folders it flushes
    std::set<std::optional<std::string>> busy_;              // folders a batch found busy: not waited for again
    int batch_failed_ = 0;   // the first errno of a flush the batch made between its steps
    mutable Fd stamp_root_;  // the preset folder as its last stamp opened it
};

// The store the plug-in hands its editor: the folder store for the product when a user data
// folder can be found, else one in memory.
std::unique_ptr<PresetStore> user_store(std::string_view vendor, std::string_view product);

}  // namespace ondrel::presets
