#include "ondrel/presets/folder_locks.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

#include <sys/file.h>
#include <sys/random.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/kept.h"
#include "base/text.h"
#include "ondrel/messages.h"

namespace ondrel::presets {

namespace {

// How long a change waits for another instance to let go of its folder's lock before it is
// refused: far longer than any one change holds it, and short enough for the editor's thread.
constexpr std::chrono::milliseconds LOCK_WAIT{1000};

// The folders (by device and inode) whose locks this process holds, whichever instance holds them,
// and those it has read whole for leftovers (under the lock, or listed finding none).
struct HeldHere {
    std::mutex mutex;
    std::set<std::pair<dev_t, ino_t>> folders;
    std::set<std::tuple<dev_t, ino_t, std::int64_t>> read_whole;  // and birth time, where there is one
};

// A folder as `read_whole` knows it: a folder made later under a freed inode number is another.
std::tuple<dev_t, ino_t, std::int64_t> folder_of(const struct statx& st) {
    const std::int64_t born =
        (st.stx_mask & STATX_BTIME) != 0 ? st.stx_btime.tv_sec * 1000000000 + st.stx_btime.tv_nsec : 0;
    return {makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino, born};
}

bool statx_of(int fd, struct statx& st) {
    return ::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &st) == 0;
}

// Kept for the process's life: a lock may be let go of after the exit handlers have run.
HeldHere& held_here() {
    static HeldHere* const held = base::kept_for_process(new HeldHere);
    return *held;
}

}  // namespace

FolderLock::FolderLock(FolderLock&& other) noexcept { *this = std::move(other); }

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this == &other) return *this;
    let_go();
    fd_ = std::move(other.fd_);
    mark_dir_ = std::move(other.mark_dir_);
    mark_ = std::move(other.mark_);
    held_ = std::exchange(other.held_, false);
    must_take_over_ = std::exchange(other.must_take_over_, false);
    found_mark_ = std::exchange(other.found_mark_, false);
    marked_ = std::exchange(other.marked_, false);
    keep_mark_ = std::exchange(other.keep_mark_, false);
    dev_ = other.dev_;
    ino_ = other.ino_;
    return *this;
}

void FolderLock::let_go() noexcept {
    if (held_) {
        unmark();
        HeldHere& here = held_here();
        const std::lock_guard<std::mutex> lock(here.mutex);
        here.folders.erase({dev_, ino_});
    }
    held_ = must_take_over_ = found_mark_ = marked_ = keep_mark_ = false;
    mark_.clear();
    mark_dir_ = Fd();
    fd_ = Fd();
}

int FolderLock::mark(bool flush) {
    if (!held_ || marked_ || mark_.empty()) return 0;
    const Fd made(retried(
        [&] { return ::openat(mark_dir(), mark_.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666); }));
    if (!made) return errno;
    marked_ = true;
    return flush ? flush_folder(mark_dir()) : 0;
}

void FolderLock::unmark() noexcept {
    // Not flushed: a mark that comes back after a power cut costs the next holder one reading.
    if (!marked_ || keep_mark_) return;
    ::unlinkat(mark_dir(), mark_.c_str(), 0);
    marked_ = false;
}

void FolderLock::taken_over(bool stays) noexcept {
    must_take_over_ = false;
    // The mark found is this holder's now: it goes at once, or stays with what stays.
    marked_ = marked_ || std::exchange(found_mark_, false);
    keep_mark_ = keep_mark_ || stays;
    if (stays) (void)mark(false);
    else unmark();
    folders::read_whole(fd_.get());
}

bool held_in_this_process(int dir_fd) {
    struct stat st {};
    if (::fstat(dir_fd, &st) != 0) return false;
    HeldHere& here = held_here();
    const std::lock_guard<std::mutex> lock(here.mutex);
    return here.folders.contains({st.st_dev, st.st_ino});
}

int FolderLock::take(int dir_fd, int root_fd, const std::optional<std::string>& folder) {
    let_go();
    if (held_in_this_process(dir_fd)) return EWOULDBLOCK;
    const auto until = std::chrono::steady_clock::now() + LOCK_WAIT;
    std::chrono::microseconds pause{500};
    for (;;) {
        const int err = try_take(dir_fd, root_fd, folder);
        if (err != EWOULDBLOCK) return err;
        if (std::chrono::steady_clock::now() >= until) return EWOULDBLOCK;
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
    }
}

int FolderLock::try_take(int dir_fd, int root_fd, const std::optional<std::string>& folder) {
    let_go();
    fd_ = Fd(retried([&] { return ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!fd_) return errno;
    while (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return EWOULDBLOCK;
        return 0;  // a file system without locks: nobody holds one, and nothing is taken over
    }
    struct statx sx {};
    if (statx_of(fd_.get(), sx)) {
        dev_ = makedev(sx.stx_dev_major, sx.stx_dev_minor);
        ino_ = sx.stx_ino;
    }
    struct stat st {};
    if (root_fd >= 0) {
        if (folder) mark_dir_ = Fd(::fcntl(root_fd, F_DUPFD_CLOEXEC, 0));
        if (!folder || mark_dir_) mark_ = folders::mark_name(root_fd, folder);
        found_mark_ = !mark_.empty() && ::fstatat(mark_dir(), mark_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }
    HeldHere& here = held_here();
    const std::lock_guard<std::mutex> lock(here.mutex);
    here.folders.insert({dev_, ino_});
    must_take_over_ = mark_.empty() || found_mark_ || !here.read_whole.contains(folder_of(sx));
    held_ = true;
    return 0;
}

}  // namespace ondrel::presets

namespace ondrel::presets::folders {

namespace m = ondrel::messages;

void read_whole(int dir_fd) {
    struct statx st {};
    if (!statx_of(dir_fd, st)) return;
    HeldHere& here = held_here();
    const std::lock_guard<std::mutex> lock(here.mutex);
    here.read_whole.insert(folder_of(st));
}

namespace {

constexpr std::string_view ASIDE = "del";
constexpr std::string_view TEMPORARY = "tmp";

// What a private name stands beside: the entry's name, whether it was moved aside (else it is a
// save's temporary file) and its maker's tag, where it names one. None for any other name.
struct Private {
    std::string_view entry;
    bool aside;
    std::string_view maker;
};

bool hex(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A maker's tag ("p<pid>h<16 hex>") before the suffix, taken off `name`.
std::string_view maker_of(std::string_view& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    const std::string_view tag = name.substr(dot + 1);
    const std::size_t h = tag.find('h');
    if (!tag.starts_with('p') || h == std::string_view::npos || h < 2 || tag.size() - h - 1 != 16 ||
        !std::all_of(tag.begin() + 1, tag.begin() + static_cast<std::ptrdiff_t>(h),
                     [](char c) { return c >= '0' && c <= '9'; }) ||
        !hex(tag.substr(h + 1)))
        return {};
    name = name.substr(0, dot);
    return tag;
}

std::optional<Private> private_of(std::string_view name) {
    const bool aside = name.ends_with(ASIDE);
    if (!name.starts_with('.') || (!aside && !name.ends_with(TEMPORARY))) return std::nullopt;
    std::string_view rest = name.substr(0, name.size() - 4);  // ".del", ".tmp"
    const std::string_view maker = maker_of(rest);
    // ".<name>.<12 hex>"
    if (rest.size() <= 1 + 13 || rest[rest.size() - 13] != '.' || !hex(rest.substr(rest.size() - 12)))
        return std::nullopt;
    return Private{rest.substr(1, rest.size() - 14), aside, maker};
}

std::atomic<std::size_t> folders_read{0}, entries_read{0};

// The records of renames made preset by preset: a folder of their own in the preset folder, so
// that the holder of its lock finds them without reading the preset folder. Each record, named by
// a random id, holds the two folders' names; each of the two folders holds a hidden mark with that
// id, which no other folder has (a new one under the old name, or one given a freed inode's number,
// as FUSE disks and ntfs-3g do at once).
constexpr std::string_view RECORDS = ".folder-renames";
constexpr std::string_view MARK = ".renaming.";
constexpr std::size_t ID_BYTES = 16;
constexpr std::size_t RECORD_BYTES = 4096;
// The form records had before: ".<old folder>.<12 hex>.ren" in the preset folder, naming the old
// folder by its inode alone, which another folder may get; such a record is dropped, never honoured.
constexpr std::string_view OLD_RECORD = ".ren";

// 32 hex digits no other rename has; empty when the system gives no random bytes.
std::string new_id() {
    unsigned char bytes[ID_BYTES];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        got += static_cast<std::size_t>(n);
    }
    std::string id;
    for (const unsigned char b : bytes) id += fmt::format("{:02x}", b);
    return id;
}

bool is_id(std::string_view s) { return s.size() == 2 * ID_BYTES && hex(s); }

std::string mark_of(std::string_view id) { return fmt::format("{}{}", MARK, id); }

// Whether the folder `folder` of the preset folder holds the mark of the rename `id`.
bool marked(int root_fd, const std::string& folder, const std::string& id) {
    const Fd dir = open_dir(root_fd, folder.c_str());
    return dir && kind_at(dir.get(), mark_of(id).c_str()) == Kind::File;
}

void unmark_folder(int dir_fd, const std::string& id) { ::unlinkat(dir_fd, mark_of(id).c_str(), 0); }

void unmark_named(int root_fd, const std::string& folder, const std::string& id) {
    if (const Fd dir = open_dir(root_fd, folder.c_str())) unmark_folder(dir.get(), id);
}

// Writes an empty mark of `id` into the folder `dir_fd` and flushes the folder. 0 or an errno.
int mark(int dir_fd, const std::string& id) {
    const Fd out(retried([&] {
        return ::openat(dir_fd, mark_of(id).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }));
    if (!out) return errno;
    return flush_folder(dir_fd);
}

// Whether the folder `folder` of the preset folder is there and holds nothing at all.
bool empty_folder(int root_fd, const std::string& folder) {
    bool empty = true;
    const int err = each_entry(open_dir(root_fd, folder.c_str()), [&](std::string_view, Kind) { empty = false; });
    return err == 0 && empty;
}

// A record: the old folder's name, then the new one's.
struct Record {
    std::string id, from, to;
    // Whether both folders are under their names and hold its mark. A kill between two steps of a
    // rename can leave one without it: the new folder made and not yet marked, or the old one
    // emptied and not yet removed. Such a folder, empty, is the rename's and gets its mark again.
    bool holds(int root_fd) const {
        const bool from_marked = marked(root_fd, from, id), to_marked = marked(root_fd, to, id);
        if (from_marked == to_marked) return from_marked;
        const std::string& other = from_marked ? to : from;
        if (!empty_folder(root_fd, other)) return false;
        const Fd dir = open_dir(root_fd, other.c_str());
        return dir && mark(dir.get(), id) == 0;
    }
};

// Calls f(record) for every record that reads as one (ids and text); what does not is removed.
template <class F>
void each_record(int records_fd, F&& f) {
    std::vector<std::string> ids;
    each_entry(open_dir(records_fd, "."), [&](std::string_view name, Kind) { ids.emplace_back(name); });
    for (auto& id : ids) {
        auto text = is_id(id) ? read_text_at(records_fd, id, false, "", RECORD_BYTES) : Result<std::string>{Failure{}};
        const auto* t = std::get_if<std::string>(&text);
        const std::size_t line = t ? t->find('\n') : std::string::npos;
        if (line == std::string::npos || !t->ends_with('\n') || t->find('\n', line + 1) != t->size() - 1) {
            if (is_id(id)) ::unlinkat(records_fd, id.c_str(), 0);
            continue;
        }
        f(Record{std::move(id), t->substr(0, line), t->substr(line + 1, t->size() - line - 2)});
    }
}

// Also flushes the preset folder, which holds the new folder and the records' folder.
int write_record(int root_fd, const std::string& id, const std::string& from, const std::string& to) {
    if (retried([&] { return ::mkdirat(root_fd, std::string(RECORDS).c_str(), 0700); }) != 0 && errno != EEXIST)
        return errno;
    if (const int err = flush_folder(root_fd)) return err;
    const Fd records = open_dir(root_fd, std::string(RECORDS).c_str());
    if (!records) return errno;
    const std::string text = fmt::format("{}\n{}\n", from, to);
    const Fd out(retried([&] {
        return ::openat(records.get(), id.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }));
    if (!out) return errno;
    const ssize_t wrote = retried([&] { return ::write(out.get(), text.data(), text.size()); });
    int err = wrote == static_cast<ssize_t>(text.size()) ? 0 : wrote < 0 ? errno : EIO;
    if (err == 0 && retried([&] { return ::fdatasync(out.get()); }) != 0) err = errno;
    if (err == 0) err = flush_folder(records.get());
    if (err != 0) ::unlinkat(records.get(), id.c_str(), 0);
    return err;
}

// Removes the records folder once it holds none.
void drop_records_folder(int root_fd) { ::unlinkat(root_fd, std::string(RECORDS).c_str(), AT_REMOVEDIR); }

// Whether `name` in the preset folder is a record of the old form.
bool old_record(std::string_view name) {
    if (!name.starts_with('.') || !name.ends_with(OLD_RECORD)) return false;
    const std::string_view rest = name.substr(0, name.size() - OLD_RECORD.size());
    return rest.size() > 1 + 13 && rest[rest.size() - 13] == '.' && hex(rest.substr(rest.size() - 12));
}

}  // namespace

int record_rename(int root_fd, const std::string& from, const std::string& to, std::string& id) {
    id = new_id();
    if (id.empty()) return errno != 0 ? errno : EIO;
    const int err = write_record(root_fd, id, from, to);
    if (err != 0) drop_records_folder(root_fd);
    return err;
}

int mark_for_rename(int dir_fd, const std::string& id) { return mark(dir_fd, id); }

std::optional<std::string> unfinished_rename(int root_fd, const std::string& from, const std::string& to) {
    const Fd records = open_dir(root_fd, std::string(RECORDS).c_str());
    if (!records) return std::nullopt;
    std::optional<std::string> found;
    each_record(records.get(), [&](const Record& r) {
        if (!found && r.from == from && r.to == to && r.holds(root_fd)) found = r.id;
    });
    return found;
}

void unmark_rename(int root_fd, const std::string& id, const std::string& from, const std::string& to) {
    unmark_named(root_fd, from, id);
    unmark_named(root_fd, to, id);
    if (const Fd records = open_dir(root_fd, std::string(RECORDS).c_str())) ::unlinkat(records.get(), id.c_str(), 0);
    drop_records_folder(root_fd);
}

void drop_stale_renames(int root_fd) {
    const Fd records = open_dir(root_fd, std::string(RECORDS).c_str());
    if (!records) return;
    each_record(records.get(), [&](const Record& r) {
        if (r.holds(root_fd)) return;
        // A mark that stays in a folder after its record is harmless: no record names it.
        unmark_named(root_fd, r.from, r.id);
        unmark_named(root_fd, r.to, r.id);
        ::unlinkat(records.get(), r.id.c_str(), 0);
    });
    drop_records_folder(root_fd);
}

bool is_rename_mark(std::string_view name) { return name.starts_with(MARK) && is_id(name.substr(MARK.size())); }

void clear_rename_marks(int dir_fd) {
    std::vector<std::string> marks;
    each_entry(open_dir(dir_fd, "."), [&](std::string_view name, Kind) {
        if (is_rename_mark(name)) marks.emplace_back(name);
    });
    for (const auto& name : marks) ::unlinkat(dir_fd, name.c_str(), 0);
}

namespace {

// "." and the longest maker tag: "p", a pid of up to 10 digits, "h", 16 hex digits.
constexpr std::size_t TAG_PARTS = 1 + 1 + 10 + 1 + 16;

std::uint32_t fnv1a(std::string_view text) {
    std::uint32_t h = 2166136261u;
    for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}

std::uint64_t fnv1a64(std::string_view text) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    return h;
}

constexpr std::string_view MARKING = "changing";

// The first line of a small system file, or "" where it cannot be read.
std::string first_line(const char* path) {
    auto text = read_text_at(AT_FDCWD, path, true, "", 4096);
    const auto* t = std::get_if<std::string>(&text);
    return t ? t->substr(0, t->find('\n')) : std::string();
}

// This machine and its last start, as a maker tag holds them: 16 hex digits.
const std::string& this_machine() {
    static const std::string machine = [] {
        std::string id = first_line("/etc/machine-id");
        if (id.empty()) id = first_line("/var/lib/dbus/machine-id");
        if (id.empty()) {
            char host[256] = {};
            ::gethostname(host, sizeof host - 1);
            id = host;
        }
        return fmt::format("{:08x}{:08x}", fnv1a(id), fnv1a(first_line("/proc/sys/kernel/random/boot_id")));
    }();
    return machine;
}

}  // namespace

std::string mark_name(int root_fd, const std::optional<std::string>& folder) {
    // Named for the folder whole, and for this machine where it has marks of its own.
    const std::string machine = locks_reach_only_this_machine(root_fd) ? this_machine().substr(0, 8) : "";
    const std::uint64_t unique = fnv1a64(fmt::format("{}/{}/{}", machine, folder.has_value(), folder.value_or("")));
    const std::string_view shown = folder ? base::cut_utf8(*folder, private_name_room(MARKING)) : std::string_view();
    return fmt::format(".{}{}{:012x}.{}", shown, shown.empty() ? "" : ".", unique & 0xFFFFFFFFFFFFull, MARKING);
}

std::string maker_tag() { return fmt::format("p{}h{}", ::getpid(), this_machine()); }

std::string maker_private_name(std::string_view name, std::string_view suffix, unsigned attempt) {
    const std::string tagged = fmt::format("{}.{}", maker_tag(), suffix);
    return private_name(base::cut_utf8(name, maker_private_name_room(suffix)), tagged, attempt);
}

std::size_t maker_private_name_room(std::string_view suffix) noexcept {
    return private_name_room(suffix) - std::min(TAG_PARTS, private_name_room(suffix));
}

bool maker_ended(std::string_view tag) {
    const std::size_t h = tag.find('h');
    if (!tag.starts_with('p') || h == std::string_view::npos || tag.size() - h - 1 != 16) return false;
    const std::string_view machine = tag.substr(h + 1);
    if (machine.substr(0, 8) != std::string_view(this_machine()).substr(0, 8)) return false;  // another machine
    if (machine != this_machine()) return true;  // from before this machine's last start
    pid_t pid = 0;
    for (const char c : tag.substr(1, h - 1)) {
        if (c < '0' || c > '9' || pid > 100000000) return false;
        pid = pid * 10 + (c - '0');
    }
    return pid > 0 && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH;
}

bool locks_reach_only_this_machine(int dir_fd) {
    constexpr decltype(statfs::f_type) FUSE_MAGIC = 0x65735546;
    if (simulated_missing().other_machines_locks) return true;
    struct statfs fs {};
    return ::fstatfs(dir_fd, &fs) == 0 && fs.f_type == FUSE_MAGIC;
}

bool listable_preset(std::string_view stem) {
    const auto v = valid_name(stem);
    return std::holds_alternative<std::string>(v) && std::get<std::string>(v) == stem;
}

bool listable_folder(std::string_view name) {
    const auto v = valid_folder_name(name);
    return std::holds_alternative<std::string>(v) && std::get<std::string>(v) == name;
}

Kind kind_at(int dir_fd, const char* name) {
    struct stat st {};
    if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return Kind::Other;
    return S_ISREG(st.st_mode) ? Kind::File : S_ISDIR(st.st_mode) ? Kind::Dir : Kind::Other;
}

Kind kind_of(int dir_fd, const dirent& e) {
    if (e.d_type == DT_REG) return Kind::File;
    if (e.d_type == DT_DIR) return Kind::Dir;
    if (e.d_type != DT_UNKNOWN) return Kind::Other;
    return kind_at(dir_fd, e.d_name);
}

FolderReads folder_reads() noexcept { return {folders_read.load(), entries_read.load()}; }

Entries::Entries(Fd dir) {
    ++folders_read;
    if (!dir) {
        err_ = EBADF;
        return;
    }
    dir_ = ::fdopendir(dir.get());
    if (dir_ == nullptr) err_ = errno;
    else (void)dir.release();
}

Entries::~Entries() {
    if (dir_ != nullptr) ::closedir(dir_);
}

std::optional<std::pair<std::string_view, Kind>> Entries::next() {
    while (dir_ != nullptr) {
        errno = 0;
        const dirent* e = ::readdir(dir_);
        if (e == nullptr) {
            err_ = errno;
            ::closedir(std::exchange(dir_, nullptr));
            break;
        }
        const std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        ++entries_read;
        return std::pair{name, kind_of(::dirfd(dir_), *e)};
    }
    return std::nullopt;
}

std::string entry_label(std::string_view entry, Kind kind) {
    const std::string_view stem = entry.substr(0, entry.size() - std::min(entry.size(), EXTENSION.size()));
    const bool preset = kind == Kind::File && entry.ends_with(EXTENSION) && listable_preset(stem);
    return std::string(preset ? stem : entry);
}

std::string aside_name(std::string_view stem) {
    const std::size_t room = maker_private_name_room(ASIDE) - EXTENSION.size();
    return maker_private_name(fmt::format("{}{}", base::cut_utf8(stem, room), EXTENSION), ASIDE);
}

std::string folder_aside_name(std::string_view folder) { return maker_private_name(folder, ASIDE); }

bool is_leftover(std::string_view name) { return private_of(name).has_value() || old_record(name); }

std::string numbered(std::string_view name, int n, std::string_view extension) {
    const std::string number = n > 1 ? fmt::format(" {}", n) : std::string();
    const std::string_view cut = base::trim_end(base::cut_utf8(name, MAX_FILE_NAME - extension.size() - number.size()));
    return fmt::format("{}{}{}", cut, number, extension);
}

int return_aside(int dir_fd, const std::string& aside, std::string_view name, std::string_view extension,
                 std::string& kept_as) {
    // A name never stands for bytes not on the disk: a file is flushed before it takes one again.
    if (kind_at(dir_fd, aside.c_str()) == Kind::File) {
        const Fd file(
            retried([&] { return ::openat(dir_fd, aside.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); }));
        if (file && retried([&] { return ::fdatasync(file.get()); }) != 0 && errno != EINVAL && errno != EROFS)
            return errno;
    }
    int err = EEXIST;
    for (int n = 1; err == EEXIST && n < KEEP_ATTEMPTS + 2; ++n) {
        kept_as = numbered(name, n, extension);
        err = rename_noreplace_at(dir_fd, aside, dir_fd, kept_as);
    }
    return err;
}

std::optional<std::string> recover(int dir_fd, const std::string& name, Kind kind, bool in_root, bool* stays) {
    if (old_record(name)) {
        if (in_root && kind == Kind::File) ::unlinkat(dir_fd, name.c_str(), 0);
        return std::nullopt;
    }
    const auto left = private_of(name);
    if (!left) return std::nullopt;
    const bool preset = kind == Kind::File && left->entry.size() > EXTENSION.size() && left->entry.ends_with(EXTENSION);
    const bool folder = kind == Kind::Dir && left->aside && in_root;
    if (!preset && !folder) return std::nullopt;
    // Where another machine's instance may be using it unseen, only once its maker has ended.
    if (!left->maker.empty() && locks_reach_only_this_machine(dir_fd) && !maker_ended(left->maker)) return std::nullopt;
    if (!left->aside) {
        if (::unlinkat(dir_fd, name.c_str(), 0) != 0 && errno != ENOENT && stays != nullptr) *stays = true;
        return std::nullopt;
    }
    const std::string_view extension = folder ? std::string_view() : EXTENSION;
    const std::string_view stem = left->entry.substr(0, left->entry.size() - extension.size());
    std::string kept_as;
    if (const int err = return_aside(dir_fd, name, stem, extension, kept_as)) {
        if (err != ENOENT && stays != nullptr) *stays = true;
        return std::nullopt;
    }
    // A failed flush leaves the name back in place all the same; the next read sees it there.
    (void)flush_folder(dir_fd);
    return kept_as;
}

TakeOver::TakeOver(FolderLock& lock, int dir_fd, bool in_root)
    : lock_(lock), dir_fd_(dir_fd), in_root_(in_root), entries_(open_dir(dir_fd, ".")) {}

bool TakeOver::step(Stepper& stepper) {
    // What is found while the folder is read waits until it is read: a rename would move entries
    // under the reading.
    while (!read_) {
        if (!stepper.more()) return false;
        const auto entry = entries_.next();
        if (!entry) {
            read_ = true;
            stays_ = stays_ || entries_.error() != 0;  // a later holder reads it again
            break;
        }
        const auto [name, kind] = *entry;
        if (is_leftover(name)) leftovers_.emplace_back(name, kind);
    }
    for (; next_ < leftovers_.size(); ++next_) {
        if (!stepper.more()) return false;
        const auto& [name, kind] = leftovers_[next_];
        (void)recover(dir_fd_, name, kind, in_root_, &stays_);
    }
    if (next_ == leftovers_.size()) {
        lock_.taken_over(stays_);
        ++next_;
    }
    return true;
}

int take_lock(FolderLock& lock, int dir_fd, int root_fd, const std::optional<std::string>& folder) {
    if (const int err = lock.take(dir_fd, root_fd, folder)) return err;
    if (lock.held() && !folder) drop_stale_renames(dir_fd);
    return 0;
}

int take(FolderLock& lock, int dir_fd, int root_fd, const std::optional<std::string>& folder) {
    if (const int err = take_lock(lock, dir_fd, root_fd, folder)) return err;
    if (!lock.held() || !lock.must_take_over()) return 0;
    TakeOver over(lock, dir_fd, !folder);
    Stepper whole(Budget::whole());
    while (!over.step(whole)) {
    }
    return 0;
}


std::string busy(const std::optional<std::string>& folder) {
    return folder ? m::fill(m::FOLDER_BUSY, *folder) : std::string(m::ROOT_BUSY);
}

bool is_gone(int err) noexcept { return err == ENOENT || err == ESTALE; }

}  // namespace ondrel::presets::folders
