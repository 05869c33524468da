// Long preset changes at the sizes users reach (20,000 presets), on the local disk (ext4), on
// a tmpfs and on an ntfs-3g image: a folder delete, a folder renamed preset by preset (the seam for
// disks that cannot rename without replacing) and a library import, also from a 60 MB library
// file and while another program writes to the same disk; an export of the store as a library,
// the write of a 24.5 MB library into a new file and over an existing one, and the first call of
// an import of that file. Each runs as one call (Budget::whole, what the one-call methods do) and in
// steps within the editor's tick budget; the counters give the total time, the longest single step,
// the most CPU one step took and the number of steps (and for the export, the peak resident memory
// and the room its text holds). Besides: one preset's read, and the stamps of 200 folders. The
// ntfs-3g image needs root and mkfs.ntfs; without them those runs are skipped. On a slow disk (an
// ext4 or XFS loop image whose writes this process may make only so many times a second, beside
// another program flushing there every 20 ms): an import stepped as the store thread steps it, and
// 20 saves of one preset (their median and longest). Those need root and a blkio cgroup.
//   build/bench/preset_job_bench --benchmark_repetitions=3
//   build/bench/preset_job_bench --benchmark_filter=SlowDisk
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/preset_bench.h"
#include "ondrel/presets/dir_store.h"
#include "ondrel/presets/export_file.h"
#include "ondrel/presets/file_io.h"
#include "ondrel/presets/library.h"
#include "ondrel/presets/tests/slow_disk.h"

namespace {

namespace fs = std::filesystem;
using namespace preset_bench;
using namespace ondrel::presets;
using Clock = std::chrono::steady_clock;

constexpr int PRESETS = 20000;

std::string preset_text(int i) {
    std::string text = fmt::format("name = Preset {}\nproduct = qel-7d\nversion = 0.1.4\n", i);
    for (int p = 0; p < 180; ++p) text += fmt::format("p{} = 0.{}\n", p, (i + p) % 1000);
    return text;
}


// Another program writing `megabytes` to the folder `dir` (no flushes of its own, as a recording
// or a copy does), begun before this returns; stopped at the end if it has not ended.
class Writer {
public:
    Writer(const fs::path& dir, int megabytes) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            const std::string chunk(1 << 20, 'w');
            std::FILE* out = std::fopen((dir / "writer.bin").c_str(), "wb");
            for (int i = 0; out != nullptr && i < megabytes; ++i) {
                if (std::fwrite(chunk.data(), 1, chunk.size(), out) != chunk.size()) break;
                if (i == 32) (void)!::write(ready[1], "r", 1);
            }
            if (out != nullptr) std::fclose(out);
            ::_exit(0);
        }
        ::close(ready[1]);
        char c = 0;
        (void)!::read(ready[0], &c, 1);
        ::close(ready[0]);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
};

// PRESETS preset files in "Pads", written directly, then flushed.
void fill(const fs::path& root) {
    fs::create_directories(root / "Pads");
    for (int i = 0; i < PRESETS; ++i)
        std::ofstream(root / "Pads" / fmt::format("Preset {}.preset", i)) << preset_text(i);
    ::sync();
}

// What the steps of a run took: wall and CPU time in all, the longest step by each, and steps.
struct Timing {
    double total = 0, cpu = 0, longest = 0, longest_cpu = 0, steps = 0;

    // Another run's: its times and steps summed, its longest steps kept where longer.
    void add(const Timing& t) {
        total += t.total;
        cpu += t.cpu;
        longest = std::max(longest, t.longest);
        longest_cpu = std::max(longest_cpu, t.longest_cpu);
        steps += t.steps;
    }
    // The counters of runs added: totals and steps a run, the longest steps of all.
    void count(benchmark::State& state) const {
        const double n = static_cast<double>(state.iterations());
        state.counters["total_ms"] = total / n;
        state.counters["cpu_ms"] = cpu / n;
        state.counters["longest_step_ms"] = longest;
        state.counters["longest_step_cpu_ms"] = longest_cpu;
        state.counters["steps"] = steps / n;
    }
};

// Makes a job and runs it to its end one step at a time within `budget`, timing it. Making it
// counts with its first step: the editor does both in the call that asks.
template <class Make>
auto time_job(benchmark::State& state, Make make, Budget budget, Timing& t) {
    const auto start = Clock::now();
    const double cpu_start = cpu_ms();
    auto job = make();
    auto from = start;
    double cpu_from = cpu_start;
    for (bool done = false; !done; ++t.steps) {
        done = job->step(budget);
        const auto now = Clock::now();
        const double cpu_now = cpu_ms();
        const double took = std::chrono::duration<double, std::milli>(now - from).count();
        t.longest = std::max(t.longest, took);
        t.longest_cpu = std::max(t.longest_cpu, cpu_now - cpu_from);
        if (std::getenv("BENCH_STEPS") != nullptr && (done || from == start || took > 30))
            fmt::print(stderr, "step {}: {:.1f} ms, {:.1f} ms CPU{}\n", t.steps, took, cpu_now - cpu_from,
                       done ? " (last)" : "");
        from = now;
        cpu_from = cpu_now;
    }
    t.total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    t.cpu += cpu_ms() - cpu_start;
    state.SetIterationTime(t.total / 1000.0);
    return job;
}

// args: disk (0 ext4, 1 tmpfs, 2 ntfs-3g), stepped (0 one call, 1 in steps). `make` gets the
// store's root, the store and the timer.
template <class Make>
void run(benchmark::State& state, Make make) {
    const Budget budget = state.range(1) != 0 ? Budget::tick() : Budget::whole();
    Timing all;
    for (auto _ : state) {
        Place place(static_cast<int>(state.range(0)));
        if (place.base.empty()) return state.SkipWithError("no ntfs-3g image (needs root and mkfs.ntfs)");
        Scratch s(place.base);
        const fs::path root = s.path / "presets";
        fill(root);
        DirStore store(root);
        Timing t;
        make(s.path, store, [&](auto make_job) { return time_job(state, make_job, budget, t); });
        all.add(t);
    }
    all.count(state);
}

void BM_FolderDelete(benchmark::State& state) {
    run(state, [](const fs::path&, DirStore& store, auto timed) {
        // The question, then the delete, as the user does them.
        auto question = timed([&] { return store.list_folder_job("Pads"); });
        timed([&] { return store.remove_listed_folder_job(question->result()); });
    });
}

void BM_FolderRenamePresetByPreset(benchmark::State& state) {
    simulate_missing({.noreplace = true, .birth_and_handle = false});
    run(state, [](const fs::path&, DirStore& store, auto timed) {
        timed([&] { return store.rename_folder_job("Pads", "Warm"); });
    });
    simulate_missing({});
}

void BM_LibraryImport(benchmark::State& state) {
    ondrel::library::Library lib;
    for (int i = 0; i < PRESETS; ++i)
        lib.presets.emplace_back(PresetPath{fmt::format("New {}", i), "Keys"}, preset_text(i));
    run(state, [&](const fs::path&, DirStore& store, auto timed) {
        // Handed over, as the editor hands the library it parsed.
        auto copy = lib;
        timed([&] { return ondrel::library::import_job(store, std::move(copy), std::nullopt); });
    });
}

// The same import in steps on the local disk while another program writes 600 MB to it.
void BM_LibraryImportBesideAWriter(benchmark::State& state) {
    ondrel::library::Library lib;
    for (int i = 0; i < PRESETS; ++i)
        lib.presets.emplace_back(PresetPath{fmt::format("New {}", i), "Keys"}, preset_text(i));
    run(state, [&](const fs::path& dir, DirStore& store, auto timed) {
        auto copy = lib;
        const Writer writer(dir, 600);
        timed([&] { return ondrel::library::import_job(store, std::move(copy), std::nullopt); });
    });
}

// A library file of 5,000 presets of 12 kB each (60 MB), imported as the editor imports a file it
// is given: read and parsed in steps, then imported in steps.
void BM_LibraryFileImport(benchmark::State& state) {
    std::string text = "# ondrel preset library\nlibrary = 1\n";
    for (int i = 0; i < 5000; ++i) {
        text += fmt::format("\n[Big/Preset {}]\nname = Preset {}\n", i, i);
        for (int p = 0; p < 1000; ++p) text += fmt::format("p{} = 0.{}\n", p, (i + p) % 1000);
    }
    const Scratch file_dir(fs::temp_directory_path());
    const fs::path file = file_dir.path / "big.presetbank";
    std::ofstream(file) << text;
    run(state, [&](const fs::path&, DirStore& store, auto timed) {
        // Read and parsed in steps, then imported in steps, as the editor does with a file.
        auto read = timed([&] { return ondrel::library::read_library_job(AT_FDCWD, file.string(), true, "big"); });
        auto& content = std::get<ondrel::library::LibraryFile>(read->result()).content;
        auto lib = std::move(std::get<ondrel::library::Library>(content));
        timed([&] { return ondrel::library::import_job(store, std::move(lib), std::nullopt); });
    });
}

void args(benchmark::internal::Benchmark* b) {
    b->ArgNames({"disk", "stepped"});
    for (const int disk : {EXT4, TMPFS, NTFS}) b->Args({disk, 0})->Args({disk, 1});
    b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
}

void stepped(benchmark::internal::Benchmark* b) {
    b->ArgNames({"disk", "stepped"});
    for (const int disk : {EXT4, TMPFS, NTFS}) b->Args({disk, 1});
    b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
}

// The browser's tree of the store, with PRESETS presets in "Pads": read as one call (what the
// browser did when it opened and after every change) or in steps within the editor's tick budget
// (what it does now).
void BM_BrowserTree(benchmark::State& state) {
    run(state, [&](const fs::path&, DirStore& store, auto timed) {
        auto tree = timed([&] { return store.tree_job(); });
        if (tree->result().size() != 2 || tree->result()[1].presets.size() != PRESETS)
            state.SkipWithError("the tree is not whole");
    });
}

// The process's peak resident memory in MB since the last reset_peak().
double peak_mb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::strtod(line.c_str() + 6, nullptr) / 1024;
    return 0;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Every preset of the store exported as a library, read in steps; its text is then handed over
// as the editor hands it to the exchange (moved). Besides the time: the process's peak resident
// memory over the export and the room its text holds (what it reserved).
void BM_LibraryExport(benchmark::State& state) {
    run(state, [&](const fs::path&, DirStore& store, auto timed) {
        reset_peak();
        auto job = timed([&] { return ondrel::library::export_job(store, std::nullopt); });
        auto* made = std::get_if<ondrel::library::Exported>(&job->result());
        if (made == nullptr || made->count != PRESETS) return state.SkipWithError("the export is not whole");
        const std::string handed = std::move(made->text);
        state.counters["text_mb"] = static_cast<double>(handed.size()) / (1 << 20);
        state.counters["reserved_mb"] = static_cast<double>(handed.capacity()) / (1 << 20);
        state.counters["peak_rss_mb"] = peak_mb();
    });
}

// One preset (2.3 kB) read from a folder of the store, as an arrow step or a load reads it.
void BM_ReadOnePreset(benchmark::State& state) {
    Place place(static_cast<int>(state.range(0)));
    if (place.base.empty()) return state.SkipWithError("no ntfs-3g image (needs root and mkfs.ntfs)");
    Scratch s(place.base);
    const fs::path root = s.path / "presets";
    fs::create_directories(root / "Pads");
    std::ofstream(root / "Pads" / "Preset 7.preset") << preset_text(7);
    DirStore store(root);
    const PresetPath path{"Preset 7", "Pads"};
    const double cpu_start = cpu_ms();
    for (auto _ : state) benchmark::DoNotOptimize(store.read(path));
    state.counters["cpu_us"] = (cpu_ms() - cpu_start) * 1e3 / static_cast<double>(state.iterations());
}

// The picture's look at the store: the preset folder's stamp and each of its 200 folders'.
// Instructions per folder: valgrind --tool=callgrind --toggle-collect='*DirStore::stamp*'
//   build/bench/preset_job_bench --benchmark_filter=FolderStamps, over the calls it counts.
void BM_FolderStamps(benchmark::State& state) {
    constexpr int FOLDERS = 200;
    Scratch s(fs::temp_directory_path());
    const fs::path root = s.path / "presets";
    std::vector<std::optional<std::string>> folders{std::nullopt};
    for (int i = 0; i < FOLDERS; ++i) {
        folders.emplace_back(fmt::format("Folder {}", i));
        fs::create_directories(root / *folders.back());
    }
    // Settled, as folders mostly are: a time within two seconds of now gives no stamp.
    const timespec old[2] = {{1, 0}, {1, 0}};
    for (const auto& f : folders) ::utimensat(AT_FDCWD, (f ? root / *f : root).c_str(), old, 0);
    DirStore store(root);
    for (auto _ : state)
        for (const auto& f : folders) benchmark::DoNotOptimize(store.stamp(f));
    state.counters["folders"] = FOLDERS;
    state.SetItemsProcessed(state.iterations() * (FOLDERS + 1));
}

// A library of 24.5 MB, as an export of PRESETS presets writes it.
std::string library_text(char fill) {
    std::string text = "# ondrel preset library\nlibrary = 1\n";
    for (int i = 0; text.size() < (std::size_t{49} << 19); ++i)
        text += fmt::format("\n[Pads/Preset {}]\n{}", i, preset_text(i + fill));
    return text;
}

// The export's text written into the chosen file after the dialog answers: args disk, stepped,
// and over (0: a new file; 1: over a library of the same size, whose copy is kept first). Only the
// write is timed.
void BM_ExportWrite(benchmark::State& state) {
    const Budget budget = state.range(1) != 0 ? Budget::tick() : Budget::whole();
    const std::string old = library_text('o'), text = library_text('n');
    Timing all;
    for (auto _ : state) {
        Place place(static_cast<int>(state.range(0)));
        if (place.base.empty()) return state.SkipWithError("no ntfs-3g image (needs root and mkfs.ntfs)");
        Scratch s(place.base);
        const fs::path file = s.path / "User presets.presetbank";
        if (state.range(2) != 0) std::ofstream(file) << old;
        ::sync();
        Timing t;
        // Moved in, as the editor hands over an export's text.
        std::string handed = text;
        auto job = time_job(
            state,
            [&] { return write_in_place_job(AT_FDCWD, file.string(), std::move(handed), "User presets.presetbank"); },
            budget, t);
        if (job->result()) return state.SkipWithError(job->result()->c_str());
        all.add(t);
    }
    all.count(state);
}

// The first call of an import of a 24.5 MB library file, as the editor makes it when the file is
// picked or dropped: the read job made and stepped once within the tick's budget.
void BM_ImportFirstCall(benchmark::State& state) {
    const std::string text = library_text('i');
    double longest = 0, longest_cpu = 0;
    for (auto _ : state) {
        Place place(static_cast<int>(state.range(0)));
        if (place.base.empty()) return state.SkipWithError("no ntfs-3g image (needs root and mkfs.ntfs)");
        Scratch s(place.base);
        const fs::path file = s.path / "User presets.presetbank";
        std::ofstream(file) << text;
        ::sync();
        const auto start = Clock::now();
        const double cpu_start = cpu_ms();
        auto job = ondrel::library::read_library_job(AT_FDCWD, file.string(), true, "library");
        benchmark::DoNotOptimize(job->step(Budget::tick()));
        const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        longest = std::max(longest, took);
        longest_cpu = std::max(longest_cpu, cpu_ms() - cpu_start);
        state.SetIterationTime(took / 1000.0);
    }
    state.counters["longest_ms"] = longest;
    state.counters["longest_cpu_ms"] = longest_cpu;
}

BENCHMARK(BM_FolderDelete)->Apply(args);
BENCHMARK(BM_FolderRenamePresetByPreset)->Apply(args);
BENCHMARK(BM_LibraryImport)->Apply(args);
BENCHMARK(BM_BrowserTree)->Apply(args);
BENCHMARK(BM_LibraryImportBesideAWriter)
    ->ArgNames({"disk", "stepped"})
    ->Args({EXT4, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_LibraryFileImport)->Apply(stepped);
BENCHMARK(BM_LibraryExport)->Apply(stepped);
BENCHMARK(BM_ExportWrite)
    ->ArgNames({"disk", "stepped", "over"})
    ->ArgsProduct({{EXT4, TMPFS, NTFS}, {1}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_ReadOnePreset)->ArgNames({"disk"})->Arg(EXT4)->Arg(TMPFS)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FolderStamps)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImportFirstCall)
    ->ArgNames({"disk"})
    ->DenseRange(EXT4, NTFS)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// A loop image of `disk` whose writes this process makes at most `iops` times a second while
// another program flushes there every 20 ms; `base` is empty (and `why` says why) where there is none.
struct SlowDisk {
    Place place;
    std::unique_ptr<ondrel_test::SlowGroup> group;
    std::optional<ondrel_test::Flusher> other;
    std::string why;
    SlowDisk(int disk, unsigned iops) : place(disk) {
        if (place.base.empty()) {
            why = Place::missing(disk);
            return;
        }
        group = ondrel_test::SlowGroup::make(place.loop->device(), iops, why);
        if (!group) return;
        other.emplace(place.base, 20);
        group->join();
    }
    SlowDisk(const SlowDisk&) = delete;
    SlowDisk& operator=(const SlowDisk&) = delete;
    bool ready() const { return group != nullptr; }
};

// args: disk (3 an ext4 image, 4 an XFS image), writes a second, presets (in 10 folders). The
// import stepped within the editor's tick budget, on this thread as on the store thread.
void BM_SlowDiskImport(benchmark::State& state) {
    const int count = static_cast<int>(state.range(2));
    ondrel::library::Library lib;
    for (int i = 0; i < count; ++i)
        lib.presets.emplace_back(PresetPath{fmt::format("New {}", i), fmt::format("Kit {}", i % 10)}, preset_text(i));
    Timing all;
    for (auto _ : state) {
        SlowDisk slow(static_cast<int>(state.range(0)), static_cast<unsigned>(state.range(1)));
        if (!slow.ready()) return state.SkipWithError(slow.why.c_str());
        DirStore store(slow.place.base / "presets");
        auto copy = lib;
        Timing t;
        auto job = time_job(
            state, [&] { return ondrel::library::import_job(store, std::move(copy), std::nullopt); }, Budget::tick(),
            t);
        if (job->result().imported != static_cast<std::size_t>(count))
            return state.SkipWithError(job->result().summary().c_str());
        all.add(t);
    }
    all.count(state);
}

// args: disk (3 an ext4 image, 4 an XFS image). One preset saved over itself 20 times, as Save
// does; the median and the longest save.
void BM_SlowDiskSave(benchmark::State& state) {
    std::vector<double> took;
    for (auto _ : state) {
        SlowDisk slow(static_cast<int>(state.range(0)), 40);
        if (!slow.ready()) return state.SkipWithError(slow.why.c_str());
        DirStore store(slow.place.base / "presets");
        const PresetPath path{"Pad", "Kit"};
        for (int i = 0; i < 20; ++i) {
            const auto start = Clock::now();
            if (const auto failed = store.write(path, preset_text(i))) return state.SkipWithError(failed->c_str());
            took.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    }
    std::sort(took.begin(), took.end());
    state.counters["median_ms"] = took[took.size() / 2];
    state.counters["longest_ms"] = took.back();
}

BENCHMARK(BM_SlowDiskImport)
    ->ArgNames({"disk", "iops", "presets"})
    ->Args({LOOP_EXT4, 40, 1000})
    ->Args({LOOP_XFS, 40, 1000})
    ->Args({LOOP_XFS, 200, 20000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_SlowDiskSave)
    ->ArgNames({"disk"})
    ->Arg(LOOP_EXT4)
    ->Arg(LOOP_XFS)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
