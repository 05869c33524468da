// The user preset folder and the preset library at the sizes users reach.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "ondrel/dir_store.h"
#include "ondrel/library.h"

namespace {

namespace fs = std::filesystem;
using namespace ondrel::presets;

std::string preset_text(int i) {
    std::string text = fmt::format("name = Preset {}\nproduct = qel-7d\nversion = 0.1.4\n", i);
    for (int p = 0; p < 180; ++p) text += fmt::format("p{} = 0.{}\n", p, (i + p) % 1000);
    return text;
}

const ondrel_model::preset::AppVersion app{"qel-7d", "0.1.4"};

// 1,000 presets over ten folders.
MemoryStore store_of_1000() {
    MemoryStore store;
    for (int i = 0; i < 1000; ++i)
        (void)store.write(PresetPath{fmt::format("Preset {}", i), fmt::format("Folder {}", i % 10)}, preset_text(i));
    return store;
}

// A folder of 10,000 preset files over five folders; listed with their names sorted.
void BM_TreeOf10000(benchmark::State& state) {
    std::string pattern = (fs::temp_directory_path() / "preset-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const fs::path root = fs::path(pattern) / "presets";
    const char* folders[] = {"Bass", "Keys", "Lead", "Pad", "\u00C9chos"};
    for (const char* f : folders) fs::create_directories(root / f);
    for (int i = 0; i < 10000; ++i)
        std::ofstream(root / folders[i % 5] / fmt::format("{} Preset {}.preset", i % 3 == 0 ? "b" : "B", i)) << "x";
    DirStore store(root);
    for (auto _ : state) benchmark::DoNotOptimize(store.tree());
    fs::remove_all(pattern);
}
BENCHMARK(BM_TreeOf10000)->Unit(benchmark::kMillisecond);

// Export a store of 1,000 presets, parse the library and import it into an empty store.
void BM_ExportImport1000(benchmark::State& state) {
    const MemoryStore store = store_of_1000();
    for (auto _ : state) {
        const auto out = ondrel::library::export_library(store, app);
        const auto lib = ondrel::library::parse_library(out.text);
        MemoryStore fresh;
        const auto result = ondrel::library::import_library(fresh, std::get<ondrel::library::Library>(lib), app);
        benchmark::DoNotOptimize(result.imported);
    }
}
BENCHMARK(BM_ExportImport1000)->Unit(benchmark::kMillisecond);

// The same library imported into a fresh preset folder on disk (every file written and renamed).
void BM_ImportIntoFolder1000(benchmark::State& state) {
    const MemoryStore store = store_of_1000();
    const auto lib = std::get<ondrel::library::Library>(
        ondrel::library::parse_library(ondrel::library::export_library(store, app).text));
    std::string pattern = (fs::temp_directory_path() / "preset-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    int round = 0;
    for (auto _ : state) {
        DirStore disk(fs::path(pattern) / std::to_string(round++));
        benchmark::DoNotOptimize(ondrel::library::import_library(disk, lib, app).imported);
    }
    fs::remove_all(pattern);
}
BENCHMARK(BM_ImportIntoFolder1000)->Unit(benchmark::kMillisecond);

}  // namespace
