// The folder store through a power cut on ext4 and XFS: the file system is shut down without
// flushing its log (what a power cut leaves on the disk), right after "Saved" and "Imported" and at
// seeded moments of an import, then mounted again. Every preset a message counted must be whole,
// and no listed name may hold fewer bytes than were written. Also with the importing process's
// writes slowed by a blkio cgroup while another program flushes the same disk, where the machine
// offers one. Mounting needs root; without it the tests skip and say why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/types.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/testing/scratch.h"
#include "ondrel/presets/dir_store.h"
#include "ondrel/presets/library.h"
#include "ondrel/presets/store_job.h"
#include "ondrel/presets/tests/slow_disk.h"
#include "ondrel/presets/tests/stores.h"

#ifndef FS_IOC_SHUTDOWN
#define FS_IOC_SHUTDOWN _IOR('X', 125, __u32)
#endif

namespace {

using namespace ondrel::presets;
namespace fs = std::filesystem;
using ondrel_test::Flusher;
using ondrel_test::output_of;
using ondrel_test::run;
using ondrel_test::SlowGroup;
using ondrel_test::slurp;

constexpr __u32 SHUTDOWN_NO_LOG_FLUSH = 0x2;


// An ext4 or XFS image on a loop device, mounted; cut (shut down without its log flushed) and
// mounted again as often as a test likes.
class CutDisk {
public:
    static std::unique_ptr<CutDisk> make(const fs::path& dir, const std::string& type, std::string& why) {
        if (::geteuid() != 0) {
            why = "needs root to mount a loop device";
            return nullptr;
        }
        const fs::path image = dir / "disk.img";
        std::ofstream(image).close();
        fs::resize_file(image, type == "xfs" ? 320u << 20 : 96u << 20);
        const std::string flags = type == "xfs" ? "-f" : "-F -E lazy_itable_init=0,lazy_journal_init=0";
        if (run(fmt::format("mkfs.{} -q {} '{}'", type, flags, image.string())) != 0) {
            why = fmt::format("mkfs.{} is not available", type);
            return nullptr;
        }
        auto disk = std::unique_ptr<CutDisk>(new CutDisk(dir / "mnt", type));
        disk->device_ = output_of(fmt::format("losetup -f --show '{}' 2>/dev/null", image.string()));
        if (disk->device_.empty()) {
            why = "no loop device is available";
            return nullptr;
        }
        fs::create_directories(disk->at_);
        if (!disk->mount()) {
            why = fmt::format("mounting {} failed: {}", disk->device_, std::strerror(errno));
            return nullptr;
        }
        return disk;
    }
    CutDisk(const CutDisk&) = delete;
    CutDisk& operator=(const CutDisk&) = delete;
    ~CutDisk() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
        if (!device_.empty()) run(fmt::format("losetup -d {}", device_));
    }

    const fs::path& at() const { return at_; }
    const std::string& device() const { return device_; }

    // A power cut: what is not yet on the disk is lost, from this moment on nothing reaches it.
    void cut() const {
        const int fd = ::open(at_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        __u32 flags = SHUTDOWN_NO_LOG_FLUSH;
        ASSERT_EQ(::ioctl(fd, FS_IOC_SHUTDOWN, &flags), 0) << std::strerror(errno);
        ::close(fd);
    }
    // Unmounts and mounts again: the log is replayed as after a power cut.
    bool remount() {
        if (::umount2(at_.c_str(), 0) != 0) return false;
        mounted_ = false;
        return mount();
    }

private:
    CutDisk(fs::path at, std::string type) : at_(std::move(at)), type_(std::move(type)) {}
    bool mount() {
        // ext4 with a long commit interval: nothing reaches the disk unless it is flushed.
        mounted_ =
            ::mount(device_.c_str(), at_.c_str(), type_.c_str(), 0, type_ == "xfs" ? nullptr : "commit=600") == 0;
        return mounted_;
    }
    fs::path at_;
    std::string type_;
    std::string device_;
    bool mounted_ = false;
};

// A library of small presets in three folders and larger ones in the preset folder, and the text
// each name must hold.
struct Planned {
    ondrel::library::Library library;
    std::map<std::string, std::string> texts;  // "folder/name" or "name"
};

Planned planned() {
    Planned p;
    std::string lib = "# ondrel preset library\nlibrary = 1\n";
    const auto add = [&](const std::string& shown, std::string body) {
        lib += fmt::format("[{}]\n{}", shown, body);
        p.texts[shown] = std::move(body);
    };
    for (int i = 0; i < 60; ++i)
        add(fmt::format("F{}/Small {}", i % 3, i),
            fmt::format("name = Small {}\np1 = 0.{}\n# {}\n", i, i, std::string(560, 'a' + i % 26)));
    for (int i = 0; i < 8; ++i) {
        std::string body = fmt::format("name = Big {}\n", i);
        while (body.size() < (200u << 10)) body += fmt::format("# {}\n", std::string(100, 'A' + i));
        add(fmt::format("Big {}", i), std::move(body));
    }
    p.library = std::get<ondrel::library::Library>(ondrel::library::parse_library(lib));
    return p;
}

// Every preset listed under `root` holds exactly the text planned for its name; `counted` names
// are all listed. What is wrong, one line each.
std::vector<std::string> check(const fs::path& root, const Planned& p, std::size_t counted) {
    std::vector<std::string> wrong;
    std::size_t listed = 0;
    for (const auto& folder : DirStore(root).tree())
        for (const auto& name : folder.presets) {
            ++listed;
            const std::string shown = PresetPath{name, folder.name}.display();
            const auto planned_text = p.texts.find(shown);
            const std::string text = slurp(root / folder.name.value_or("") / (name + ".preset"));
            if (planned_text == p.texts.end()) wrong.push_back(fmt::format("“{}” was never written", shown));
            else if (text.size() != planned_text->second.size())
                wrong.push_back(
                    fmt::format("“{}” holds {} of {} bytes", shown, text.size(), planned_text->second.size()));
            else if (text != planned_text->second)
                wrong.push_back(fmt::format("“{}” holds other bytes than were written", shown));
        }
    if (listed < counted) wrong.push_back(fmt::format("{} listed, {} counted", listed, counted));
    return wrong;
}

// Where to cut: none (once the change has reported), or before this step of the import.
using CutAt = std::optional<std::size_t>;

// Runs the saves and the import in a child (in `group` where given), cutting power at `at`; the
// presets the import counted come back through a pipe (none when cut part-way).
std::size_t import_then_cut(CutDisk& disk, const fs::path& root, const Planned& p, CutAt at, const SlowGroup* group,
                            std::size_t* steps = nullptr) {
    const Flusher other(disk.at(), 25, group != nullptr);
    int out[2];
    if (::pipe(out) != 0) return 0;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        if (group) group->join();
        DirStore store(root);
        auto job = ondrel::library::import_job(store, p.library, std::nullopt);
        std::size_t step = 0;
        for (; !job->done(); ++step) {
            if (at && step == *at) {
                disk.cut();
                ::_exit(0);  // as in a power cut, nothing more reaches the disk
            }
            job->step(Budget::one_item());
        }
        const auto& result = job->result();
        if (result.summary() != fmt::format("Imported {} presets", p.texts.size())) {
            (void)!::write(out[1], result.summary().data(), result.summary().size());
            ::_exit(3);
        }
        disk.cut();
        const std::string told = fmt::format("{} {}", result.imported, step);
        (void)!::write(out[1], told.data(), told.size());
        ::_exit(0);
    }
    ::close(out[1]);
    char buf[512] = {};
    const ssize_t n = ::read(out[0], buf, sizeof buf - 1);
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the import failed: " << buf;
    std::size_t counted = 0, made = 0;
    if (n > 0) std::sscanf(buf, "%zu %zu", &counted, &made);
    if (steps != nullptr) *steps = made;
    return counted;
}

struct Cuts {
    const char* disk;
    bool slow;
};

class PowerCut : public ::testing::TestWithParam<Cuts> {};

TEST_P(PowerCut, EveryCountedPresetIsWholeAndNoNameIsShort) {
    base::testing::TempDir tmp;
    std::string why;
    auto disk = CutDisk::make(tmp.path(), GetParam().disk, why);
    if (!disk) GTEST_SKIP() << "power cut not shown: " << why;
    std::unique_ptr<SlowGroup> group;
    if (GetParam().slow) {
        group = SlowGroup::make(disk->device(), 30, why);
        if (!group) GTEST_SKIP() << "slow disk not shown: " << why;
    }
    const Planned p = planned();

    // Right after "Saved": single saves, each reported once on the disk.
    {
        const fs::path root = disk->at() / "saved";
        const Flusher other(disk->at(), 25, group != nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (group) group->join();
            DirStore store(root);
            for (const auto& [shown, text] : p.texts)
                if (shown.starts_with("F0/") && store.write({shown.substr(3), "F0"}, text)) ::_exit(3);
            disk->cut();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ASSERT_TRUE(disk->remount());
    EXPECT_EQ(check(disk->at() / "saved", p, 20), std::vector<std::string>{});
    // Right after "Imported": every preset it counted.
    std::size_t steps = 0;
    const std::size_t counted = import_then_cut(*disk, disk->at() / "imported", p, std::nullopt, group.get(), &steps);
    EXPECT_EQ(counted, p.texts.size());
    ASSERT_TRUE(disk->remount());
    EXPECT_EQ(check(disk->at() / "imported", p, counted), std::vector<std::string>{});

    // At seeded moments of an import: no listed name holds fewer bytes than were written.
    std::mt19937 seeded(7);
    const int points = GetParam().slow ? 4 : 16;
    for (int i = 0; i < points && steps > 0; ++i) {
        const std::size_t at = seeded() % steps;
        SCOPED_TRACE(fmt::format("cut before step {} of {}", at, steps));
        const fs::path root = disk->at() / fmt::format("cut {}", i);
        import_then_cut(*disk, root, p, at, group.get());
        ASSERT_TRUE(disk->remount());
        EXPECT_EQ(check(root, p, 0), std::vector<std::string>{});
    }
}

// Runs `change` in a child while another instance there imports with its files' flushes held
// (several under way, none returning), and cuts power as soon as `change` has reported. What
// `change` counted comes back (none where it failed).
std::optional<std::size_t> cut_beside_held_flushes(CutDisk& disk, const fs::path& busy_root, const Planned& p,
                                                   const std::function<std::optional<std::size_t>()>& change) {
    int out[2];
    if (::pipe(out) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        DirStore busy(busy_root);
        std::atomic<int> under_way = 0;
        std::promise<void> never;
        const auto held = never.get_future().share();
        busy.set_flush_fault([&](bool folder, std::string_view) {
            if (!folder) {
                ++under_way;
                held.wait();
            }
            return 0;
        });
        auto job = ondrel::library::import_job(busy, p.library, std::nullopt);
        while (under_way < 2 && !job->done())
            job->step(Budget{std::chrono::milliseconds(1), std::numeric_limits<std::size_t>::max()});
        if (under_way < 2) ::_exit(4);
        const auto counted = change();
        disk.cut();
        if (!counted) ::_exit(3);
        const std::string told = std::to_string(*counted);
        (void)!::write(out[1], told.data(), told.size());
        ::_exit(0);  // the held flushes end with the process, as with the power
    }
    ::close(out[1]);
    char buf[64] = {};
    const ssize_t n = ::read(out[0], buf, sizeof buf - 1);
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || n <= 0) return std::nullopt;
    return std::stoul(buf);
}

std::size_t listed(const fs::path& root) {
    std::size_t n = 0;
    for (const auto& folder : DirStore(root).tree()) n += folder.presets.size();
    return n;
}

class PowerCutBesideFlushes : public ::testing::TestWithParam<const char*> {};

// Right after "Saved" and after "Imported" while another instance's import has several flushes
// under way: every preset either counted is whole, and the held import left no name listed.
TEST_P(PowerCutBesideFlushes, EveryCountedPresetIsWhole) {
    base::testing::TempDir tmp;
    std::string why;
    auto disk = CutDisk::make(tmp.path(), GetParam(), why);
    if (!disk) GTEST_SKIP() << "power cut not shown: " << why;
    const Planned p = planned();
    const auto saved = cut_beside_held_flushes(*disk, disk->at() / "busy saving", p, [&] {
        DirStore store(disk->at() / "saved");
        std::size_t counted = 0;
        for (const auto& [shown, text] : p.texts)
            if (shown.starts_with("F0/")) {
                if (store.write({shown.substr(3), "F0"}, text)) return std::optional<std::size_t>();
                ++counted;
            }
        return std::optional<std::size_t>(counted);
    });
    ASSERT_EQ(saved, 20u);
    ASSERT_TRUE(disk->remount());
    EXPECT_EQ(check(disk->at() / "saved", p, *saved), std::vector<std::string>{});
    EXPECT_EQ(listed(disk->at() / "busy saving"), 0u);
    const auto imported = cut_beside_held_flushes(*disk, disk->at() / "busy importing", p, [&] {
        DirStore store(disk->at() / "imported");
        const auto result = ondrel::library::import_library(store, p.library, std::nullopt);
        if (result.summary() != fmt::format("Imported {} presets", p.texts.size())) return std::optional<std::size_t>();
        return std::optional<std::size_t>(result.imported);
    });
    ASSERT_EQ(imported, p.texts.size());
    ASSERT_TRUE(disk->remount());
    EXPECT_EQ(check(disk->at() / "imported", p, *imported), std::vector<std::string>{});
    EXPECT_EQ(listed(disk->at() / "busy importing"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Disks, PowerCutBesideFlushes, ::testing::Values("ext4", "xfs"),
                         [](const auto& info) { return std::string(info.param); });

INSTANTIATE_TEST_SUITE_P(
    Disks, PowerCut, ::testing::Values(Cuts{"ext4", false}, Cuts{"xfs", false}, Cuts{"ext4", true}, Cuts{"xfs", true}),
    [](const auto& info) { return fmt::format("{}{}", info.param.disk, info.param.slow ? "_slow" : ""); });

}  // namespace
