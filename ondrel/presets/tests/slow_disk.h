#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include <fmt/format.h>

// A slow, busy disk for the store's tests and benchmarks: a blkio cgroup whose processes may write
// to one device only so many times a second, and another program flushing a small file on the same
// disk at a steady pace.
namespace ondrel_test {

// A blkio cgroup whose processes may write `iops` times a second to the disk's device; removed
// when it goes.
class SlowGroup {
public:
    // None where the machine offers no blkio cgroup (`why` says so).
    static std::unique_ptr<SlowGroup> make(const std::string& device, unsigned iops, std::string& why) {
        const std::filesystem::path blkio = "/sys/fs/cgroup/blkio";
        struct stat st {};
        if (!std::filesystem::exists(blkio / "blkio.throttle.write_iops_device") || ::stat(device.c_str(), &st) != 0) {
            why = "the machine offers no blkio cgroup";
            return nullptr;
        }
        std::error_code ec;
        auto group = std::unique_ptr<SlowGroup>(new SlowGroup(blkio / fmt::format("qel7d-slow-{}", ::getpid())));
        if (!std::filesystem::create_directory(group->path_, ec) || ec) {
            why = "a blkio cgroup cannot be made here";
            return nullptr;
        }
        std::ofstream(group->path_ / "blkio.throttle.write_iops_device")
            << fmt::format("{}:{} {}\n", major(st.st_rdev), minor(st.st_rdev), iops);
        return group;
    }
    SlowGroup(const SlowGroup&) = delete;
    SlowGroup& operator=(const SlowGroup&) = delete;
    ~SlowGroup() {
        leave();
        ::rmdir(path_.c_str());
    }
    // Puts the calling process, every thread of it, in the group.
    void join() const { std::ofstream(path_ / "cgroup.procs") << ::getpid() << "\n"; }
    // Takes the calling process out again (a group is removed only once empty).
    void leave() const {
        if (std::ifstream(path_ / "cgroup.procs").peek() != EOF)
            std::ofstream(path_.parent_path() / "cgroup.procs") << ::getpid() << "\n";
    }

private:
    explicit SlowGroup(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

// Another program writing to the same disk: a child that flushes a small file in the folder `at`
// every `every_ms` while it lives (none where `on` is false).
class Flusher {
public:
    Flusher(const std::filesystem::path& at, unsigned every_ms, bool on = true) {
        if (!on) return;
        pid_ = ::fork();
        if (pid_ != 0) return;
        const int fd = ::open((at / "other.log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        for (unsigned i = 0;; ++i) {
            (void)!::pwrite(fd, &i, sizeof i, (i % 64) * 512);
            ::fdatasync(fd);
            ::usleep(every_ms * 1000);
        }
    }
    Flusher(const Flusher&) = delete;
    Flusher& operator=(const Flusher&) = delete;
    ~Flusher() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
};

}  // namespace ondrel_test
