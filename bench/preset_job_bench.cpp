// Long preset changes at the sizes users reach (20,000 presets), on the local disk (ext4) and on
// a tmpfs: a folder delete, a folder renamed preset by preset (the seam for disks that cannot
// rename without replacing) and a library import. Each runs as one call (Budget::whole, what the
// one-call methods do) and in steps within the editor's tick budget; the counters give the total
// time, the longest single step and the number of steps.
//   build/bench/preset_job_bench --benchmark_repetitions=3
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "ondrel/presets/dir_store.h"
#include "ondrel/presets/file_io.h"
#include "ondrel/presets/library.h"

namespace {

namespace fs = std::filesystem;
using namespace ondrel::presets;
using Clock = std::chrono::steady_clock;

constexpr int PRESETS = 20000;

std::string preset_text(int i) {
    std::string text = fmt::format("name = Preset {}\nproduct = qel-7d\nversion = 0.1.4\n", i);
    for (int p = 0; p < 180; ++p) text += fmt::format("p{} = 0.{}\n", p, (i + p) % 1000);
    return text;
}

// A fresh folder on the disk under `base`, removed at the end.
struct Scratch {
    fs::path path;
    explicit Scratch(const fs::path& base) {
        std::string pattern = (base / "preset-job-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

fs::path disk(int which) { return which == 0 ? fs::temp_directory_path() : fs::path("/dev/shm"); }

// PRESETS preset files in "Pads", written directly, then flushed.
void fill(const fs::path& root) {
    fs::create_directories(root / "Pads");
    for (int i = 0; i < PRESETS; ++i)
        std::ofstream(root / "Pads" / fmt::format("Preset {}.preset", i)) << preset_text(i);
    ::sync();
}

// Makes a job and runs it to its end one step at a time within `budget`, timing it: total, longest
// step, steps. Making it counts with its first step: the editor does both in the call that asks.
template <class Make>
auto time_job(benchmark::State& state, Make make, Budget budget, double& total, double& longest, double& steps) {
    const auto start = Clock::now();
    auto job = make();
    auto from = start;
    for (bool done = false; !done; ++steps) {
        done = job->step(budget);
        const auto now = Clock::now();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(now - from).count());
        if (std::getenv("BENCH_STEPS") != nullptr &&
            (done || from == start || now - from > std::chrono::milliseconds(30)))
            fmt::print(stderr, "step {}: {:.1f} ms{}\n", steps,
                       std::chrono::duration<double, std::milli>(now - from).count(), done ? " (last)" : "");
        from = now;
    }
    total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    state.SetIterationTime(total / 1000.0);
    return job;
}

// args: disk (0 ext4, 1 tmpfs), stepped (0 one call, 1 in steps).
template <class Make>
void run(benchmark::State& state, Make make) {
    const Budget budget = state.range(1) != 0 ? Budget::tick() : Budget::whole();
    double total = 0, longest = 0, steps = 0;
    for (auto _ : state) {
        Scratch s(disk(static_cast<int>(state.range(0))));
        const fs::path root = s.path / "presets";
        fill(root);
        DirStore store(root);
        double t = 0;
        make(store, [&](auto make_job) { return time_job(state, make_job, budget, t, longest, steps); });
        total += t;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["total_ms"] = total / n;
    state.counters["longest_step_ms"] = longest;
    state.counters["steps"] = steps / n;
}

void BM_FolderDelete(benchmark::State& state) {
    run(state, [](DirStore& store, auto timed) {
        // The question, then the delete, as the user does them.
        auto question = timed([&] { return store.list_folder_job("Pads"); });
        timed([&] { return store.remove_listed_folder_job(question->result()); });
    });
}

void BM_FolderRenamePresetByPreset(benchmark::State& state) {
    simulate_missing({.noreplace = true, .birth_and_handle = false});
    run(state, [](DirStore& store, auto timed) { timed([&] { return store.rename_folder_job("Pads", "Warm"); }); });
    simulate_missing({});
}

void BM_LibraryImport(benchmark::State& state) {
    ondrel::library::Library lib;
    for (int i = 0; i < PRESETS; ++i)
        lib.presets.emplace_back(PresetPath{fmt::format("New {}", i), "Keys"}, preset_text(i));
    run(state, [&](DirStore& store, auto timed) {
        timed([&] { return ondrel::library::import_job(store, lib, std::nullopt); });
    });
}

void args(benchmark::internal::Benchmark* b) {
    b->ArgNames({"tmpfs", "stepped"})->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1});
    b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
}

// The browser's tree of the store, with PRESETS presets in "Pads": read as one call (what the
// browser did when it opened and after every change) or in steps within the editor's tick budget
// (what it does now), on ext4, tmpfs or an ntfs-3g mount named by PRESET_BENCH_NTFS. The counters
// give the longest step and the CPU time (this thread's, user and system) of the costliest step
// and of a step on average.
double thread_cpu_ms() {
    rusage used{};
    ::getrusage(RUSAGE_THREAD, &used);
    const auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return ms(used.ru_utime) + ms(used.ru_stime);
}

void BM_BrowserTree(benchmark::State& state) {
    fs::path base = disk(static_cast<int>(std::min<std::int64_t>(state.range(0), 1)));
    if (state.range(0) == 2) {
        const char* ntfs = std::getenv("PRESET_BENCH_NTFS");
        if (ntfs == nullptr) return state.SkipWithError("PRESET_BENCH_NTFS names no ntfs-3g mount");
        base = ntfs;
    }
    const Budget budget = state.range(1) != 0 ? Budget::tick() : Budget::whole();
    double total = 0, longest = 0, cpu_longest = 0, cpu = 0, steps = 0;
    for (auto _ : state) {
        Scratch s(base);
        const fs::path root = s.path / "presets";
        fill(root);
        DirStore store(root);
        const auto start = Clock::now();
        auto job = store.tree_job();
        for (bool done = false; !done; ++steps) {
            const auto from = Clock::now();
            const double cpu_from = thread_cpu_ms();
            done = job->step(budget);
            const double step_cpu = thread_cpu_ms() - cpu_from;
            longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - from).count());
            cpu_longest = std::max(cpu_longest, step_cpu);
            cpu += step_cpu;
        }
        const double t = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        total += t;
        state.SetIterationTime(t / 1000.0);
        if (job->result().size() != 2 || job->result()[1].presets.size() != PRESETS)
            return state.SkipWithError("the tree is not whole");
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["total_ms"] = total / n;
    state.counters["longest_step_ms"] = longest;
    state.counters["longest_step_cpu_ms"] = cpu_longest;
    state.counters["cpu_per_step_ms"] = cpu / steps;
    state.counters["steps"] = steps / n;
}

BENCHMARK(BM_FolderDelete)->Apply(args);
BENCHMARK(BM_FolderRenamePresetByPreset)->Apply(args);
BENCHMARK(BM_LibraryImport)->Apply(args);
BENCHMARK(BM_BrowserTree)
    ->ArgNames({"disk", "stepped"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
