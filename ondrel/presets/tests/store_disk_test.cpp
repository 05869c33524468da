// The folder store on real file systems: a power cut right after saves, two plug-in instances
// changing one folder at once, and a full disk. Mounting needs root; without it (or without loop
// devices) the mounting tests skip and say why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "base/testing/scratch.h"
#include "ondrel/presets/dir_store.h"
#include "ondrel/presets/file_io.h"
#include "ondrel/presets/library.h"

namespace {

using namespace ondrel::presets;
namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* f = ::popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, f) != nullptr) out += buf;
        ::pclose(f);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// A file system image (ext4 or ext2) on a loop device, mounted; unmounted and detached at the end.
class LoopMount {
public:
    // Empty when it can't be made; `why` then says what was missing.
    // `options` go to mkfs besides the test's own.
    static std::optional<LoopMount> make(const fs::path& image, const fs::path& at, bool format, std::string& why,
                                         std::string_view type = "ext4", std::uintmax_t bytes = 32 << 20,
                                         std::string_view options = "") {
        if (::geteuid() != 0) {
            why = "needs root to mount a loop device";
            return std::nullopt;
        }
        const bool journal = type != "ext2";
        if (format) {
            std::ofstream(image).close();
            fs::resize_file(image, bytes);
            // No lazy initialisation: nothing may write behind the test's back.
            const std::string_view lazy = journal ? "-E lazy_itable_init=0,lazy_journal_init=0" : "";
            if (run(fmt::format("mkfs.{} -q -F {} {} '{}'", type, lazy, options, image.string())) != 0) {
                why = fmt::format("mkfs.{} is not available", type);
                return std::nullopt;
            }
        }
        LoopMount m;
        m.device_ = output_of(fmt::format("losetup -f --show '{}' 2>/dev/null", image.string()));
        if (m.device_.empty()) {
            why = "no loop device is available";
            return std::nullopt;
        }
        fs::create_directories(at);
        // A long commit interval: nothing reaches the disk unless it is flushed.
        const std::string type_name(type);
        if (::mount(m.device_.c_str(), at.c_str(), type_name.c_str(), 0, journal ? "commit=600" : nullptr) != 0) {
            why = fmt::format("mounting {} failed: {}", m.device_, std::strerror(errno));
            run(fmt::format("losetup -d {}", m.device_));
            return std::nullopt;
        }
        m.at_ = at;
        return m;
    }
    LoopMount(LoopMount&& o) noexcept : device_(std::move(o.device_)), at_(std::move(o.at_)) { o.device_.clear(); }
    LoopMount& operator=(LoopMount&&) = delete;
    ~LoopMount() {
        if (device_.empty()) return;
        ::umount2(at_.c_str(), MNT_DETACH);
        run(fmt::format("losetup -d {}", device_));
    }

private:
    LoopMount() = default;
    std::string device_;
    fs::path at_;
};

// A small tmpfs, unmounted at the end.
class TmpfsMount {
public:
    static std::optional<TmpfsMount> make(const fs::path& at, std::string_view size, std::string& why) {
        fs::create_directories(at);
        if (::geteuid() != 0 || ::mount("tmpfs", at.c_str(), "tmpfs", 0, fmt::format("size={}", size).c_str()) != 0) {
            why = "needs root to mount a tmpfs";
            return std::nullopt;
        }
        TmpfsMount m;
        m.at_ = at;
        return m;
    }
    TmpfsMount(TmpfsMount&& o) noexcept : at_(std::move(o.at_)) { o.at_.clear(); }
    TmpfsMount& operator=(TmpfsMount&&) = delete;
    ~TmpfsMount() {
        if (!at_.empty()) ::umount2(at_.c_str(), MNT_DETACH);
    }

private:
    TmpfsMount() = default;
    fs::path at_;
};

std::string preset(int i) { return fmt::format("name = Pad {}\np1 = 0.{}\n", i, i); }

// The disk as it stands at the moment of the cut is the image's content now: what the file system
// only holds in memory is not in it. Recovery mounts a copy, replaying the journal.
TEST(StoreOnDisk, WhatWasReportedDoneSurvivesAPowerCut) {
    base::testing::TempDir tmp;
    std::string why;
    auto live = LoopMount::make(tmp.path() / "disk.img", tmp.path() / "live", true, why);
    if (!live) GTEST_SKIP() << "power cut not shown: " << why;
    DirStore store(tmp.path() / "live" / "presets");
    for (int i = 0; i < 20; ++i) ASSERT_FALSE(store.write({fmt::format("Pad {}", i), "Pads"}, preset(i)));
    ASSERT_FALSE(store.write({"Pad 0", "Pads"}, preset(100)));
    ASSERT_FALSE(store.rename({"Pad 1", "Pads"}, "Renamed"));
    ASSERT_FALSE(store.add_folder("Keys"));
    ASSERT_FALSE(store.move_to({"Pad 2", "Pads"}, "Keys"));
    ASSERT_FALSE(store.rename_folder("Keys", "Piano"));
    std::string lib = "# ondrel preset library\nlibrary = 1\n";
    for (int i = 0; i < 50; ++i) lib += fmt::format("[Imported/Lib {}]\n{}", i, preset(i));
    const auto result =
        ondrel::library::import_library(store, std::get<ondrel::library::Library>(ondrel::library::parse_library(lib)),
                                        std::nullopt);
    ASSERT_EQ(result.summary(), "Imported 50 presets");

    fs::copy_file(tmp.path() / "disk.img", tmp.path() / "after.img");
    live.reset();
    auto after = LoopMount::make(tmp.path() / "after.img", tmp.path() / "after", false, why);
    ASSERT_TRUE(after) << why;
    const fs::path root = tmp.path() / "after" / "presets";
    EXPECT_EQ(slurp(root / "Pads" / "Pad 0.preset"), preset(100));
    EXPECT_EQ(slurp(root / "Pads" / "Renamed.preset"), preset(1));
    EXPECT_FALSE(fs::exists(root / "Pads" / "Pad 1.preset"));
    EXPECT_EQ(slurp(root / "Piano" / "Pad 2.preset"), preset(2));
    for (int i = 3; i < 20; ++i) EXPECT_EQ(slurp(root / "Pads" / fmt::format("Pad {}.preset", i)), preset(i)) << i;
    for (int i = 0; i < 50; ++i) EXPECT_EQ(slurp(root / "Imported" / fmt::format("Lib {}.preset", i)), preset(i)) << i;
}

// A full disk: the message names the preset and the cause, and nothing is left behind.
TEST(StoreOnDisk, AFullDiskSaysSoAndLeavesNothing) {
    base::testing::TempDir tmp;
    const fs::path at = tmp.path() / "full";
    std::string why;
    const auto mounted = TmpfsMount::make(at, "64k", why);
    if (!mounted) GTEST_SKIP() << "full disk not shown: " << why;
    DirStore store(at / "presets");
    Status failed;
    int saved = 0;
    for (; saved < 1000 && !failed; ++saved)
        failed = store.write({fmt::format("Pad {}", saved), std::nullopt}, std::string(8000, 'x'));
    ASSERT_TRUE(failed);
    EXPECT_EQ(*failed, fmt::format("Couldn't save “Pad {}”: No space left on device", saved - 1));
    for (const auto& e : fs::directory_iterator(at / "presets"))
        EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
}

// Fills the file system holding `file` to its last byte.
void fill(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string chunk(1 << 16, 'f');
    for (std::size_t piece = chunk.size(); piece > 0; piece /= 4)
        while (::write(fd, chunk.data(), piece) == static_cast<ssize_t>(piece)) {
        }
    ::fsync(fd);
    ::close(fd);
}

// An export that fails part-way leaves the chosen file byte for byte as it was, a file the export
// made is gone again, also at the end of a dangling link, and once there is room the export
// succeeds. Full disks: one that takes the room ahead (tmpfs), and ones that cannot, where the
// free-space check passes because the blocks that map a file's blocks count as held (ext2 and ext4
// without extents, 1 KiB blocks). Then free space that is not there after all (network file
// systems, quotas), which a fault plants: a write that fails part-way, and write-back that fails at
// the flush, also after the file was shortened.
struct ExportCase {
    const char* name;
    const char* disk;  // "tmpfs", "ext2", "ext4", or "local": the temporary folder, not filled
    const char* mkfs;
    std::size_t old_bytes, new_bytes;
    std::size_t fault_at;  // the fault fails every write from this many bytes on
    int fault;             // 0: none
};

void PrintTo(const ExportCase& c, std::ostream* out) { *out << c.name; }

class ExportInPlace : public ::testing::TestWithParam<ExportCase> {};

TEST_P(ExportInPlace, AFullDiskKeepsTheOldTextAndLeavesNothingNew) {
    const ExportCase& c = GetParam();
    base::testing::TempDir tmp;
    const std::string_view disk = c.disk;
    fs::path at = tmp.path() / "disk";
    std::string why;
    std::optional<TmpfsMount> tmpfs;
    std::optional<LoopMount> image;
    if (disk == "tmpfs") {
        auto made = TmpfsMount::make(at, "1m", why);
        if (!made) GTEST_SKIP() << "export to a full tmpfs not shown: " << why;
        tmpfs.emplace(std::move(*made));
    } else if (disk == "local") {
        fs::create_directories(at);
    } else {
        auto made = LoopMount::make(tmp.path() / "disk.img", at, true, why, disk, 8 << 20, c.mkfs);
        if (!made) GTEST_SKIP() << "export to a full " << disk << " image not shown: " << why;
        image.emplace(std::move(*made));
    }
    std::string old;
    for (int i = 0; old.size() < c.old_bytes; ++i) old += fmt::format("p{} = 0.{}\n", i, i % 97);
    old.resize(c.old_bytes);
    std::ofstream(at / "Old.preset") << old;
    fs::create_directories(at / "elsewhere");
    fs::create_symlink("elsewhere/New.preset", at / "Link.preset");
    if (c.fault == 0) fill(at / "filler");

    const std::string text(c.new_bytes, 'n');
    const WriteFault fault = [&](std::size_t written) { return written >= c.fault_at ? c.fault : 0; };
    const auto export_to = [&](const char* name, const WriteFault& f) {
        return write_in_place_at(AT_FDCWD, (at / name).string(), text, name, f);
    };
    const std::string cause = std::strerror(c.fault != 0 ? c.fault : ENOSPC);
    for (const char* name : {"Old.preset", "Link.preset", "Fresh.preset"})
        EXPECT_EQ(export_to(name, c.fault != 0 ? fault : WriteFault{}), fmt::format("{}: {}", name, cause));
    const std::string now = slurp(at / "Old.preset");
    EXPECT_EQ(now.size(), old.size());
    std::size_t changed = 0;
    for (std::size_t i = 0; i < std::min(now.size(), old.size()); ++i) changed += now[i] != old[i];
    EXPECT_TRUE(now == old) << changed << " of the old text's " << old.size() << " bytes were overwritten";
    EXPECT_TRUE(fs::is_symlink(at / "Link.preset"));
    EXPECT_FALSE(fs::exists(at / "elsewhere" / "New.preset"));
    EXPECT_FALSE(fs::exists(at / "Fresh.preset"));

    if (c.fault == 0) fs::remove(at / "filler");
    for (const char* name : {"Old.preset", "Link.preset"}) EXPECT_EQ(export_to(name, {}), std::nullopt);
    EXPECT_TRUE(slurp(at / "Old.preset") == text);
    EXPECT_TRUE(slurp(at / "elsewhere" / "New.preset") == text);
}

constexpr std::size_t KIB = 1024;
constexpr std::size_t NEVER = SIZE_MAX;
INSTANTIATE_TEST_SUITE_P(
    FileSystems, ExportInPlace,
    ::testing::Values(ExportCase{"tmpfs", "tmpfs", "", 3000, 60000, NEVER, 0},
                      ExportCase{"ext2", "ext2", "-b 4096", 3000, 60000, NEVER, 0},
                      ExportCase{"ext2_13KiB_to_14KiB", "ext2", "-b 1024", 13 * KIB, 14 * KIB, NEVER, 0},
                      ExportCase{"ext2_300KiB_to_303KiB", "ext2", "-b 1024", 300 * KIB, 303 * KIB, NEVER, 0},
                      ExportCase{"ext4_without_extents", "ext4", "-b 1024 -O ^extent,^64bit", 13 * KIB, 14 * KIB, NEVER,
                                 0},
                      ExportCase{"free_space_over_reported", "local", "", 13 * KIB, 40 * KIB, 12 * KIB, ENOSPC},
                      ExportCase{"write_back_fails_at_the_flush", "local", "", 13 * KIB, 40 * KIB, 40 * KIB, EDQUOT},
                      ExportCase{"shortened_then_the_flush_fails", "local", "", 40 * KIB, 13 * KIB, 13 * KIB, EIO}),
    [](const ::testing::TestParamInfo<ExportCase>& info) { return std::string(info.param.name); });

// Two instances on one folder, in lock-step rounds, on each kind of file system: whatever the
// interleaving, exactly one of two clashing changes is done, and every preset either side
// reported saved or renamed is where it said, with its text.
constexpr int ROUNDS = 300;
constexpr int PHASES = 3;

struct Rounds {
    pthread_barrier_t barrier;
    int ok[2][PHASES][ROUNDS];
};

template <class F>
pid_t child(F&& f) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        f();
        ::_exit(0);
    }
    return pid;
}

// An import of many folders under a low descriptor limit (in a child, so the limit goes with it):
// the import holds a bounded number of descriptors, and still flushes everything before it
// reports.
TEST(StoreOnDisk, ImportingManyFoldersHoldsFewDescriptors) {
    base::testing::TempDir tmp;
    std::string text = "# ondrel preset library\nlibrary = 1\n";
    for (int f = 0; f < 100; ++f)
        for (int p = 0; p < 2; ++p) text += fmt::format("[F{}/P{}]\nname = P{}\n", f, p, p);
    const auto lib = std::get<ondrel::library::Library>(ondrel::library::parse_library(text));
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = child([&] {
        const rlimit low{40, 40};
        if (::setrlimit(RLIMIT_NOFILE, &low) != 0) ::_exit(2);
        DirStore store(tmp.path() / "presets");
        const std::string summary = ondrel::library::import_library(store, lib, std::nullopt).summary();
        (void)!::write(out[1], summary.data(), summary.size());
    });
    ::close(out[1]);
    std::string summary(512, '\0');
    const ssize_t n = ::read(out[0], summary.data(), summary.size());
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    summary.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    EXPECT_EQ(summary, "Imported 200 presets");
    EXPECT_EQ(DirStore(tmp.path() / "presets").tree().size(), 101u);
}

class TwoInstances : public ::testing::TestWithParam<const char*> {};

TEST_P(TwoInstances, NeverLoseAPreset) {
    base::testing::TempDir tmp;
    const std::string_view kind = GetParam();
    std::string why;
    std::optional<TmpfsMount> tmpfs;
    std::optional<LoopMount> ext4;
    fs::path at = tmp.path();
    if (kind == "tmpfs") {
        at = tmp.path() / "tmpfs";
        auto made = TmpfsMount::make(at, "64m", why);
        if (!made) GTEST_SKIP() << "race on tmpfs not run: " << why;
        tmpfs.emplace(std::move(*made));
    } else if (kind == "ext4") {
        at = tmp.path() / "ext4";
        auto made = LoopMount::make(tmp.path() / "disk.img", at, true, why);
        if (!made) GTEST_SKIP() << "race on an ext4 image not run: " << why;
        ext4.emplace(std::move(*made));
    }
    const fs::path root = at / "presets";
    DirStore setup(root);
    const auto name = [](char c, int i) { return PresetPath{fmt::format("{}{}", c, i), std::nullopt}; };
    setup.begin_batch();
    for (int i = 0; i < ROUNDS; ++i) {
        ASSERT_FALSE(setup.write(name('X', i), "x"));
        ASSERT_FALSE(setup.write(name('Y', i), "y"));
        ASSERT_FALSE(setup.write(name('A', i), "a"));
    }
    ASSERT_FALSE(setup.end_batch());
    auto* shared = static_cast<Rounds*>(
        ::mmap(nullptr, sizeof(Rounds), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(shared, MAP_FAILED);
    pthread_barrierattr_t attr;
    pthread_barrierattr_init(&attr);
    pthread_barrierattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_barrier_init(&shared->barrier, &attr, 2);

    // Per round: both rename onto T; one renames A→B while the other saves a new B; both save a
    // new N.
    const auto instance = [&](int which) {
        DirStore store(root);
        for (int i = 0; i < ROUNDS; ++i) {
            const auto done = [&](int phase, const Status& s) { shared->ok[which][phase][i] = !s.has_value(); };
            pthread_barrier_wait(&shared->barrier);
            done(0, store.rename(name(which == 0 ? 'X' : 'Y', i), fmt::format("T{}", i)));
            pthread_barrier_wait(&shared->barrier);
            done(1,
                 which == 0 ? store.rename(name('A', i), fmt::format("B{}", i)) : store.write_new(name('B', i), "new"));
            pthread_barrier_wait(&shared->barrier);
            done(2, store.write_new(name('N', i), which == 0 ? "from A" : "from B"));
        }
    };
    const pid_t a = child([&] { instance(0); });
    const pid_t b = child([&] { instance(1); });
    int status = 0;
    ::waitpid(a, &status, 0);
    ::waitpid(b, &status, 0);

    DirStore store(root);
    const auto text = [&](char c, int i) { return store.read(name(c, i)); };
    const std::optional<std::string> none;
    int lost = 0, not_one = 0;
    for (int i = 0; i < ROUNDS; ++i) {
        const auto& ok_a = shared->ok[0];
        const auto& ok_b = shared->ok[1];
        for (int phase = 0; phase < PHASES; ++phase) not_one += ok_a[phase][i] + ok_b[phase][i] != 1;
        const bool kept[] = {
            !ok_a[0][i] || (text('T', i) == "x" && text('X', i) == none && text('Y', i) == "y"),
            !ok_b[0][i] || (text('T', i) == "y" && text('Y', i) == none && text('X', i) == "x"),
            !ok_a[1][i] || (text('B', i) == "a" && text('A', i) == none),
            !ok_b[1][i] || (text('B', i) == "new" && text('A', i) == "a"),
            !ok_a[2][i] || text('N', i) == "from A",
            !ok_b[2][i] || text('N', i) == "from B",
        };
        lost += std::count(std::begin(kept), std::end(kept), false);
    }
    EXPECT_EQ(lost, 0) << "presets lost in " << ROUNDS << " rounds on " << kind;
    EXPECT_EQ(not_one, 0) << "of " << ROUNDS * PHASES << " clashes on " << kind;
    for (const auto& e : fs::directory_iterator(root))
        EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
    pthread_barrier_destroy(&shared->barrier);
    ::munmap(shared, sizeof(Rounds));
}

INSTANTIATE_TEST_SUITE_P(FileSystems, TwoInstances, ::testing::Values("local", "tmpfs", "ext4"));

}  // namespace
