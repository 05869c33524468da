#pragma once
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/shared.h"
#include "ondrel/presets/store_job.h"

// Where user presets live: a root and one level of named folders, each holding named preset texts.
// Everything in the editor that reads or changes user presets goes through `PresetStore`. Stores
// never parse the texts. One thread touches a store: the store thread for one put on it
// (store_thread.h), else the editor's.
namespace ondrel::presets {

class Lane;

// The largest preset file or library read from disk or taken from outside (4 MiB).
inline constexpr std::size_t MAX_FILE_BYTES = std::size_t{4} << 20;
// The largest preset library imported or exported (64 MiB), and the most presets it may hold.
inline constexpr std::size_t MAX_LIBRARY_BYTES = std::size_t{64} << 20;
inline constexpr std::size_t MAX_LIBRARY_PRESETS = 20000;

// Success, or the failure message to show.
using Status = std::optional<std::string>;

// A failure message, for results that carry a value otherwise.
struct Failure {
    std::string message;
    bool operator==(const Failure&) const = default;
};
template <class T>
using Result = std::variant<T, Failure>;

// Whether a write may take the place of a preset already under its name.
enum class Replace : bool { No, Yes };

struct PresetPath {
    std::string name;
    std::optional<std::string> folder;  // none: the root

    // Neither validates; that is `valid_path`'s job.
    static PresetPath make(std::optional<std::string> folder, std::string name) {
        return PresetPath{std::move(name), std::move(folder)};
    }
    static PresetPath root(std::string name) { return PresetPath{std::move(name), std::nullopt}; }

    // "folder/name", or the name alone in the root: what messages quote.
    std::string display() const;
    bool operator==(const PresetPath&) const = default;
};

// One entry of a store's tree.
struct Folder {
    std::vector<std::string> presets;  // in sort_names order
    std::optional<std::string> name;   // none: the root
    bool operator==(const Folder&) const = default;
};

// A folder as a delete's question showed it: its presets by name and, from a store that tells
// files apart, which folder and which file each was, so the delete removes those and no others.
// An id is opaque to all but the store that made it; empty where the store cannot tell.
struct ListedFolder {
    struct Preset {
        std::string name;
        std::string id;
    };
    std::string name;
    std::string id;
    std::vector<Preset> presets;  // sort_names order

    std::vector<std::string> names() const;
};

// What deleting a folder left in it besides the presets it was told to remove; the folder stays
// when anything is left.
struct FolderLeft {
    std::vector<std::string> names;  // presets by name, other entries by file name; sort_names order
    std::size_t hidden = 0;          // entries whose names start with a dot (a save under way)
    // Another folder stands under the name: nothing in it was shown, so nothing was removed.
    bool other_folder = false;
    // Unlisted entries found under a listed name and moved to a free one since that name was
    // taken again meanwhile: {now, was}, as `names` shows them.
    std::vector<std::pair<std::string, std::string>> renamed;
    // The listed folder went back under this free name, since its own was taken meanwhile.
    std::optional<std::string> kept_as;
    // The listed folder was renamed meanwhile: it stays under a name the store did not see.
    bool renamed_away = false;

    // The folder went.
    bool empty() const noexcept { return names.empty() && hidden == 0 && !other_folder && !kept_as && !renamed_away; }
    // "Kept “<folder>” for what it holds now: “Warm”, “Cold”".
    std::string notice(std::string_view folder) const;
    bool operator==(const FolderLeft&) const = default;
};

class PresetStore {
public:
    virtual ~PresetStore() = default;

    // ---- required -------------------------------------------------------------------------
    // The root first (always present), then every folder in sort_names order.
    virtual std::vector<Folder> tree() const = 0;
    // None when the preset cannot be read, for whatever reason.
    virtual std::optional<std::string> read(const PresetPath& path) const = 0;
    [[nodiscard]] virtual Status write(const PresetPath& path, std::string_view text) = 0;
    [[nodiscard]] virtual Status remove(const PresetPath& path) = 0;
    [[nodiscard]] virtual Status add_folder(std::string_view name) = 0;
    [[nodiscard]] virtual Status rename_folder(std::string_view old_name, std::string_view new_name) = 0;
    // Removes a folder only when nothing at all is in it, as one step; a folder that holds anything
    // stays and what it holds is named.
    [[nodiscard]] virtual Result<FolderLeft> remove_empty_folder(std::string_view name) = 0;

    // ---- with defaults --------------------------------------------------------------------
    // Why the store cannot be used; none.
    virtual std::optional<std::string> problem() const { return std::nullopt; }
    virtual bool exists(const PresetPath& path) const { return read(path).has_value(); }
    [[nodiscard]] virtual Status rename(const PresetPath& path, std::string_view new_name);
    // none: the root.
    [[nodiscard]] virtual Status move_to(const PresetPath& path, std::optional<std::string_view> folder);
    // "New Folder", "New Folder 2", ...: the first whose lower-case form no folder has.
    [[nodiscard]] virtual Result<std::string> create_folder();
    // Why a preset that is there (`exists`) cannot be read; none when it reads or is not there.
    virtual std::optional<std::string> unreadable(const PresetPath&) const { return std::nullopt; }
    // Writes a preset where none is, never replacing one: fails with the already-exists message
    // also when one appeared since the caller looked. A store shared with other programs must
    // make the check and the write one step.
    [[nodiscard]] virtual Status write_new(const PresetPath& path, std::string_view text);
    // Writes between these two may wait for one flush at the end; what `end_batch` reports as
    // done is kept. Nested batches are not supported.
    virtual void begin_batch() {}
    [[nodiscard]] virtual Status end_batch() { return std::nullopt; }
    // A batch that knows the folders it will write to takes each one's lock now (none: the preset
    // folder), in one order before it writes, and holds it until it ends, as it holds those it
    // makes. None, or the folder's trouble, naming it.
    [[nodiscard]] virtual Status hold_for_batch(const std::optional<std::string>&) { return std::nullopt; }
    // A step of a batch that runs in steps: the store may flush part of what waits here, some
    // items of `stepper`, so that no one flush holds the caller long; all of it when `all` (the
    // batch's end, so that its last flush goes over steps too). True once nothing waits. A failure
    // is the batch's: the caller ends the batch and reports it as `end_batch`'s.
    [[nodiscard]] virtual Result<bool> step_batch(Stepper&, bool) { return true; }
    // The folder as a delete's question shows it (no presets when there is no such folder). The
    // default names the tree's presets and tells no files apart.
    virtual ListedFolder list_folder(std::string_view name) const;
    // Deletes a folder as the user was shown it: removes the presets `listed` from it (those already
    // gone are passed over), then the folder only when nothing else is in it. What another program
    // put there meanwhile stays, with the folder, and is named in the result. A store shared with
    // other programs must remove a preset only when it is the very file listed, never remove a
    // folder that is not empty, and override `list_folder` and this together. The default goes by
    // name and ends with `remove_empty_folder`.
    [[nodiscard]] virtual Result<FolderLeft> remove_listed_folder(const ListedFolder& listed);

    // ---- long changes in steps (store_job.h); the store outlives its jobs. The defaults make the
    // one-call methods above in one step; a store whose changes can take long makes real steps and
    // its one-call methods run them to their end.
    virtual BoxedJob<std::vector<Folder>> tree_job() const;
    virtual BoxedJob<ListedFolder> list_folder_job(std::string_view name) const;
    virtual BoxedJob<Result<FolderLeft>> remove_listed_folder_job(const ListedFolder& listed);
    virtual BoxedJob<Status> rename_folder_job(std::string_view old_name, std::string_view new_name);

    // ---- what a reader that keeps a picture of the store (store_picture.h) asks
    // A token that differs from every earlier one once what the folder (none: the root, whose
    // listing names its folders) lists may have changed since; none where the store cannot tell,
    // or where a change now could leave the token as it is. The default cannot tell.
    virtual std::optional<std::string> stamp(const std::optional<std::string>&) const { return std::nullopt; }
    // One folder's presets, some entries a step: for the root, the root and then its folders
    // without their presets; for a folder, that folder alone, or nothing when there is none.
    virtual BoxedJob<std::vector<Folder>> folder_job(const std::optional<std::string>& folder) const;
    // As `create_folder`, the free name chosen beside `folders`, every folder's name as the caller
    // last read them, which the store need not read again.
    [[nodiscard]] virtual Result<std::string> create_folder_among(const std::vector<std::string>& folders);
    // The lane of the store thread the store's disk work runs in (store_thread.h); none where it
    // runs on the caller's thread.
    virtual std::shared_ptr<Lane> lane() const { return nullptr; }
};

// ---- name rules ---------------------------------------------------------------------------
// A control character (C0, DEL, C1): no name holds one, and a message could not show it as it is.
bool is_control(char32_t c);
// The trimmed name, or why it can't name a preset.
[[nodiscard]] Result<std::string> valid_name(std::string_view name);
// The same for folders; "Uncategorised" in any ASCII case is the root's.
[[nodiscard]] Result<std::string> valid_folder_name(std::string_view name);
// Folder (if any) then name; both trimmed.
[[nodiscard]] Result<PresetPath> valid_path(const PresetPath& path);
// Stable, by full Unicode lower case compared byte for byte, then by the names' own bytes.
void sort_names(std::vector<std::string>& names);
// ".preset" or ".presetbank" at the end, in any case.
bool is_import_file(std::string_view file_name);
// Puts the root first (an empty one when missing), then the named folders in sort_names order.
void sort_folders(std::vector<Folder>& tree);
// The first of "New Folder", "New Folder 2", ... whose lower-case form none of `folders` has
// and that `taken` (when given) does not claim.
std::string free_folder_name(const std::vector<std::string>& folders,
                             const std::function<bool(const std::string&)>& taken);
std::string import_failed(std::string_view cause);
std::string export_failed(std::string_view cause);

// Copies source to target through read and a write that never replaces, then removes the
// source; a failed write leaves the source untouched.
[[nodiscard]] Status relocate(PresetStore& store, const PresetPath& source, const PresetPath& target);

// ---- MemoryStore --------------------------------------------------------------------------
// Presets in memory: used when no user data folder can be found, and by tests. Starts with the
// empty root; nothing persists.
class MemoryStore final : public PresetStore {
public:
    MemoryStore();

    std::vector<Folder> tree() const override;
    std::optional<std::string> read(const PresetPath& path) const override;
    [[nodiscard]] Status write(const PresetPath& path, std::string_view text) override;
    [[nodiscard]] Status remove(const PresetPath& path) override;
    [[nodiscard]] Status add_folder(std::string_view name) override;
    [[nodiscard]] Status rename_folder(std::string_view old_name, std::string_view new_name) override;
    [[nodiscard]] Result<FolderLeft> remove_empty_folder(std::string_view name) override;

private:
    // none sorts first: the root.
    std::map<std::optional<std::string>, std::map<std::string, std::string, std::less<>>> folders_;
};

// ---- SharedStore --------------------------------------------------------------------------
// One store shared by the editor state, the browser and its dialogs. Copies share the store.
// Re-entering it while an operation runs is a violated invariant.
class SharedStore final : public PresetStore {
public:
    SharedStore() = default;
    explicit SharedStore(std::unique_ptr<PresetStore> store);
    // Shares a store already held in a cell.
    explicit SharedStore(base::Shared<std::unique_ptr<PresetStore>> cell) : cell_(std::move(cell)) {}

    explicit operator bool() const noexcept { return static_cast<bool>(cell_); }
    bool same_as(const SharedStore& o) const noexcept { return cell_.same_as(o.cell_); }

    std::vector<Folder> tree() const override;
    std::optional<std::string> read(const PresetPath& path) const override;
    [[nodiscard]] Status write(const PresetPath& path, std::string_view text) override;
    [[nodiscard]] Status remove(const PresetPath& path) override;
    [[nodiscard]] Status add_folder(std::string_view name) override;
    [[nodiscard]] Status rename_folder(std::string_view old_name, std::string_view new_name) override;
    std::optional<std::string> problem() const override;
    bool exists(const PresetPath& path) const override;
    [[nodiscard]] Status rename(const PresetPath& path, std::string_view new_name) override;
    [[nodiscard]] Status move_to(const PresetPath& path, std::optional<std::string_view> folder) override;
    [[nodiscard]] Result<std::string> create_folder() override;
    std::optional<std::string> unreadable(const PresetPath& path) const override;
    [[nodiscard]] Status write_new(const PresetPath& path, std::string_view text) override;
    void begin_batch() override;
    [[nodiscard]] Status hold_for_batch(const std::optional<std::string>& folder) override;
    [[nodiscard]] Status end_batch() override;
    [[nodiscard]] Result<bool> step_batch(Stepper& stepper, bool all) override;
    [[nodiscard]] Result<FolderLeft> remove_empty_folder(std::string_view name) override;
    ListedFolder list_folder(std::string_view name) const override;
    [[nodiscard]] Result<FolderLeft> remove_listed_folder(const ListedFolder& listed) override;
    BoxedJob<std::vector<Folder>> tree_job() const override;
    BoxedJob<ListedFolder> list_folder_job(std::string_view name) const override;
    BoxedJob<Result<FolderLeft>> remove_listed_folder_job(const ListedFolder& listed) override;
    BoxedJob<Status> rename_folder_job(std::string_view old_name, std::string_view new_name) override;
    std::optional<std::string> stamp(const std::optional<std::string>& folder) const override;
    BoxedJob<std::vector<Folder>> folder_job(const std::optional<std::string>& folder) const override;
    [[nodiscard]] Result<std::string> create_folder_among(const std::vector<std::string>& folders) override;
    std::shared_ptr<Lane> lane() const override;

private:
    template <class F>
    auto shared(F&& f) const;
    template <class F>
    auto exclusive(F&& f);

    base::Shared<std::unique_ptr<PresetStore>> cell_;
};

}  // namespace ondrel::presets
