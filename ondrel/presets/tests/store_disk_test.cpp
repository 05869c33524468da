// The folder store on real file systems: a power cut right after saves, two plug-in instances
// changing one folder at once, and a full disk. Mounting needs root; without it (or without loop
// devices) the mounting tests skip and say why.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "base/testing/scratch.h"
#include "ondrel/presets/dir_store.h"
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

// An ext4 image on a loop device, mounted; unmounted and detached at the end.
class LoopMount {
public:
    // Empty when it can't be made; `why` then says what was missing.
    static std::optional<LoopMount> make(const fs::path& image, const fs::path& at, bool format, std::string& why) {
        if (::geteuid() != 0) {
            why = "needs root to mount a loop device";
            return std::nullopt;
        }
        if (format) {
            std::ofstream(image).close();
            fs::resize_file(image, 32 << 20);
            // No lazy initialisation: nothing may write behind the test's back.
            if (run(fmt::format("mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 '{}'", image.string())) !=
                0) {
                why = "mkfs.ext4 is not available";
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
        if (::mount(m.device_.c_str(), at.c_str(), "ext4", 0, "commit=600") != 0) {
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
    fs::create_directories(at);
    if (::geteuid() != 0 || ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "full disk not shown: needs root to mount a small tmpfs";
    DirStore store(at / "presets");
    Status failed;
    int saved = 0;
    for (; saved < 1000 && !failed; ++saved)
        failed = store.write({fmt::format("Pad {}", saved), std::nullopt}, std::string(8000, 'x'));
    ASSERT_TRUE(failed);
    EXPECT_EQ(*failed, fmt::format("Couldn't save “Pad {}”: No space left on device", saved - 1));
    for (const auto& e : fs::directory_iterator(at / "presets"))
        EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
    ::umount2(at.c_str(), MNT_DETACH);
}

// Two instances on one folder, in lock-step rounds: whatever the interleaving, no preset is lost.
struct Rounds {
    pthread_barrier_t barrier;
    int ok[2][200];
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

TEST(StoreOnDisk, TwoInstancesNeverLoseAPreset) {
    constexpr int ROUNDS = 200;
    base::testing::TempDir tmp;
    const fs::path root = tmp.path() / "presets";
    DirStore setup(root);
    for (int i = 0; i < ROUNDS; ++i) {
        ASSERT_FALSE(setup.write({fmt::format("X{}", i), std::nullopt}, "x"));
        ASSERT_FALSE(setup.write({fmt::format("Y{}", i), std::nullopt}, "y"));
        ASSERT_FALSE(setup.write({fmt::format("A{}", i), std::nullopt}, "a"));
    }
    auto* shared = static_cast<Rounds*>(
        ::mmap(nullptr, sizeof(Rounds), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(shared, MAP_FAILED);
    pthread_barrierattr_t attr;
    pthread_barrierattr_init(&attr);
    pthread_barrierattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_barrier_init(&shared->barrier, &attr, 2);

    // One renames X→T and then A→B; the other renames Y→T and then saves a new B.
    const auto instance = [&](int which) {
        DirStore store(root);
        for (int i = 0; i < ROUNDS; ++i) {
            pthread_barrier_wait(&shared->barrier);
            const PresetPath from{fmt::format("{}{}", which == 0 ? 'X' : 'Y', i), std::nullopt};
            shared->ok[which][i] = !store.rename(from, fmt::format("T{}", i)).has_value();
            pthread_barrier_wait(&shared->barrier);
            if (which == 0) (void)store.rename({fmt::format("A{}", i), std::nullopt}, fmt::format("B{}", i));
            else (void)store.write({fmt::format("B{}", i), std::nullopt}, "new");
        }
    };
    const pid_t a = child([&] { instance(0); });
    const pid_t b = child([&] { instance(1); });
    int status = 0;
    ::waitpid(a, &status, 0);
    ::waitpid(b, &status, 0);

    DirStore store(root);
    int both = 0, renamed_over = 0, new_b_lost = 0;
    for (int i = 0; i < ROUNDS; ++i) {
        if (shared->ok[0][i] && shared->ok[1][i]) ++both;
        const int left = store.exists({fmt::format("X{}", i), std::nullopt}) +
                         store.exists({fmt::format("Y{}", i), std::nullopt}) +
                         store.exists({fmt::format("T{}", i), std::nullopt});
        if (left != 2) ++renamed_over;
        if (store.read({fmt::format("B{}", i), std::nullopt}) != "new") ++new_b_lost;
    }
    EXPECT_EQ(both, 0);
    EXPECT_EQ(renamed_over, 0);
    EXPECT_EQ(new_b_lost, 0);
    pthread_barrier_destroy(&shared->barrier);
    ::munmap(shared, sizeof(Rounds));
}

}  // namespace
