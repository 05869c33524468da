// The folder store's folder deletes and renames, and its long changes in steps: the delete's
// question, a folder delete, and a folder renamed preset by preset.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "ondrel/messages.h"
#include "ondrel/presets/dir_parts.h"
#include "ondrel/presets/dir_store.h"
#include "ondrel/presets/file_io.h"
#include "ondrel/presets/folder_locks.h"

namespace ondrel::presets {

namespace fs = std::filesystem;
namespace m = ondrel::messages;
using namespace dir_parts;

using folders::aside_name;
using folders::entry_label;
using folders::EXTENSION;
using folders::KEEP_ATTEMPTS;
using folders::kind_at;
using folders::listable_preset;
using folders::numbered;
using folders::open_dir;
using folders::return_aside;

namespace {

// Private names tried for moving a listed preset aside.
constexpr int ASIDE_ATTEMPTS = 16;

// Flushes the entry `name` of `dir_fd` where it is a file: 0 or an errno. Some file systems cannot
// flush a file and say so; it is as safe as they make it.
int flush_file(int dir_fd, const std::string& name) {
    const Fd fd(
        retried([&] { return ::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); }));
    if (!fd) return 0;  // no file (a link, gone meanwhile): nothing of its own to flush
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    if (retried([&] { return ::fdatasync(fd.get()); }) == 0) return 0;
    return errno == EINVAL || errno == EROFS ? 0 : errno;
}

// A delete of the folder `name` that stops part-way says what it removed before it stopped.
Failure stopped(std::string_view name, std::size_t removed, std::string_view at, int err) {
    if (removed == 0) return Failure{m::fill(m::DELETE_FOLDER_FAILED, name, reason(err, std::string(name)))};
    const std::string_view plural = removed == 1 ? "" : "s";
    const std::string why = cause(err);
    if (at.empty()) return Failure{m::fill(m::DELETE_FOLDER_STOPPED, removed, plural, name, why)};
    return Failure{m::fill(m::DELETE_STOPPED, removed, plural, name, at, why)};
}

// A delete that could not put what it had moved aside back under its name or a free one: it stays
// under its private name until the folder is read again, as the notice says, with why.
Failure not_put_back(std::string_view folder, std::size_t removed, std::string_view entry, int err,
                     std::string_view extension) {
    const std::string why =
        err == EEXIST ? m::fill(m::NAMES_TAKEN, entry, numbered(entry, KEEP_ATTEMPTS + 1, {})) : cause(err);
    const std::string kept = extension.empty() ? m::fill(m::FOLDER_NOT_PUT_BACK, entry, why)
                                               : m::fill(m::NOT_PUT_BACK, entry, folder, why, folder);
    if (removed == 0) return Failure{kept};
    return Failure{m::fill(m::DELETED_THEN, removed, removed == 1 ? "" : "s", folder, kept)};
}

// What stands under the name `folder` of the root now, as a notice names it when that is not the
// folder the delete was about.
Result<FolderLeft> other_under(int root_fd, const std::string& folder, std::size_t removed) {
    FolderLeft left;
    const Fd now = open_dir(root_fd, folder.c_str());
    if (!now) return left;
    left.other_folder = true;
    if (const int err = read_left(now.get(), left, false)) return stopped(folder, removed, {}, err);
    return left;
}

// What a folder delete says when the folder it listed, open as `dir_fd`, is no longer under its
// name: what stands there now; nothing more when the folder itself was removed (another instance
// deleted it as well); else that it was renamed and stays.
Result<FolderLeft> not_under_name(int root_fd, int dir_fd, const std::string& folder, FolderLeft left,
                                  std::size_t removed) {
    struct stat st {};
    if (::fstatat(root_fd, folder.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return other_under(root_fd, folder, removed);
    left.renamed_away = ::fstat(dir_fd, &st) == 0 && st.st_nlink > 0;
    return left;
}

// The listed folder, moved aside as `aside` and found empty, is removed; where it is not the folder
// listed after all (another program put one under its name) or would not go, it goes back under
// its name or a free one, and the notice names what is there.
Result<FolderLeft> remove_aside(int root_fd, int dir_fd, const std::string& folder, const std::string& aside,
                                FolderLeft left, std::size_t removed) {
    const bool listed = names_open_file(root_fd, aside, dir_fd);
    if (listed && ::unlinkat(root_fd, aside.c_str(), AT_REMOVEDIR) == 0) {
        if (const int err = flush_folder(root_fd)) return stopped(folder, removed, {}, err);
        return left;
    }
    const int err = listed ? errno : 0;
    std::string kept_as;
    if (const int back = return_aside(root_fd, aside, folder, {}, kept_as))
        return not_put_back(folder, removed, folder, back, {});
    if (const int flush = flush_folder(root_fd)) return stopped(folder, removed, {}, flush);
    if (!listed) return other_under(root_fd, folder, removed);
    if (kept_as != folder) left.kept_as = kept_as;
    left.names.clear();
    if (const int read = read_left(dir_fd, left, true)) return stopped(folder, removed, {}, read);
    if (!left.names.empty() || left.kept_as) return left;
    return stopped(folder, removed, {}, err);
}

// The root's lock and then the folder's, both taken before a folder delete changes anything, so it
// is done whole or refused with nothing changed; what makers that ended left in either is taken
// over as each is had where `take_over`, else by the caller, in steps. None, or why the delete was
// refused.
std::optional<Failure> lock_both(FolderLock& root_lock, FolderLock& lock, int root_fd, int dir_fd,
                                 const std::string& name, bool take_over) {
    int err = (take_over ? folders::take : folders::take_lock)(root_lock, root_fd, root_fd, std::nullopt);
    if (err != 0) return Failure{m::fill(m::DELETE_FOLDER_FAILED, name, reason(err, std::nullopt))};
    if ((err = take_over ? folders::take(lock, dir_fd, root_fd, name) : lock.take(dir_fd, root_fd, name)) != 0)
        return stopped(name, 0, {}, err);
    return std::nullopt;
}

// Removes the folder `name` of the root `root_fd`, open as `dir_fd`, only while nothing is in it and
// only that folder, never one put under its name; the caller holds the root's lock and the
// folder's, so no instance saves into it meanwhile, and has made no private name in it that stays.
// It is moved aside to a private name in the root, checked and removed; where it cannot be moved (a
// disk that cannot rename without replacing, another device, busy), it is removed in place. Else
// names what is under the name then, with what `left` says was renamed; `removed` presets went before.
Result<FolderLeft> remove_if_empty(int root_fd, int dir_fd, std::string_view name, FolderLeft left, std::size_t removed,
                                   FolderLock& root_lock, FolderLock& lock, const std::function<void(bool)>& hook) {
    const std::string folder(name);
    if (!names_open_file(root_fd, folder, dir_fd))
        return not_under_name(root_fd, dir_fd, folder, std::move(left), removed);
    // The folder's mark is no entry of its own: it goes before the folder is found empty.
    lock.unmark();
    left.names.clear();
    left.hidden = 0;
    int err = read_left(dir_fd, left, lock.held());
    if (err != 0) return stopped(name, removed, {}, err);
    if (!left.names.empty() || left.hidden != 0) {
        if ((err = flush_folder(dir_fd)) != 0) return stopped(name, removed, {}, err);
        return left;
    }
    // The marks of a rename that stopped part-way go with the folder; its record, left without
    // its folder, is dropped by the next holder of the preset folder's lock.
    folders::clear_rename_marks(dir_fd);
    if (hook) hook(false);
    if ((err = root_lock.mark(true)) != 0) return stopped(name, removed, {}, err);
    const std::string aside = folders::folder_aside_name(folder);
    err = rename_aside_at(root_fd, folder, aside);
    if (err == 0) {
        if (hook) hook(true);
        auto out = remove_aside(root_fd, dir_fd, folder, aside, std::move(left), removed);
        // What could not be put back stays under its private name, for the next holder.
        if (std::holds_alternative<Failure>(out)) root_lock.keep_mark();
        return out;
    }
    if (err == EINVAL || err == ENOSYS || err == EXDEV || err == EBUSY)
        err = ::unlinkat(root_fd, folder.c_str(), AT_REMOVEDIR) == 0 ? flush_folder(root_fd) : errno;
    if (err != 0) return stopped(name, removed, {}, err);
    return left;
}

// Removes a listed preset from the folder `dir_fd`, whose lock the caller holds, only if the file
// under its name is the one listed: it is moved aside, checked there, and removed or put back
// (under a free name where its own was taken meanwhile, which `left` records). `removed` counts
// what went; a failure says what was removed before it. Where what was aside could not be put
// back, it stays there, and the folder's lock `lock` keeps the mark for it.
std::optional<Failure> remove_listed(int dir_fd, FolderLock& lock, std::string_view folder,
                                     const ListedFolder::Preset& preset, FolderLeft& left, std::size_t& removed,
                                     const std::function<void(std::string_view)>& hook) {
    const std::string file = file_name(PresetPath::root(preset.name));
    std::string aside;
    int err = EEXIST;
    for (int attempt = 0; attempt < ASIDE_ATTEMPTS && err == EEXIST; ++attempt) {
        aside = aside_name(preset.name);
        err = rename_aside_at(dir_fd, file, aside);
    }
    if (err == ENOENT) return std::nullopt;  // gone meanwhile
    if (err != 0) return stopped(folder, removed, preset.name, err);
    if (hook) hook(preset.name);
    if (is_same_file(dir_fd, aside, preset.id)) {
        if (::unlinkat(dir_fd, aside.c_str(), 0) == 0) {
            ++removed;
            return std::nullopt;
        }
        err = errno;
    }
    // Not the file listed (or it would not go): back under its name, or a free one.
    std::string kept_as;
    if (const int back = return_aside(dir_fd, aside, preset.name, EXTENSION, kept_as)) {
        lock.keep_mark();
        return not_put_back(folder, removed, preset.name, back, EXTENSION);
    }
    if (err != 0) return stopped(folder, removed, preset.name, err);
    if (kept_as != file) left.renamed.emplace_back(entry_label(kept_as, kind_at(dir_fd, kept_as.c_str())), preset.name);
    return std::nullopt;
}

}  // namespace

Result<FolderLeft> DirStore::remove_empty_folder(std::string_view name) {
    auto found = existing_folder(name);
    if (auto* e = failed(found)) return *e;
    const std::string folder(name);
    Fd root_fd = open_root(root_);
    Fd dir_fd = root_fd ? open_dir(root_fd.get(), folder.c_str()) : Fd();
    if (!dir_fd) return Failure{m::fill(m::DELETE_FOLDER_FAILED, name, cause(errno))};
    FolderLock root_lock, lock;
    if (auto refused = lock_both(root_lock, lock, root_fd.get(), dir_fd.get(), folder, true))
        return std::move(*refused);
    return remove_if_empty(root_fd.get(), dir_fd.get(), name, FolderLeft{}, 0, root_lock, lock, folder_hook_);
}


namespace {

// The tree, some entries a step: the preset folder's own presets first (what they take over may be
// a folder a delete had moved aside), then its folders' names, then each folder's presets.
class TreeJob final : public Job<std::vector<Folder>> {
public:
    explicit TreeJob(Fd root_fd) : root_fd_(std::move(root_fd)) { reader_.emplace(root_fd_.get(), true); }

    bool step(Budget budget) override {
        if (done()) return true;
        Stepper stepper(budget);
        for (;;) {
            if (reader_) {
                if (!reader_->read(stepper)) return false;
                tree_.push_back(Folder{std::move(reader_->names()), reading_});
                reader_.reset();
                if (!reading_) entries_.emplace(open_dir(root_fd_.get(), "."));
            } else if (entries_) {
                if (!read_folder_names(stepper)) return false;
            } else if (next_ < names_.size()) {
                reading_ = std::move(names_[next_++]);
                dir_fd_ = open_dir(root_fd_.get(), reading_->c_str());
                if (dir_fd_) reader_.emplace(dir_fd_.get(), false);
                else tree_.push_back(Folder{{}, reading_});
            } else {
                return finish(std::move(tree_));
            }
        }
    }
    Progress progress() const override { return {next_, names_.size()}; }

private:
    bool read_folder_names(Stepper& stepper) {
        while (stepper.more()) {
            const auto entry = entries_->next();
            if (!entry) {
                entries_.reset();
                sort_names(names_);
                return true;
            }
            if (entry->second == folders::Kind::Dir && folders::listable_folder(entry->first))
                names_.emplace_back(entry->first);
        }
        return false;
    }

    Fd root_fd_, dir_fd_;
    std::optional<PresetReader> reader_;
    std::optional<std::string> reading_;  // the folder `reader_` reads; none: the root
    std::optional<folders::Entries> entries_;
    std::vector<std::string> names_;
    std::size_t next_ = 0;
    std::vector<Folder> tree_;
};

// The delete's question: the folder's presets, each told apart by its identity, which on a disk
// without birth times or handles means reading and digesting every file.
class ListJob final : public Job<ListedFolder> {
public:
    ListJob(std::string name, Fd dir_fd) : dir_fd_(std::move(dir_fd)), reader_(dir_fd_.get(), false) {
        listed_.name = std::move(name);
        listed_.id = file_identity(dir_fd_.get(), "", S_IFDIR);
    }

    bool step(Budget budget) override {
        if (done()) return true;
        Stepper stepper(budget);
        if (cancelled()) return finish(std::move(listed_));
        if (!reader_.read(stepper)) return false;
        auto& names = reader_.names();
        for (; next_ < names.size(); ++next_) {
            if (cancelled() || !stepper.more()) return cancelled() && finish(std::move(listed_));
            std::string id = file_identity(dir_fd_.get(), file_name(PresetPath::root(names[next_])).c_str(), S_IFREG);
            if (!id.empty()) listed_.presets.push_back({std::move(names[next_]), std::move(id)});
        }
        return finish(std::move(listed_));
    }
    Progress progress() const override { return {next_, reader_.done() ? reader_.names().size() : 0}; }

private:
    Fd dir_fd_;
    PresetReader reader_;
    ListedFolder listed_;
    std::size_t next_ = 0;
};

// A folder delete: both locks from its first step to its last, one listed preset at a time (each
// moved aside, checked, and removed or put back within its item), then the folder if empty.
class DeleteJob final : public Job<Result<FolderLeft>> {
public:
    DeleteJob(ListedFolder listed, Fd root_fd, Fd dir_fd, std::function<void(std::string_view)> aside_hook,
              std::function<void(bool)> folder_hook)
        : listed_(std::move(listed)),
          root_fd_(std::move(root_fd)),
          dir_fd_(std::move(dir_fd)),
          aside_hook_(std::move(aside_hook)),
          folder_hook_(std::move(folder_hook)) {}

    bool step(Budget budget) override {
        if (done()) return true;
        if (!locked_) {
            if (cancelled()) return finish(Failure{m::fill(m::DELETE_CANCELLED_NONE, listed_.name)});
            if (auto refused = lock_both(root_lock_, lock_, root_fd_.get(), dir_fd_.get(), listed_.name, false))
                return finish(std::move(*refused));
            locked_ = true;
            if (root_lock_.held() && root_lock_.must_take_over()) root_over_.emplace(root_lock_, root_fd_.get(), true);
            if (lock_.held() && lock_.must_take_over()) over_.emplace(lock_, dir_fd_.get(), false);
        }
        Stepper stepper(budget);
        if (!begun_) {
            // What makers that ended left is taken over first, some entries a step.
            if (cancelled()) return finish(Failure{m::fill(m::DELETE_CANCELLED_NONE, listed_.name)});
            if (root_over_ && !root_over_->step(stepper)) return false;
            if (over_ && !over_->step(stepper)) return false;
            begun_ = true;
            if (auto ended = begin()) return finish(std::move(*ended));
        }
        for (; next_ < listed_.presets.size(); ++next_) {
            if (cancelled()) return finish(stopped_by_user());
            if (!stepper.more()) return false;
            const auto& preset = listed_.presets[next_];
            // What the listing could not tell apart is kept.
            if (!preset.id.empty() && listable_preset(preset.name))
                if (auto failure =
                        remove_listed(dir_fd_.get(), lock_, listed_.name, preset, left_, removed_, aside_hook_))
                    return finish(std::move(*failure));
        }
        if (cancelled()) return finish(stopped_by_user());
        return finish(remove_if_empty(root_fd_.get(), dir_fd_.get(), listed_.name, std::move(left_), removed_,
                                      root_lock_, lock_, folder_hook_));
    }
    Progress progress() const override { return {next_, listed_.presets.size()}; }

private:
    // Once both locks are had and what was left taken over: an outcome when the delete ends here.
    std::optional<Result<FolderLeft>> begin() {
        if (listed_.id.empty() || file_identity(dir_fd_.get(), "", S_IFDIR) == listed_.id) {
            // Presets go aside one by one from here: the mark is on the disk before the first.
            if (listed_.presets.empty()) return std::nullopt;
            if (const int err = lock_.mark(true)) return stopped(listed_.name, 0, {}, err);
            return std::nullopt;
        }
        left_.other_folder = true;
        if (const int err = read_left(dir_fd_.get(), left_, lock_.held())) return stopped(listed_.name, 0, {}, err);
        return std::move(left_);
    }
    Failure stopped_by_user() const {
        if (removed_ == 0) return Failure{m::fill(m::DELETE_CANCELLED_NONE, listed_.name)};
        return Failure{
            m::fill(m::DELETE_CANCELLED, listed_.name, thousands(removed_), thousands(listed_.presets.size()))};
    }

    ListedFolder listed_;
    Fd root_fd_, dir_fd_;
    FolderLock root_lock_, lock_;
    std::function<void(std::string_view)> aside_hook_;
    std::function<void(bool)> folder_hook_;
    std::optional<folders::TakeOver> root_over_, over_;
    FolderLeft left_;
    std::size_t removed_ = 0;
    std::size_t next_ = 0;
    bool locked_ = false;
    bool begun_ = false;
};

}  // namespace

BoxedJob<std::vector<Folder>> DirStore::tree_job() const {
    Fd root_fd = open_root(root_);
    if (!root_fd) return ended(std::vector<Folder>{Folder{}});
    return std::make_unique<TreeJob>(std::move(root_fd));
}

ListedFolder DirStore::list_folder(std::string_view name) const { return run(*list_folder_job(name)); }

BoxedJob<ListedFolder> DirStore::list_folder_job(std::string_view name) const {
    ListedFolder none{std::string(name), {}, {}};
    if (!folders::listable_folder(name)) return ended(std::move(none));
    Fd root_fd = open_root(root_);
    Fd dir_fd = root_fd ? open_dir(root_fd.get(), none.name.c_str()) : Fd();
    if (!dir_fd) return ended(std::move(none));
    return std::make_unique<ListJob>(std::move(none.name), std::move(dir_fd));
}

Result<FolderLeft> DirStore::remove_listed_folder(const ListedFolder& listed) {
    return run(*remove_listed_folder_job(listed));
}

BoxedJob<Result<FolderLeft>> DirStore::remove_listed_folder_job(const ListedFolder& listed) {
    using Outcome = Result<FolderLeft>;
    auto found = existing_folder(listed.name);
    if (auto* e = failed(found)) return ended<Outcome>(*e);
    Fd root_fd = open_root(root_);
    Fd dir_fd = root_fd ? open_dir(root_fd.get(), listed.name.c_str()) : Fd();
    if (!dir_fd) return ended<Outcome>(stopped(listed.name, 0, {}, errno));
    return std::make_unique<DeleteJob>(listed, std::move(root_fd), std::move(dir_fd), aside_hook_, folder_hook_);
}

namespace {

// Renames the folder `from` of the root (open as `dir_fd`; the root's lock and its own held) to
// `to` where the folder itself cannot be moved (a disk that may lose what a renamed folder holds,
// a lower layer of overlayfs): the rename is recorded and a new folder made first (an `unfinished`
// one, which stopped part-way, has both), then everything in the old one but folders is moved into
// it, some entries a step, then the old one, empty, is removed. Stopped part-way (a crash, a
// cancel), it leaves both folders visible, every preset in one of them, and the rename recorded,
// so that renaming again finishes it (`to` is there then).
class MoveJob final : public Job<Status> {
public:
    struct Folders {
        Fd root_fd, dir_fd;
        FolderLock root_lock, lock;
    };
    MoveJob(Folders held, std::string from, std::string to, std::string id, bool unfinished,
            std::function<void(std::string_view)> hook)
        : held_(std::move(held)),
          from_(std::move(from)),
          to_(std::move(to)),
          id_(std::move(id)),
          unfinished_(unfinished),
          hook_(std::move(hook)) {
        start();
    }

    bool step(Budget budget) override {
        if (done()) return true;
        Stepper stepper(budget);
        if (cancelled()) return finish(stopped_by_user());
        if (err_ == 0 && to_over_ && !to_over_->step(stepper)) return false;
        if (err_ == 0 && !read(stepper)) return false;
        for (; err_ == 0 && next_ < entries_.size(); ++next_) {
            if (cancelled()) return finish(stopped_by_user());
            if (!stepper.more()) return false;
            const std::string& entry = entries_[next_];
            // A name never stands for bytes not on the disk, also in the new folder.
            err_ = flush_file(dir_fd(), entry);
            // One taken in the new folder meanwhile stays where it is.
            if (err_ == 0)
                if (const int moved = rename_noreplace_at(dir_fd(), entry, to_fd_.get(), entry); moved != EEXIST)
                    err_ = moved;
            if (err_ == 0 && hook_) hook_(entry);
        }
        const Status ended = end();
        return finish(ended || !unfinished_ ? ended : m::fill(m::FOLDER_RENAME_FINISHED, from_, to_));
    }
    Progress progress() const override { return {next_, reading_ ? 0 : entries_.size()}; }

private:
    int root_fd() const { return held_.root_fd.get(); }
    int dir_fd() const { return held_.dir_fd.get(); }

    // The new folder's lock; what was left in it is taken over and the old one read in the first
    // steps.
    void start() {
        to_fd_ = open_dir(root_fd(), to_.c_str());
        err_ = to_fd_ ? to_lock_.take(to_fd_.get(), root_fd(), to_) : errno;
        if (err_ == 0 && to_lock_.must_take_over()) to_over_.emplace(to_lock_, to_fd_.get(), false);
        if (err_ == 0) reading_.emplace(open_dir(dir_fd(), "."));
    }

    // What there is to move: everything in the old folder but folders, some entries a step. What
    // makers that ended left there was taken over when its lock was taken, and while the lock is
    // held no one else makes a private name there.
    bool read(Stepper& stepper) {
        if (!reading_) return true;
        while (stepper.more()) {
            const auto entry = reading_->next();
            if (!entry) {
                err_ = reading_->error();
                reading_.reset();
                return true;
            }
            if (entry->second != folders::Kind::Dir && !folders::is_rename_mark(entry->first))
                entries_.emplace_back(entry->first);
        }
        return false;
    }

    // Stopped by the user at a boundary: what moved is flushed where it is, the record stays.
    Status stopped_by_user() {
        int err = flush_folder(to_fd_.get());
        if (err == 0) err = flush_folder(dir_fd());
        if (err != 0) return m::fill(m::RENAME_FOLDER_FAILED, from_, cause(err));
        // Stopped while the old folder was still being read: how much there was to move is not known.
        if (reading_) return m::fill(m::RENAME_CANCELLED_NONE, from_, to_, from_);
        return m::fill(m::RENAME_CANCELLED, from_, to_, thousands(next_), thousands(entries_.size()), from_);
    }

    Status end() {
        int err = err_;
        if (err == 0) err = flush_folder(to_fd_.get());
        if (err == 0) err = flush_folder(dir_fd());
        if (err != 0) return m::fill(m::RENAME_FOLDER_FAILED, from_, reason(err, to_));
        // Every mark, also one of an earlier rename to elsewhere that stopped: none may keep the folder.
        folders::clear_rename_marks(dir_fd());
        if (hook_) hook_({});
        if (::unlinkat(root_fd(), from_.c_str(), AT_REMOVEDIR) == 0) {
            if (hook_) hook_({});
            folders::unmark_rename(root_fd(), id_, from_, to_);
            err = flush_folder(root_fd());
            return err == 0 ? Status() : m::fill(m::RENAME_FOLDER_FAILED, from_, cause(err));
        }
        // Some disks say more than "not empty" when a folder still holds something: what it holds says.
        err = errno;
        // What stays is no preset: the rename has done all it can.
        folders::unmark_rename(root_fd(), id_, from_, to_);
        FolderLeft left;
        if (const int read = read_left(dir_fd(), left, held_.lock.held())) err = read;
        if (left.names.empty() && left.hidden == 0) return m::fill(m::RENAME_FOLDER_FAILED, from_, cause(err));
        return m::fill(m::FOLDER_MOVED_EACH, from_, to_, left.notice(from_));
    }

    Folders held_;
    std::string from_, to_;
    std::string id_;  // the rename's record
    bool unfinished_;
    std::function<void(std::string_view)> hook_;
    Fd to_fd_;
    FolderLock to_lock_;
    std::optional<folders::TakeOver> to_over_;
    std::optional<folders::Entries> reading_;  // the old folder, until it is read
    std::vector<std::string> entries_;
    std::size_t next_ = 0;
    int err_ = 0;
};

// Begins renaming `from` (open as `dir_fd`; the root's lock and its own held) to `to` preset by
// preset: the rename is recorded, the old folder marked, the new folder made and marked, each step
// flushed before the next, so that a kill at any point leaves what renaming again finishes or what
// the next holder of the preset folder's lock drops (folders::drop_stale_renames). `hook` is called
// between the steps (tests). None when it can begin; else nothing is left.
Status begin_each(int root_fd, int dir_fd, const std::string& from, const std::string& to, std::string& id,
                  const std::function<void(std::string_view)>& hook) {
    const auto between = [&] {
        if (hook) hook({});
    };
    const auto undo = [&](int err) {
        folders::unmark_rename(root_fd, id, from, to);
        return err == EEXIST ? folder_taken(root_fd, to) : m::fill(m::RENAME_FOLDER_FAILED, from, cause(err));
    };
    if (const int err = folders::record_rename(root_fd, from, to, id))
        return m::fill(m::RENAME_FOLDER_FAILED, from, cause(err));
    between();
    if (const int err = folders::mark_for_rename(dir_fd, id)) return undo(err);
    between();
    if (retried([&] { return ::mkdirat(root_fd, to.c_str(), 0777); }) != 0) return undo(errno);
    between();
    const Fd to_fd = open_dir(root_fd, to.c_str());
    int err = to_fd ? folders::mark_for_rename(to_fd.get(), id) : errno;
    if (err == 0) err = flush_folder(root_fd);
    if (err == 0) return std::nullopt;
    const Status failed = undo(err);
    ::unlinkat(root_fd, to.c_str(), AT_REMOVEDIR);
    return failed;
}

}  // namespace

Status DirStore::rename_folder(std::string_view old_name, std::string_view new_name) {
    return run(*rename_folder_job(old_name, new_name));
}

namespace {

// Renames `from` to `to` once both locks in `held` are had and what makers that ended left in the
// preset folder and in the folder is taken over (`err`: why the folder's lock was not had).
BoxedJob<Status> begin_rename(MoveJob::Folders held, int err, const std::string& from, const std::string& to,
                              const std::function<void(std::string_view)>& hook) {
    const int root_fd = held.root_fd.get(), dir_fd = held.dir_fd.get();
    if (err == 0 && !names_open_file(root_fd, from, dir_fd)) return ended<Status>(m::fill(m::FOLDER_GONE, from));
    // Never over an existing folder, also not one that differs only in case: only the folder
    // itself (a file system that ignores case) may stand under the new name.
    if (err == 0) err = rename_noreplace_at(root_fd, from, root_fd, to);
    // Only a rename recorded with these two very folders is finished; any other folder under the
    // new name is one that already exists.
    const auto unfinished =
        err == EEXIST || err == ENOTEMPTY ? folders::unfinished_rename(root_fd, from, to) : std::nullopt;
    if (err == ENOTSUP || err == EXDEV || unfinished) {
        std::string id = unfinished.value_or(std::string());
        if (auto failure = unfinished ? Status() : begin_each(root_fd, dir_fd, from, to, id, hook))
            return ended<Status>(std::move(failure));
        return std::make_unique<MoveJob>(std::move(held), from, to, std::move(id), unfinished.has_value(), hook);
    }
    if (err == EEXIST || err == ENOTEMPTY) return ended<Status>(folder_taken(root_fd, to));
    if (err == 0) err = flush_folder(root_fd);
    if (err != 0) return ended<Status>(m::fill(m::RENAME_FOLDER_FAILED, from, reason(err, from)));
    return ended<Status>(std::nullopt);
}

// A folder rename whose folders may hold what makers that ended left: that is taken over first,
// some entries a step, and then the rename begins as it would have at once.
class TakeOverThenRename final : public Job<Status> {
public:
    using Begin = std::function<BoxedJob<Status>(MoveJob::Folders)>;
    TakeOverThenRename(MoveJob::Folders held, std::string from, Begin begin)
        : held_(std::move(held)), from_(std::move(from)), begin_(std::move(begin)) {
        if (held_.root_lock.must_take_over()) root_over_.emplace(held_.root_lock, held_.root_fd.get(), true);
        if (held_.lock.must_take_over()) over_.emplace(held_.lock, held_.dir_fd.get(), false);
    }

    bool step(Budget budget) override {
        if (done()) return true;
        if (!rename_) {
            if (cancelled()) return finish(m::fill(m::RENAME_CANCELLED_BEFORE, from_));
            Stepper stepper(budget);
            if (root_over_ && !root_over_->step(stepper)) return false;
            if (over_ && !over_->step(stepper)) return false;
            root_over_.reset();  // they hold the locks the rename takes on
            over_.reset();
            rename_ = begin_(std::move(held_));
            budget = stepper.rest();
        }
        if (cancelled()) rename_->cancel();
        if (!rename_->step(budget)) return false;
        return finish(std::move(rename_->result()));
    }
    Progress progress() const override { return rename_ ? rename_->progress() : Progress{}; }

private:
    MoveJob::Folders held_;
    std::string from_;
    Begin begin_;
    std::optional<folders::TakeOver> root_over_, over_;
    BoxedJob<Status> rename_;
};

}  // namespace

BoxedJob<Status> DirStore::rename_folder_job(std::string_view old_name, std::string_view new_name) {
    auto v = valid_folder_name(new_name);
    if (auto* e = failed(v)) return ended<Status>(e->message);
    const auto& trimmed = std::get<std::string>(v);
    auto found = existing_folder(old_name);
    if (auto* e = failed(found)) return ended<Status>(e->message);
    if (old_name == trimmed) return ended<Status>(std::nullopt);
    if (auto e = too_long(trimmed, 0)) return ended<Status>(e);
    const std::string from(old_name);
    MoveJob::Folders held;
    held.root_fd = open_root(root_);
    held.dir_fd = held.root_fd ? open_dir(held.root_fd.get(), from.c_str()) : Fd();
    if (!held.dir_fd) return ended<Status>(m::fill(m::RENAME_FOLDER_FAILED, old_name, cause(errno)));
    const int root_fd = held.root_fd.get(), dir_fd = held.dir_fd.get();
    // Both locks before anything changes; what was left in the folders is taken over in steps.
    int err = folders::take_lock(held.root_lock, root_fd, root_fd, std::nullopt);
    if (err != 0) return ended<Status>(m::fill(m::RENAME_FOLDER_FAILED, old_name, reason(err, std::nullopt)));
    err = held.lock.take(dir_fd, root_fd, from);
    const bool left = held.root_lock.must_take_over() || (err == 0 && held.lock.must_take_over());
    if (!left) return begin_rename(std::move(held), err, from, trimmed, move_hook_);
    return std::make_unique<TakeOverThenRename>(std::move(held), from,
                                                [err, from, trimmed, hook = move_hook_](MoveJob::Folders h) {
                                                    return begin_rename(std::move(h), err, from, trimmed, hook);
                                                });
}

}  // namespace ondrel::presets
