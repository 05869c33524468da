// The user preset folder and the preset library at the sizes users reach: saving one preset with
// its flushes, importing a library into a folder on the local disk (one flush for the batch),
// deleting a large folder as the user was shown it, a search keystroke in the browser over a large
// store, and a library exported over a file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "ondrel/editor/browser.h"
#include "ondrel/editor/tests/fixture.h"
#include "ondrel/presets/dir_store.h"
#include "ondrel/presets/export_file.h"
#include "ondrel/presets/file_io.h"
#include "ondrel/presets/library.h"

namespace {

namespace fs = std::filesystem;
using namespace ondrel::presets;

std::string preset_text(int i) {
    std::string text = fmt::format("name = Preset {}\nproduct = qel-7d\nversion = 0.1.4\n", i);
    for (int p = 0; p < 180; ++p) text += fmt::format("p{} = 0.{}\n", p, (i + p) % 1000);
    return text;
}

const ondrel_model::preset::AppVersion app{"qel-7d", "0.1.4"};

// A fresh folder beside the system's temporary files (the local disk), removed at the end.
struct Scratch {
    fs::path path;
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "preset-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

// `count` presets over ten folders, as a library text.
std::string library_of(int count, bool tiny) {
    std::string text = "# ondrel preset library\nlibrary = 1\nproduct = qel-7d\nversion = 0.1.4\n";
    for (int i = 0; i < count; ++i)
        text += fmt::format("\n[Folder {}/Preset {}]\n{}", i % 10, i,
                            tiny ? fmt::format("name = P{}\n", i) : preset_text(i));
    return text;
}

// A folder of 10,000 preset files over five folders; listed with their names sorted.
void BM_TreeOf10000(benchmark::State& state) {
    Scratch s;
    const fs::path root = s.path / "presets";
    const char* folders[] = {"Bass", "Keys", "Lead", "Pad", "\u00C9chos"};
    for (const char* f : folders) fs::create_directories(root / f);
    for (int i = 0; i < 10000; ++i)
        std::ofstream(root / folders[i % 5] / fmt::format("{} Preset {}.preset", i % 3 == 0 ? "b" : "B", i)) << "x";
    DirStore store(root);
    for (auto _ : state) benchmark::DoNotOptimize(store.tree());
}
BENCHMARK(BM_TreeOf10000)->Unit(benchmark::kMillisecond);

// One Save on the local disk: a new preset, or one that replaces its earlier text.
void BM_SaveOne(benchmark::State& state) {
    Scratch s;
    DirStore store(s.path / "presets");
    const bool replace = state.range(0) != 0;
    const std::string text = preset_text(7);
    int i = 0;
    for (auto _ : state) {
        const PresetPath path{replace ? std::string("Pad") : fmt::format("Pad {}", i++), "Pads"};
        if (store.write(path, text)) state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_SaveOne)->Arg(0)->Arg(1)->ArgNames({"replace"})->Unit(benchmark::kMillisecond);

// This thread's CPU time in user space and in the system, in microseconds.
std::pair<double, double> thread_cpu_us() {
    rusage r{};
    ::getrusage(RUSAGE_THREAD, &r);
    const auto us = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec);
    };
    return {us(r.ru_utime), us(r.ru_stime)};
}

// Fixed runs where BENCH_SAVES says how many, so that strace can count the calls of that many saves.
void saves_from_env(benchmark::internal::Benchmark* b) {
    if (const char* n = std::getenv("BENCH_SAVES")) b->Iterations(std::atoi(n));
}

// One Save into a folder that already holds `presets` presets (10 or 20,000), a new preset or one
// that replaces its earlier text: what the save costs should not grow with the folder. The folder
// is listed first, as the browser does before the user saves. cpu_us counts the thread's CPU time
// per save (user and system); count its system calls by hand, as the difference between 101 saves and 1:
//   BENCH_SAVES=101 strace -c -f build/bench/preset_store_bench --benchmark_filter=SaveInto/presets:20000/replace:0
void BM_SaveInto(benchmark::State& state) {
    Scratch s;
    const fs::path root = s.path / "presets";
    fs::create_directories(root / "Pads");
    const auto presets = static_cast<int>(state.range(0));
    for (int i = 0; i < presets; ++i) std::ofstream(root / "Pads" / fmt::format("Preset {}.preset", i)) << "name = x\n";
    DirStore store(root);
    benchmark::DoNotOptimize(store.tree());
    const bool replace = state.range(1) != 0;
    const std::string text = preset_text(7);
    double user = 0, system = 0;
    for (auto _ : state) {
        const auto before = thread_cpu_us();
        if (store.write({"Pad", "Pads"}, text)) state.SkipWithError("save failed");
        const auto after = thread_cpu_us();
        user += after.first - before.first;
        system += after.second - before.second;
        if (replace) continue;
        // The folder keeps its size: the new preset goes again, untimed.
        state.PauseTiming();
        fs::remove(root / "Pads" / "Pad.preset");
        state.ResumeTiming();
    }
    const auto saves = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["cpu_us"] = (user + system) / saves;
    state.counters["user_us"] = user / saves;
    state.counters["system_us"] = system / saves;
}
BENCHMARK(BM_SaveInto)
    ->ArgNames({"presets", "replace"})
    ->Args({10, 0})
    ->Args({10, 1})
    ->Args({20000, 0})
    ->Args({20000, 1})
    ->Apply(saves_from_env)
    ->Unit(benchmark::kMillisecond);

// A library of 1,000 presets imported into a fresh preset folder on disk: every file written and
// renamed, then the batch flushed.
void BM_ImportIntoFolder1000(benchmark::State& state) {
    const auto lib = std::get<ondrel::library::Library>(ondrel::library::parse_library(library_of(1000, false)));
    Scratch s;
    int round = 0;
    for (auto _ : state) {
        DirStore disk(s.path / std::to_string(round++));
        benchmark::DoNotOptimize(ondrel::library::import_library(disk, lib, app).imported);
    }
}
BENCHMARK(BM_ImportIntoFolder1000)->Unit(benchmark::kMillisecond);

// A folder of 20,000 presets on the local disk deleted as the browser does it: listed when the
// question is asked, then each listed preset removed by identity and the folder with them. Making
// the folder is not timed.
void BM_DeleteFolderOf20000(benchmark::State& state) {
    Scratch s;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        DirStore store(s.path / std::to_string(round++));
        store.begin_batch();
        for (int i = 0; i < 20000; ++i)
            (void)store.write(PresetPath{fmt::format("Preset {}", i), "Pads"}, fmt::format("name = Preset {}\n", i));
        if (store.end_batch()) state.SkipWithError("making the folder failed");
        state.ResumeTiming();
        const ListedFolder listed = store.list_folder("Pads");
        const auto left = store.remove_listed_folder(listed);
        const auto* kept = std::get_if<FolderLeft>(&left);
        if (listed.presets.size() != 20000 || kept == nullptr || !kept->empty()) state.SkipWithError("delete failed");
    }
}
BENCHMARK(BM_DeleteFolderOf20000)->Unit(benchmark::kMillisecond)->Iterations(1);

// A library of 1,000 presets exported over the file chosen for it on the local disk, as a second
// export of the same library does.
void BM_ExportLibrary1000(benchmark::State& state) {
    const std::string text = library_of(1000, false);
    Scratch s;
    const std::string chosen = (s.path / "User presets.presetbank").string();
    std::ofstream(chosen) << text;
    for (auto _ : state)
        if (write_in_place_at(AT_FDCWD, chosen, text, "User presets.presetbank")) state.SkipWithError("export failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ExportLibrary1000)->Unit(benchmark::kMillisecond);

// A library of 50,000 tiny presets taken as a whole: parsed and, up to what the import takes,
// written into a preset folder. Reports the growth of the peak resident size.
void BM_LargeTinyLibrary(benchmark::State& state) {
    const std::string text = library_of(state.range(0), true);
    Scratch s;
    int round = 0;
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    for (auto _ : state) {
        const auto parsed = ondrel::library::parse_library(text);
        const auto* lib = std::get_if<ondrel::library::Library>(&parsed);
        if (lib == nullptr) continue;  // refused whole
        DirStore disk(s.path / std::to_string(round++));
        benchmark::DoNotOptimize(ondrel::library::import_library(disk, *lib, app).imported);
    }
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    state.counters["peak_growth_MiB"] = static_cast<double>(after.ru_maxrss - before.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_LargeTinyLibrary)
    ->Arg(20000)
    ->Arg(50000)
    ->ArgNames({"presets"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// One keystroke in the browser's search over 20,000 user presets on disk (ten folders), alone and
// with the panel drawn: "1" while the field is empty, else Backspace.
void BM_BrowserKeystroke20000(benchmark::State& state) {
    using namespace ondrel::browser;
    namespace raw = ondrel_core::input::raw;
    using ondrel_core::input::Key;
    Scratch s;
    auto store = std::make_unique<DirStore>(s.path / "presets");
    store->begin_batch();
    for (int i = 0; i < 20000; ++i)
        (void)store->write(PresetPath{fmt::format("Preset {}", i), fmt::format("Folder {}", i % 10)}, "name = x\n");
    (void)store->end_batch();
    ondrel_test::FakeLink::Log log;
    ondrel::editor::EditorState editor =
        ondrel_test::make_state(log, {.store = ondrel::editor::SharedPresetStore::make(std::move(store))});
    PresetBrowser b({0, 0, 520, 320}, SharedStore(editor.presets().store()), {}, editor.presets(),
                    ondrel_test::LAYOUT.width, ondrel_test::LAYOUT.height);
    auto context = editor.panel_context();
    const bool draw = state.range(0) != 0;
    auto pixmap = raster::Pixmap::make(520, 320);
    auto target = pixmap->as_mut();
    for (auto _ : state) {
        const bool empty = b.query().empty();
        const raw::Key k{empty ? Key::character(U'1') : Key::named(Key::Backspace), ondrel_core::input::Modifiers{},
                         true};
        benchmark::DoNotOptimize(b.input(k, 0, context).tag());
        if (draw) b.draw(target, raster::Transform::identity());
    }
}
BENCHMARK(BM_BrowserKeystroke20000)->Arg(0)->Arg(1)->ArgNames({"draw"})->Unit(benchmark::kMillisecond);

}  // namespace
