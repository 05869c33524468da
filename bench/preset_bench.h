#pragma once
#include <stdlib.h>
#include <sys/mount.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include <fmt/format.h>

// What the preset benchmarks share: the disks they run on (the local disk, ext4 here, a tmpfs, and
// images made for the run: ntfs-3g, which needs root and mkfs.ntfs, and ext4 and XFS on a loop
// device, which need root) and the clock of a call's CPU.
namespace preset_bench {

namespace fs = std::filesystem;

// A fresh folder on the disk under `base`, removed at the end.
struct Scratch {
    fs::path path;
    explicit Scratch(const fs::path& base) {
        std::string pattern = (base / "qel7d-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

// This thread's CPU time, to the nanosecond (its resource usage counts in ticks of 4 ms).
inline double cpu_ms() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

enum Disk { EXT4 = 0, TMPFS = 1, NTFS = 2, LOOP_EXT4 = 3, LOOP_XFS = 4 };

inline const char* disk_name(int disk) {
    constexpr const char* NAMES[] = {"ext4", "tmpfs", "ntfs-3g", "ext4 image", "XFS image"};
    return NAMES[disk];
}

// An ntfs-3g image mounted in a scratch folder on the local disk, unmounted at the end.
struct NtfsImage {
    Scratch scratch{fs::temp_directory_path()};
    fs::path at = scratch.path / "ntfs";
    bool mounted = false;
    NtfsImage() {
        const fs::path image = scratch.path / "disk.img";
        fs::create_directories(at);
        std::ofstream(image).close();
        fs::resize_file(image, std::uintmax_t{1} << 30);
        mounted = std::system(fmt::format("mkfs.ntfs -q -F '{}' >/dev/null 2>&1", image.string()).c_str()) == 0 &&
                  std::system(fmt::format("ntfs-3g '{}' '{}'", image.string(), at.string()).c_str()) == 0;
    }
    NtfsImage(const NtfsImage&) = delete;
    NtfsImage& operator=(const NtfsImage&) = delete;
    ~NtfsImage() {
        if (mounted) (void)std::system(fmt::format("umount '{}'", at.string()).c_str());
    }
};

inline int quiet(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// A fresh 1 GB image of `type` ("ext4", "xfs") on a loop device, mounted in a scratch folder of the
// local disk; unmounted and let go of at the end.
class LoopImage {
public:
    explicit LoopImage(const std::string& type) {
        if (::geteuid() != 0) return;
        const fs::path image = scratch_.path / "disk.img";
        std::ofstream(image).close();
        fs::resize_file(image, std::uintmax_t{1} << 30);
        const std::string flags = type == "xfs" ? "-f" : "-F -E lazy_itable_init=0,lazy_journal_init=0";
        if (quiet(fmt::format("mkfs.{} -q {} '{}'", type, flags, image.string())) != 0) return;
        std::FILE* out = ::popen(fmt::format("losetup -f --show '{}' 2>/dev/null", image.string()).c_str(), "r");
        char buf[128] = {};
        if (out == nullptr) return;
        if (std::fgets(buf, sizeof buf, out) != nullptr) device_ = buf;
        ::pclose(out);
        while (!device_.empty() && device_.back() == '\n') device_.pop_back();
        fs::create_directories(at_);
        mounted_ = !device_.empty() && ::mount(device_.c_str(), at_.c_str(), type.c_str(), 0, nullptr) == 0;
    }
    LoopImage(const LoopImage&) = delete;
    LoopImage& operator=(const LoopImage&) = delete;
    ~LoopImage() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
        if (!device_.empty()) quiet(fmt::format("losetup -d {}", device_));
    }
    bool mounted() const { return mounted_; }
    const fs::path& at() const { return at_; }
    const std::string& device() const { return device_; }

private:
    Scratch scratch_{fs::temp_directory_path()};
    fs::path at_ = scratch_.path / "mnt";
    std::string device_;
    bool mounted_ = false;
};

// Where a run's store goes: one of the disks above; `base` is empty where it cannot be had.
struct Place {
    std::optional<NtfsImage> ntfs;
    std::optional<LoopImage> loop;
    fs::path base;
    explicit Place(int which) {
        if (which == NTFS) {
            ntfs.emplace();
            if (ntfs->mounted) base = ntfs->at;
        } else if (which == LOOP_EXT4 || which == LOOP_XFS) {
            loop.emplace(which == LOOP_EXT4 ? "ext4" : "xfs");
            if (loop->mounted()) base = loop->at();
        } else {
            base = which == EXT4 ? fs::temp_directory_path() : fs::path("/dev/shm");
        }
    }
    // Why `base` is empty.
    static const char* missing(int which) {
        return which == NTFS ? "no ntfs-3g image (needs root and mkfs.ntfs)"
                             : "no loop image (needs root, mkfs and a loop device)";
    }
};

// A fresh folder on one of the disks above for a run's store (`root`) and its files; none where the
// disk cannot be had (`missing` says why).
struct Room {
    Place place;
    std::optional<Scratch> scratch;
    const char* missing = nullptr;
    explicit Room(int which) : place(which) {
        if (place.base.empty()) missing = Place::missing(which);
        else scratch.emplace(place.base);
    }
    const fs::path& path() const { return scratch->path; }
    fs::path root() const { return scratch->path / "presets"; }
};

}  // namespace preset_bench
