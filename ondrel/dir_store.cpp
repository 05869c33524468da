/*
 * Stores presets as <name>.preset files in a root directory and one level of folders under it.
 * Listing walks directories through descriptors opened without following links, and shows only
 * names that already are their own valid form, so every listed name can be passed back unchanged.
 * Writes, removals and moves resolve paths canonically and refuse anything outside the canonical
 * root. Failures are returned as Status messages or Failure values. When no data directory is
 * found, user_store uses an in-memory store instead.
 */
#include "ondrel/dir_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "base/text.h"
#include "ondrel/file_io.h"
#include "ondrel/messages.h"

namespace ondrel::presets {

namespace fs = std::filesystem;
namespace m = ondrel::messages;

namespace {

constexpr std::string_view EXTENSION = ".preset";

// The path and the system's description of the error, filled into SYSTEM_ERROR.
std::string error_text(const fs::path& path, const std::error_code& ec) {
    return m::fill(m::SYSTEM_ERROR, path.string(), ec.message());
}

// A listed name is exactly its own valid, trimmed form, so every operation addresses the file that
// was listed.
bool listable_preset(std::string_view stem) {
    // A stem that validates but trims to a different string is left out of the listing.
    const auto v = valid_name(stem);
    return std::holds_alternative<std::string>(v) && std::get<std::string>(v) == stem;
}
bool listable_folder(std::string_view name) {
    const auto v = valid_folder_name(name);
    return std::holds_alternative<std::string>(v) && std::get<std::string>(v) == name;
}

enum class Kind { Other, File, Dir };

// readdir may report DT_UNKNOWN; only then is the entry stat'ed, without following links. A
// symlink therefore counts as Other, whichever way d_type reports it.
Kind kind_of(int dir_fd, const dirent& e) {
    if (e.d_type == DT_REG) return Kind::File;
    if (e.d_type == DT_DIR) return Kind::Dir;
    if (e.d_type != DT_UNKNOWN) return Kind::Other;
    struct stat st {};
    if (::fstatat(dir_fd, e.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return Kind::Other;
    return S_ISREG(st.st_mode) ? Kind::File : S_ISDIR(st.st_mode) ? Kind::Dir : Kind::Other;
}

// Calls f(name, kind) for every entry of an open directory (consumes the descriptor).
template <class F>
void each_entry(Fd dir, F&& f) {
    // An invalid descriptor yields no entries, so a folder that fails to open lists as empty.
    if (!dir) return;
    DIR* d = ::fdopendir(dir.get());
    if (d == nullptr) return;
    // Released only after fdopendir succeeds. From then on closedir closes it; on failure the Fd
    // still owns it.
    const int fd = dir.release();
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        f(name, kind_of(fd, *e));
    }
    ::closedir(d);
}

Fd open_dir(int at, const char* name) {
    // O_NOFOLLOW refuses a link in the last component, so linked folders are never entered.
    return Fd(::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
}

std::vector<std::string> presets_in(Fd dir) {
    std::vector<std::string> names;
    each_entry(std::move(dir), [&](std::string_view name, Kind kind) {
        // The stem must be non-empty, so a file named just ".preset" is skipped.
        if (kind != Kind::File || name.size() <= EXTENSION.size() ||
            name.substr(name.size() - EXTENSION.size()) != EXTENSION)
            return;
        const std::string_view stem = name.substr(0, name.size() - EXTENSION.size());
        if (listable_preset(stem)) names.emplace_back(stem);
    });
    sort_names(names);
    return names;
}

bool lexists(const fs::path& p) {
    // lstat means a dangling link still counts as existing and blocks the name.
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

// A regular file, not a link to one.
std::optional<struct stat> regular_file(const fs::path& p) {
    struct stat st {};
    // lstat rejects a link even when it points at a regular file.
    if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return st;
}

template <class T>
const Failure* failed(const Result<T>& r) {
    return std::get_if<Failure>(&r);
}

// The failure message of a result, if any (safe on temporaries).
template <class T>
Status failure_of(const Result<T>& r) {
    // The message is copied out, so the result may be a temporary such as ensure_within's return.
    if (const auto* e = std::get_if<Failure>(&r)) return e->message;
    return std::nullopt;
}

std::optional<fs::path> absolute_env(const char* name) {
    const char* v = std::getenv(name);
    // Empty or relative values are ignored, as if unset.
    if (v == nullptr || *v == '\0') return std::nullopt;
    fs::path p(v);
    if (!p.is_absolute()) return std::nullopt;
    return p;
}

}  // namespace

std::optional<DirStore> DirStore::default_for(std::string_view, std::string_view product) {
    // XDG_DATA_HOME is tried first, then $HOME/.local/share, giving <base>/<product>/presets.
    // Nothing is created here.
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
    // The root is created on demand, then resolved, so later containment checks compare resolved
    // paths.
    std::error_code ec;
    fs::create_directories(root_, ec);
    if (ec) return Failure{error_text(root_, ec)};
    fs::path canonical = fs::canonical(root_, ec);
    if (ec) return Failure{error_text(root_, ec)};
    return canonical;
}

Result<fs::path> DirStore::ensure_within(const fs::path& path) const {
    auto r = root();
    if (auto* e = failed(r)) return *e;
    const auto& canonical_root = std::get<fs::path>(r);
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    if (ec) return Failure{error_text(path, ec)};
    // Compared component by component, not as strings: root /data/presets does not contain
    // /data/presets2, which differs in its last component.
    auto [root_end, path_end] =
        std::mismatch(canonical_root.begin(), canonical_root.end(), canonical.begin(), canonical.end());
    if (root_end != canonical_root.end()) return Failure{m::fill(m::OUTSIDE, path.string(), canonical_root.string())};
    return canonical;
}

Result<fs::path> DirStore::existing_folder(std::string_view name) const {
    // Only a name the listing could show: never the root itself ("", ".") or a way out ("..", "a/..").
    if (!listable_folder(name)) return Failure{m::fill(m::NO_FOLDER, name)};
    const fs::path path = root_ / std::string(name);
    struct stat st {};
    // lstat: a link named like a folder is reported NOT_A_FOLDER and is not followed.
    if (::lstat(path.c_str(), &st) != 0) return Failure{m::fill(m::NO_FOLDER, name)};
    if (!S_ISDIR(st.st_mode)) return Failure{m::fill(m::NOT_A_FOLDER, name)};
    if (auto e = failure_of(ensure_within(path))) return Failure{std::move(*e)};
    return path;
}

// These paths are not checked; callers validate names first.
fs::path DirStore::dir(const PresetPath& path) const { return path.folder ? root_ / *path.folder : root_; }

fs::path DirStore::file(const PresetPath& path) const { return dir(path) / fmt::format("{}{}", path.name, EXTENSION); }

// ---- PresetStore ------------------------------------------------------------------------------

std::vector<Folder> DirStore::tree() const {
    std::vector<Folder> out;
    // If the root cannot be opened, for example before it exists, the tree is a single empty root
    // folder.
    Fd root_dir(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::vector<std::string> folders;
    if (root_dir) {
        // The root is reopened as "." for each pass, because each_entry consumes its descriptor.
        each_entry(open_dir(root_dir.get(), "."), [&](std::string_view name, Kind kind) {
            if (kind == Kind::Dir && listable_folder(name)) folders.emplace_back(name);
        });
        // The unnamed root folder comes first, followed by the named folders in sorted order.
        out.push_back(Folder{presets_in(open_dir(root_dir.get(), ".")), std::nullopt});
    } else {
        out.push_back(Folder{});
    }
    sort_names(folders);
    for (auto& name : folders) {
        // Opened relative to the root descriptor with O_NOFOLLOW, so a folder replaced by a link
        // after listing reads as empty.
        auto presets = presets_in(open_dir(root_dir.get(), name.c_str()));
        out.push_back(Folder{std::move(presets), std::move(name)});
    }
    return out;
}

std::optional<std::string> DirStore::read(const PresetPath& path) const {
    // Every failure, whether an invalid name or an unreadable file, reads as no preset.
    auto v = valid_path(path);
    if (failed(v)) return std::nullopt;
    const auto& p = std::get<PresetPath>(v);
    Fd root_dir(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root_dir) return std::nullopt;
    Fd folder_dir;
    // The directory that the file is read relative to: the root or the opened folder.
    int at = root_dir.get();
    if (p.folder) {
        folder_dir = open_dir(root_dir.get(), p.folder->c_str());
        if (!folder_dir) return std::nullopt;
        at = folder_dir.get();
    }
    auto text = read_text_at(at, fmt::format("{}{}", p.name, EXTENSION), false, p.display());
    if (failed(text)) return std::nullopt;
    return std::move(std::get<std::string>(text));
}

Status DirStore::write(const PresetPath& path, std::string_view text) {
    auto v = valid_path(path);
    if (auto* e = failed(v)) return e->message;
    const auto& p = std::get<PresetPath>(v);
    // The root must exist before the folder is created and the canonical checks run.
    if (auto e = failure_of(root())) return e;
    const fs::path directory = dir(p);
    // A missing folder named in the path is created. Any existing entry with that name is left for
    // ensure_within to accept or reject.
    if (p.folder && !lexists(directory))
        if (auto failure = add_folder(*p.folder)) return failure;
    auto within = ensure_within(directory);
    if (auto* e = failed(within)) return e->message;
    // The directory is opened from its canonical path without following links, and the file is
    // written relative to that descriptor.
    Fd dir_fd(::open(std::get<fs::path>(within).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (!dir_fd) return system_error(directory.string(), errno);
    return replace_file_at(dir_fd.get(), directory.string(), fmt::format("{}{}", p.name, EXTENSION), text,
                           write_fault_);
}

Status DirStore::remove(const PresetPath& path) {
    auto v = valid_path(path);
    if (auto* e = failed(v)) return e->message;
    const auto& p = std::get<PresetPath>(v);
    const fs::path target = file(p);
    // Checked before the containment check, so a missing file reports NO_PRESET rather than a path
    // error.
    if (!regular_file(target)) return m::fill(m::NO_PRESET, p.display());
    if (auto e = failure_of(ensure_within(dir(p)))) return e;
    if (::unlink(target.c_str()) != 0) return system_error(target.string(), errno);
    return std::nullopt;
}

Status DirStore::add_folder(std::string_view name) {
    auto v = valid_folder_name(name);
    if (auto* e = failed(v)) return e->message;
    const auto& trimmed = std::get<std::string>(v);
    if (auto e = failure_of(root())) return e;
    const fs::path path = root_ / trimmed;
    // Any existing entry blocks the name, including a dangling link.
    if (lexists(path)) return m::fill(m::FOLDER_EXISTS, trimmed);
    // The mode is reduced by the process umask.
    if (::mkdir(path.c_str(), 0777) != 0) return system_error(path.string(), errno);
    return std::nullopt;
}

Status DirStore::remove_folder(std::string_view name) {
    auto found = existing_folder(name);
    if (auto* e = failed(found)) return e->message;
    const auto& path = std::get<fs::path>(found);
    std::error_code ec;
    fs::remove_all(path, ec);  // links inside are removed, never followed
    if (ec) return error_text(path, ec);
    return std::nullopt;
}

Status DirStore::rename_folder(std::string_view old_name, std::string_view new_name) {
    auto v = valid_folder_name(new_name);
    if (auto* e = failed(v)) return e->message;
    const auto& trimmed = std::get<std::string>(v);
    auto found = existing_folder(old_name);
    if (auto* e = failed(found)) return e->message;
    // The raw old name is compared with the trimmed new one; equal names do nothing.
    if (old_name == trimmed) return std::nullopt;
    const fs::path target = root_ / trimmed;
    // When the names differ only in ASCII case, the rename proceeds even though the target lookup
    // succeeds.
    if (lexists(target) && !base::equals_ascii_ci(old_name, trimmed)) return m::fill(m::FOLDER_EXISTS, trimmed);
    const auto& source = std::get<fs::path>(found);
    std::error_code ec;
    fs::rename(source, target, ec);
    if (ec) return error_text(source, ec);
    return std::nullopt;
}

Status DirStore::rename(const PresetPath& path, std::string_view new_name) {
    auto source = valid_path(path);
    if (auto* e = failed(source)) return e->message;
    // The new name keeps the preset's folder; only the name changes.
    auto target = valid_path(PresetPath{std::string(new_name), path.folder});
    if (auto* e = failed(target)) return e->message;
    return relocate(std::get<PresetPath>(source), std::get<PresetPath>(target));
}

Status DirStore::move_to(const PresetPath& path, std::optional<std::string_view> folder) {
    auto source = valid_path(path);
    if (auto* e = failed(source)) return e->message;
    const auto& s = std::get<PresetPath>(source);
    // Without a folder, the preset moves to the root.
    PresetPath to{s.name, std::nullopt};
    if (folder) to.folder = std::string(*folder);
    auto target = valid_path(to);
    if (auto* e = failed(target)) return e->message;
    return relocate(s, std::get<PresetPath>(target));
}

Result<std::string> DirStore::create_folder() {
    std::string name =
        free_folder_name(tree(), [&](const std::string& candidate) { return lexists(root_ / candidate); });
    if (auto failure = add_folder(name)) return Failure{std::move(*failure)};
    return name;
}

Status DirStore::relocate(const PresetPath& source, const PresetPath& target) {
    // The validated paths are compared; equal ones need no move.
    if (source == target) return std::nullopt;
    const fs::path from = file(source);
    const fs::path to = file(target);
    const auto source_stat = regular_file(from);
    if (!source_stat) return m::fill(m::NO_PRESET, source.display());
    struct stat target_stat {};
    // An existing target is refused unless it is the same file as the source (same device and
    // inode), for example when only the case of the name changes on a filesystem that ignores
    // case.
    if (::lstat(to.c_str(), &target_stat) == 0 &&
        !(target_stat.st_dev == source_stat->st_dev && target_stat.st_ino == source_stat->st_ino))
        return m::fill(m::PRESET_EXISTS, target.display());
    // The target folder must already exist; relocate never creates one.
    if (target.folder)
        if (auto e = failure_of(existing_folder(*target.folder))) return e;
    if (auto e = failure_of(ensure_within(dir(source)))) return e;
    if (auto e = failure_of(ensure_within(dir(target)))) return e;
    // Reached only when the target is absent or is the source itself.
    if (::rename(from.c_str(), to.c_str()) != 0) return system_error(from.string(), errno);
    return std::nullopt;
}

}  // namespace ondrel::presets
