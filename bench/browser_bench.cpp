// The preset browser over 10,000 user presets (20 folders of 500, in memory and on disk): opening
// it, and one keystroke in its search field (the search re-reads the store and rebuilds the
// presets column), alone and with the panel drawn at zoom 1; and opening it on a folder of 100,000.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "ondrel/editor/browser.h"
#include "ondrel/editor/tests/fixture.h"
#include "ondrel/presets/tests/stores.h"

namespace {

using namespace ondrel::browser;
using ondrel_core::input::Key;
using ondrel_core::input::Modifiers;
namespace raw = ondrel_core::input::raw;

struct Setup {
    ondrel_test::FakeLink::Log log;
    ondrel::editor::EditorState state = ondrel_test::make_state(log);
    ondrel::editor::PanelContext context = state.panel_context();
    std::optional<base::testing::TempDir> dir;

    explicit Setup(bool on_disk, int folders = 20, int presets = 500) {
        auto store = ondrel_test::empty_store(dir, on_disk);
        for (int f = 0; f < folders; ++f) {
            const std::string folder = fmt::format("Folder {:02}", f);
            if (dir) std::filesystem::create_directories(dir->path() / "presets" / folder);
            for (int p = 0; p < presets; ++p) {
                const std::string name = fmt::format("Preset {} {:03}", f, p);
                // On disk, written as files directly: durably, 100,000 take minutes.
                if (dir) std::ofstream(dir->path() / "presets" / folder / (name + ".preset")) << "name = x\n";
                else (void)store->write(ondrel::presets::PresetPath::make(folder, name), "name = x\n");
            }
        }
        state = ondrel_test::make_state(log, {.store = ondrel::editor::SharedPresetStore::make(std::move(store))});
        state.presets().set_preset_name("Preset 7 250");
        state.presets().set_preset_place(UserPlace{"Folder 07"});
    }
    PresetBrowser open() {
        return PresetBrowser({0, 0, 400, 300}, ondrel::presets::SharedStore(state.presets().store()), {},
                             state.presets(), ondrel_test::LAYOUT.width, ondrel_test::LAYOUT.height);
    }
};

void BM_Open(benchmark::State& st) {
    Setup s(st.range(0) != 0);
    for (auto _ : st) {
        PresetBrowser b = s.open();
        benchmark::DoNotOptimize(b.entries().size());
    }
}
BENCHMARK(BM_Open)->Arg(0)->Arg(1)->ArgNames({"disk"})->Unit(benchmark::kMillisecond);

// Opened on the current preset's folder of 100,000 on disk, read before: every one of them is a row.
void BM_OpenOneLargeFolder(benchmark::State& st) {
    Setup s(true, 1, 100000);
    s.state.presets().set_preset_name("Preset 0 50000");
    s.state.presets().set_preset_place(UserPlace{"Folder 00"});
    // Read once the folder's change time has settled, so each opening's look finds it unchanged (as
    // the plug-in's, which runs on the store thread, costs the opening nothing).
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    while (!s.state.presets().look_at_store()) {
    }
    for (auto _ : st) {
        PresetBrowser b = s.open();
        benchmark::DoNotOptimize(b.entries().size());
    }
}
BENCHMARK(BM_OpenOneLargeFolder)->Unit(benchmark::kMillisecond);

// Each iteration is one keystroke: "1" while the field is empty (matching 1,000 or so names of all
// places), else Backspace.
void BM_Keystroke(benchmark::State& st) {
    Setup s(st.range(0) != 0);
    const bool draw = st.range(1) != 0;
    PresetBrowser b = s.open();
    auto pixmap = raster::Pixmap::make(400, 300);
    auto target = pixmap->as_mut();
    for (auto _ : st) {
        const bool empty = b.query().empty();
        const raw::Key k{empty ? Key::character(U'1') : Key::named(Key::Backspace), Modifiers{}, true};
        benchmark::DoNotOptimize(b.input(k, 0, s.context).tag());
        if (draw) b.draw(target, raster::Transform::identity());
    }
}
BENCHMARK(BM_Keystroke)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->ArgNames({"disk", "draw"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
