// The folder store on real file systems: a power cut right after saves, two plug-in instances
// changing one folder at once, and a full disk. Mounting needs root; without it (or without loop
// devices) the mounting tests skip and say why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/testing/process_group.h"
#include "base/testing/scratch.h"
#include "ondrel/messages.h"
#include "ondrel/presets/dir_store.h"
#include "ondrel/presets/export_file.h"
#include "ondrel/presets/file_io.h"
#include "ondrel/presets/library.h"
#include "ondrel/presets/tests/stores.h"

namespace {

using namespace ondrel::presets;
namespace fs = std::filesystem;
using ondrel_test::output_of;
using ondrel_test::run;
using ondrel_test::slurp;


// A file system image (ext4, ext2, btrfs or xfs) on a loop device, mounted; unmounted and detached at the end.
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
        const bool ext = type.starts_with("ext");
        const bool journal = type != "ext2";
        if (format) {
            std::ofstream(image).close();
            fs::resize_file(image, bytes);
            // No lazy initialisation: nothing may write behind the test's back.
            const std::string_view flags = !ext      ? "-f"
                                           : journal ? "-F -E lazy_itable_init=0,lazy_journal_init=0"
                                                     : "-F";
            if (run(fmt::format("mkfs.{} -q {} {} '{}'", type, flags, options, image.string())) != 0) {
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
        const char* commit = journal && type != "xfs" ? "commit=600" : nullptr;
        if (::mount(m.device_.c_str(), at.c_str(), type_name.c_str(), 0, commit) != 0) {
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
    const fs::path library = tmp.path() / "live" / "User.presetbank";
    std::ofstream(library) << "old library\n";
    ::sync();
    ASSERT_EQ(write_in_place_at(AT_FDCWD, library.string(), "new library\n", "User.presetbank"), std::nullopt);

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
    // "Exported": the new text, and the copy of the old one gone for good.
    EXPECT_EQ(slurp(tmp.path() / "after" / "User.presetbank"), "new library\n");
    EXPECT_FALSE(fs::exists(tmp.path() / "after" / "User.presetbank.before-export"));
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

// The files in `at` whose names start with `name` and go on: copies an export kept.
std::vector<std::string> copies_of(const fs::path& at, const std::string& name) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(at)) {
        const std::string n = e.path().filename().string();
        if (n.size() > name.size() && n.starts_with(name)) found.push_back(n);
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::string old_text(std::size_t bytes) {
    std::string old;
    for (int i = 0; old.size() < bytes; ++i) old += fmt::format("p{} = 0.{}\n", i, i % 97);
    old.resize(bytes);
    return old;
}

// What an export says when it keeps no copy of the old text and so changes nothing.
std::string refused(std::string_view shown, std::string_view why) {
    return fmt::format(
        "{}: a copy of its old text couldn't be kept beside it ({}), so nothing was changed; choose "
        "another place to export to",
        shown, why);
}

// The hidden files in `at`: what a private name, such as a copy's while it is written, leaves behind.
std::vector<std::string> hidden_in(const fs::path& at) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(at))
        if (e.path().filename().string().starts_with(".")) found.push_back(e.path().filename().string());
    return found;
}

// An export that fails leaves the chosen file byte for byte as it was, a file the export made is
// gone again, also at the end of a dangling link, no copy is left, and once there is room the
// export succeeds. On a full disk an existing file is refused for want of room for its copy. With
// room for the copy only, and for a new file, the export fails where room is taken ahead (tmpfs)
// or where the free-space check finds none, also where the blocks that map a file's blocks count
// as held (ext2 and ext4 without extents, 1 KiB blocks). Then free space that is not there after
// all (network file systems, quotas), which a fault plants: a write that fails part-way, and
// write-back that fails at the flush, also after the file was shortened.
struct ExportCase {
    const char* name;
    const char* disk;  // "tmpfs", "ext2", "ext4", or "local": the temporary folder, not filled
    const char* mkfs;
    std::size_t old_bytes, new_bytes;
    std::size_t fault_at;    // the fault fails every write from this many bytes on
    int fault;               // 0: none; the disk is filled
    std::size_t free_bytes;  // left free by the filler: room for the copy, not for the new text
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
    const std::string old = old_text(c.old_bytes);
    std::ofstream(at / "Old.preset") << old;
    fs::create_directories(at / "elsewhere");
    fs::create_symlink("elsewhere/New.preset", at / "Link.preset");
    if (c.fault == 0) {
        fill(at / "filler");
        fs::resize_file(at / "filler", fs::file_size(at / "filler") - c.free_bytes);
    }

    const std::string text(c.new_bytes, 'n');
    const WriteFault fault = [&](std::size_t written) { return c.fault != 0 && written >= c.fault_at ? c.fault : 0; };
    const auto export_to = [&](const char* name, const WriteFault& f) {
        return write_in_place_at(AT_FDCWD, (at / name).string(), text, name, f);
    };
    const std::string cause = std::strerror(c.fault != 0 ? c.fault : ENOSPC);
    EXPECT_EQ(export_to("Old.preset", fault), c.fault != 0 || c.free_bytes != 0
                                                  ? fmt::format("Old.preset: {}; nothing was changed", cause)
                                                  : refused("Old.preset", cause));
    for (const char* name : {"Link.preset", "Fresh.preset"})
        EXPECT_EQ(export_to(name, fault), fmt::format("{}: {}; nothing was changed", name, cause));
    const std::string now = slurp(at / "Old.preset");
    EXPECT_EQ(now.size(), old.size());
    std::size_t changed = 0;
    for (std::size_t i = 0; i < std::min(now.size(), old.size()); ++i) changed += now[i] != old[i];
    EXPECT_TRUE(now == old) << changed << " of the old text's " << old.size() << " bytes were overwritten";
    EXPECT_EQ(copies_of(at, "Old.preset"), std::vector<std::string>{});
    EXPECT_EQ(hidden_in(at), std::vector<std::string>{});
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
    ::testing::Values(ExportCase{"tmpfs", "tmpfs", "", 3000, 60000, NEVER, 0, 0},
                      ExportCase{"tmpfs_room_for_the_copy_only", "tmpfs", "", 3000, 60000, NEVER, 0, 8 * KIB},
                      ExportCase{"ext2", "ext2", "-b 4096", 3000, 60000, NEVER, 0, 0},
                      ExportCase{"ext2_13KiB_to_14KiB", "ext2", "-b 1024", 13 * KIB, 14 * KIB, NEVER, 0, 0},
                      ExportCase{"ext2_300KiB_to_303KiB", "ext2", "-b 1024", 300 * KIB, 303 * KIB, NEVER, 0, 0},
                      ExportCase{"ext4_without_extents", "ext4", "-b 1024 -O ^extent,^64bit", 13 * KIB, 14 * KIB, NEVER,
                                 0, 0},
                      ExportCase{"free_space_over_reported", "local", "", 13 * KIB, 40 * KIB, 12 * KIB, ENOSPC, 0},
                      ExportCase{"write_back_fails_at_the_flush", "local", "", 13 * KIB, 40 * KIB, 40 * KIB, EDQUOT, 0},
                      ExportCase{"shortened_then_the_flush_fails", "local", "", 40 * KIB, 13 * KIB, 13 * KIB, EIO, 0}),
    [](const ::testing::TestParamInfo<ExportCase>& info) { return std::string(info.param.name); });

// Copy-on-write file systems need new blocks to overwrite a block, so on a nearly full disk the
// room taken ahead is no room at all, and putting the old text back needs new blocks too. A
// failed export leaves the chosen file (reached through a link) byte for byte as it was, put back
// in place or by renaming the copy over it, or says where its old text is kept. Once there is room,
// the export succeeds and keeps no copy.
struct CowCase {
    const char* name;
    const char* disk;  // "btrfs", or "xfs" with the file made by a reflinking copy
    std::uintmax_t image_bytes;
    std::size_t old_bytes, new_bytes;
    bool full_before;           // filled before the export, else once the export has begun
    std::uintmax_t free_bytes;  // left free by the filler
};

void PrintTo(const CowCase& c, std::ostream* out) { *out << c.name; }

class ExportOnCopyOnWrite : public ::testing::TestWithParam<CowCase> {};

TEST_P(ExportOnCopyOnWrite, AFailedExportKeepsTheOldText) {
    const CowCase& c = GetParam();
    base::testing::TempDir tmp;
    const fs::path at = tmp.path() / "disk";
    std::string why;
    auto image = LoopMount::make(tmp.path() / "disk.img", at, true, why, c.disk, c.image_bytes);
    if (!image) GTEST_SKIP() << "export to a full " << c.disk << " image not shown: " << why;
    const fs::path folder = at / "elsewhere";
    fs::create_directories(folder);
    const std::string old = old_text(c.old_bytes);
    if (std::string_view(c.disk) == "xfs") {
        std::ofstream(at / "source") << old;
        ASSERT_EQ(run(fmt::format("cp --reflink=always '{}' '{}'", (at / "source").string(),
                                  (folder / "Old.preset").string())),
                  0);
    } else {
        std::ofstream(folder / "Old.preset") << old;
    }
    fs::create_symlink("elsewhere/Old.preset", at / "Link.preset");
    ::sync();
    const auto fill_up = [&] {
        fill(at / "filler");
        fs::resize_file(at / "filler", fs::file_size(at / "filler") - c.free_bytes);
        ::sync();
    };
    if (c.full_before) fill_up();
    const WriteFault begun = [&](std::size_t written) {
        if (written == 0 && !c.full_before) fill_up();
        return 0;
    };

    const std::string text(c.new_bytes, 'n');
    const auto failed = write_in_place_at(AT_FDCWD, (at / "Link.preset").string(), text, "Link.preset", begun);
    ASSERT_TRUE(failed) << "the export found room; no failure shown";
    const std::string cause = std::strerror(ENOSPC);
    const auto copies = copies_of(folder, "Old.preset");
    EXPECT_TRUE(fs::is_symlink(at / "Link.preset"));
    if (!copies.empty()) {
        ASSERT_EQ(copies.size(), 1u) << *failed;
        EXPECT_EQ(*failed, fmt::format("Link.preset: the disk reported an error ({}), and its old text couldn't be put "
                                       "back in it; the old text is kept beside the file its link leads to as “{}”",
                                       cause, copies[0]));
        EXPECT_TRUE(slurp(folder / copies[0]) == old);
    } else {
        EXPECT_EQ(*failed, "Link.preset: " + cause + "; nothing was changed");
        const std::string now = slurp(folder / "Old.preset");
        std::size_t changed = 0;
        for (std::size_t i = 0; i < std::min(now.size(), old.size()); ++i) changed += now[i] != old[i];
        EXPECT_TRUE(now == old) << changed << " of " << old.size() << " bytes changed, " << now.size() << " bytes now";
    }

    fs::remove(at / "filler");
    for (const auto& copy : copies) fs::remove(folder / copy);
    ::sync();
    EXPECT_EQ(write_in_place_at(AT_FDCWD, (at / "Link.preset").string(), text, "Link.preset"), std::nullopt);
    EXPECT_TRUE(slurp(folder / "Old.preset") == text);
    EXPECT_EQ(copies_of(folder, "Old.preset"), std::vector<std::string>{});
}

constexpr std::uintmax_t BTRFS_IMAGE = 120 << 20;
constexpr std::uintmax_t XFS_IMAGE = 300 << 20;
INSTANTIATE_TEST_SUITE_P(
    FileSystems, ExportOnCopyOnWrite,
    ::testing::Values(CowCase{"btrfs_13KiB_to_14KiB", "btrfs", BTRFS_IMAGE, 13 * KIB, 14 * KIB, false, 0},
                      CowCase{"btrfs_300KiB_to_300KiB", "btrfs", BTRFS_IMAGE, 300 * KIB, 300 * KIB, false, 150 * KIB},
                      CowCase{"xfs_reflinked_13KiB_to_14KiB", "xfs", XFS_IMAGE, 13 * KIB, 14 * KIB, false, 12 * KIB},
                      CowCase{"xfs_reflinked_300KiB_to_300KiB", "xfs", XFS_IMAGE, 300 * KIB, 300 * KIB, false,
                              150 * KIB}),
    [](const ::testing::TestParamInfo<CowCase>& info) { return std::string(info.param.name); });

// A disk with no room for a whole copy of the old text beside the file: the export is refused
// before the file changes (no piece of the new text is asked for), the file is byte for byte as it
// was, and nothing is left beside it, not even hidden. On btrfs the copy finds no room where the
// new text alone would have; on ext4 the new text's blocks can be had (the file holds them), the
// copy's cannot. Once there is room, the export succeeds and keeps no copy.
struct NoRoomCase {
    const char* name;
    const char* disk;
    std::uintmax_t image_bytes;
    const char* mkfs;
    std::size_t old_bytes, new_bytes;
    std::uintmax_t free_bytes;  // left free by the filler
};

void PrintTo(const NoRoomCase& c, std::ostream* out) { *out << c.name; }

class ExportWithNoRoomForACopy : public ::testing::TestWithParam<NoRoomCase> {};

TEST_P(ExportWithNoRoomForACopy, IsRefusedAndChangesNothing) {
    const NoRoomCase& c = GetParam();
    base::testing::TempDir tmp;
    const fs::path at = tmp.path() / "disk";
    std::string why;
    auto image = LoopMount::make(tmp.path() / "disk.img", at, true, why, c.disk, c.image_bytes, c.mkfs);
    if (!image) GTEST_SKIP() << "export to a full " << c.disk << " image not shown: " << why;
    const fs::path file = at / "Old.preset";
    const std::string old = old_text(c.old_bytes);
    std::ofstream(file) << old;
    ::sync();
    fill(at / "filler");
    fs::resize_file(at / "filler", fs::file_size(at / "filler") - c.free_bytes);
    ::sync();

    const std::string text(c.new_bytes, 'n');
    bool written = false;
    const WriteFault asked = [&](std::size_t) {
        written = true;
        return 0;
    };
    EXPECT_EQ(write_in_place_at(AT_FDCWD, file.string(), text, "Old.preset", asked),
              refused("Old.preset", std::strerror(ENOSPC)));
    EXPECT_FALSE(written) << "the new text was written with no copy kept";
    EXPECT_TRUE(slurp(file) == old);
    EXPECT_EQ(copies_of(at, "Old.preset"), std::vector<std::string>{});
    EXPECT_EQ(hidden_in(at), std::vector<std::string>{});

    fs::remove(at / "filler");
    ::sync();
    EXPECT_EQ(write_in_place_at(AT_FDCWD, file.string(), text, "Old.preset"), std::nullopt);
    EXPECT_TRUE(slurp(file) == text);
    EXPECT_EQ(copies_of(at, "Old.preset"), std::vector<std::string>{});
    EXPECT_EQ(hidden_in(at), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    FileSystems, ExportWithNoRoomForACopy,
    ::testing::Values(
        NoRoomCase{"btrfs_13KiB_to_14KiB_8KiB_free", "btrfs", BTRFS_IMAGE, "", 13 * KIB, 14 * KIB, 8 * KIB},
        NoRoomCase{"btrfs_13KiB_to_14KiB_12KiB_free", "btrfs", BTRFS_IMAGE, "", 13 * KIB, 14 * KIB, 12 * KIB},
        NoRoomCase{"btrfs_307300B_at_307200B_free", "btrfs", BTRFS_IMAGE, "", 307300, 307300, 300 * KIB},
        NoRoomCase{"ext4_full_at_the_copy", "ext4", 8 << 20, "", 40 * KIB, 40 * KIB, 0}),
    [](const ::testing::TestParamInfo<NoRoomCase>& info) { return std::string(info.param.name); });

// A file with a second hard link on btrfs, whose export fails part-way. Where the old text can be
// written back in place, both names keep it, still one file. Where it cannot (the disk filled once
// some of the new text reached the disk, so putting the old bytes back needs blocks there are not),
// the copy takes the file's name: that name holds the old text, and the message says that the other
// link keeps the damaged text and that the old text is back in the file.
struct LinkedCase {
    const char* name;
    bool fill;  // else a planted fault fails the write
    const char* said;
};

void PrintTo(const LinkedCase& c, std::ostream* out) { *out << c.name; }

class ExportOfAHardLinkedFile : public ::testing::TestWithParam<LinkedCase> {};

TEST_P(ExportOfAHardLinkedFile, SaysWhatItsLinksHold) {
    const LinkedCase& c = GetParam();
    base::testing::TempDir tmp;
    const fs::path at = tmp.path() / "disk";
    std::string why;
    auto image = LoopMount::make(tmp.path() / "disk.img", at, true, why, "btrfs", BTRFS_IMAGE);
    if (!image) GTEST_SKIP() << "export to a full btrfs image not shown: " << why;
    const fs::path file = at / "F.preset";
    const std::string old = old_text(300 * KIB);
    std::ofstream(file) << old;
    fs::create_hard_link(file, at / "G.preset");
    ::sync();

    const std::string text(300 * KIB, 'n');
    bool filled = false;
    const WriteFault full = [&](std::size_t written) {
        if (written < 64 * KIB) return 0;
        if (!c.fill) return ENOSPC;
        if (!filled) {
            // What was written so far is on the disk, so writing over it again needs new blocks.
            ::sync();
            fill(at / "filler");
            filled = true;
        }
        return 0;
    };
    const auto failed = write_in_place_at(AT_FDCWD, file.string(), text, "F.preset", full);
    ASSERT_TRUE(failed) << "the export found room; no failure shown";
    EXPECT_EQ(*failed, fmt::format(fmt::runtime(c.said), std::strerror(ENOSPC)));
    EXPECT_TRUE(slurp(file) == old);
    EXPECT_EQ(slurp(at / "G.preset") == old, !c.fill);
    EXPECT_EQ(fs::hard_link_count(file), c.fill ? 1u : 2u);
    EXPECT_EQ(copies_of(at, "F.preset"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    FileSystems, ExportOfAHardLinkedFile,
    ::testing::Values(LinkedCase{"put_back_in_place", false, "F.preset: {}; nothing was changed"},
                      LinkedCase{"full_btrfs_splits_the_links", true,
                                 "F.preset: the disk reported an error ({}); its old text is back in it as a file of "
                                 "its own, and the file's other hard links keep the damaged text"}),
    [](const ::testing::TestParamInfo<LinkedCase>& info) { return std::string(info.param.name); });

// Two instances on one folder, in lock-step rounds, on each kind of file system: whatever the
// interleaving, exactly one of two clashing changes is done, and every preset either side
// reported saved or renamed is where it said, with its text.
constexpr int ROUNDS = 300;
constexpr int PHASES = 3;

enum Outcome : int { FAILED, OK, BUSY };
struct Rounds {
    pthread_barrier_t barrier;
    int ok[2][PHASES][ROUNDS];  // Outcome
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

// The descriptors a process has open.
std::size_t open_descriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n - 1;  // the listing's own
}

// An import of many more folders than a low descriptor limit would let it hold at once (in a child,
// so the limit goes with it): it holds the preset folder's lock and one folder's at a time, so a
// few descriptors above what the process had open are enough for every folder, new and existing.
TEST(StoreOnDisk, AnImportOfManyFoldersHoldsAFewDescriptors) {
    // What the import holds at most: the preset folder and its lock, one folder, its lock and its
    // mark's folder, a file, and a folder opened while a lock is taken or a folder made.
    constexpr std::size_t HELD_AT_MOST = 8;
    base::testing::TempDir tmp;
    std::string text = "# ondrel preset library\nlibrary = 1\n";
    for (int f = 0; f < 100; ++f)
        for (int p = 0; p < 2; ++p) text += fmt::format("[F{:02}/P{}]\nname = P{}\n", f, p, p);
    const auto lib = std::get<ondrel::library::Library>(ondrel::library::parse_library(text));
    {
        DirStore store(tmp.path() / "presets");
        for (int f = 0; f < 100; f += 2) ASSERT_FALSE(store.add_folder(fmt::format("F{:02}", f)));
    }
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = child([&] {
        ::close(out[0]);
        const rlim_t allowed = open_descriptors() + HELD_AT_MOST;
        const rlimit low{allowed, allowed};
        if (::setrlimit(RLIMIT_NOFILE, &low) != 0) ::_exit(2);
        DirStore store(tmp.path() / "presets");
        const std::string told = ondrel::library::import_library(store, lib, std::nullopt).summary();
        (void)!::write(out[1], told.data(), told.size());
    });
    ::close(out[1]);
    std::string told(512, '\0');
    const ssize_t n = ::read(out[0], told.data(), told.size());
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    told.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    EXPECT_EQ(told, "Imported 200 presets");
    const auto tree = DirStore(tmp.path() / "presets").tree();
    EXPECT_EQ(tree.size(), 101u);
    for (const auto& folder : tree) EXPECT_EQ(folder.presets.size(), folder.name ? 2u : 0u);
}

// An overlayfs mount at `at` over the layers "lower", "upper" and "work" of `disk`, let go of when
// it goes.
class OverlayMount {
public:
    // An ext4 image mounted at `dir`/"ext4" with the three layers on it; `options` go to mkfs.
    // Empty where it can't be made; `why` then says what was missing.
    static std::optional<LoopMount> layered_disk(const fs::path& dir, std::string& why, std::string_view options = "") {
        auto disk = LoopMount::make(dir / "disk.img", dir / "ext4", true, why, "ext4", 32 << 20, options);
        if (disk)
            for (const char* d : {"lower", "upper", "work"}) fs::create_directories(dir / "ext4" / d);
        return disk;
    }
    // None where overlayfs cannot be mounted here.
    static std::unique_ptr<OverlayMount> make(const fs::path& disk, const fs::path& at) {
        fs::create_directories(at);
        const std::string options =
            fmt::format("lowerdir={0}/lower,upperdir={0}/upper,workdir={0}/work", disk.string());
        if (::mount("overlay", at.c_str(), "overlay", 0, options.c_str()) != 0) return nullptr;
        return std::unique_ptr<OverlayMount>(new OverlayMount(at));
    }
    OverlayMount(const OverlayMount&) = delete;
    OverlayMount& operator=(const OverlayMount&) = delete;
    ~OverlayMount() { ::umount2(at_.c_str(), MNT_DETACH); }

private:
    explicit OverlayMount(fs::path at) : at_(std::move(at)) {}
    fs::path at_;
};

// On overlayfs over ext4 with small inodes there is no birth time, no file handle and only whole
// seconds: a preset another instance deletes and saves again at once gets the freed inode, the same
// size and the same time, and is still never taken for the one a folder delete listed.
TEST(StoreOnDisk, IdentityOnOverlayOverSmallInodes) {
    base::testing::TempDir tmp;
    std::string why;
    const fs::path disk = tmp.path() / "ext4";
    const auto ext4 = OverlayMount::layered_disk(tmp.path(), why, "-I 128");
    if (!ext4) GTEST_SKIP() << "overlayfs test not run: " << why;
    const fs::path at = tmp.path() / "overlay";
    const auto overlay = OverlayMount::make(disk, at);
    if (!overlay) GTEST_SKIP() << "overlayfs not mountable";
    const fs::path root = at / "presets";
    constexpr int ROUNDS_HERE = 20;
    int deleted = 0, same_inode = 0;
    {
        DirStore store(root), other(root);
        const PresetPath pad{"Pad", "Pads"};
        for (int i = 0; i < ROUNDS_HERE; ++i) {
            ASSERT_FALSE(store.write(pad, "old"));
            const ListedFolder listed = store.list_folder("Pads");
            const auto inode = fs::status(root / "Pads" / "Pad.preset").type() == fs::file_type::regular
                                   ? output_of(fmt::format("stat -c %i '{}'", (root / "Pads" / "Pad.preset").string()))
                                   : "";
            ASSERT_FALSE(other.remove(pad));
            ASSERT_FALSE(other.write_new(pad, "new"));
            same_inode += output_of(fmt::format("stat -c %i '{}'", (root / "Pads" / "Pad.preset").string())) == inode;
            const auto left = store.remove_listed_folder(listed);
            deleted += other.read(pad) != "new";
        }
    }
    EXPECT_EQ(deleted, 0) << "of " << ROUNDS_HERE << " saved again, " << same_inode << " on the freed inode";
}

// A preset root on the disk a test names, unmounted at its end: "seam" (a local folder, the file
// layer acting as on disks without no-replace renames), "ext4" (a loop image), "ntfs-3g" (an image
// made by mkfs.ntfs and mounted by ntfs-3g, the usual way to share presets with another operating
// system), "vfat" (FUSE vfat, by fusefat) or "vfat32" (the same as FAT32, which this small reports
// no size: no blocks, none of them free). ntfs-3g and FUSE vfat cannot rename without replacing.
class Disk {
public:
    // Null when it can't be made; `why` then says what was missing.
    static std::unique_ptr<Disk> make(std::string_view kind, const fs::path& dir, std::string& why) {
        auto disk = std::unique_ptr<Disk>(new Disk(dir / "disk"));
        if (kind == "seam") {
            simulate_missing({.noreplace = true, .birth_and_handle = false});
            disk->seam_ = true;
            return disk;
        }
        if (kind == "ext4") {
            auto made = LoopMount::make(dir / "disk.img", disk->at_, true, why);
            if (!made) return nullptr;
            disk->loop_.emplace(std::move(*made));
            return disk;
        }
        const fs::path image = dir / "disk.img";
        std::ofstream(image).close();
        fs::resize_file(image, 32 << 20);
        const bool ntfs = kind == "ntfs-3g";
        const std::string make_fs =
            ntfs ? fmt::format("mkfs.ntfs -q -F '{}'", image.string())
                 : fmt::format("mkfs.vfat {}'{}'", kind == "vfat32" ? "-F 32 " : "", image.string());
        const std::string mount = ntfs ? fmt::format("ntfs-3g '{}' '{}'", image.string(), disk->at_.string())
                                       : fmt::format("fusefat -o rw+ '{}' '{}'", image.string(), disk->at_.string());
        if (::geteuid() != 0 || run(make_fs) != 0 || run(mount) != 0) {
            why = fmt::format("needs root, the {} tools and FUSE", kind);
            return nullptr;
        }
        disk->fuse_ = true;
        return disk;
    }
    Disk(const Disk&) = delete;
    Disk& operator=(const Disk&) = delete;
    ~Disk() {
        if (seam_) simulate_missing({});
        if (!fuse_) return;
        run(fmt::format("umount '{}'", at_.string()));
        // Its FUSE daemon ends on its own once the disk is unmounted: the test waits for that.
        base::testing::eventually([&] { return !base::testing::command_running(at_.string()); });
    }
    fs::path root() const { return at_ / "presets"; }
    const fs::path& mount_point() const { return at_; }

private:
    explicit Disk(fs::path at) : at_(std::move(at)) { fs::create_directories(at_); }
    fs::path at_;
    bool seam_ = false;
    bool fuse_ = false;
    std::optional<LoopMount> loop_;
};

std::vector<std::string> folders_of(const std::vector<Folder>& tree) {
    std::vector<std::string> out;
    for (const auto& f : tree) out.push_back(f.name.value_or(""));
    return out;
}

class SharedDisk : public ::testing::TestWithParam<const char*> {};

// A save into a folder that a delete has found empty and is removing waits for the delete, and is
// refused as busy where the delete holds on longer, with nothing changed: it never lands inside the
// folder being removed, to be hidden in the root or lost with the folder. Saved again, it is kept.
TEST_P(SharedDisk, ASaveDuringAFolderDeleteIsRefusedNotHidden) {
    base::testing::TempDir tmp;
    std::string why;
    const auto disk = Disk::make(GetParam(), tmp.path(), why);
    if (!disk) GTEST_SKIP() << "not run: " << why;
    DirStore a(disk->root()), b(disk->root());
    const PresetPath pad{"Pad", "Pads"};
    ASSERT_FALSE(a.add_folder("Pads"));
    Status saved = "not saved";
    a.set_folder_hook([&](bool aside) {
        if (!aside) saved = b.write(pad, "b");
    });
    EXPECT_EQ(a.remove_listed_folder(a.list_folder("Pads")), (Result<FolderLeft>{FolderLeft{}}));
    EXPECT_EQ(saved,
              "Couldn't save “Pads/Pad”: the folder “Pads” is busy (another program is changing it), so nothing "
              "was changed; try again");
    EXPECT_EQ(hidden_in(disk->root()), std::vector<std::string>{});
    EXPECT_EQ(folders_of(b.tree()), std::vector<std::string>{""});
    ASSERT_FALSE(b.write(pad, "b"));
    EXPECT_EQ(DirStore(disk->root()).read(pad), "b");
}

// A folder that holds presets is renamed on every disk: where the disk cannot rename without
// replacing, by moving what it holds into the new folder one by one. A folder inside it is never
// moved there (some such disks lose what a renamed folder holds): it stays, with the old folder,
// and the notice names it.
TEST_P(SharedDisk, AFolderThatHoldsPresetsIsRenamed) {
    base::testing::TempDir tmp;
    std::string why;
    const std::string_view kind = GetParam();
    const auto disk = Disk::make(kind, tmp.path(), why);
    if (!disk) GTEST_SKIP() << "not run: " << why;
    const fs::path root = disk->root();
    DirStore store(root);
    ASSERT_FALSE(store.write({"Alpha", "Pads"}, "a"));
    ASSERT_FALSE(store.write({"Beta", "Pads"}, "b"));
    std::ofstream(root / "Pads" / "notes.txt") << "mine";
    EXPECT_FALSE(store.rename_folder("Pads", "Old Pads"));
    EXPECT_EQ(folders_of(store.tree()), (std::vector<std::string>{"", "Old Pads"}));
    EXPECT_EQ(store.read({"Alpha", "Old Pads"}), "a");
    EXPECT_EQ(store.read({"Beta", "Old Pads"}), "b");
    EXPECT_EQ(slurp(root / "Old Pads" / "notes.txt"), "mine");
    EXPECT_EQ(hidden_in(root / "Old Pads"), std::vector<std::string>{});
    if (kind == "ext4") return;  // the folder itself is renamed there, with what it holds
    fs::create_directory(root / "Old Pads" / "Sub");
    EXPECT_EQ(store.rename_folder("Old Pads", "Keys"),
              "Moved the presets of “Old Pads” into “Keys”. Kept “Old Pads” for what it holds now: “Sub”");
    EXPECT_EQ(folders_of(store.tree()), (std::vector<std::string>{"", "Keys", "Old Pads"}));
    EXPECT_EQ(store.read({"Alpha", "Keys"}), "a");
}

// The disks where a folder that holds presets is renamed preset by preset (elsewhere, in one step).
class PresetByPresetDisk : public ::testing::TestWithParam<const char*> {};

// An instance killed at any point of a folder rename made preset by preset (recording it, marking
// the old folder, making and marking the new one, moving each preset, emptying and removing the old
// one) leaves every preset whole in one of the two folders and nothing hidden but the rename's
// marks; renaming again finishes it (where the old folder is still there), and then no mark and no
// record is left. A folder the user made under a name is never merged.
TEST_P(PresetByPresetDisk, AFolderRenameKilledAtAnyPointIsFinishedByRenamingAgain) {
    base::testing::TempDir tmp;
    std::string why;
    const std::string_view kind = GetParam();
    const auto disk = Disk::make(kind, tmp.path(), why);
    if (!disk) GTEST_SKIP() << "not run: " << why;
    const fs::path root = disk->root();
    const std::vector<std::string> names = {"Alpha", "Beta", "Gamma"};
    bool ended = false;
    for (int kill_at = 1; !ended && kill_at < 20; ++kill_at) {
        SCOPED_TRACE(fmt::format("killed at point {}", kill_at));
        fs::remove_all(root);
        {
            DirStore store(root);
            for (const auto& n : names) ASSERT_FALSE(store.write({n, "Pads"}, n));
        }
        const pid_t pid = child([&] {
            DirStore dying(root);
            int point = 0;
            dying.set_move_hook([&](std::string_view) {
                if (++point == kill_at) ::raise(SIGKILL);
            });
            (void)dying.rename_folder("Pads", "Old Pads");
        });
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ended = !WIFSIGNALED(status);
        DirStore store(root);
        std::vector<std::string> found;
        for (const auto& f : store.tree())
            for (const auto& p : f.presets) {
                EXPECT_EQ(store.read({p, f.name}), p);
                found.push_back(p);
            }
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, names);
        for (const char* folder : {"Pads", "Old Pads"}) {
            if (!fs::exists(root / folder)) continue;
            for (const auto& hidden : hidden_in(root / folder)) EXPECT_TRUE(folders::is_rename_mark(hidden)) << hidden;
        }
        // Once the old folder is gone the rename is done but for its record, which the next holder
        // of the preset folder's lock drops.
        ASSERT_FALSE(store.add_folder("Keys"));
        if (fs::exists(root / "Pads")) {
            EXPECT_EQ(store.rename_folder("Pads", "Keys"), "a folder called \"Keys\" already exists");
            const Status again = store.rename_folder("Pads", "Old Pads");
            EXPECT_TRUE(!again || *again == "Finished renaming “Pads” to “Old Pads”, which had stopped part-way")
                << *again;
        }
        ASSERT_EQ(store.remove_empty_folder("Keys").index(), 0u);
        EXPECT_EQ(folders_of(store.tree()), (std::vector<std::string>{"", "Old Pads"}));
        for (const auto& n : names) EXPECT_EQ(store.read({n, "Old Pads"}), n);
        EXPECT_EQ(hidden_in(root), std::vector<std::string>{});
        EXPECT_EQ(hidden_in(root / "Old Pads"), std::vector<std::string>{});
    }
    EXPECT_TRUE(ended) << "the rename never ended";
}

const auto disk_name = [](const auto& info) {
    return std::string(info.param == std::string_view("ntfs-3g") ? "ntfs3g" : info.param);
};
INSTANTIATE_TEST_SUITE_P(Disks, SharedDisk, ::testing::Values("seam", "ext4", "ntfs-3g", "vfat"), disk_name);
INSTANTIATE_TEST_SUITE_P(Disks, PresetByPresetDisk, ::testing::Values("seam", "ntfs-3g", "vfat"), disk_name);

// The store's whole scenario on the FUSE disks, which cannot rename without replacing (FUSE vfat
// also loses what a renamed folder holds, whoever renames it).
TEST_P(PresetByPresetDisk, TheStoreWorksWithoutNoReplaceRenamesOrLinks) {
    base::testing::TempDir tmp;
    std::string why;
    const auto disk = Disk::make(GetParam(), tmp.path(), why);
    if (!disk) GTEST_SKIP() << "not run: " << why;
    DirStore store(disk->root()), other(disk->root());
    ondrel_test::works_without_noreplace(store, other);
}

// A folder from a lower layer of overlayfs cannot be moved (another device): it is deleted in place
// under the locks, empty or once its listed presets are gone, and renamed by moving its presets one
// by one.
TEST(StoreOnDisk, AFolderFromALowerOverlayLayerIsDeletedAndRenamed) {
    base::testing::TempDir tmp;
    std::string why;
    const fs::path disk = tmp.path() / "ext4";
    const auto ext4 = OverlayMount::layered_disk(tmp.path(), why);
    if (!ext4) GTEST_SKIP() << "overlayfs test not run: " << why;
    {
        DirStore lower(disk / "lower" / "presets");
        ASSERT_FALSE(lower.add_folder("Pads"));
        ASSERT_FALSE(lower.write({"Pad", "Keys"}, "p"));
        ASSERT_FALSE(lower.add_folder("Empty"));
    }
    const fs::path at = tmp.path() / "overlay";
    const auto overlay = OverlayMount::make(disk, at);
    if (!overlay) GTEST_SKIP() << "overlayfs not mountable";
    DirStore store(at / "presets");
    ASSERT_FALSE(store.write({"Alpha", "Pads"}, "a"));
    EXPECT_EQ(store.remove_listed_folder(store.list_folder("Pads")), (Result<FolderLeft>{FolderLeft{}}));
    EXPECT_EQ(store.remove_empty_folder("Empty"), (Result<FolderLeft>{FolderLeft{}}));
    EXPECT_FALSE(store.rename_folder("Keys", "Piano"));
    EXPECT_EQ(folders_of(store.tree()), (std::vector<std::string>{"", "Piano"}));
    EXPECT_EQ(store.read({"Pad", "Piano"}), "p");
    EXPECT_EQ(hidden_in(at / "presets"), std::vector<std::string>{});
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
    std::unique_ptr<Disk> shared_disk;
    if (kind == "ntfs-3g") {
        shared_disk = Disk::make(kind, tmp.path(), why);
        if (!shared_disk) GTEST_SKIP() << "race on ntfs-3g not run: " << why;
        at = shared_disk->root().parent_path();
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
            // A change the other holds up longer than the lock's wait (a busy machine) is refused
            // as busy: no clash, and nothing changed.
            const auto done = [&](int phase, const Status& s) {
                shared->ok[which][phase][i] = !s ? OK : s->find(" is busy (") != std::string::npos ? BUSY : FAILED;
            };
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
        for (int phase = 0; phase < PHASES; ++phase) {
            const int a_ = ok_a[phase][i], b_ = ok_b[phase][i];
            not_one += (a_ == OK) == (b_ == OK) && a_ != BUSY && b_ != BUSY;
        }
        const bool kept[] = {
            ok_a[0][i] != OK || (text('T', i) == "x" && text('X', i) == none && text('Y', i) == "y"),
            ok_b[0][i] != OK || (text('T', i) == "y" && text('Y', i) == none && text('X', i) == "x"),
            ok_a[1][i] != OK || (text('B', i) == "a" && text('A', i) == none),
            ok_b[1][i] != OK || (text('B', i) == "new" && text('A', i) == "a"),
            ok_a[2][i] != OK || text('N', i) == "from A",
            ok_b[2][i] != OK || text('N', i) == "from B",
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

INSTANTIATE_TEST_SUITE_P(FileSystems, TwoInstances, ::testing::Values("local", "tmpfs", "ext4", "ntfs-3g"), disk_name);

// An exporting process killed part-way: after the copy is flushed, half-way through the new text,
// and with all of it written but not flushed. The copy beside the file holds the old text, with
// the file's mode and owner, also after a power cut at that moment (the image's content now); the
// next export keeps it and leaves no copy of its own. Killed while the copy is written, the file
// is as it was and no copy is under the copy's name: only a hidden part of it.
struct KillCase {
    const char* name;
    const char* disk;  // "local", or "ext4": also cut the power
    std::size_t kill_at;
    bool in_copy;  // killed while the copy is written, `kill_at` bytes into it
};

void PrintTo(const KillCase& c, std::ostream* out) { *out << c.name; }

class ExportKilled : public ::testing::TestWithParam<KillCase> {};

TEST_P(ExportKilled, TheCopyHoldsTheOldText) {
    const KillCase& c = GetParam();
    base::testing::TempDir tmp;
    fs::path at = tmp.path();
    std::string why;
    std::optional<LoopMount> image;
    const bool power_cut = std::string_view(c.disk) == "ext4";
    if (power_cut) {
        at = tmp.path() / "live";
        auto made = LoopMount::make(tmp.path() / "disk.img", at, true, why);
        if (!made) GTEST_SKIP() << "power cut not shown: " << why;
        image.emplace(std::move(*made));
    }
    constexpr std::size_t SIZE = 5 << 19;
    const std::string old = old_text(SIZE);
    const std::string text(SIZE, 'n');
    const fs::path file = at / "Old.preset";
    std::ofstream(file) << old;
    ::chmod(file.c_str(), 0640);
    const bool owned = ::chown(file.c_str(), 65534, 65534) == 0;
    ::sync();

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const std::size_t kill_at = std::min(c.kill_at, SIZE);
    const pid_t pid = child([&] {
        const WriteFault stop = [&](std::size_t written) {
            if (written >= kill_at) {
                (void)!::write(ready[1], "x", 1);
                for (;;) ::pause();
            }
            return 0;
        };
        const WriteFault none;
        (void)write_in_place_at(AT_FDCWD, file.string(), text, "Old.preset", c.in_copy ? none : stop,
                                c.in_copy ? stop : none);
    });
    ::close(ready[1]);
    char x = 0;
    const bool stopped = ::read(ready[0], &x, 1) == 1;
    ::close(ready[0]);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(stopped) << "the export ended before the point";

    fs::path seen = at;
    std::optional<LoopMount> after;
    if (power_cut) {
        fs::copy_file(tmp.path() / "disk.img", tmp.path() / "after.img");
        auto made = LoopMount::make(tmp.path() / "after.img", tmp.path() / "after", false, why);
        ASSERT_TRUE(made) << why;
        after.emplace(std::move(*made));
        seen = tmp.path() / "after";
    }
    if (c.in_copy) {
        EXPECT_EQ(copies_of(seen, "Old.preset"), std::vector<std::string>{});
        EXPECT_TRUE(slurp(seen / "Old.preset") == old);
        const auto hidden = hidden_in(seen);
        if (!power_cut) {
            ASSERT_EQ(hidden.size(), 1u);
            EXPECT_TRUE(hidden[0].starts_with(".Old.preset.") && hidden[0].ends_with(".before-export")) << hidden[0];
            const std::string part = slurp(seen / hidden[0]);
            EXPECT_TRUE(part.size() < old.size() && old.starts_with(part)) << part.size() << " bytes";
        }
        EXPECT_EQ(write_in_place_at(AT_FDCWD, file.string(), text, "Old.preset"), std::nullopt);
        EXPECT_TRUE(slurp(file) == text);
        EXPECT_EQ(copies_of(at, "Old.preset"), std::vector<std::string>{});
        // The part the killed export left went with the next export to the file.
        EXPECT_EQ(hidden_in(at), std::vector<std::string>{});
        return;
    }
    ASSERT_EQ(copies_of(seen, "Old.preset"), std::vector<std::string>{"Old.preset.before-export"});
    const fs::path copy = seen / "Old.preset.before-export";
    EXPECT_TRUE(slurp(copy) == old);
    struct stat st {};
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (owned) {
        EXPECT_EQ(st.st_uid, 65534u);
    }

    EXPECT_EQ(write_in_place_at(AT_FDCWD, file.string(), text, "Old.preset"), std::nullopt);
    EXPECT_TRUE(slurp(file) == text);
    EXPECT_EQ(copies_of(at, "Old.preset"), std::vector<std::string>{"Old.preset.before-export"});
}

INSTANTIATE_TEST_SUITE_P(FileSystems, ExportKilled,
                         ::testing::Values(KillCase{"after_the_copy", "local", 0, false},
                                           KillCase{"half_way", "local", 512 * KIB, false},
                                           KillCase{"written_not_flushed", "local", NEVER, false},
                                           KillCase{"half_way_then_the_power", "ext4", 512 * KIB, false},
                                           KillCase{"while_the_copy_is_written", "local", 1 << 20, true},
                                           KillCase{"copy_half_written_then_the_power", "ext4", 1 << 20, true}),
                         [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });

// An export in steps, an item a step, stopped (cancelled, or destroyed with its editor) at every
// step boundary: over a file, the file holds its old text and no copy or private file is left;
// a file it was making is gone again. Run to its end, the file holds the new text and no copy.
// A write that fails part-way puts the old text back alike.
TEST(StoreOnDisk, AnExportStoppedAtAnyStepLeavesTheFileAsItWas) {
    base::testing::TempDir tmp;
    const fs::path file = tmp.path() / "Old.preset";
    const fs::path fresh = tmp.path() / "New.preset";
    const std::string old = old_text((3 << 20) + 1);
    const std::string text((5 << 19) + 7, 'n');
    const auto job = [&](const fs::path& to, WriteFault fault = {}) {
        return write_in_place_job(AT_FDCWD, to.string(), text, "Old.preset", std::move(fault));
    };
    std::size_t steps = 1;
    {
        std::ofstream(file) << old;
        auto whole = job(file);
        for (; !whole->step(Budget::one_item()); ++steps) ASSERT_LE(whole->progress().done, whole->progress().total);
        EXPECT_EQ(whole->result(), std::nullopt);
        EXPECT_TRUE(slurp(file) == text);
        EXPECT_EQ(copies_of(tmp.path(), "Old.preset"), std::vector<std::string>{});
    }
    // Reading, copying, writing and reading back each take a few steps.
    EXPECT_GT(steps, 12u);
    const std::string stopped = "Old.preset: the export was stopped; nothing was changed";
    for (std::size_t stop = 0; stop < steps; ++stop) {
        for (const bool destroyed : {false, true}) {
            SCOPED_TRACE(fmt::format("stopped after {} of {} steps{}", stop, steps, destroyed ? ", destroyed" : ""));
            std::ofstream(file) << old;
            for (const fs::path& to : {file, fresh}) {
                auto stepped = job(to);
                bool ended = false;
                for (std::size_t i = 0; i < stop && !ended; ++i) ended = stepped->step(Budget::one_item());
                if (ended) {
                    // A new file needs no copy: its export has fewer steps.
                    EXPECT_EQ(stepped->result(), std::nullopt);
                    EXPECT_TRUE(to == fresh && slurp(fresh) == text);
                    fs::remove(fresh);
                } else if (destroyed) {
                    stepped.reset();
                } else {
                    // Once the file was written over, its old text goes back a piece a step.
                    stepped->cancel();
                    std::size_t back = 1;
                    for (; !stepped->step(Budget::one_item()); ++back) ASSERT_LE(back, steps);
                    EXPECT_EQ(stepped->result(), stopped);
                    if (to == file && stop >= steps - 4) {
                        EXPECT_GT(back, 3u) << "put back in one step";
                    }
                }
            }
            EXPECT_TRUE(slurp(file) == old);
            EXPECT_FALSE(fs::exists(fresh));
            EXPECT_EQ(copies_of(tmp.path(), "Old.preset"), std::vector<std::string>{});
            EXPECT_EQ(hidden_in(tmp.path()), std::vector<std::string>{});
        }
    }
    std::ofstream(file) << old;
    auto failing = job(file, [](std::size_t written) { return written >= (3 << 19) ? EIO : 0; });
    EXPECT_EQ(run(*failing), fmt::format("Old.preset: {}; nothing was changed", std::strerror(EIO)));
    EXPECT_TRUE(slurp(file) == old);
    EXPECT_EQ(copies_of(tmp.path(), "Old.preset"), std::vector<std::string>{});
}

// An export in steps killed after every step, then run again to its end: the file holds the new
// text and nothing hidden is left beside it; a copy that had its own name when the kill came holds
// the old text and stays, the user's to remove.
TEST(StoreOnDisk, AnExportKilledAtAnyStepLeavesNothingHiddenOnceExportedAgain) {
    base::testing::TempDir tmp;
    const fs::path file = tmp.path() / "Old.preset";
    const std::string old = old_text((3 << 20) + 1);
    const std::string text((5 << 19) + 7, 'n');
    std::size_t steps = 1;
    {
        std::ofstream(file) << old;
        auto whole = write_in_place_job(AT_FDCWD, file.string(), text, "Old.preset");
        for (; !whole->step(Budget::one_item()); ++steps) {
        }
        fs::remove(file);
    }
    for (std::size_t kill_after = 0; kill_after < steps; ++kill_after) {
        SCOPED_TRACE(fmt::format("killed after {} of {} steps", kill_after, steps));
        std::ofstream(file) << old;
        const pid_t pid = child([&] {
            auto job = write_in_place_job(AT_FDCWD, file.string(), text, "Old.preset");
            for (std::size_t i = 0; i < kill_after; ++i) (void)job->step(Budget::one_item());
            ::kill(::getpid(), SIGKILL);
        });
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status));
        for (const auto& copy : copies_of(tmp.path(), "Old.preset")) {
            EXPECT_TRUE(slurp(tmp.path() / copy) == old) << copy;
            fs::remove(tmp.path() / copy);
        }
        EXPECT_EQ(write_in_place_at(AT_FDCWD, file.string(), text, "Old.preset"), std::nullopt);
        EXPECT_TRUE(slurp(file) == text);
        EXPECT_EQ(hidden_in(tmp.path()), std::vector<std::string>{});
        EXPECT_EQ(copies_of(tmp.path(), "Old.preset"), std::vector<std::string>{});
    }
}

// Every name a copy may take is taken by files of the user's own: the export is refused with
// nothing changed, and those files are left as they were.
TEST(StoreOnDisk, AnExportWithEveryCopyNameTakenIsRefused) {
    base::testing::TempDir tmp;
    const fs::path file = tmp.path() / "Old.preset";
    std::ofstream(file) << "old\n";
    std::vector<std::string> theirs{"Old.preset.before-export"};
    for (int n = 2; n <= 64; ++n) theirs.push_back(fmt::format("Old.preset.before-export-{}", n));
    for (const auto& name : theirs) std::ofstream(tmp.path() / name) << name;

    EXPECT_EQ(write_in_place_at(AT_FDCWD, file.string(), "new\n", "Old.preset"),
              refused("Old.preset",
                      "every name from Old.preset.before-export to Old.preset.before-export-64 is taken"));
    EXPECT_EQ(slurp(file), "old\n");
    for (const auto& name : theirs) EXPECT_EQ(slurp(tmp.path() / name), name);
    EXPECT_EQ(hidden_in(tmp.path()), std::vector<std::string>{});
    fs::remove(tmp.path() / theirs.back());
    EXPECT_EQ(write_in_place_at(AT_FDCWD, file.string(), "new\n", "Old.preset"), std::nullopt);
    EXPECT_EQ(slurp(file), "new\n");
    EXPECT_FALSE(fs::exists(tmp.path() / theirs.back()));
}

// A disk that reports no size is not taken to be full: exports over a preset and to a new file
// succeed there and keep no copy. Full after all, the write says so, and the old text stays byte
// for byte with nothing left beside it. This one also refuses to truncate a file to the length it
// has: an export that ends at the file's length succeeds, and a shortened one whose flush fails
// gets its old text back in place. (Cut at a cluster's end, this one cannot write on at the end of
// the file, so the shortened text ends inside a cluster.)
TEST(StoreOnDisk, AnExportToADiskThatReportsNoSize) {
    base::testing::TempDir tmp;
    std::string why;
    const auto disk = Disk::make("vfat32", tmp.path(), why);
    if (!disk) GTEST_SKIP() << "export to a FUSE vfat not shown: " << why;
    const fs::path& at = disk->mount_point();
    const std::string size = output_of(fmt::format("stat -f -c '%b blocks, %a free' '{}'", at.string()));
    const fs::path file = at / "Old.preset";
    const std::string old = old_text(13 * KIB), longer(40 * KIB, 'n'), shorter(5000, 's');
    std::ofstream(file) << old;
    const auto export_to = [&](const char* name, const std::string& text, const WriteFault& fault = {}) {
        return write_in_place_at(AT_FDCWD, (at / name).string(), text, name, fault);
    };
    const auto nothing_beside = [&] {
        EXPECT_EQ(copies_of(at, "Old.preset"), std::vector<std::string>{});
        EXPECT_EQ(hidden_in(at), std::vector<std::string>{});
    };

    fill(at / "filler");
    fs::resize_file(at / "filler", fs::file_size(at / "filler") - 16 * KIB);
    for (const char* name : {"Old.preset", "Fresh.preset"}) {
        const Status failed = export_to(name, longer);
        ASSERT_TRUE(failed) << name << " fitted on a full disk";
        EXPECT_TRUE(failed->starts_with(fmt::format("{}: ", name))) << *failed;
    }
    EXPECT_TRUE(slurp(file) == old);
    EXPECT_FALSE(fs::exists(at / "Fresh.preset"));
    nothing_beside();

    fs::remove(at / "filler");
    for (const char* name : {"Old.preset", "Fresh.preset"}) {
        EXPECT_EQ(export_to(name, longer), std::nullopt) << "the disk: " << size;
        EXPECT_TRUE(slurp(at / name) == longer) << name;
    }
    nothing_beside();

    const auto inode_now = [&] { return output_of(fmt::format("stat -c %i '{}'", file.string())); };
    const std::string inode = inode_now();
    const WriteFault at_the_flush = [&](std::size_t written) { return written >= shorter.size() ? EIO : 0; };
    EXPECT_EQ(export_to("Old.preset", shorter, at_the_flush),
              fmt::format("Old.preset: {}; nothing was changed", std::strerror(EIO)));
    EXPECT_TRUE(slurp(file) == longer);
    EXPECT_EQ(inode_now(), inode) << "the old text was not put back in place";
    EXPECT_EQ(export_to("Old.preset", shorter), std::nullopt);
    EXPECT_TRUE(slurp(file) == shorter);
    nothing_beside();
}

// A disk that may answer a length change and keep the old length (FUSE vfat; "seam": every length
// change kept so): an export over a 100-byte file that fails after its new text is in (at the
// flush) puts the old text back and reads it back. Where the file holds exactly the old text, no
// copy is left and the message says nothing was changed; where it does not, the copy stays under its
// own name, holding the old text, and the message says so and names it.
class ExportOnAKeptLength : public ::testing::TestWithParam<const char*> {};

TEST_P(ExportOnAKeptLength, KeepsTheCopyUnlessTheOldTextReadsBack) {
    base::testing::TempDir tmp;
    std::string why;
    std::unique_ptr<Disk> disk;
    const bool seam = std::string_view(GetParam()) == "seam";
    fs::path at = tmp.path();
    if (seam) {
        simulate_missing({.length_changes = true});
    } else {
        disk = Disk::make(GetParam(), tmp.path(), why);
        if (!disk) GTEST_SKIP() << "export to " << GetParam() << " not shown: " << why;
        at = disk->mount_point();
    }
    const fs::path file = at / "Old.preset";
    const std::string old = old_text(100);
    for (const std::size_t bytes : {std::size_t{3000}, std::size_t{70000}}) {
        SCOPED_TRACE(bytes);
        std::ofstream(file) << old;
        const std::string text(bytes, 'n');
        const WriteFault at_the_flush = [&](std::size_t written) { return written >= bytes ? EIO : 0; };
        const Status failed = write_in_place_at(AT_FDCWD, file.string(), text, "Old.preset", at_the_flush);
        ASSERT_TRUE(failed);
        const std::string copy = (at / "Old.preset.before-export").string();
        // Named as the user knows it, beside the file they chose, never by a path.
        const std::string kept =
            ", and the old text written back into it didn't read back the same; the old text is kept beside it as "
            "“Old.preset.before-export”";
        if (seam) {
            EXPECT_EQ(fs::file_size(file), bytes) << "the seam keeps every length";
            EXPECT_EQ(*failed, fmt::format("Old.preset: the disk reported an error ({}){}", std::strerror(EIO), kept));
        }
        if (slurp(file) == old) {
            EXPECT_FALSE(failed->ends_with(kept)) << *failed;
            EXPECT_EQ(copies_of(at, "Old.preset"), std::vector<std::string>{});
        } else {
            EXPECT_TRUE(failed->ends_with(kept)) << *failed;
            EXPECT_TRUE(slurp(copy) == old);
            fs::remove(copy);
        }
        EXPECT_EQ(hidden_in(at), std::vector<std::string>{});
    }
    simulate_missing({});
}

INSTANTIATE_TEST_SUITE_P(Disks, ExportOnAKeptLength, ::testing::Values("seam", "vfat"),
                         [](const auto& info) { return std::string(info.param); });

// A file the user may write in a folder they may not (here: as nobody, in root's folder): no copy
// can be kept beside it, so the export is refused before the file changes (no piece of the new
// text is asked for), and says why; the file is byte for byte as it was. Also on a nearly full
// btrfs, where the old text could not have been put back.
struct FolderCase {
    const char* name;
    const char* disk;  // "local", or "btrfs": nearly full
};

void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

class ExportInAFolderItCannotWrite : public ::testing::TestWithParam<FolderCase> {};

TEST_P(ExportInAFolderItCannotWrite, IsRefusedAndChangesNothing) {
    const FolderCase& c = GetParam();
    base::testing::TempDir tmp;
    fs::path at = tmp.path();
    std::string why;
    std::optional<LoopMount> image;
    const bool full = std::string_view(c.disk) == "btrfs";
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    if (full) {
        at = tmp.path() / "disk";
        auto made = LoopMount::make(tmp.path() / "disk.img", at, true, why, "btrfs", BTRFS_IMAGE);
        if (!made) GTEST_SKIP() << "export to a full btrfs image not shown: " << why;
        image.emplace(std::move(*made));
    }
    const fs::path folder = at / "theirs";
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    ::chmod(tmp.path().c_str(), 0755);
    const std::string old = old_text(13 * KIB);
    const std::string text(full ? 14 * KIB : 40 * KIB, 'n');
    const fs::path file = folder / "Old.preset";
    std::ofstream(file) << old;
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    if (full) {
        ::sync();
        fill(at / "filler");
        fs::resize_file(at / "filler", fs::file_size(at / "filler") - 12 * KIB);
        ::sync();
    }

    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = child([&] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        bool written = false;
        const WriteFault asked = [&](std::size_t) {
            written = true;
            return 0;
        };
        const Status failed = write_in_place_at(AT_FDCWD, file.string(), text, "Old.preset", asked);
        const std::string said = (failed ? *failed : "") + (written ? " (written)" : "");
        (void)!::write(out[1], said.data(), said.size());
    });
    ::close(out[1]);
    std::string said(1024, '\0');
    const ssize_t n = ::read(out[0], said.data(), said.size());
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    said.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(said, refused("Old.preset", std::strerror(EACCES)));
    EXPECT_TRUE(slurp(file) == old);
    EXPECT_EQ(copies_of(folder, "Old.preset"), std::vector<std::string>{});
    EXPECT_EQ(hidden_in(folder), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(FileSystems, ExportInAFolderItCannotWrite,
                         ::testing::Values(FolderCase{"local", "local"}, FolderCase{"a_full_btrfs", "btrfs"}),
                         [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A folder's lock held as another instance in a long change would, for as long as this lives.
class HeldLock {
public:
    explicit HeldLock(const fs::path& folder) : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    ~HeldLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool held() const { return held_; }

private:
    int fd_;
    bool held_ = false;
};

const std::string FOLDER_BUSY =
    "the folder “Pads” is busy (another program is changing it), so nothing was changed; try again";
const std::string ROOT_BUSY =
    "the preset folder is busy (another program is changing it), so nothing was changed; try again";

std::vector<std::string> all_presets(const DirStore& store) {
    std::vector<std::string> out;
    for (const auto& f : store.tree())
        for (const auto& p : f.presets) out.push_back(PresetPath{p, f.name}.display());
    return out;
}

}  // namespace

// A folder delete takes the preset folder's lock and the folder's before it removes anything: with
// the preset folder busy it is refused, names the busy folder and every preset stays.
TEST_P(SharedDisk, AFolderDeleteIsRefusedWholeWhileThePresetFolderIsBusy) {
    base::testing::TempDir tmp;
    std::string why;
    const auto disk = Disk::make(GetParam(), tmp.path(), why);
    if (!disk) GTEST_SKIP() << "not run: " << why;
    DirStore store(disk->root());
    for (const char* n : {"A", "B", "C", "D"}) ASSERT_FALSE(store.write({n, "Pads"}, n));
    const auto before = all_presets(store);
    const ListedFolder listed = store.list_folder("Pads");
    {
        const HeldLock other(disk->root());
        ASSERT_TRUE(other.held());
        EXPECT_EQ(store.remove_listed_folder(listed),
                  (Result<FolderLeft>{Failure{"Couldn't delete the folder “Pads”: " + ROOT_BUSY}}));
        EXPECT_EQ(store.remove_empty_folder("Pads"),
                  (Result<FolderLeft>{Failure{"Couldn't delete the folder “Pads”: " + ROOT_BUSY}}));
    }
    EXPECT_EQ(all_presets(store), before);
    EXPECT_EQ(store.read({"D", "Pads"}), "D");
    EXPECT_EQ(hidden_in(disk->root() / "Pads"), std::vector<std::string>{});
}

// A change by path takes over what a killed folder delete left in the folder before it looks: the
// preset the delete had moved aside is found under its name, changed as asked, and never comes
// back beside a new save as "A 2".
TEST_P(SharedDisk, AChangeByPathTakesOverTheFolderFirst) {
    base::testing::TempDir tmp;
    std::string why;
    const auto disk = Disk::make(GetParam(), tmp.path(), why);
    if (!disk) GTEST_SKIP() << "not run: " << why;
    const fs::path root = disk->root();
    const PresetPath a{"A", "Pads"};
    struct Case {
        const char* what;
        std::function<Status(DirStore&)> change;
        Status told;
        std::vector<std::string> after;
        std::optional<std::string> a_reads;
    };
    const Case cases[] = {
        {"delete", [&](DirStore& s) { return s.remove(a); }, std::nullopt, {"Pads/B"}, std::nullopt},
        {"rename", [&](DirStore& s) { return s.rename(a, "C"); }, std::nullopt, {"Pads/B", "Pads/C"}, std::nullopt},
        {"move", [&](DirStore& s) { return s.move_to(a, std::nullopt); }, std::nullopt, {"A", "Pads/B"}, std::nullopt},
        {"new save",
         [&](DirStore& s) { return s.write_new(a, "new"); },
         "a preset called \"Pads/A\" already exists",
         {"Pads/A", "Pads/B"},
         "a"},
        {"replacing save", [&](DirStore& s) { return s.write(a, "new"); }, std::nullopt, {"Pads/A", "Pads/B"}, "new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root);
        DirStore setup(root);
        ASSERT_FALSE(setup.write(a, "a"));
        ASSERT_FALSE(setup.write({"B", "Pads"}, "b"));
        const ListedFolder listed = setup.list_folder("Pads");
        const pid_t pid = child([&] {
            DirStore dying(root);
            dying.set_aside_hook([](std::string_view) { ::raise(SIGKILL); });
            (void)dying.remove_listed_folder(listed);
        });
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status));
        ASSERT_EQ(hidden_in(root / "Pads").size(), 1u);
        DirStore next(root);
        EXPECT_EQ(c.change(next), c.told);
        EXPECT_EQ(all_presets(next), c.after);
        EXPECT_EQ(next.read(a), c.a_reads);
        EXPECT_EQ(hidden_in(root / "Pads"), std::vector<std::string>{});
    }
}

// An import into folders another instance holds waits the bounded time once per busy folder, not
// once per preset: the rest of that folder's presets are skipped at once, and the summary names the
// folder that was busy. Nothing is written.
TEST_P(SharedDisk, AnImportWaitsOncePerBusyFolder) {
    base::testing::TempDir tmp;
    std::string why;
    const auto disk = Disk::make(GetParam(), tmp.path(), why);
    if (!disk) GTEST_SKIP() << "not run: " << why;
    const fs::path root = disk->root();
    const auto library_of = [](const std::vector<std::pair<std::string, int>>& folders) {
        std::string text = "# ondrel preset library\nlibrary = 1\n";
        for (const auto& [folder, count] : folders)
            for (int i = 0; i < count; ++i) text += fmt::format("[{}M{}]\nname = M{}\n", folder, i, i);
        return std::get<ondrel::library::Library>(ondrel::library::parse_library(text));
    };
    struct Case {
        const char* what;
        bool root_held;  // else "Pads"
        ondrel::library::Library library;
        std::vector<std::string> waited;  // each bounded wait that ran out, by folder ("": the preset folder)
        std::string summary;
    };
    const Case cases[] = {
        {"a busy folder",
         false,
         library_of({{"Pads/", 30}}),
         {"Pads"},
         "Imported 0 presets (30 skipped: folder “Pads”: " + FOLDER_BUSY + ")"},
        {"a busy preset folder",
         true,
         library_of({{"Nf/", 10}, {"", 10}}),
         {""},
         "Imported 0 presets (20 skipped: folder “Nf”: Couldn't make the folder “Nf”: " + ROOT_BUSY + ")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root);
        DirStore store(root);
        ASSERT_FALSE(store.write({"Old", "Pads"}, "o"));
        const auto before = all_presets(store);
        std::vector<std::string> waited;
        store.set_lock_hook([&](const std::optional<std::string>& folder, bool busy) {
            if (busy) waited.push_back(folder.value_or(""));
        });
        const HeldLock other(c.root_held ? root : root / "Pads");
        ASSERT_TRUE(other.held());
        EXPECT_EQ(ondrel::library::import_library(store, c.library, std::nullopt).summary(), c.summary);
        EXPECT_EQ(waited, c.waited);
        EXPECT_EQ(all_presets(store), before);
    }
}

// An import's summary counts presets and names a folder's own trouble as the folder's, told once
// for every preset it kept out. A flush the disk fails is the disk's error, with the presets named
// and flushed counted (a file whose flush failed is never named), and a signal that interrupts a
// flush is no error. A name with a control character and a preset the store would not read back
// are skipped and named, the name shown without the character. Nothing is left under a private name.
TEST(StoreOnDisk, AnImportSaysWhatItImportedAndWhatKeptTheRestOut) {
    base::testing::TempDir tmp;
    const fs::path root = tmp.path() / "presets";
    const auto library_of = [](std::string_view folder, int count, std::string_view more = {}) {
        std::string text = fmt::format("# ondrel preset library\nlibrary = 1\n[{}/]\n", folder);
        for (int i = 0; i < count; ++i) text += fmt::format("[{}/M{}]\nname = M{}\n", folder, i, i);
        text += more;
        return std::get<ondrel::library::Library>(ondrel::library::parse_library(text));
    };
    using Fault = std::function<int(bool folder, std::string_view)>;
    std::atomic<int> asked = 0;
    const Fault none = [](bool, std::string_view) { return 0; };
    const Fault files_fail = [](bool folder, std::string_view) { return folder ? 0 : EIO; };
    const Fault folders_fail = [](bool folder, std::string_view) { return folder ? EIO : 0; };
    const Fault interrupted = [&](bool, std::string_view) { return ++asked % 2 == 1 ? EINTR : 0; };
    const std::string big = fmt::format("[Imp/Big]\nname = Big\n# {}\n", std::string(MAX_FILE_BYTES, 'x'));
    struct Case {
        const char* what;
        std::optional<std::string> held;  // a folder another instance holds ("": the preset folder)
        Fault fault;
        ondrel::library::Library library;
        std::string summary;
        std::size_t listed;  // presets listed afterwards, "Old" included
    };
    const Case cases[] = {
        {"a new folder the busy preset folder keeps from being made", "", none, library_of("Imp2", 20),
         "Imported 0 presets (20 skipped: folder “Imp2”: Couldn't make the folder “Imp2”: " + ROOT_BUSY + ")", 1},
        {"a busy folder", "Pads", none, library_of("Pads", 20),
         "Imported 0 presets (20 skipped: folder “Pads”: " + FOLDER_BUSY + ")", 1},
        {"the files' flushes fail", std::nullopt, files_fail, library_of("Imp", 7),
         "Imported 0 presets, but the disk reported an error as they were saved (Input/output error)", 1},
        {"the folders' flushes fail", std::nullopt, folders_fail, library_of("Imp", 7),
         "Imported 7 presets, but the disk reported an error as they were saved (Input/output error)", 8},
        {"every flush interrupted once", std::nullopt, interrupted, library_of("Imp", 7), "Imported 7 presets", 8},
        {"a NUL in a name", std::nullopt, none, library_of("Imp", 7, std::string("[Imp/A") + '\0' + "B]\nname = A\n"),
         "Imported 7 presets (1 skipped: “Imp/A\ufffdB”: a preset name can't hold control characters)", 8},
        {"a preset larger than the store reads", std::nullopt, none, library_of("Imp", 7, big),
         "Imported 7 presets (1 skipped: “Imp/Big”: the preset is larger than 4 MB)", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root);
        DirStore store(root);
        ASSERT_FALSE(store.write({"Old", "Pads"}, "o"));
        store.set_flush_fault(c.fault);
        std::optional<HeldLock> other;
        if (c.held) other.emplace(c.held->empty() ? root : root / *c.held);
        EXPECT_EQ(ondrel::library::import_library(store, c.library, std::nullopt).summary(), c.summary);
        other.reset();
        EXPECT_EQ(all_presets(store).size(), c.listed);
        EXPECT_EQ(ondrel_test::private_names(root), std::vector<std::string>{});
    }
    // The store refuses to write what it would not read back, also outside an import.
    DirStore store(root);
    EXPECT_EQ(store.write({"Big", std::nullopt}, std::string(MAX_FILE_BYTES + 1, 'x')),
              "Couldn't save “Big”: the preset is larger than 4 MB");
}

// A change whose folder another instance deletes or renames while it waits for the folder's lock
// says so, with the folder's name, and changes nothing: no raw error of the disk, no path, and no
// folder made again under the old name.
TEST_P(SharedDisk, AChangeWhoseFolderWentMeanwhileSaysSo) {
    base::testing::TempDir tmp;
    std::string why;
    const auto disk = Disk::make(GetParam(), tmp.path(), why);
    if (!disk) GTEST_SKIP() << "not run: " << why;
    const fs::path root = disk->root();
    struct Case {
        const char* what;
        std::function<void()> meanwhile;
        std::function<Status(DirStore&)> change;
        Status told;
        std::vector<std::string> after;
    };
    const std::string gone_saved = "“Pads” was deleted or renamed meanwhile; nothing was saved";
    const Case cases[] = {
        {"save, folder deleted",
         [&] { fs::remove(root / "Pads"); },
         [](DirStore& s) {
             return s.write_new({"X", "Pads"}, "x");
         },
         gone_saved,
         {"Top"}},
        {"save, folder renamed",
         [&] { fs::rename(root / "Pads", root / "Keys"); },
         [](DirStore& s) {
             return s.write({"X", "Pads"}, "x");
         },
         gone_saved,
         {"Top"}},
        {"move in, folder deleted",
         [&] { fs::remove(root / "Pads"); },
         [](DirStore& s) {
             return s.move_to({"Top", std::nullopt}, "Pads");
         },
         "“Pads” was deleted or renamed meanwhile; nothing was changed",
         {"Top"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root);
        DirStore store(root);
        ASSERT_FALSE(store.write({"Top", std::nullopt}, "t"));
        ASSERT_FALSE(store.add_folder("Pads"));
        store.set_lock_hook([&](const std::optional<std::string>& folder, bool busy) {
            if (folder == "Pads" && !busy) c.meanwhile();
        });
        EXPECT_EQ(c.change(store), c.told);
        EXPECT_EQ(all_presets(store), c.after);
        EXPECT_FALSE(fs::exists(root / "Pads"));
    }
}

// An export is "Exported" only when the file reads back as the exported text; where the disk kept
// something else (FUSE vfat refuses to set a file's length, and a disk may answer a write it did not
// keep), the old text goes back and the message says the export failed and nothing was changed.
TEST(StoreOnDisk, AnExportIsCheckedByReadingItBack) {
    const std::string old(100, 'o');
    struct Case {
        const char* disk;  // "local": a write the disk answers but does not keep, through the seam
        std::string text;
    };
    const Case cases[] = {{"vfat", std::string(3000, 'n')},
                          {"vfat", std::string(70000, 'n')},
                          {"vfat32", std::string(3000, 'n')},
                          {"local", std::string(3000, 'n')}};
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{}, {} bytes", c.disk, c.text.size()));
        base::testing::TempDir tmp;
        std::string why;
        const bool local = c.disk == std::string_view("local");
        const auto disk = local ? nullptr : Disk::make(c.disk, tmp.path(), why);
        if (!local && !disk) GTEST_SKIP() << "export to a FUSE vfat not shown: " << why;
        const fs::path at = local ? tmp.path() : disk->mount_point();
        const fs::path file = at / "Old.preset";
        std::ofstream(file) << old;
        const WriteFault lost_write = [&](std::size_t written) {
            if (written < c.text.size()) return 0;
            std::ofstream(file, std::ios::in | std::ios::out | std::ios::binary).write("XX", 2);
            return 0;
        };
        const Status said =
            write_in_place_at(AT_FDCWD, file.string(), c.text, "Old.preset", local ? lost_write : WriteFault());
        const std::string now = slurp(file);
        if (said) {
            EXPECT_EQ(*said, "Old.preset: " + std::string(ondrel::messages::NOT_READ_BACK));
            EXPECT_TRUE(now == old) << now.substr(0, 200);
        } else {
            EXPECT_TRUE(now == c.text) << now.substr(0, 200);
        }
        if (local) {
            EXPECT_TRUE(said);
        }
        EXPECT_EQ(copies_of(at, "Old.preset"), std::vector<std::string>{});
        EXPECT_EQ(hidden_in(at), std::vector<std::string>{});
    }
}

// A folder whose presets a lower layer of overlayfs holds is deleted by the first delete: a preset
// keeps its identity when a change copies it up to the upper layer.
TEST(StoreOnDisk, AFolderOfPresetsFromALowerOverlayLayerIsDeletedAtOnce) {
    base::testing::TempDir tmp;
    std::string why;
    const fs::path disk = tmp.path() / "ext4";
    const auto ext4 = OverlayMount::layered_disk(tmp.path(), why);
    if (!ext4) GTEST_SKIP() << "overlayfs test not run: " << why;
    {
        DirStore lower(disk / "lower" / "presets");
        for (const char* n : {"A", "B", "C"}) ASSERT_FALSE(lower.write({n, "Pads"}, n));
    }
    const fs::path at = tmp.path() / "overlay";
    const auto overlay = OverlayMount::make(disk, at);
    if (!overlay) GTEST_SKIP() << "overlayfs not mountable";
    DirStore store(at / "presets");
    EXPECT_EQ(store.remove_listed_folder(store.list_folder("Pads")), (Result<FolderLeft>{FolderLeft{}}));
    EXPECT_EQ(folders_of(store.tree()), std::vector<std::string>{""});
    EXPECT_EQ(hidden_in(at / "presets"), std::vector<std::string>{});
}
