/*
 * Implements the name rules every store shares, default store operations built from a store's own
 * read, write, remove and add_folder calls, an in-memory store, and a wrapper that guards one
 * store inside a shared cell. Names are trimmed, checked and returned trimmed, so the stored form
 * is always the checked form. Rename and move copy to the target with write_new and then remove
 * the source, so they go through the same checks as any new preset. The job variants run the plain
 * call once, in a single step built by one_step, on the store they capture. SharedStore borrows
 * its cell shared for const calls and mutably for the others, and calls base::stop with STORE_BUSY
 * when a call arrives while a clashing borrow is live or the cell holds no store.
 */
#include "ondrel/presets/preset_store.h"

#include <algorithm>
#include <numeric>

#include <fmt/format.h>

#include "base/invariant.h"
#include "base/text.h"
#include "ondrel/messages.h"

namespace ondrel::presets {

namespace m = ondrel::messages;

// C0 controls below 0x20, DEL (0x7F) and the C1 range 0x80 to 0x9F: a tab (0x09) counts, a
// no-break space (0xA0) does not.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

namespace {

// Folder names equal to this, ignoring ASCII case, are refused, so no user folder can share the
// root's browser name.
constexpr std::string_view ROOT_NAME = "Uncategorised";
// Base of free_folder_name's candidates: "New Folder", then "New Folder 2", "New Folder 3" and so
// on.
constexpr std::string_view NEW_FOLDER = "New Folder";
// Passed to base::stop when SharedStore cannot borrow its cell.
constexpr std::string_view STORE_BUSY = "the preset store is re-entered while an operation on it runs";

// Path separators and the colon are refused along with every control character.
bool refused_char(char32_t c) { return c == '/' || c == '\\' || c == ':' || is_control(c); }

// Whether the name holds a control character: a message could not show it as it is.
bool holds_control(std::string_view name) {
    // Uses the lenient decoder, which advances pos itself, so text that failed the strict check in
    // valid_name can still be scanned.
    for (std::size_t pos = 0; pos < name.size();)
        if (is_control(base::decode_utf8(name, pos))) return true;
    return false;
}

bool ends_with(std::string_view s, std::string_view tail) {
    // The size test comes first so substr is never given a start past the end.
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

// A preset "Warm" in folder "Pads" shows as "Pads/Warm"; one in the root shows as "Warm".
std::string PresetPath::display() const { return folder ? *folder + "/" + name : name; }

// ---- name rules -------------------------------------------------------------------------------

Result<std::string> valid_name(std::string_view name) {
    // Checks the trimmed text and returns it, so " Lead " is accepted and stored as "Lead".
    const std::string_view trimmed = base::trim(name);
    if (trimmed.empty()) return Failure{std::string(m::NEEDS_NAME)};
    // A leading dot is refused, e.g. ".hidden".
    bool ok = trimmed.front() != '.';
    // Stops at the first bad character; bytes that are not valid UTF-8 make the strict decoder
    // return none, which also counts as refused.
    for (std::size_t pos = 0; ok && pos < trimmed.size();) {
        const auto c = base::decode_utf8_strict(trimmed, pos);
        ok = c && !refused_char(*c);
    }
    // The control-character message is preferred, since the generic one would have to show the
    // name as it is.
    if (!ok && holds_control(trimmed)) return Failure{std::string(m::NAME_CONTROL)};
    if (!ok) return Failure{m::fill(m::BAD_NAME, trimmed)};
    return std::string(trimmed);
}

// Reruns the cause search with folder wording, since valid_name's failure carries only its
// message: empty, then control characters, then any other bad name.
Result<std::string> valid_folder_name(std::string_view name) {
    auto r = valid_name(name);
    if (std::holds_alternative<Failure>(r)) {
        const std::string_view trimmed = base::trim(name);
        if (trimmed.empty()) return Failure{std::string(m::FOLDER_NEEDS_NAME)};
        if (holds_control(trimmed)) return Failure{std::string(m::FOLDER_NAME_CONTROL)};
        return Failure{m::fill(m::BAD_FOLDER_NAME, trimmed)};
    }
    auto& trimmed = std::get<std::string>(r);
    // "uncategorised" or "UNCATEGORISED" is refused as well, after trimming.
    if (base::equals_ascii_ci(trimmed, ROOT_NAME)) return Failure{m::fill(m::ROOT_NAME, trimmed)};
    return r;
}

// The folder is checked before the name, so a path with both bad reports the folder's failure; the
// result holds the trimmed parts.
Result<PresetPath> valid_path(const PresetPath& path) {
    PresetPath out;
    if (path.folder) {
        auto f = valid_folder_name(*path.folder);
        if (auto* e = std::get_if<Failure>(&f)) return *e;
        out.folder = std::move(std::get<std::string>(f));
    }
    auto n = valid_name(path.name);
    if (auto* e = std::get_if<Failure>(&n)) return *e;
    out.name = std::move(std::get<std::string>(n));
    return out;
}

// Orders by lowercased key and breaks ties by byte order, so "apple" and "Apple" always come out
// as "Apple", "apple" ('A' is below 'a'). An index vector is sorted so the keys stay aligned with
// their names.
void sort_names(std::vector<std::string>& names) {
    std::vector<std::string> keys;
    keys.reserve(names.size());
    for (const auto& n : names) keys.push_back(base::to_lower(n));
    std::vector<std::size_t> order(names.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (const int c = keys[a].compare(keys[b]); c != 0) return c < 0;
        return names[a] < names[b];
    });
    std::vector<std::string> sorted;
    sorted.reserve(names.size());
    // Each name is moved out once, in sorted order, and the moved-from vector is then replaced.
    for (const std::size_t i : order) sorted.push_back(std::move(names[i]));
    names = std::move(sorted);
}

// The extension test ignores case: "Bank.PRESETBANK" and "lead.Preset" both count.
bool is_import_file(std::string_view file_name) {
    const std::string lower = base::to_lower(file_name);
    return ends_with(lower, ".preset") || ends_with(lower, ".presetbank");
}

std::string import_failed(std::string_view cause) { return m::fill(m::IMPORT_FAILED, cause); }
std::string export_failed(std::string_view cause) { return m::fill(m::EXPORT_FAILED, cause); }

// ---- defaults ---------------------------------------------------------------------------------

Status relocate(PresetStore& store, const PresetPath& source, const PresetPath& target) {
    // Moving a preset onto itself succeeds and touches nothing.
    if (source == target) return std::nullopt;
    if (store.read(target)) return m::fill(m::PRESET_EXISTS, target.display());
    auto text = store.read(source);
    if (!text) return m::fill(m::NO_PRESET, source.display());
    // The copy is written before the source is removed; if the remove then fails, the preset stays
    // in both places and that failure is returned.
    if (auto failed = store.write_new(target, *text)) return failed;
    return store.remove(source);
}

// The listed presets' names, in listing order.
std::vector<std::string> ListedFolder::names() const {
    std::vector<std::string> out;
    for (const auto& p : presets) out.push_back(p.name);
    return out;
}

// Builds one part per kept name (with its new name when it was renamed) and a hidden count with a
// plural "s" for any count but 1; renamed_away wins over every other case, then kept_as, then a
// folder kept in place, else a replaced folder with or without holdings.
std::string FolderLeft::notice(std::string_view folder) const {
    std::vector<std::string> parts;
    for (const auto& n : names) {
        const auto r = std::find_if(renamed.begin(), renamed.end(), [&](const auto& r) { return r.first == n; });
        parts.push_back(r == renamed.end() ? m::fill(m::KEPT_NAME, n) : m::fill(m::KEPT_RENAMED, n, r->second));
    }
    if (hidden != 0) parts.push_back(m::fill(m::KEPT_HIDDEN, hidden, hidden == 1 ? "" : "s"));
    if (renamed_away) return m::fill(m::FOLDER_RENAMED_AWAY, folder);
    if (kept_as) return m::fill(m::FOLDER_KEPT_AS, folder, *kept_as, fmt::join(parts, ", "));
    if (!other_folder) return m::fill(m::FOLDER_KEPT, folder, fmt::join(parts, ", "));
    if (parts.empty()) return m::fill(m::FOLDER_REPLACED, folder);
    return m::fill(m::FOLDER_REPLACED_HOLDS, folder, fmt::join(parts, ", "));
}

// Compares the optional name with the given text, so the root, whose name is none, is never
// listed; the presets are moved out of the temporary tree.
ListedFolder PresetStore::list_folder(std::string_view name) const {
    ListedFolder listed{std::string(name), {}, {}};
    for (auto& f : tree())
        if (f.name == name)
            for (auto& p : f.presets) listed.presets.push_back({std::move(p), {}});
    return listed;
}

// The whole tree is read in the one step; the job holds this, so the store must outlive it.
BoxedJob<std::vector<Folder>> PresetStore::tree_job() const {
    return one_step<std::vector<Folder>>([this] { return tree(); });
}

BoxedJob<ListedFolder> PresetStore::list_folder_job(std::string_view name) const {
    return one_step<ListedFolder>([this, name = std::string(name)] { return list_folder(name); });
}

BoxedJob<Result<FolderLeft>> PresetStore::remove_listed_folder_job(const ListedFolder& listed) {
    return one_step<Result<FolderLeft>>([this, listed] { return remove_listed_folder(listed); });
}

BoxedJob<Status> PresetStore::rename_folder_job(std::string_view old_name, std::string_view new_name) {
    return one_step<Status>(
        [this, from = std::string(old_name), to = std::string(new_name)] { return rename_folder(from, to); });
}

// Removes only the presets the listing showed and that still exist, so one deleted since the
// listing is skipped; the first failed remove ends the call, and earlier removals stay.
Result<FolderLeft> PresetStore::remove_listed_folder(const ListedFolder& listed) {
    for (const auto& p : listed.presets) {
        const PresetPath path{p.name, listed.name};
        if (exists(path))
            if (auto failed = remove(path)) return Failure{std::move(*failed)};
    }
    // Never the whole folder: what the listing did not show keeps it.
    return remove_empty_folder(listed.name);
}

// The path is checked and trimmed before the existence test, so " Lead" clashes with an existing
// "Lead".
Status PresetStore::write_new(const PresetPath& path, std::string_view text) {
    auto v = valid_path(path);
    if (auto* e = std::get_if<Failure>(&v)) return e->message;
    const auto& p = std::get<PresetPath>(v);
    if (exists(p)) return m::fill(m::PRESET_EXISTS, p.display());
    return write(p, text);
}

// The folder is kept; only the new name is checked here, and relocate refuses an existing target.
Status PresetStore::rename(const PresetPath& path, std::string_view new_name) {
    auto n = valid_name(new_name);
    if (auto* e = std::get_if<Failure>(&n)) return e->message;
    return relocate(*this, path, PresetPath{std::get<std::string>(n), path.folder});
}

// No folder means the root; the preset keeps its name.
Status PresetStore::move_to(const PresetPath& path, std::optional<std::string_view> folder) {
    PresetPath target{path.name, std::nullopt};
    if (folder) {
        auto f = valid_folder_name(*folder);
        if (auto* e = std::get_if<Failure>(&f)) return e->message;
        target.folder = std::move(std::get<std::string>(f));
    }
    return relocate(*this, path, target);
}

// Compares lowercased names, so an existing "new folder" blocks "New Folder"; `taken` may refuse
// more. With folders "New Folder" and "new folder 2" the result is "New Folder 3".
std::string free_folder_name(const std::vector<std::string>& folders,
                             const std::function<bool(const std::string&)>& taken) {
    std::vector<std::string> lower;
    for (const auto& f : folders) lower.push_back(base::to_lower(f));
    const auto is_free = [&](const std::string& candidate) {
        return std::find(lower.begin(), lower.end(), base::to_lower(candidate)) == lower.end() &&
               !(taken && taken(candidate));
    };
    std::string name(NEW_FOLDER);
    for (std::uint64_t n = 2; !is_free(name); ++n) name = fmt::format("{} {}", NEW_FOLDER, n);
    return name;
}

// Only named folders are gathered; the root has no name to clash with.
Result<std::string> PresetStore::create_folder() {
    std::vector<std::string> folders;
    for (auto& f : tree())
        if (f.name) folders.push_back(std::move(*f.name));
    return create_folder_among(folders);
}

// The caller's list only steers the choice; add_folder still refuses a name the store already
// holds.
Result<std::string> PresetStore::create_folder_among(const std::vector<std::string>& folders) {
    std::string name = free_folder_name(folders, {});
    if (auto failed = add_folder(name)) return Failure{std::move(*failed)};
    return name;
}

// For a named folder the result holds only that folder, if it exists. For the root (none) the root
// comes first with its presets, then every named folder with its name and no presets.
BoxedJob<std::vector<Folder>> PresetStore::folder_job(const std::optional<std::string>& folder) const {
    return one_step<std::vector<Folder>>([this, folder] {
        std::vector<Folder> out;
        for (auto& f : tree()) {
            if (f.name == folder) out.insert(out.begin(), std::move(f));
            else if (!folder) out.push_back(Folder{{}, std::move(f.name)});
        }
        return out;
    });
}

// ---- MemoryStore ------------------------------------------------------------------------------

MemoryStore::MemoryStore() { folders_.emplace(std::nullopt, std::map<std::string, std::string, std::less<>>{}); }

// Each folder's preset names are sorted, then the folders are ordered with the root first.
std::vector<Folder> MemoryStore::tree() const {
    std::vector<Folder> out;
    for (const auto& [name, presets] : folders_) {
        Folder f{{}, name};
        for (const auto& entry : presets) f.presets.push_back(entry.first);
        sort_names(f.presets);
        out.push_back(std::move(f));
    }
    sort_folders(out);
    return out;
}

// A missing folder or preset gives none; the text is returned as a copy.
std::optional<std::string> MemoryStore::read(const PresetPath& path) const {
    const auto f = folders_.find(path.folder);
    if (f == folders_.end()) return std::nullopt;
    const auto p = f->second.find(path.name);
    if (p == f->second.end()) return std::nullopt;
    return p->second;
}

// Overwrites any existing text, and indexing the map creates the folder if it is missing, so a
// write can add a folder.
Status MemoryStore::write(const PresetPath& path, std::string_view text) {
    auto v = valid_path(path);
    if (auto* e = std::get_if<Failure>(&v)) return e->message;
    auto& p = std::get<PresetPath>(v);
    folders_[p.folder].insert_or_assign(std::move(p.name), std::string(text));
    return std::nullopt;
}

// A missing folder and a missing preset both give NO_PRESET.
Status MemoryStore::remove(const PresetPath& path) {
    const auto f = folders_.find(path.folder);
    if (f == folders_.end() || f->second.erase(path.name) == 0) return m::fill(m::NO_PRESET, path.display());
    return std::nullopt;
}

// The clash test is by exact map key after trimming, so it is case-sensitive.
Status MemoryStore::add_folder(std::string_view name) {
    auto v = valid_folder_name(name);
    if (auto* e = std::get_if<Failure>(&v)) return e->message;
    auto& trimmed = std::get<std::string>(v);
    if (folders_.contains(trimmed)) return m::fill(m::FOLDER_EXISTS, trimmed);
    folders_.emplace(std::move(trimmed), std::map<std::string, std::string, std::less<>>{});
    return std::nullopt;
}

// Looked up by a named key, so the root is never found here. A folder that still holds presets is
// kept, and their sorted names are returned in FolderLeft.
Result<FolderLeft> MemoryStore::remove_empty_folder(std::string_view name) {
    const auto f = folders_.find(std::string(name));
    if (f == folders_.end()) return Failure{m::fill(m::NO_FOLDER, name)};
    if (f->second.empty()) {
        folders_.erase(f);
        return FolderLeft{};
    }
    FolderLeft left;
    for (const auto& entry : f->second) left.names.push_back(entry.first);
    sort_names(left.names);
    return left;
}

// The new name is checked first, so a bad new name fails even when the old folder is missing;
// renaming to the same trimmed name succeeds without change.
Status MemoryStore::rename_folder(std::string_view old_name, std::string_view new_name) {
    auto v = valid_folder_name(new_name);
    if (auto* e = std::get_if<Failure>(&v)) return e->message;
    auto& trimmed = std::get<std::string>(v);
    const auto f = folders_.find(std::string(old_name));
    if (f == folders_.end()) return m::fill(m::NO_FOLDER, old_name);
    if (old_name == trimmed) return std::nullopt;
    if (folders_.contains(trimmed)) return m::fill(m::FOLDER_EXISTS, trimmed);
    // The presets move with the folder: the old key is erased and the same map re-inserted under
    // the new name.
    auto presets = std::move(f->second);
    folders_.erase(f);
    folders_.emplace(std::move(trimmed), std::move(presets));
    return std::nullopt;
}

// When the tree holds no root, a default Folder is put first in its place.
void sort_folders(std::vector<Folder>& tree) {
    // The root first, then the named folders in sort_names order.
    std::vector<std::string> names;
    std::optional<Folder> root;
    std::map<std::string, Folder> by_name;
    for (auto& f : tree) {
        if (!f.name) {
            root = std::move(f);
        } else {
            names.push_back(*f.name);
            by_name.emplace(*f.name, std::move(f));
        }
    }
    sort_names(names);
    tree.clear();
    tree.push_back(root ? std::move(*root) : Folder{});
    for (const auto& n : names) tree.push_back(std::move(by_name.at(n)));
}

// ---- SharedStore ------------------------------------------------------------------------------

SharedStore::SharedStore(std::unique_ptr<PresetStore> store)
    : cell_(base::Shared<std::unique_ptr<PresetStore>>::make(std::move(store))) {}

// try_borrow fails while a mutable borrow is live; a failed borrow or an empty cell both stop with
// STORE_BUSY.
template <class F>
auto SharedStore::shared(F&& f) const {
    auto ref = cell_.try_borrow();
    if (!ref || !**ref) base::stop(STORE_BUSY);
    return f(static_cast<const PresetStore&>(***ref));
}

// Any live borrow blocks this one, so a store call that re-enters the SharedStore stops rather
// than running alongside.
template <class F>
auto SharedStore::exclusive(F&& f) {
    auto ref = cell_.try_borrow_mut();
    if (!ref || !**ref) base::stop(STORE_BUSY);
    return f(***ref);
}

std::vector<Folder> SharedStore::tree() const {
    return shared([](const PresetStore& s) { return s.tree(); });
}
std::optional<std::string> SharedStore::read(const PresetPath& path) const {
    return shared([&](const PresetStore& s) { return s.read(path); });
}
Status SharedStore::write(const PresetPath& path, std::string_view text) {
    return exclusive([&](PresetStore& s) { return s.write(path, text); });
}
Status SharedStore::remove(const PresetPath& path) {
    return exclusive([&](PresetStore& s) { return s.remove(path); });
}
Status SharedStore::add_folder(std::string_view name) {
    return exclusive([&](PresetStore& s) { return s.add_folder(name); });
}
Status SharedStore::rename_folder(std::string_view old_name, std::string_view new_name) {
    return exclusive([&](PresetStore& s) { return s.rename_folder(old_name, new_name); });
}
std::optional<std::string> SharedStore::problem() const {
    return shared([](const PresetStore& s) { return s.problem(); });
}
bool SharedStore::exists(const PresetPath& path) const {
    return shared([&](const PresetStore& s) { return s.exists(path); });
}
Status SharedStore::rename(const PresetPath& path, std::string_view new_name) {
    return exclusive([&](PresetStore& s) { return s.rename(path, new_name); });
}
Status SharedStore::move_to(const PresetPath& path, std::optional<std::string_view> folder) {
    return exclusive([&](PresetStore& s) { return s.move_to(path, folder); });
}
Result<std::string> SharedStore::create_folder() {
    return exclusive([](PresetStore& s) { return s.create_folder(); });
}
std::optional<std::string> SharedStore::unreadable(const PresetPath& path) const {
    return shared([&](const PresetStore& s) { return s.unreadable(path); });
}
Status SharedStore::write_new(const PresetPath& path, std::string_view text) {
    return exclusive([&](PresetStore& s) { return s.write_new(path, text); });
}
// Each batch call is a separate exclusive borrow; none is held between them.
void SharedStore::begin_batch() {
    exclusive([](PresetStore& s) { s.begin_batch(); });
}
Status SharedStore::end_batch() {
    return exclusive([](PresetStore& s) { return s.end_batch(); });
}
Status SharedStore::hold_for_batch(const std::optional<std::string>& folder) {
    return exclusive([&](PresetStore& s) { return s.hold_for_batch(folder); });
}
Result<bool> SharedStore::step_batch(Stepper& stepper, bool all) {
    return exclusive([&](PresetStore& s) { return s.step_batch(stepper, all); });
}
Result<FolderLeft> SharedStore::remove_empty_folder(std::string_view name) {
    return exclusive([&](PresetStore& s) { return s.remove_empty_folder(name); });
}
// Made while the store is borrowed; each step then calls the store held in the cell directly.
BoxedJob<std::vector<Folder>> SharedStore::tree_job() const {
    return shared([](const PresetStore& s) { return s.tree_job(); });
}
BoxedJob<ListedFolder> SharedStore::list_folder_job(std::string_view name) const {
    return shared([&](const PresetStore& s) { return s.list_folder_job(name); });
}
BoxedJob<Result<FolderLeft>> SharedStore::remove_listed_folder_job(const ListedFolder& listed) {
    return exclusive([&](PresetStore& s) { return s.remove_listed_folder_job(listed); });
}
BoxedJob<Status> SharedStore::rename_folder_job(std::string_view old_name, std::string_view new_name) {
    return exclusive([&](PresetStore& s) { return s.rename_folder_job(old_name, new_name); });
}

std::optional<std::string> SharedStore::stamp(const std::optional<std::string>& folder) const {
    return shared([&](const PresetStore& s) { return s.stamp(folder); });
}
BoxedJob<std::vector<Folder>> SharedStore::folder_job(const std::optional<std::string>& folder) const {
    return shared([&](const PresetStore& s) { return s.folder_job(folder); });
}
Result<std::string> SharedStore::create_folder_among(const std::vector<std::string>& folders) {
    return exclusive([&](PresetStore& s) { return s.create_folder_among(folders); });
}

// Returns whatever lane the inner store gives, read under a shared borrow.
std::shared_ptr<Lane> SharedStore::lane() const {
    return shared([](const PresetStore& s) { return s.lane(); });
}

ListedFolder SharedStore::list_folder(std::string_view name) const {
    return shared([&](const PresetStore& s) { return s.list_folder(name); });
}
Result<FolderLeft> SharedStore::remove_listed_folder(const ListedFolder& listed) {
    return exclusive([&](PresetStore& s) { return s.remove_listed_folder(listed); });
}

}  // namespace ondrel::presets
