// An import of 20,000 presets of 600 bytes in 10 folders on ext4 and XFS loop images, stepped
// within the editor's tick budget, beside what the same kind of disk takes for the same files in
// the same order (the reference, on a fresh image of the same run): each file written under a
// private name with its write-back started, flushed (fdatasync) from 8 threads as it is written,
// renamed once its flush returned, and its folder flushed after every 64 names and at the end.
// Counters: both totals, their ratio, the CPU time of the thread that steps the import, and its
// longest step. Loop devices need root and
// mkfs.ext4/mkfs.xfs; without them the runs are skipped.
//   build/bench/preset_flush_bench --benchmark_repetitions=3
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/preset_bench.h"
#include "ondrel/presets/dir_store.h"
#include "ondrel/presets/library.h"

namespace {

namespace fs = std::filesystem;
using namespace preset_bench;
using namespace ondrel::presets;
using Clock = std::chrono::steady_clock;

constexpr int PRESETS = 20000;
constexpr int FOLDERS = 10;
constexpr int FLUSHERS = 8;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A preset of 600 bytes.
std::string preset_text(int i) {
    std::string text = fmt::format("name = Preset {}\nproduct = qel-7d\nversion = 0.1.4\n", i);
    for (int p = 0; text.size() < 560; ++p) text += fmt::format("p{} = 0.{}\n", p, (i + p) % 1000);
    text += "# ";
    text.resize(599, 'x');
    return text + "\n";
}

// The disk's own time for the files, in the store's order: see the top of this file.
double reference_ms(const fs::path& root) {
    const auto start = Clock::now();
    fs::create_directories(root);
    const int root_fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::vector<int> dirs;
    for (int f = 0; f < FOLDERS; ++f) {
        fs::create_directory(root / fmt::format("Folder {}", f));
        dirs.push_back(::open((root / fmt::format("Folder {}", f)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    ::fsync(root_fd);
    std::mutex m;
    std::condition_variable cv;
    std::deque<int> written;  // presets written, not yet handed to a flusher
    std::vector<int> named(FOLDERS, 0);
    bool ended = false;
    const auto folder_of = [](int i) { return i / (PRESETS / FOLDERS); };
    std::vector<std::thread> flushers;
    for (int t = 0; t < FLUSHERS; ++t)
        flushers.emplace_back([&] {
            std::unique_lock lock(m);
            for (;;) {
                cv.wait(lock, [&] { return ended || !written.empty(); });
                if (written.empty()) return;
                const int i = written.front();
                written.pop_front();
                lock.unlock();
                const int dir = dirs[static_cast<std::size_t>(folder_of(i))];
                const std::string temp = fmt::format(".Preset {}.tmp", i);
                const int fd = ::openat(dir, temp.c_str(), O_RDONLY | O_CLOEXEC);
                ::fdatasync(fd);
                ::close(fd);
                ::renameat2(dir, temp.c_str(), dir, fmt::format("Preset {}.preset", i).c_str(), RENAME_NOREPLACE);
                lock.lock();
                if (++named[static_cast<std::size_t>(folder_of(i))] % 64 == 0) {
                    lock.unlock();
                    ::fsync(dir);
                    lock.lock();
                }
            }
        });
    for (int i = 0; i < PRESETS; ++i) {
        const std::string text = preset_text(i);
        const int dir = dirs[static_cast<std::size_t>(folder_of(i))];
        const int fd = ::openat(dir, fmt::format(".Preset {}.tmp", i).c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        (void)!::write(fd, text.data(), text.size());
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        ::close(fd);
        {
            const std::lock_guard lock(m);
            written.push_back(i);
        }
        cv.notify_one();
    }
    {
        const std::lock_guard lock(m);
        ended = true;
    }
    cv.notify_all();
    for (auto& t : flushers) t.join();
    for (const int dir : dirs) {
        ::fsync(dir);
        ::close(dir);
    }
    ::close(root_fd);
    return ms_since(start);
}

// args: disk (0 ext4, 1 XFS). The reference on one fresh image, then the import on another.
void BM_ImportBesideTheDisksOwnTime(benchmark::State& state) {
    const std::string type = state.range(0) == 0 ? "ext4" : "xfs";
    ondrel::library::Library lib;
    for (int i = 0; i < PRESETS; ++i)
        lib.presets.emplace_back(
            PresetPath{fmt::format("Preset {}", i), fmt::format("Folder {}", i / (PRESETS / FOLDERS))}, preset_text(i));
    double reference = 0, total = 0, cpu = 0, longest = 0, steps = 0;
    for (auto _ : state) {
        {
            LoopImage disk(type);
            if (!disk.mounted()) return state.SkipWithError("no loop image (needs root, mkfs and a loop device)");
            reference += reference_ms(disk.at() / "presets");
        }
        LoopImage disk(type);
        if (!disk.mounted()) return state.SkipWithError("no loop image (needs root, mkfs and a loop device)");
        DirStore store(disk.at() / "presets");
        auto copy = lib;
        const auto start = Clock::now();
        const double cpu_start = cpu_ms();
        auto job = ondrel::library::import_job(store, std::move(copy), std::nullopt);
        for (bool done = false; !done; ++steps) {
            const auto from = Clock::now();
            done = job->step(Budget::tick());
            longest = std::max(longest, ms_since(from));
        }
        const double took = ms_since(start);
        total += took;
        cpu += cpu_ms() - cpu_start;
        state.SetIterationTime(took / 1000.0);
        if (job->result().imported != PRESETS) return state.SkipWithError(job->result().summary().c_str());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["import_ms"] = total / n;
    state.counters["import_cpu_ms"] = cpu / n;  // of the thread that steps it
    state.counters["reference_ms"] = reference / n;
    state.counters["to_reference"] = total / reference;
    state.counters["longest_step_ms"] = longest;
    state.counters["steps"] = steps / n;
}

BENCHMARK(BM_ImportBesideTheDisksOwnTime)
    ->ArgNames({"disk"})
    ->DenseRange(0, 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
