#include "ondrel/presets/dir_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <system_error>

#include <fmt/format.h>

#include "base/text.h"
#include "ondrel/messages.h"
#include "ondrel/presets/dir_parts.h"
#include "ondrel/presets/file_io.h"
#include "ondrel/presets/folder_locks.h"

namespace ondrel::presets {

namespace fs = std::filesystem;
namespace m = ondrel::messages;

using folders::aside_name;
using folders::each_entry;
using folders::entry_label;
using folders::EXTENSION;
using folders::Kind;
using folders::kind_at;
using folders::KEEP_ATTEMPTS;
using folders::listable_folder;
using folders::listable_preset;
using folders::MAX_FILE_NAME;
using folders::numbered;
using folders::open_dir;
using folders::recover;
using folders::return_aside;

namespace dir_parts {

std::string cause(int err) { return std::generic_category().message(err); }

Status too_long(std::string_view name, std::size_t extra) {
    if (name.size() + extra <= MAX_FILE_NAME) return std::nullopt;
    return m::fill(m::NAME_TOO_LONG, name, MAX_FILE_NAME - extra);
}
Status too_long(const PresetPath& p) {
    if (p.folder)
        if (auto e = too_long(*p.folder, 0)) return e;
    return too_long(p.name, EXTENSION.size());
}

std::string file_name(const PresetPath& p) { return fmt::format("{}{}", p.name, EXTENSION); }

// Names whose sorting takes some milliseconds.
constexpr std::size_t MANY_NAMES = 1000;

PresetReader::PresetReader(int dir_fd, bool in_root)
    : dir_fd_(dir_fd), in_root_(in_root), entries_(open_dir(dir_fd, ".")) {}

bool PresetReader::read(Stepper& stepper) {
    if (read_) return true;
    for (bool first = true; stepper.more(); first = false) {
        if (const auto entry = listed_ ? std::nullopt : entries_.next()) {
            const auto [name, kind] = *entry;
            if (!name.starts_with('.')) add(name, kind);
            else if (folders::is_leftover(name)) leftovers_.emplace_back(name, kind);
            continue;
        }
        // Sorting many names is a step's work of its own, not the end of one that read them.
        listed_ = true;
        if (first || names_.size() < MANY_NAMES) return end();
        return false;
    }
    return false;
}

void PresetReader::add(std::string_view name, Kind kind) {
    if (kind != Kind::File || name.size() <= EXTENSION.size() || !name.ends_with(EXTENSION)) return;
    const std::string_view stem = name.substr(0, name.size() - EXTENSION.size());
    if (listable_preset(stem)) names_.emplace_back(stem);
}

bool PresetReader::end() {
    // A listing never waits: leftovers are taken over only while no one changes the folder.
    FolderLock lock;
    bool stays = !leftovers_.empty() && (lock.try_take(dir_fd_) != 0 || !lock.held());
    if (!stays)
        for (const auto& [name, kind] : leftovers_)
            if (auto now = recover(dir_fd_, name, kind, in_root_, &stays)) add(*now, kind_at(dir_fd_, now->c_str()));
    // A change by path need not read this folder for what an older version left. Its mark, if
    // there is one, stays: a maker that ended after the reading passed may have left more.
    if (!stays && entries_.error() == 0) folders::read_whole(dir_fd_);
    sort_names(names_);
    return read_ = true;
}

// Why a preset cannot be put under its name: a preset is there, or something else is (a folder,
// a link, a special file), which the listing does not show.
std::string taken(int dir_fd, const PresetPath& p) {
    const std::string file = file_name(p);
    struct stat st {};
    if (::fstatat(dir_fd, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISREG(st.st_mode))
        return m::fill(m::PRESET_EXISTS, p.display());
    return m::fill(m::NAME_TAKEN, p.display(), kind_name(st.st_mode), file);
}

std::string_view kind_name(mode_t mode) {
    return S_ISDIR(mode) ? m::A_FOLDER : S_ISREG(mode) ? m::A_FILE : S_ISLNK(mode) ? m::A_LINK : m::A_SPECIAL_FILE;
}

std::string folder_taken(int root_fd, const std::string& name) {
    struct stat st {};
    if (::fstatat(root_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
        return m::fill(m::FOLDER_EXISTS, name);
    return m::fill(m::OTHER_EXISTS, kind_name(st.st_mode), name);
}

bool lexists(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

Fd open_folder(const fs::path& p) { return Fd(::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW)); }

// The root itself may be a link (presets kept on another disk); nothing inside it is followed.
Fd open_root(const fs::path& p) { return Fd(::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

// Creates the missing folders of `path` one by one, flushing each parent that gained one, so a
// first save's new root cannot vanish with it.
int create_durably(const fs::path& path) {
    std::vector<fs::path> missing;
    fs::path p = path;
    while (!p.empty() && !lexists(p)) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
        p = p.parent_path();
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0777) != 0 && errno != EEXIST) return errno;
        Fd parent(::open(it->parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!parent) return errno;
        if (const int err = flush_folder(parent.get())) return err;
    }
    return 0;
}

// Reads what a sub-folder open as `dir_fd` holds into `left`: 0, or the errno that kept it from
// being read (never taken for an empty folder). Where the caller holds the folder's lock, what
// makers that ended left is taken over first and any other hidden entry is named; else hidden
// entries (a save under way) are counted. A rename's mark is neither.
int read_left(int dir_fd, FolderLeft& left, bool held) {
    Fd dir = open_dir(dir_fd, ".");
    if (!dir) return errno;
    std::vector<std::pair<std::string, Kind>> hidden;
    const int err = each_entry(std::move(dir), [&](std::string_view entry, Kind kind) {
        // A rename's mark is the store's own: nothing a user keeps.
        if (folders::is_rename_mark(entry)) return;
        if (entry.starts_with('.')) hidden.emplace_back(entry, kind);
        else left.names.push_back(entry_label(entry, kind));
    });
    for (const auto& [entry, kind] : hidden) {
        if (auto now = held ? recover(dir_fd, entry, kind, false) : std::nullopt)
            left.names.push_back(entry_label(*now, kind));
        else if (struct stat st{}; ::fstatat(dir_fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        else if (held) left.names.push_back(entry);
        else ++left.hidden;
    }
    sort_names(left.names);
    return err;
}

// Why a change failed: the lock of `folder` (none: the preset folder) was held too long by someone
// else, or the system's cause.
std::string reason(int err, const std::optional<std::string>& folder) {
    return err == EWOULDBLOCK ? folders::busy(folder) : cause(err);
}

// A regular file named `name` in `dir_fd`, not a link to one.
bool regular_at(int dir_fd, const std::string& name) {
    struct stat st {};
    return ::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

std::optional<fs::path> absolute_env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return std::nullopt;
    fs::path p(v);
    if (!p.is_absolute()) return std::nullopt;
    return p;
}

}  // namespace dir_parts

using namespace dir_parts;

std::optional<DirStore> DirStore::default_for(std::string_view, std::string_view product) {
    std::optional<fs::path> base = absolute_env("XDG_DATA_HOME");
    if (!base) {
        if (auto home = absolute_env("HOME")) base = *home / ".local" / "share";
    }
    if (!base) return std::nullopt;
    return DirStore(*base / fs::path(std::string(product)) / "presets");
}

std::unique_ptr<PresetStore> user_store(std::string_view vendor, std::string_view product) {
    if (auto dir = DirStore::default_for(vendor, product)) return std::make_unique<DirStore>(std::move(*dir));
    return std::make_unique<MemoryStore>();
}

// ---- inner steps ------------------------------------------------------------------------------

Result<fs::path> DirStore::root() const {
    if (const int err = create_durably(root_)) return Failure{m::fill(m::ROOT_FAILED, cause(err))};
    std::error_code ec;
    fs::path canonical = fs::canonical(root_, ec);
    if (ec) return Failure{m::fill(m::ROOT_FAILED, ec.message())};
    return canonical;
}

Result<fs::path> DirStore::ensure_within(const fs::path& path) const {
    auto r = root();
    if (auto* e = failed(r)) return *e;
    const auto& canonical_root = std::get<fs::path>(r);
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    const std::string shown = path.filename().string();
    if (ec) return Failure{m::fill(m::SYSTEM_ERROR, shown, ec.message())};
    auto [root_end, path_end] =
        std::mismatch(canonical_root.begin(), canonical_root.end(), canonical.begin(), canonical.end());
    if (root_end != canonical_root.end()) return Failure{m::fill(m::OUTSIDE, shown)};
    return canonical;
}

Result<fs::path> DirStore::existing_folder(std::string_view name) const {
    // Only a name the listing could show: never the root itself ("", ".") or a way out ("..", "a/..").
    if (!listable_folder(name)) return Failure{m::fill(m::NO_FOLDER, name)};
    const fs::path path = root_ / std::string(name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return Failure{m::fill(m::NO_FOLDER, name)};
    if (!S_ISDIR(st.st_mode)) return Failure{m::fill(m::NOT_A_FOLDER, name)};
    if (auto e = failure_of(ensure_within(path))) return Failure{std::move(*e)};
    return path;
}

fs::path DirStore::dir(const PresetPath& path) const { return path.folder ? root_ / *path.folder : root_; }

fs::path DirStore::file(const PresetPath& path) const { return dir(path) / file_name(path); }

// ---- PresetStore ------------------------------------------------------------------------------

std::vector<Folder> DirStore::tree() const { return run(*tree_job()); }

// The folder a valid path's file lives in, opened without following a link.
Fd DirStore::open_dir_of(const PresetPath& p) const {
    Fd root_dir(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root_dir || !p.folder) return root_dir;
    return open_dir(root_dir.get(), p.folder->c_str());
}

Result<std::string> DirStore::read_file(const PresetPath& path) const {
    auto v = valid_path(path);
    if (auto* e = failed(v)) return *e;
    const auto& p = std::get<PresetPath>(v);
    Fd at = open_dir_of(p);
    if (!at) return Failure{cause(errno)};
    return read_text_at(at.get(), file_name(p), false, "", MAX_FILE_BYTES);
}

std::optional<std::string> DirStore::read(const PresetPath& path) const {
    auto text = read_file(path);
    if (failed(text)) return std::nullopt;
    return std::move(std::get<std::string>(text));
}

bool DirStore::exists(const PresetPath& path) const {
    auto v = valid_path(path);
    if (failed(v)) return false;
    const auto& p = std::get<PresetPath>(v);
    Fd at = open_dir_of(p);
    struct stat st {};
    return at && ::fstatat(at.get(), file_name(p).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> DirStore::unreadable(const PresetPath& path) const {
    if (!exists(path)) return std::nullopt;
    auto text = read_file(path);
    if (const auto* e = failed(text)) return e->message;
    return std::nullopt;
}

Status DirStore::write(const PresetPath& path, std::string_view text) { return save(path, text, Replace::Yes); }

Status DirStore::write_new(const PresetPath& path, std::string_view text) { return save(path, text, Replace::No); }

// Opens the folder (the root when none) and takes its lock, making the folder first where `make`
// and it is missing; what makers that ended left there is taken over once it is held. Once held,
// it is checked to be the folder under that name still: another instance may have deleted or
// renamed it while this one waited, which the message says. A batch waits for a busy folder once.
Result<DirStore::Held> DirStore::hold(const std::optional<std::string>& folder, bool make, std::string_view failed_form,
                                      std::string_view shown) {
    const auto refused = [&](const std::string& why) { return Failure{m::fill(failed_form, shown, why)}; };
    if (auto e = failure_of(root())) return refused(*e);
    Fd root_fd = open_root(root_);
    if (!root_fd) return refused(m::fill(m::ROOT_FAILED, cause(errno)));
    if (make && folder && !lexists(root_ / *folder))
        if (auto failure = make_folder(root_fd.get(), *folder, failed_form, shown)) return Failure{std::move(*failure)};
    Held held{folder ? open_dir(root_fd.get(), folder->c_str()) : Fd(), {}};
    if (folder && !held.dir) {
        // A link or a file under a folder's name is not followed: that is no folder of the store's.
        if (errno == ELOOP || errno == ENOTDIR) return Failure{m::fill(m::NOT_A_FOLDER, *folder)};
        return folders::is_gone(errno) ? Failure{gone(*folder, failed_form)} : refused(cause(errno));
    }
    if (!folder) held.dir = std::move(root_fd);
    const int at_root = folder ? root_fd.get() : held.dir.get();
    if (const int err = take_lock(held.lock, held.dir.get(), at_root, folder)) {
        if (folder && folders::is_gone(err)) return Failure{gone(*folder, failed_form)};
        return refused(reason(err, folder));
    }
    if (folder && !names_open_file(root_fd.get(), *folder, held.dir.get())) return Failure{gone(*folder, failed_form)};
    return held;
}

int DirStore::take_lock(FolderLock& lock, int dir_fd, int root_fd, const std::optional<std::string>& folder) {
    if (batch_ && busy_.contains(folder)) return EWOULDBLOCK;
    if (lock_hook_) lock_hook_(folder, false);
    const int err = folders::take(lock, dir_fd, root_fd, folder);
    if (err != EWOULDBLOCK) return err;
    if (batch_) busy_.insert(folder);
    if (lock_hook_) lock_hook_(folder, true);
    return err;
}

// What a change says when its folder went while it waited for the folder's lock.
std::string DirStore::gone(std::string_view folder, std::string_view failed_form) {
    return m::fill(failed_form == m::SAVE_FAILED ? m::FOLDER_GONE_SAVE : m::FOLDER_GONE, folder);
}

// Makes the folder `name` of the root `root_fd` for a save into it, under the root's lock (a
// batch's, held since it began); one made meanwhile by another instance is as good.
Status DirStore::make_folder(int root_fd, const std::string& name, std::string_view failed_form,
                             std::string_view shown) {
    FolderLock lock;
    int err = root_held() ? 0 : take_lock(lock, root_fd, root_fd, std::nullopt);
    if (err == 0 && retried([&] { return ::mkdirat(root_fd, name.c_str(), 0777); }) != 0)
        err = errno == EEXIST ? 0 : errno;
    if (err == 0) err = flush_root(root_fd);
    if (err != 0) return m::fill(failed_form, shown, reason(err, std::nullopt));
    return std::nullopt;
}

int DirStore::flush_root(int root_fd) {
    if (!batch_ || !root_held()) return flush_folder(root_fd);
    // The batch's own descriptor: it stays open until the batch has flushed it.
    batch_->changed(batch_dirs_.at(std::nullopt).dir.get());
    return 0;
}

Status DirStore::save(const PresetPath& path, std::string_view text, Replace replace) {
    auto v = valid_path(path);
    if (auto* e = failed(v)) return e->message;
    const auto& p = std::get<PresetPath>(v);
    if (auto e = too_long(p)) return e;
    // What would not read back is not written.
    if (text.size() > MAX_FILE_BYTES)
        return m::fill(m::SAVE_FAILED, p.display(), m::fill(m::PRESET_TOO_LARGE, MAX_FILE_BYTES >> 20));
    // A batch proves and locks its folder once and keeps it while it writes there: an import
    // writes thousands of presets.
    auto kept = batch_ ? batch_dirs_.find(p.folder) : batch_dirs_.end();
    if (batch_ && kept == batch_dirs_.end()) let_go_of_folder(p.folder);
    auto held = kept != batch_dirs_.end() ? Result<Held>(Held{}) : hold(p.folder, true, m::SAVE_FAILED, p.display());
    if (auto* e = failed(held)) return e->message;
    if (batch_ && kept == batch_dirs_.end())
        kept = batch_dirs_.emplace(p.folder, std::move(std::get<Held>(held))).first;
    Held& h = kept != batch_dirs_.end() ? kept->second : std::get<Held>(held);
    // A batch marks each folder once, and the mark goes when the batch lets go of it.
    if (const int err = h.lock.mark(false)) return m::fill(m::SAVE_FAILED, p.display(), cause(err));
    const int err = write_file_at(h.dir.get(), file_name(p), text, replace, batch_.get(), write_fault_);
    if (err == EEXIST) return taken(h.dir.get(), p);
    if (p.folder && folders::is_gone(err)) return gone(*p.folder, m::SAVE_FAILED);
    if (err != 0) return m::fill(m::SAVE_FAILED, p.display(), cause(err));
    return std::nullopt;
}

// A batch holds the preset folder's lock from its beginning, before any folder's, and every
// folder's it writes to or makes until it ends: another instance changes none of them meanwhile.
void DirStore::begin_batch() {
    if (batch_) return;
    batch_ = std::make_unique<FlushBatch>(flush_fault_);
    (void)hold_for_batch(std::nullopt);
}

Status DirStore::hold_for_batch(const std::optional<std::string>& folder) {
    if (!batch_ || batch_dirs_.contains(folder)) return std::nullopt;
    let_go_of_folder(folder);
    auto held = hold(folder, false, m::TROUBLE, "");
    if (auto* e = failed(held)) return e->message;
    batch_dirs_.emplace(folder, std::move(std::get<Held>(held)));
    return std::nullopt;
}

bool DirStore::root_held() const {
    const auto root = batch_dirs_.find(std::nullopt);
    return root != batch_dirs_.end() && root->second.lock.held();
}

void DirStore::let_go_of_folder(const std::optional<std::string>& next) {
    if (!next) return;  // the preset folder's lock is held to the end
    for (auto it = batch_dirs_.begin(); it != batch_dirs_.end();) {
        if (!it->first || it->first == next) {
            ++it;
            continue;
        }
        // Named and flushed before the folder is let go of.
        if (const int err = batch_->flush(); err != 0 && batch_failed_ == 0) batch_failed_ = err;
        it = batch_dirs_.erase(it);
    }
}

Status DirStore::end_batch() {
    if (!batch_) return std::nullopt;
    // Flushed and named before the folders are let go of.
    int err = batch_->flush();
    if (batch_failed_ != 0) err = std::exchange(batch_failed_, 0);
    batch_.reset();
    batch_dirs_.clear();
    busy_.clear();
    if (err != 0) return cause(err);
    return std::nullopt;
}

Result<bool> DirStore::step_batch(Stepper& stepper, bool) {
    if (!batch_) return true;
    int err = 0;
    const bool flushed = batch_->flush_some(stepper, err);
    if (batch_failed_ != 0) err = std::exchange(batch_failed_, 0);
    if (err != 0) return Failure{cause(err)};
    return flushed;
}

Status DirStore::remove(const PresetPath& path) {
    auto v = valid_path(path);
    if (auto* e = failed(v)) return e->message;
    const auto& p = std::get<PresetPath>(v);
    if (p.folder && !lexists(dir(p))) return m::fill(m::NO_PRESET, p.display());
    auto held = hold(p.folder, false, m::DELETE_FAILED, p.display());
    if (auto* e = failed(held)) return e->message;
    const int dir_fd = std::get<Held>(held).dir.get();
    // Looked for only now: what a maker that ended had moved aside is back under its name.
    if (!regular_at(dir_fd, file_name(p))) return m::fill(m::NO_PRESET, p.display());
    int err = ::unlinkat(dir_fd, file_name(p).c_str(), 0) == 0 ? 0 : errno;
    if (err == 0) err = flush_folder(dir_fd);
    if (err != 0) return m::fill(m::DELETE_FAILED, p.display(), cause(err));
    return std::nullopt;
}

Status DirStore::add_folder(std::string_view name) {
    auto v = valid_folder_name(name);
    if (auto* e = failed(v)) return e->message;
    const auto& trimmed = std::get<std::string>(v);
    if (auto e = too_long(trimmed, 0)) return e;
    auto r = root();
    if (auto* e = failed(r)) return m::fill(m::ADD_FOLDER_FAILED, trimmed, e->message);
    Fd root_fd = open_folder(std::get<fs::path>(r));
    FolderLock lock;
    int err = !root_fd ? errno : root_held() ? 0 : take_lock(lock, root_fd.get(), root_fd.get(), std::nullopt);
    if (err == 0 && retried([&] { return ::mkdirat(root_fd.get(), trimmed.c_str(), 0777); }) != 0) err = errno;
    if (err == EEXIST) return folder_taken(root_fd.get(), trimmed);
    if (err == 0) err = flush_root(root_fd.get());
    if (err != 0) return m::fill(m::ADD_FOLDER_FAILED, trimmed, reason(err, std::nullopt));
    // A folder a batch makes is its own until the batch moves on; one it cannot hold (no descriptor
    // left) is not left behind empty.
    auto trouble = hold_for_batch(trimmed);
    if (trouble && ::unlinkat(root_fd.get(), trimmed.c_str(), AT_REMOVEDIR) == 0) (void)flush_folder(root_fd.get());
    if (trouble) return m::fill(m::ADD_FOLDER_FAILED, trimmed, *trouble);
    return std::nullopt;
}

Status DirStore::rename(const PresetPath& path, std::string_view new_name) {
    auto source = valid_path(path);
    if (auto* e = failed(source)) return e->message;
    auto target = valid_path(PresetPath{std::string(new_name), path.folder});
    if (auto* e = failed(target)) return e->message;
    return relocate(std::get<PresetPath>(source), std::get<PresetPath>(target), m::RENAME_FAILED);
}

Status DirStore::move_to(const PresetPath& path, std::optional<std::string_view> folder) {
    auto source = valid_path(path);
    if (auto* e = failed(source)) return e->message;
    const auto& s = std::get<PresetPath>(source);
    PresetPath to{s.name, std::nullopt};
    if (folder) to.folder = std::string(*folder);
    auto target = valid_path(to);
    if (auto* e = failed(target)) return e->message;
    return relocate(s, std::get<PresetPath>(target), m::MOVE_FAILED);
}

Result<std::string> DirStore::create_folder_among(const std::vector<std::string>& folders) {
    std::string name =
        free_folder_name(folders, [&](const std::string& candidate) { return lexists(root_ / candidate); });
    if (auto failure = add_folder(name)) return Failure{std::move(*failure)};
    return name;
}

Status DirStore::relocate(const PresetPath& source, const PresetPath& target, std::string_view failed_form) {
    if (source == target) return std::nullopt;
    if (auto e = too_long(target)) return e;
    if (source.folder && !lexists(dir(source))) return m::fill(m::NO_PRESET, source.display());
    if (target.folder)
        if (auto e = failure_of(existing_folder(*target.folder))) return e;
    // Both folders' locks, the root's first and then by name, as every instance takes them.
    const bool one = source.folder == target.folder;
    const bool source_first = one || source.folder < target.folder;
    auto first = hold(source_first ? source.folder : target.folder, false, failed_form, source.display());
    if (auto* e = failed(first)) return e->message;
    auto second = one ? Result<Held>(Held{})
                      : hold(source_first ? target.folder : source.folder, false, failed_form, source.display());
    if (auto* e = failed(second)) return e->message;
    const int a = std::get<Held>(first).dir.get(), b = std::get<Held>(second).dir.get();
    const int from_fd = source_first ? a : b, to_fd = one ? a : source_first ? b : a;
    // Looked for only now: what a maker that ended had moved aside is back under its name.
    if (!regular_at(from_fd, file_name(source))) return m::fill(m::NO_PRESET, source.display());
    int err = rename_noreplace_at(from_fd, file_name(source), to_fd, file_name(target));
    if (err == EEXIST) return taken(to_fd, target);
    if (err == 0) err = flush_folder(to_fd);
    if (err == 0 && !one) err = flush_folder(from_fd);
    if (err != 0) return m::fill(failed_form, source.display(), cause(err));
    return std::nullopt;
}

}  // namespace ondrel::presets
