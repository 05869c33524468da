// A long preset change in the instrument's own editor in a real X server, at zoom 1.0 and 2.0: a
// folder of many presets deleted from the browser's folder menu, its question confirmed, the
// progress line and its Cancel button looked at while the delete runs, and Escape or Cancel
// stopping it with every preset in one place. The window's module steps the delete on the host's
// timer within the editor's time budget, so the folder is large enough for many steps on any
// machine; what is checked waits for what the files show, never for a time.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/testing/scratch.h"
#include "base/testing/watchdog.h"
#include "ondrel/editor/browser.h"
#include "ondrel/editor/tests/headless.h"
#include "ondrel/messages.h"
#include "ondrel/panels/dialog.h"
#include "ondrel/presets/dir_store.h"
#include "ondrel/presets/folder_locks.h"
#include "ondrel/presets/store_job.h"
#include "qel7d-plugin/tests/editor/x11_host.h"
#include "qel7d/faceplate/faceplate.h"
#include "qel7d/factory/factory.h"
#include "qel7d/plugin_ui.h"

namespace {

using namespace clap_abi;
using ondrel::panel::Rect;
using ondrel::presets::DirStore;
using ondrel::presets::PresetPath;
namespace fs = std::filesystem;
namespace raw = ondrel_core::input::raw;

constexpr std::size_t PRESETS = 20000;
constexpr float WIDTH = 1060.0f, HEIGHT = 586.0f;  // the editor's logical size

std::string pad(std::size_t i) { return fmt::format("Pad {:05}", i); }

void write_pads(const fs::path& root, std::size_t count) {
    fs::create_directories(root / "Pads");
    for (std::size_t i = 0; i < count; ++i)
        std::ofstream(root / "Pads" / (pad(i) + ".preset")) << qel7d::factory::FACTORY[0].text;
}

// The names of the presets in "Pads" on disk, and how many files there have private names.
struct OnDisk {
    std::multiset<std::string> presets;
    std::size_t hidden = 0;
};
OnDisk on_disk(const fs::path& root) {
    OnDisk found;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string name = e.path().filename().string();
        if (ondrel::presets::folders::is_leftover(name)) ++found.hidden;
        if (e.path().extension() == ".preset") found.presets.insert(e.path().stem().string());
    }
    return found;
}

bool inside(const Rect& inner, const Rect& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

// The exchange the window attaches, as far as the browser's footer sees it.
struct NoExchange final : ondrel::presets::PresetIo {
    void export_(std::string_view, std::string) override {}
    void import() override {}
    std::optional<ondrel::presets::IoEvent> take_event() override { return std::nullopt; }
};

// The instrument's editor built in this process at the same zoom over a folder "Pads" like the
// window's, taken through the same delete one preset a step to where the window's stopped: where
// it puts the browser's rows, the question, the progress line, Cancel and the outcome is where the
// window's module (the same code, the same faceplate) puts them.
struct Layout {
    base::testing::TempDir tmp;
    std::optional<ondrel_test::HeadlessRun> run;
    ondrel::browser::PresetBrowser* browser = nullptr;

    explicit Layout(float zoom) {
        write_pads(tmp.path(), PRESETS);
        run.emplace(qel7d::plugin_ui(), zoom,
                    ondrel::editor::SharedPresetStore::make(std::make_unique<DirStore>(tmp.path())));
        auto& state = run->state();
        state.presets().attach_exchange(ondrel::presets::SharedPresetIo::make(std::make_unique<NoExchange>()));
        const Rect area = ondrel::editor::EditorView::dialog_area(state.layout());
        auto panel = ondrel::browser::browser_for(state.presets(), WIDTH, HEIGHT, area);
        browser = static_cast<ondrel::browser::PresetBrowser*>(panel.get());
        run->view().open_panel(state, std::move(panel));
        while (browser->reading()) run->tick(16);
        state.presets().set_step_budget(ondrel::presets::Budget::one_item());
        run->tick(16);
    }
    Rect pads_row() const {
        const auto& rows = browser->rows();
        const auto it = std::ranges::find_if(rows, [](const auto& r) { return r.named_folder() == "Pads"; });
        EXPECT_NE(it, rows.end());
        return browser->place_row(static_cast<std::size_t>(it - rows.begin())).value_or(Rect{});
    }
    // Asks for the delete as the window is asked (the folder read at once): the question's rectangle.
    Rect question() {
        auto& presets = run->state().presets();
        auto context = run->state().panel_context();
        const Rect area = ondrel::editor::EditorView::dialog_area(run->state().layout());
        (void)ondrel::browser::folder_delete(browser->shared(), area, "Pads", context);
        presets.set_step_budget(ondrel::presets::Budget::whole());
        while (presets.working()) run->tick(16);
        presets.set_step_budget(ondrel::presets::Budget::one_item());
        run->tick(16);
        EXPECT_EQ(run->view().panel_count(), 2u);
        return run->view().top_panel_rect().value_or(Rect{});
    }
    // Answers it: the first preset goes.
    void confirm() {
        using ondrel_core::input::Key;
        run->view().handle(run->state(), raw::Key{Key::named(Key::Enter), ondrel_core::input::Modifiers{}, true}, 0.0);
        ASSERT_TRUE(browser->shows_cancel());
    }
    void delete_until(std::size_t deleted) {
        const std::string shown =
            ondrel::messages::fill(ondrel::messages::DELETING_FOLDER, "Pads", ondrel::presets::thousands(deleted),
                                   ondrel::presets::thousands(PRESETS));
        while (run->state().presets().notice() != shown && run->state().presets().working()) run->tick(16);
    }
    void stop() {
        run->state().presets().cancel_work();
        while (run->state().presets().working()) run->tick(16);
        run->tick(16);
    }
};

// Whether the lines say `text` whole, each inside the browser and narrower than its rectangle.
void whole(const std::vector<ondrel::browser::PresetBrowser::StatusLine>& lines, const std::string& text,
           const Rect& browser, float zoom) {
    const auto& lettering = ondrel::tooltip::Lettering::shared();
    const float text_x = ondrel::browser::BrowserGeometry(browser).status_text_x;
    std::string said;
    for (const auto& [line, rect] : lines) {
        said += (said.empty() ? "" : " ") + line;
        EXPECT_LE(text_x + lettering.width(line, ondrel::dialog::TEXT_SIZE, zoom), rect.x + rect.w) << line;
        EXPECT_TRUE(inside(rect, browser)) << line;
    }
    EXPECT_EQ(said, text);
}

// The zoom, and how the user stops the delete: Escape, or a click on Cancel.
struct Case {
    float zoom;
    bool by_cancel;
};
void PrintTo(const Case& c, std::ostream* out) { *out << "zoom " << c.zoom << (c.by_cancel ? ", Cancel" : ", Escape"); }

struct PresetWorkWindow : x11_host::Editor, ::testing::WithParamInterface<Case> {
    base::testing::TempDir data;
    base::testing::EnvVar xdg{"XDG_DATA_HOME", data.path().string()};
    fs::path root = data.path() / "qel-7d" / "presets";  // the instance's user presets
    float zoom = GetParam().zoom;
    std::optional<x11_host::Parent> parent;
    xcb_window_t child = 0;

    void SetUp() override {
        write_pads(root, PRESETS);
        x11_host::Editor::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!x11_host::have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
        parent.emplace();
        open_window();
    }
    // Opens the editor's window in the parent at the zoom, as a host does.
    void open_window() {
        ASSERT_TRUE(gui->set_scale(plugin->plugin(), 1.0));
        ASSERT_TRUE(gui->set_size(plugin->plugin(), static_cast<std::uint32_t>(WIDTH * zoom),
                                  static_cast<std::uint32_t>(HEIGHT * zoom)));
        ASSERT_TRUE(open(parent->window));
        child = parent->children(parent->window).at(0);
        ASSERT_TRUE(base::testing::eventually([&] {
            ticks(1);
            return parent->size(child) == std::pair{int(WIDTH * zoom), int(HEIGHT * zoom)};
        }));
    }
    void TearDown() override {
        if (child != 0) gui->destroy(plugin->plugin());
    }

    // ---- input at logical positions, in the window's pixels at the zoom
    std::string at(float x, float y) const {
        return " --window " + std::to_string(child) + " " + std::to_string(std::lround(x * zoom)) + " " +
               std::to_string(std::lround(y * zoom));
    }
    void click(float x, float y, int button = 1) {
        ASSERT_TRUE(x11_host::xdotool("mousemove" + at(x, y)));
        ticks(3);
        ASSERT_TRUE(x11_host::xdotool("click " + std::to_string(button)));
        ticks(3);
    }
    // The window's pixels inside a logical rectangle.
    std::vector<std::uint32_t> pixels_in(const Rect& r) const {
        const auto all = parent->pixels(child);
        const int width = parent->size(child).first;
        std::vector<std::uint32_t> out;
        for (int y = int(r.y * zoom); y < int((r.y + r.h) * zoom); ++y)
            for (int x = int(r.x * zoom); x < int((r.x + r.w) * zoom); ++x)
                out.push_back(all.at(std::size_t(y) * std::size_t(width) + std::size_t(x)));
        return out;
    }
    // The window's control `key`, in logical pixels.
    static Rect control(std::string_view key) {
        const auto& controls = qel7d::faceplate::CONTROLS;
        const auto it = std::ranges::find_if(controls, [&](const auto& c) { return c.key == key; });
        EXPECT_NE(it, controls.end()) << key;
        return it == controls.end() ? Rect{} : Rect{it->rect.x, it->rect.y, it->rect.w, it->rect.h};
    }
    void click_centre(const Rect& r) { click(r.x + r.w / 2, r.y + r.h / 2); }
    // Asks to delete "Pads" from its row's menu and waits for the question, which opens over the
    // browser once the folder is read, in steps: the part of it the menu does not cover changes.
    void ask_to_delete(const Rect& pads, const Rect& asked) {
        const float px = pads.x + 20.0f, py = pads.y + pads.h / 2;
        const Rect menu = ondrel::browser::menu_at(px, py, 42.0f, WIDTH, HEIGHT);
        click(px, py, 3);
        const float left = std::max(asked.x, menu.x + menu.w) + 2.0f;
        const Rect watched{left, asked.y + 2.0f, asked.x + asked.w - 2.0f - left, asked.h - 4.0f};
        ASSERT_GT(watched.w, 20.0f);
        const auto before = pixels_in(watched);
        click(menu.x + 20.0f, menu.y + 31.0f);
        ASSERT_TRUE(base::testing::eventually([&] {
            ticks(1);
            return pixels_in(watched) != before;
        })) << "no question";
    }
    // Opens the browser from the faceplate and waits until it has read the store, in steps: until
    // the row of "Pads" says something.
    void browse(const Rect& pads) {
        click_centre(control("browse"));
        ASSERT_TRUE(base::testing::eventually([&] {
            ticks(1);
            const auto row = pixels_in(pads);
            return std::ranges::any_of(row, [&](std::uint32_t p) { return p != row.front(); });
        })) << "the browser never listed the store";
    }
    std::string shot(const std::string& what) const {
        return fmt::format("preset_work_{}_zoom_{}{}.png", what, zoom == 1.0f ? "1.0" : "2.0",
                           GetParam().by_cancel ? "_by_cancel" : "");
    }
    // Whether the store lets a preset be written into "Pads": not while a change holds the folder.
    bool pads_free() const {
        return !DirStore(root).write(PresetPath::make("Pads", "After"), qel7d::factory::FACTORY[0].text);
    }
};

TEST_P(PresetWorkWindow, ShowsItsProgressAndStopsWithEveryPresetInOnePlace) {
    // Where the window puts the browser's parts, and what the user must read and reach while the
    // delete runs: the progress whole however far it is, short of Cancel; Cancel whole inside the
    // browser and clear of the build stamp.
    Layout layout(zoom);
    const Rect browser = layout.browser->rect();
    const Rect pads = layout.pads_row();
    const Rect asked = layout.question();
    layout.confirm();
    const Rect cancel = layout.browser->cancel_rect();
    const auto& lettering = ondrel::tooltip::Lettering::shared();
    const std::string widest =
        ondrel::messages::fill(ondrel::messages::DELETING_FOLDER, "Pads", ondrel::presets::thousands(PRESETS),
                               ondrel::presets::thousands(PRESETS));
    const float text_x = ondrel::browser::BrowserGeometry(browser).status_text_x;
    EXPECT_LE(text_x + lettering.width(widest, ondrel::dialog::TEXT_SIZE, zoom), cancel.x) << widest;
    whole(layout.browser->status_lines(zoom), *layout.browser->status(), browser, zoom);
    EXPECT_TRUE(inside(cancel, layout.browser->status_rect()));
    EXPECT_TRUE(inside(layout.browser->status_rect(), browser));
    EXPECT_LE(lettering.width(ondrel::messages::CANCEL, ondrel::dialog::TEXT_SIZE, zoom), cancel.w);
    const Rect stamp = layout.run->view().compositor().badge_rect("v" + std::string(qel7d::plugin_ui().version) +
                                                                  " 0123456789abcdef 2026-12-16T12:00:00Z");
    EXPECT_FALSE(stamp.intersect(layout.browser->status_rect())) << "the build stamp covers the progress line";

    // In the window: the browser from the faceplate, then "Delete" in the folder menu of "Pads".
    browse(pads);
    ask_to_delete(pads, asked);
    if (HasFatalFailure()) return;
    parent->screenshot(child, shot("question"));
    EXPECT_EQ(on_disk(root).presets.size(), PRESETS);

    // Confirmed with Enter: the picture is taken while the delete runs. The pointer waits over
    // where Cancel will be, so that stopping takes no more steps than a key does.
    if (GetParam().by_cancel) {
        ASSERT_TRUE(x11_host::xdotool("mousemove" + at(cancel.x + cancel.w / 2, cancel.y + cancel.h / 2)));
    }
    ASSERT_TRUE(x11_host::xdotool("key Return"));
    std::size_t left_then = PRESETS;
    ASSERT_TRUE(base::testing::eventually([&] {
        ticks(1);
        left_then = on_disk(root).presets.size();
        return left_then < PRESETS;
    })) << "the delete did not begin";
    // The store thread deletes without waiting for the window's ticks: the progress is looked at
    // as the stop goes out.
    ticks(1);
    parent->screenshot(child, shot("deleting"));
    EXPECT_GT(left_then, 0u) << "the delete ended before it could be seen";

    // Stopped at the step it is at: the folder is free again, with what was not deleted.
    ASSERT_TRUE(x11_host::xdotool(GetParam().by_cancel ? "click 1" : "key Escape"));
    ASSERT_TRUE(base::testing::eventually([&] {
        ticks(1);
        return pads_free();
    })) << "the delete did not stop";
    ticks(5);
    parent->screenshot(child, shot("stopped"));
    const OnDisk after = on_disk(root);
    EXPECT_EQ(after.hidden, 0u);
    std::set<std::string> kept;
    for (const auto& name : after.presets) {
        EXPECT_EQ(after.presets.count(name), 1u) << name;
        if (name != "After") kept.insert(name);
    }
    ASSERT_GT(kept.size(), 0u) << "the delete ended before it was stopped";
    ASSERT_LE(kept.size(), left_then);
    for (const auto& name : kept) EXPECT_TRUE(name.starts_with("Pad ")) << name;
    std::size_t listed = 0;
    for (const auto& folder : DirStore(root).tree()) {
        if (folder.name == "Pads") listed += folder.presets.size();
    }
    EXPECT_EQ(listed, kept.size() + 1);

    // Its outcome, as the window's module says it, whole beside the footer's buttons.
    const std::size_t deleted = PRESETS - kept.size();
    layout.delete_until(deleted);
    layout.stop();
    const std::string stopped =
        ondrel::messages::fill(ondrel::messages::DELETE_CANCELLED, "Pads", ondrel::presets::thousands(deleted),
                               ondrel::presets::thousands(PRESETS));
    EXPECT_EQ(layout.browser->status(), stopped);
    whole(layout.browser->status_lines(zoom), stopped, browser, zoom);
}

// The host destroys the editor's window while the delete runs, then opens another: the delete
// stopped there with every preset in one place, and the new window's browser says what it did.
struct ReopenedWindow : PresetWorkWindow {};

TEST_P(ReopenedWindow, SaysWhatTheStoppedDeleteDid) {
    Layout layout(zoom);
    const Rect pads = layout.pads_row();
    const Rect asked = layout.question();
    const Rect status = layout.browser->status_rect();
    const Rect field = control("program");

    const auto named = pixels_in(field);
    browse(pads);
    const auto quiet = pixels_in(status);
    ask_to_delete(pads, asked);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(x11_host::xdotool("key Return"));
    ASSERT_TRUE(base::testing::eventually([&] {
        ticks(1);
        return on_disk(root).presets.size() < PRESETS;
    })) << "the delete did not begin";

    gui->destroy(plugin->plugin());
    child = 0;
    // It stops at the store thread's next step, which the window's closing does not wait for.
    EXPECT_TRUE(base::testing::eventually([&] { return pads_free(); })) << "the delete outlived its window";
    const OnDisk after = on_disk(root);
    EXPECT_EQ(after.hidden, 0u);
    const std::size_t deleted = PRESETS - (after.presets.size() - 1);  // "After" was written
    ASSERT_GT(deleted, 0u);
    ASSERT_LT(deleted, PRESETS) << "the delete ended before the window closed";

    open_window();
    // The preset field says it for a moment (no verdict hangs on how long), the browser until the
    // next message.
    for (int i = 0; i < 50 && pixels_in(field) == named; ++i) ticks(1);
    parent->screenshot(child, shot("reopened"));
    click_centre(control("browse"));
    ASSERT_TRUE(base::testing::eventually([&] {
        ticks(1);
        return pixels_in(status) != quiet;
    })) << "the browser says nothing of the stopped delete";
    parent->screenshot(child, shot("reopened_browser"));
}

INSTANTIATE_TEST_SUITE_P(Zoom, ReopenedWindow, ::testing::Values(Case{1.0f, false}, Case{2.0f, false}),
                         [](const auto& info) { return std::string(info.param.zoom == 1.0f ? "OneToOne" : "Twice"); });

INSTANTIATE_TEST_SUITE_P(Zoom, PresetWorkWindow,
                         ::testing::Values(Case{1.0f, false}, Case{2.0f, false}, Case{2.0f, true}),
                         [](const auto& info) {
                             return std::string(info.param.zoom == 1.0f ? "OneToOne" : "Twice") +
                                    (info.param.by_cancel ? "ByCancel" : "ByEscape");
                         });

}  // namespace
