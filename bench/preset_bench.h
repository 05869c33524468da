#pragma once
#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include <fmt/format.h>

// What the preset benchmarks share: the disks they run on (the local disk, ext4 here, a tmpfs, and an
// ntfs-3g image made for the run, which needs root and mkfs.ntfs) and the clock of a call's CPU.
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

enum Disk { EXT4 = 0, TMPFS = 1, NTFS = 2 };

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

// Where a run's store goes: one of the disks above; `base` is empty where it cannot be had.
struct Place {
    std::optional<NtfsImage> ntfs;
    fs::path base;
    explicit Place(int which) {
        if (which == NTFS) {
            ntfs.emplace();
            if (ntfs->mounted) base = ntfs->at;
        } else {
            base = which == EXT4 ? fs::temp_directory_path() : fs::path("/dev/shm");
        }
    }
};

}  // namespace preset_bench
