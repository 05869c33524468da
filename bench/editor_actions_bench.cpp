// The editor's preset actions at 20,000 user presets (in one folder, and 100 in each of 200 folders)
// on the local disk, a tmpfs and an ntfs-3g image, driven as a user's clicks and keys reach the
// editor: raw events into the view, then its ticks (each with a render) until the action is carried
// out and a few more. An action's figure is its longest single call, by wall time and by this
// thread's CPU time; the first ▶ is the first click of a freshly opened instance. The table goes to
// stdout. The ntfs-3g image needs root and mkfs.ntfs; without them that run is skipped.
//   build/bench/editor_actions_bench
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "bench/preset_bench.h"
#include "ondrel/editor/browser.h"
#include "ondrel/editor/editor_view.h"
#include "ondrel/editor/tests/fixture.h"
#include "ondrel/panels/dialog.h"
#include "ondrel/panels/tests/kit_events.h"
#include "ondrel/panels/tooltip.h"
#include "ondrel/presets/dir_store.h"

namespace {

namespace fs = std::filesystem;
using namespace preset_bench;
using Clock = std::chrono::steady_clock;
using namespace ondrel_test::events;

constexpr int PRESETS = 20000;


// `folders` folders sharing PRESETS presets, written directly, then flushed.
void fill(const fs::path& root, int folders) {
    for (int f = 0; f < folders; ++f) {
        const fs::path dir = root / (folders == 1 ? std::string("Pads") : fmt::format("Folder {:03}", f));
        fs::create_directories(dir);
        for (int i = 0; i < PRESETS / folders; ++i) {
            ondrel_model::preset::Preset p;
            p.name = fmt::format("Preset {:05}", f * (PRESETS / folders) + i);
            p.values = {{ondrel_test::CUTOFF, static_cast<float>(i % 100) / 100.0f}};
            std::ofstream(dir / (p.name + ".preset")) << p.to_text(ondrel_test::SPECS);
        }
    }
    ::sync();
}

struct Worst {
    double wall = 0, cpu = 0;
};

// The test product's editor over a store at `root`, with the editor's own step budget.
struct Editor {
    ondrel_test::FakeLink::Log log;
    ondrel::editor::EditorState state;
    ondrel::editor::EditorView view;
    std::optional<raster::Pixmap> frame;
    double now = 1000.0;
    Worst worst;

    explicit Editor(const fs::path& root)
        : state(ondrel_test::make_state(log, {.store = ondrel::editor::SharedPresetStore::make(
                                                  std::make_unique<ondrel::presets::DirStore>(root))})),
          view(state, ondrel_test::faceplate()) {
        state.presets().set_step_budget(ondrel::presets::Budget::tick());
        const auto [w, h] = view.compositor().frame_size();
        frame = raster::Pixmap::make(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
    }
    void timed(const std::function<void()>& f) {
        const auto start = Clock::now();
        const double cpu = cpu_ms();
        f();
        worst.wall = std::max(worst.wall, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        worst.cpu = std::max(worst.cpu, cpu_ms() - cpu);
    }
    void send(const ondrel_core::input::RawKind& e) {
        timed([&] { view.handle(state, e, now); });
    }
    void tick() {
        now += 16.0;
        timed([&] { view.tick(state, now); });
        timed([&] {
            auto target = frame->as_mut();
            (void)view.render(state, target);
        });
    }
    void click(float x, float y) {
        send(press(x, y));
        send(release(x, y));
    }
    // Ticks until `done` (at most 2,000 ticks), then `more` ticks.
    void until(const std::function<bool()>& done, int more = 3) {
        for (int i = 0; i < 2000 && !done(); ++i) tick();
        for (int i = 0; i < more; ++i) tick();
    }
    Worst take() { return std::exchange(worst, Worst{}); }
};

// What the table shows: each action's longest call, by run.
std::map<std::string, std::map<std::string, Worst>> table;
std::vector<std::string> actions, runs;

void record(const std::string& run, const std::string& action, Worst w) {
    if (std::find(actions.begin(), actions.end(), action) == actions.end()) actions.push_back(action);
    if (std::find(runs.begin(), runs.end(), run) == runs.end()) runs.push_back(run);
    table[action][run] = w;
}

void print_table() {
    fmt::print("\n| action | {} |\n|---|{}\n", fmt::join(runs, " | "), std::string(runs.size() * 4, '-'));
    for (const auto& a : actions) {
        fmt::print("| {} |", a);
        for (const auto& r : runs) {
            const auto it = table[a].find(r);
            if (it == table[a].end()) fmt::print(" – |");
            else fmt::print(" {:.1f} / {:.1f} |", it->second.cpu, it->second.wall);
        }
        fmt::print("\n");
    }
    fmt::print("(longest call: thread CPU ms / wall ms)\n");
}

// args: disk (0 ext4, 1 tmpfs, 2 ntfs-3g), folders (1 or 200).
void BM_EditorActions(benchmark::State& bs) {
    const int disk = static_cast<int>(bs.range(0));
    const int folders = static_cast<int>(bs.range(1));
    const std::string run = fmt::format("{} {}",
                                        disk == EXT4    ? "ext4"
                                        : disk == TMPFS ? "tmpfs"
                                                        : "ntfs-3g",
                                        folders == 1 ? "1 folder" : "200 folders");
    for (auto _ : bs) {
        const Place place(disk);
        if (place.base.empty()) return bs.SkipWithError("no ntfs-3g image (needs root and mkfs.ntfs)");
        Scratch s(place.base);
        const fs::path root = s.path / "presets";
        fill(root, folders);

        Editor e(root);
        const auto& layout = e.state.layout();
        const auto& field = layout.controls[ondrel_test::PRESET].rect;
        const float fy = field.y + field.h / 2.0f;
        const auto name = [&] { return e.state.presets().name(); };
        const auto step = [&](const char* what, float x) {
            const auto before = name();
            e.click(x, fy);
            e.until([&] { return name() != before; });
            record(run, what, e.take());
        };
        step("▶, the first click after a fresh start", field.x + field.w - 4.0f);
        step("▶", field.x + field.w - 4.0f);
        step("◀", field.x + 4.0f);

        // The browser, over the dialog area, its lists' rows 18 high.
        const auto panels = [&] { return e.view.panel_count(); };
        e.click(field.x + field.w / 2.0f, fy);
        e.until([&] { return panels() == 1; }, 10);
        record(run, "the browser opens", e.take());
        const auto area = ondrel::editor::EditorView::dialog_area(layout);
        const ondrel::browser::BrowserGeometry g(area);
        const auto preset_row = [&](int i) { return g.preset_rows.y + 18.0f * static_cast<float>(i) + 9.0f; };
        const auto place_row = [&](int i) { return g.place_rows.y + 18.0f * static_cast<float>(i) + 9.0f; };
        const float px = g.preset_rows.x + 30.0f, qx = g.place_rows.x + 30.0f;

        {
            const auto before = name();
            e.click(px, preset_row(4));
            e.until([&] { return name() != before; }, 10);
            record(run, "loading a preset in the browser", e.take());
        }
        e.send(chr(U'7'));
        e.until([] { return false; }, 0);
        e.send(key(Key::Backspace));
        e.until([] { return false; }, 3);
        record(run, "search (a key, then Backspace)", e.take());

        const auto lettering = ondrel::tooltip::Lettering::shared();
        const std::string_view labels[] = {ondrel::browser::footer_label(ondrel::browser::FooterAction::Random),
                                           ondrel::browser::footer_label(ondrel::browser::FooterAction::Init),
                                           ondrel::browser::footer_label(ondrel::browser::FooterAction::Save),
                                           ondrel::browser::footer_label(ondrel::browser::FooterAction::SaveAs)};
        const auto footer = ondrel::browser::footer_rects(area, labels, [&](std::string_view t) {
            return lettering.width(t, ondrel::dialog::TEXT_SIZE, 1.0f);
        });
        const auto centre = [](const ondrel::panel::Rect& r) { return std::pair{r.x + r.w / 2, r.y + r.h / 2}; };
        {
            const auto [x, y] = centre(footer[0]);
            e.click(x, y);
            e.until([] { return false; }, 10);
            record(run, "Random", e.take());
        }
        {
            // Rename through the row's menu: its first item, one more character, Enter.
            e.send(ondrel_core::input::raw::Press{Modifiers::none(), {px, preset_row(1)}, Button::Right});
            e.until([&] { return panels() == 2; }, 0);
            const auto menu = *e.view.top_panel_rect();
            e.click(menu.x + 20.0f, menu.y + 12.0f);
            e.until([&] { return panels() == 2; }, 0);
            e.send(chr(U'x'));
            e.send(key(Key::Enter));
            e.until([] { return false; }, 10);
            record(run, "rename a preset", e.take());
        }
        {
            e.send(ondrel_core::input::raw::Press{Modifiers::none(), {px, preset_row(2)}, Button::Right});
            e.until([&] { return panels() == 2; }, 0);
            const auto menu = *e.view.top_panel_rect();
            e.click(menu.x + 20.0f, menu.y + 3.0f + 36.0f + 9.0f);
            e.until([&] { return panels() == 2; }, 0);
            e.send(key(Key::Enter));
            e.until([] { return false; }, 10);
            record(run, "delete a preset", e.take());
        }
        {
            // Dragged onto the root's row.
            e.send(press(px, preset_row(3)));
            e.send(move(px + 10.0f, preset_row(3)));
            e.send(move(qx, place_row(1)));
            e.send(release(qx, place_row(1)));
            e.until([] { return false; }, 10);
            record(run, "drag a preset to another folder", e.take());
        }
        {
            const auto [x, y] = centre(footer[3]);
            e.click(x, y);
            e.until([&] { return panels() == 2; }, 3);
            record(run, "Save As opens (browser)", e.take());
            e.send(key(Key::Escape));
            e.until([&] { return panels() == 1; }, 1);
            e.take();
        }
        {
            // The New Folder row is the places list's last: scrolled to the bottom first.
            e.send(ondrel_core::input::raw::Wheel{Modifiers::none(), {qx, place_row(1)}, {0.0f, -100000.0f}});
            e.until([] { return false; }, 1);
            e.take();
            const float bottom = g.place_rows.y + g.place_rows.h - 9.0f;
            const float y = folders == 1 ? place_row(3) : bottom;
            e.click(qx, y);
            e.until([&] { return panels() == 2; }, 5);
            record(run, "New Folder", e.take());
            e.send(key(Key::Escape));
            e.until([&] { return panels() == 1; }, 1);
            e.take();
        }
        e.send(key(Key::Escape));
        e.until([&] { return panels() == 0; }, 1);
        e.take();
    }
    print_table();
}
BENCHMARK(BM_EditorActions)
    ->ArgNames({"disk", "folders"})
    ->ArgsProduct({{TMPFS, EXT4, NTFS}, {1, 200}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
