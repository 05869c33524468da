// The editor's preset actions driven as a host's clicks and keys reach it: raw events into the view,
// then its ticks (each with a render), 60 a second as a host's timer gives them, until the action is
// carried out and a few more. The store is on the store thread, as the plug-in puts it, so these are
// the host's UI thread's calls. An action's figure is its longest single call, by wall time and by
// this thread's CPU time; the first ▶ is the first click of a freshly opened instance; the idle
// editor's figure is its thread's CPU a second while nothing is asked.
//   - EditorActions: at 20,000 user presets (in one folder, and 100 in each of 200 folders) on the
//     local disk, a tmpfs and an ntfs-3g image; 100,000 in one folder; 1,000 folders of 10 on ntfs-3g.
//   - LongWork: an import of 2,000 picked in its dialog, Save, Save As, New Folder, an export of them
//     over a library of 60 MB, and the editor closed in the middle of another; on a loop image
//     ("slow": its writes throttled to 40 a second beside another program flushing every 20 ms,
//     the library 25 MB) too.
// The tables go to stdout. The images need root (and mkfs.ntfs, a loop device, a blkio cgroup);
// without them those runs are skipped. One run: --benchmark_filter='LongWork/disk:3/slow:1'.
//   build/bench/editor_actions_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "bench/preset_bench.h"
#include "ondrel/editor/browser.h"
#include "ondrel/editor/editor_view.h"
#include "ondrel/editor/tests/fixture.h"
#include "ondrel/panels/dialog.h"
#include "ondrel/panels/tests/kit_events.h"
#include "ondrel/panels/tooltip.h"
#include "ondrel/presets/dir_store.h"
#include "ondrel/presets/export_file.h"
#include "ondrel/presets/preset_io.h"
#include "ondrel/presets/store_thread.h"
#include "ondrel/presets/tests/slow_disk.h"

namespace {

namespace fs = std::filesystem;
using namespace preset_bench;
using Clock = std::chrono::steady_clock;
using namespace ondrel_test::events;

// `presets` presets shared by `folders` folders, written directly, then flushed.
void fill(const fs::path& root, int folders, int presets) {
    for (int f = 0; f < folders; ++f) {
        const fs::path dir = root / (folders == 1 ? std::string("Pads") : fmt::format("Folder {:03}", f));
        fs::create_directories(dir);
        for (int i = 0; i < presets / folders; ++i) {
            ondrel_model::preset::Preset p;
            p.name = fmt::format("Preset {:06}", f * (presets / folders) + i);
            p.values = {{ondrel_test::CUTOFF, static_cast<float>(i % 100) / 100.0f}};
            std::ofstream(dir / (p.name + ".preset")) << p.to_text(ondrel_test::SPECS);
        }
    }
    ::sync();
}

// The store the plug-in gives an instance: its disk calls on the store thread.
std::unique_ptr<ondrel::presets::PresetStore> store_at(const fs::path& root) {
    return ondrel::presets::on_store_thread(std::make_unique<ondrel::presets::DirStore>(root));
}

// A stand-in for the desktop's file dialogs, answered at once: an import picks `picked`, an export
// writes into `target` in steps, as the real exchange hands them over.
struct AnsweringIo final : ondrel::presets::PresetIo {
    using IoEvent = ondrel::presets::IoEvent;
    fs::path picked, target;
    std::deque<IoEvent> events;
    void export_(std::string_view, std::string text) override {
        const std::string name = target.filename().string();
        events.push_back({IoEvent::Kind::Writing, name, name,
                          ondrel::presets::write_in_place_job(AT_FDCWD, target.string(), std::move(text), name)});
    }
    void import() override { events.push_back({IoEvent::Kind::Picked, picked.string(), picked.filename().string()}); }
    std::optional<IoEvent> take_event() override {
        if (events.empty()) return std::nullopt;
        auto e = std::move(events.front());
        events.pop_front();
        return e;
    }
};

struct Worst {
    double wall = 0, cpu = 0;
};

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The test product's editor over a store at `root`, with the editor's own step budget and the
// answering exchange.
struct Editor {
    ondrel_test::FakeLink::Log log;
    ondrel::editor::EditorState state;
    std::optional<ondrel::editor::EditorView> view;
    AnsweringIo* io = nullptr;
    std::optional<raster::Pixmap> frame;
    Clock::time_point origin = Clock::now(), last_tick = origin;
    double now = 1000.0;
    double tick_cpu = 0;  // of the view's ticks alone, renders left out
    Worst worst;

    explicit Editor(const fs::path& root)
        : state(ondrel_test::make_state(log, {.store = ondrel::editor::SharedPresetStore::make(store_at(root))})) {
        state.presets().set_step_budget(ondrel::presets::Budget::tick());
        auto exchange = std::make_unique<AnsweringIo>();
        io = exchange.get();
        state.presets().attach_exchange(ondrel::presets::SharedPresetIo::make(std::move(exchange)));
        open();
    }
    void open() {
        view.emplace(state, ondrel_test::faceplate());
        const auto [w, h] = view->compositor().frame_size();
        frame = raster::Pixmap::make(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
    }
    // The host closes the editor's window (a new one opens later).
    void close() {
        timed([&] {
            view->cancel(state);
            view.reset();
        });
    }
    void timed(const std::function<void()>& f) {
        const auto start = Clock::now();
        const double cpu = cpu_ms();
        f();
        worst.wall = std::max(worst.wall, ms_since(start));
        worst.cpu = std::max(worst.cpu, cpu_ms() - cpu);
    }
    void send(const ondrel_core::input::RawKind& e) {
        now = 1000.0 + ms_since(origin);
        timed([&] { view->handle(state, e, now); });
    }
    // A host's timer tick, 16 ms after the last one.
    void tick() {
        std::this_thread::sleep_until(last_tick + std::chrono::milliseconds(16));
        last_tick = Clock::now();
        now = 1000.0 + ms_since(origin);
        const double cpu = cpu_ms();
        timed([&] { view->tick(state, now); });
        tick_cpu += cpu_ms() - cpu;
        timed([&] {
            auto target = frame->as_mut();
            (void)view->render(state, target);
        });
    }
    void click(float x, float y) {
        send(press(x, y));
        send(release(x, y));
    }
    void type(std::string_view text) {
        for (const char c : text) send(chr(static_cast<char32_t>(c)));
    }
    // Ticks until `done` (for at most ten minutes), then `more` ticks.
    void until(const std::function<bool()>& done, int more = 3) {
        const auto start = Clock::now();
        while (!done() && ms_since(start) < 600e3) {
            tick();
            if (std::getenv("BENCH_TRACE") != nullptr && static_cast<int>(ms_since(start)) % 5000 < 16)
                fmt::print(stderr, "waiting: {}\n", state.presets().notice().value_or(""));
        }
        for (int i = 0; i < more; ++i) tick();
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) tick();
    }
    // Ticks until the editor has nothing under way on the store thread, then `more` ticks.
    void settle(int more = 3) {
        until([&] { return !state.presets().working() && !state.presets().pending(); }, more);
    }
    struct Idle {
        Worst worst;
        double cpu_a_second, ticks_a_second;  // this thread's; its view's ticks alone
    };
    // Ticks for `seconds` with nothing asked.
    Idle idle(double seconds) {
        take();
        const auto start = Clock::now();
        const double cpu = cpu_ms(), ticks = tick_cpu;
        while (ms_since(start) < seconds * 1e3) tick();
        const double s = ms_since(start) / 1e3;
        return {take(), (cpu_ms() - cpu) / s, (tick_cpu - ticks) / s};
    }
    Worst take() { return std::exchange(worst, Worst{}); }
};

// What the tables show: each action's longest call, by run; the idle editor's CPU a second.
struct Table {
    std::map<std::string, std::map<std::string, Worst>> cells;
    std::map<std::string, std::map<std::string, double>> rates;
    std::vector<std::string> actions, runs;

    void name(const std::string& run, const std::string& action) {
        if (std::find(actions.begin(), actions.end(), action) == actions.end()) actions.push_back(action);
        if (std::find(runs.begin(), runs.end(), run) == runs.end()) runs.push_back(run);
    }
    void record(const std::string& run, const std::string& action, Worst w) {
        if (std::getenv("BENCH_TRACE") != nullptr)
            fmt::print(stderr, "{}: {}: {:.1f} / {:.1f}\n", run, action, w.cpu, w.wall);
        name(run, action);
        cells[action][run] = w;
    }
    void record_rate(const std::string& run, const std::string& action, double ms_a_second) {
        name(run, action);
        rates[action][run] = ms_a_second;
    }
    void print() {
        fmt::print("\n| action | {} |\n|---|{}\n", fmt::join(runs, " | "), std::string(runs.size() * 4, '-'));
        for (const auto& a : actions) {
            fmt::print("| {} |", a);
            for (const auto& r : runs) {
                if (const auto it = cells[a].find(r); it != cells[a].end())
                    fmt::print(" {:.1f} / {:.1f} |", it->second.cpu, it->second.wall);
                else if (const auto rate = rates[a].find(r); rate != rates[a].end())
                    fmt::print(" {:.2f} ms/s |", rate->second);
                else fmt::print(" – |");
            }
            fmt::print("\n");
        }
        fmt::print("(longest call on the editor's thread: thread CPU ms / wall ms; idle: its CPU ms a second)\n");
    }
};

// Where the browser's rows and footer buttons are, over the dialog area, its lists' rows 18 high.
struct BrowserSpots {
    ondrel::browser::BrowserGeometry g;
    std::vector<ondrel::panel::Rect> footer;
    float px, qx;

    explicit BrowserSpots(const ondrel::panel::Rect& area)
        : g(area), px(g.preset_rows.x + 30.0f), qx(g.place_rows.x + 30.0f) {
        using ondrel::browser::FooterAction;
        const auto lettering = ondrel::tooltip::Lettering::shared();
        const std::string_view labels[] = {
            ondrel::browser::footer_label(FooterAction::Export), ondrel::browser::footer_label(FooterAction::Import),
            ondrel::browser::footer_label(FooterAction::Random), ondrel::browser::footer_label(FooterAction::Init),
            ondrel::browser::footer_label(FooterAction::Save),   ondrel::browser::footer_label(FooterAction::SaveAs)};
        const auto rects = ondrel::browser::footer_rects(area, labels, [&](std::string_view t) {
            return lettering.width(t, ondrel::dialog::TEXT_SIZE, 1.0f);
        });
        footer.assign(rects.begin(), rects.end());
    }
    enum Button { EXPORT, IMPORT, RANDOM, INIT, SAVE, SAVE_AS };
    std::pair<float, float> button(Button b) const {
        const auto& r = footer[b];
        return {r.x + r.w / 2, r.y + r.h / 2};
    }
    float preset_row(int i) const { return g.preset_rows.y + 18.0f * static_cast<float>(i) + 9.0f; }
    float place_row(int i) const { return g.place_rows.y + 18.0f * static_cast<float>(i) + 9.0f; }
    // The New Folder row: the places list's last, once scrolled to the bottom (or the third with
    // one folder).
    float new_folder_row(bool one_folder) const {
        return one_folder ? place_row(3) : g.place_rows.y + g.place_rows.h - 9.0f;
    }
};

Table actions_table;

// args: disk (0 ext4, 1 tmpfs, 2 ntfs-3g), folders, presets.
void BM_EditorActions(benchmark::State& bs) {
    const int disk = static_cast<int>(bs.range(0));
    const int folders = static_cast<int>(bs.range(1));
    const int presets = static_cast<int>(bs.range(2));
    const std::string run = fmt::format("{} {} in {}", disk_name(disk), presets,
                                        folders == 1 ? "1 folder" : fmt::format("{} folders", folders));
    auto& table = actions_table;
    for (auto _ : bs) {
        const Room room(disk);
        if (room.missing) return bs.SkipWithError(room.missing);
        const fs::path root = room.root();
        fill(root, folders, presets);

        Editor e(root);
        const auto& layout = e.state.layout();
        const auto& field = layout.controls[ondrel_test::PRESET].rect;
        const float fy = field.y + field.h / 2.0f;
        const auto name = [&] { return e.state.presets().name(); };
        const auto step = [&](const char* what, float x) {
            const auto before = name();
            e.click(x, fy);
            e.until([&] { return name() != before; });
            table.record(run, what, e.take());
        };
        step("▶, the first click after a fresh start", field.x + field.w - 4.0f);
        step("▶", field.x + field.w - 4.0f);
        step("◀", field.x + 4.0f);
        {
            const auto idle = e.idle(5.0);
            table.record(run, "idle, 5 s: longest call", idle.worst);
            table.record_rate(run, "idle, 5 s: CPU a second", idle.cpu_a_second);
            table.record_rate(run, "idle, 5 s: CPU a second in ticks (no renders)", idle.ticks_a_second);
        }

        const auto panels = [&] { return e.view->panel_count(); };
        e.click(field.x + field.w / 2.0f, fy);
        e.until([&] { return panels() == 1; }, 10);
        table.record(run, "the browser opens", e.take());
        const BrowserSpots b(ondrel::editor::EditorView::dialog_area(layout));
        {
            const auto before = name();
            e.click(b.px, b.preset_row(4));
            e.until([&] { return name() != before; }, 10);
            table.record(run, "loading a preset in the browser", e.take());
        }
        {
            const auto idle = e.idle(3.0);
            table.record(run, "idle, browser open, 3 s: longest call", idle.worst);
            table.record_rate(run, "idle, browser open, 3 s: CPU a second", idle.cpu_a_second);
            table.record_rate(run, "idle, browser open, 3 s: CPU a second in ticks (no renders)", idle.ticks_a_second);
        }
        {
            // Clicks on the places: the root, then the first folder.
            e.click(b.qx, b.place_row(1));
            e.ticks(5);
            e.click(b.qx, b.place_row(2));
            e.ticks(5);
            table.record(run, "clicks on two places", e.take());
        }
        e.send(chr(U'7'));
        e.ticks(0);
        e.send(key(Key::Backspace));
        e.ticks(3);
        table.record(run, "search (a key, then Backspace)", e.take());
        {
            const auto [x, y] = b.button(BrowserSpots::RANDOM);
            e.click(x, y);
            e.ticks(10);
            table.record(run, "Random", e.take());
        }
        {
            // Rename through the row's menu: its first item, one more character, Enter.
            e.send(ondrel_core::input::raw::Press{Modifiers::none(), {b.px, b.preset_row(1)}, Button::Right});
            e.until([&] { return panels() == 2; }, 0);
            const auto menu = *e.view->top_panel_rect();
            e.click(menu.x + 20.0f, menu.y + 12.0f);
            e.until([&] { return panels() == 2; }, 0);
            e.send(chr(U'x'));
            e.send(key(Key::Enter));
            e.settle(10);
            table.record(run, "rename a preset", e.take());
        }
        {
            e.send(ondrel_core::input::raw::Press{Modifiers::none(), {b.px, b.preset_row(2)}, Button::Right});
            e.until([&] { return panels() == 2; }, 0);
            const auto menu = *e.view->top_panel_rect();
            e.click(menu.x + 20.0f, menu.y + 3.0f + 36.0f + 9.0f);
            e.until([&] { return panels() == 2; }, 0);
            e.send(key(Key::Enter));
            e.settle(10);
            table.record(run, "delete a preset", e.take());
        }
        {
            // Dragged onto the root's row.
            e.send(press(b.px, b.preset_row(3)));
            e.send(move(b.px + 10.0f, b.preset_row(3)));
            e.send(move(b.qx, b.place_row(1)));
            e.send(release(b.qx, b.place_row(1)));
            e.settle(10);
            table.record(run, "drag a preset to another folder", e.take());
        }
        {
            const auto [x, y] = b.button(BrowserSpots::SAVE_AS);
            e.click(x, y);
            e.until([&] { return panels() == 2; }, 3);
            table.record(run, "Save As opens (browser)", e.take());
            e.send(key(Key::Escape));
            e.until([&] { return panels() == 1; }, 1);
            e.take();
        }
        {
            e.send(ondrel_core::input::raw::Wheel{Modifiers::none(), {b.qx, b.place_row(1)}, {0.0f, -100000.0f}});
            e.ticks(1);
            e.take();
            e.click(b.qx, b.new_folder_row(folders == 1));
            e.until([&] { return panels() == 2; }, 5);
            table.record(run, "New Folder", e.take());
            e.send(key(Key::Escape));
            e.until([&] { return panels() == 1; }, 1);
            e.take();
        }
        e.send(key(Key::Escape));
        e.until([&] { return panels() == 0; }, 1);
        e.take();
    }
    table.print();
}
BENCHMARK(BM_EditorActions)
    ->ArgNames({"disk", "folders", "presets"})
    ->ArgsProduct({{TMPFS, EXT4, NTFS}, {1, 200}, {20000}})
    ->Args({EXT4, 1, 100000})
    ->Args({NTFS, 1000, 10000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A library of `count` presets of about 12 kB in 10 folders, as text.
std::string library_of(int count) {
    std::string text = "# ondrel preset library\nlibrary = 1\n";
    for (int i = 0; i < count; ++i) {
        ondrel_model::preset::Preset p;
        p.name = fmt::format("New {:05}", i);
        p.values = {{ondrel_test::CUTOFF, static_cast<float>(i % 100) / 100.0f}};
        p.comment = std::string(12000, static_cast<char>('a' + i % 26));
        text += fmt::format("\n[Kit {}/{}]\n{}", i % 10, p.name, p.to_text(ondrel_test::SPECS));
    }
    return text;
}

// A file of `megabytes` of library text at `path`, flushed.
void old_library(const fs::path& path, std::size_t megabytes) {
    std::string text = "# ondrel preset library\nlibrary = 1\n";
    for (int i = 0; text.size() < (megabytes << 20); ++i)
        text += fmt::format("\n[Old/Preset {}]\nname = Preset {}\n# {}\n", i, i, std::string(1000, 'o'));
    std::ofstream(path) << text;
    ::sync();
}

Table long_table;

// args: disk (0 ext4, 1 tmpfs, 2 ntfs-3g, 3 an ext4 image, 4 an XFS image), slow (an image's writes
// throttled to 40 a second beside another program flushing every 20 ms).
void BM_LongWork(benchmark::State& bs) {
    const int disk = static_cast<int>(bs.range(0));
    const bool slow = bs.range(1) != 0;
    const std::size_t library_mb = slow ? 25 : 60;
    const std::string run = fmt::format("{}{}", disk_name(disk), slow ? ", 40 writes/s" : "");
    auto& table = long_table;
    for (auto _ : bs) {
        const Room room(disk);
        if (room.missing) return bs.SkipWithError(room.missing);
        const fs::path root = room.root();
        fill(root, 1, 20);
        const fs::path picked = room.path() / "Kits.presetbank", target = room.path() / "User presets.presetbank";
        std::ofstream(picked) << library_of(2000);
        old_library(target, library_mb);
        std::unique_ptr<ondrel_test::SlowGroup> group;
        std::optional<ondrel_test::Flusher> other;
        if (slow) {
            std::string why;
            if (!room.place.loop) return bs.SkipWithError("a slow disk is a loop image");
            group = ondrel_test::SlowGroup::make(room.place.loop->device(), 40, why);
            if (!group) return bs.SkipWithError(why.c_str());
            other.emplace(room.place.base, 20);
            group->join();
        }

        Editor e(root);
        e.io->picked = picked;
        e.io->target = target;
        const auto& layout = e.state.layout();
        const auto& field = layout.controls[ondrel_test::PRESET].rect;
        const float fy = field.y + field.h / 2.0f;
        auto& session = e.state.presets();
        const auto panels = [&] { return e.view->panel_count(); };
        const auto notice = [&] { return session.notice().value_or(""); };
        const BrowserSpots b(ondrel::editor::EditorView::dialog_area(layout));
        const auto open_browser = [&] {
            e.click(field.x + field.w / 2.0f, fy);
            e.until([&] { return panels() == 1; }, 3);
        };
        const auto press_button = [&](BrowserSpots::Button button) {
            const auto [x, y] = b.button(button);
            e.click(x, y);
        };
        open_browser();
        e.take();

        press_button(BrowserSpots::IMPORT);
        e.until([&] { return session.working(); }, 0);
        table.record(run, "an import of 2,000 picked: its first ticks", e.take());
        e.until([&] { return !session.working(); });
        table.record(run, "the import of 2,000, to its end", e.take());
        const std::string imported = notice();

        {
            // A preset of the store loaded in a browser opened afresh, edited and saved over itself.
            e.send(key(Key::Escape));
            e.until([&] { return panels() == 0; }, 1);
            open_browser();
            e.click(b.qx, b.place_row(2));
            e.ticks(5);
            const auto before = session.name();
            e.click(b.px, b.preset_row(2));
            e.until([&] { return session.name() != before; }, 5);
            session.mark_modified();
            e.take();
            press_button(BrowserSpots::SAVE);
            e.until([&] { return notice().starts_with("Saved"); });
            table.record(run, "Save", e.take());
        }
        {
            press_button(BrowserSpots::SAVE_AS);
            e.until([&] { return panels() == 2; }, 0);
            e.type("Copy");
            e.send(key(Key::Enter));
            e.until([&] { return panels() == 1 && notice().starts_with("Saved"); });
            table.record(run, "Save As (opened, named, saved)", e.take());
        }
        {
            e.send(ondrel_core::input::raw::Wheel{Modifiers::none(), {b.qx, b.place_row(1)}, {0.0f, -100000.0f}});
            e.ticks(1);
            e.take();
            e.click(b.qx, b.new_folder_row(false));
            e.until([&] { return panels() == 2; }, 0);
            e.type("Mine");
            e.send(key(Key::Enter));
            const auto made = [&] {
                for (const auto& entry : fs::directory_iterator(root))
                    if (entry.path().filename().string().ends_with("Mine")) return true;
                return false;
            };
            e.until([&] { return panels() == 1 && made(); }, 10);
            table.record(run, "New Folder (made, named)", e.take());
        }
        const auto export_all = [&] {
            press_button(BrowserSpots::EXPORT);
            e.until([&] { return panels() == 2; }, 0);
            const auto menu = *e.view->top_panel_rect();
            e.click(menu.x + 20.0f, menu.y + 3.0f + 18.0f + 9.0f);
        };
        const std::string over = fmt::format("an export over a {} MB library", library_mb);
        export_all();
        e.until([&] { return notice().starts_with("Writing"); }, 0);
        table.record(run, over + ": its start", e.take());
        e.until([&] { return !session.working(); });
        table.record(run, over + ", to its end", e.take());
        const std::string exported = fmt::format("{} ({} MB)", notice(), fs::file_size(target) >> 20);

        // Closed while the new text goes in, so that the old has to be put back.
        old_library(target, library_mb);
        export_all();
        const auto megabytes_done = [&] {
            const std::string said = notice();
            const auto colon = said.rfind(": ");
            return said.starts_with("Writing") && colon != std::string::npos ? std::atoi(said.c_str() + colon + 2) : 0;
        };
        e.until([&] { return notice().starts_with("Writing"); }, 0);
        e.until([&] { return megabytes_done() > static_cast<int>(2 * library_mb) + 2 || !session.working(); }, 0);
        const std::string closed_at = notice();
        e.take();
        e.close();
        table.record(run, "closing the editor mid-export", e.take());
        e.open();
        e.until([&] { return !session.working(); });
        e.ticks(3);
        table.record(run, "the next opening, until the stop ended", e.take());
        if (group) group->leave();
        fmt::print(stderr, "{}: {}; {}; closed at “{}”: {}\n", run, imported, exported, closed_at,
                   e.view->notice().value_or(notice()));
    }
    table.print();
}
BENCHMARK(BM_LongWork)
    ->ArgNames({"disk", "slow"})
    ->Args({EXT4, 0})
    ->Args({TMPFS, 0})
    ->Args({NTFS, 0})
    ->Args({LOOP_EXT4, 1})
    ->Args({LOOP_XFS, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
