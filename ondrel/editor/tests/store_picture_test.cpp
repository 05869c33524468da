// The session's picture of the user store: what the arrows, Save As and New Folder read. It must
// answer as a whole read of the store in the click would, also when another instance changed the
// store between two clicks, and a click that comes before it is read is carried out once it is.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <fmt/format.h>

#include "ondrel/editor/browser.h"
#include "ondrel/editor/tests/browser_fixture.h"
#include "ondrel/editor/tests/headless.h"
#include "ondrel/panels/save_as.h"
#include "ondrel/panels/tests/preview.h"
#include "ondrel/presets/dir_store.h"

namespace {

using namespace ondrel_test::browser;
using ondrel::presets::DirStore;
using ondrel::presets::UserPlace;
namespace fs = std::filesystem;

// Sets a folder's modification time `age` seconds back, as a change long ago leaves it.
void age(const fs::path& dir, int seconds) {
    timespec times[2]{};
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.c_str(), times, 0), 0);
}

// The preset a whole read of the store in the click steps to: the next after `folder`/`name`.
std::pair<std::optional<std::string>, std::string> next_on_disk(const fs::path& root, std::optional<std::string> folder,
                                                                const std::string& name) {
    std::vector<std::pair<std::optional<std::string>, std::string>> order;
    for (const auto& f : DirStore(root).tree())
        for (const auto& p : f.presets) order.emplace_back(f.name, p);
    const auto it = std::find(order.begin(), order.end(), std::pair{folder, name});
    return it == order.end() || it + 1 == order.end() ? order.front() : *(it + 1);
}

struct StorePictureTest : BrowserFixture {
    fs::path root;

    // "A" holding a1 and a3, "B" holding b1, every folder's times long settled, and the picture read.
    void SetUp() override {
        dir.emplace();
        root = dir->path() / "presets";
        auto store = std::make_unique<DirStore>(root);
        for (const auto& [folder, name] : {std::pair{"A", "a1"}, {"A", "a3"}, {"B", "b1"}})
            EXPECT_FALSE(store->write(PresetPath::make(folder, name), preset_text(name)));
        state = ondrel_test::make_state(log, {.store = ondrel::editor::SharedPresetStore::make(std::move(store))});
        for (const auto& d : {root, root / "A", root / "B"}) age(d, 3600);
        while (!state.presets().look_at_store()) state.presets().step_picture(state);
        state.presets().load_listed(state, UserPlace{"A"}, "a3",
                                    [](auto failed, auto&, auto&) { ASSERT_FALSE(failed); });
    }
};

TEST_F(StorePictureTest, ArrowsSaveAsAndNewFolderSeeWhatAnotherInstanceChanged) {
    // A settled store is not read again for a click.
    EXPECT_TRUE(state.presets().look_at_store());
    struct Case {
        const char* what;
        std::function<void(DirStore&)> change;
        std::vector<const char*> changed;  // folders whose times the change set
    };
    const Case cases[] = {
        {"a preset saved after the current one",
         [](DirStore& s) { EXPECT_FALSE(s.write(PresetPath::make("A", "a4"), preset_text("a4"))); },
         {"A"}},
        {"the next preset deleted", [](DirStore& s) { EXPECT_FALSE(s.remove(PresetPath::make("B", "b1"))); }, {"B"}},
        {"a folder renamed", [](DirStore& s) { EXPECT_FALSE(s.rename_folder("B", "Ab")); }, {"", "Ab"}},
        {"a folder made with the name New Folder would take",
         [](DirStore& s) { EXPECT_FALSE(s.add_folder("new folder")); },
         {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DirStore other(root);
        c.change(other);
        // Long ago for the file system's rounding, yet not as the picture read it.
        for (const char* d : c.changed) age(root / d, 1800);

        const auto& p = state.presets();
        const auto expected = next_on_disk(root, std::get<UserPlace>(*p.place()).folder, *p.name());
        state.presets().step_preset(state, true);
        EXPECT_EQ(p.name(), expected.second);
        EXPECT_EQ(p.place(), (std::optional<ondrel::presets::Place>{UserPlace{expected.first}}));

        std::vector<std::string> folders{"Uncategorised"};
        for (const auto& f : DirStore(root).tree())
            if (f.name) folders.push_back(*f.name);
        ASSERT_TRUE(state.presets().look_at_store());
        auto save_as = save_as_dialog(state.presets(), 400, 300, RECT, std::nullopt);
        ASSERT_TRUE(save_as);
        EXPECT_EQ(save_as->folder_list().items(), folders);
        state.presets().load_listed(state, UserPlace{"A"}, "a3",
                                    [](auto failed, auto&, auto&) { ASSERT_FALSE(failed); });
    }

    // "New Folder" is taken in another case: the browser's New Folder picks the next free name.
    PresetBrowser b = open();
    const auto row = std::find(b.rows().begin(), b.rows().end(), PlaceRow::new_folder()) - b.rows().begin();
    Reply r = pick_place(b, static_cast<std::size_t>(row));
    auto* field = opened<ondrel::textfield::TextField>(r);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "New Folder 2");
    EXPECT_TRUE(fs::is_directory(root / "New Folder 2"));
}

// Another instance saves into the folder the browser shows, scrolled to its middle: the rows stay
// where they were and the selected preset stays selected, as in a file manager.
TEST_F(StorePictureTest, TheBrowserKeepsItsPlaceWhenAnotherInstanceSavesIntoTheFolder) {
    {
        DirStore other(root);
        for (int i = 0; i < 60; ++i)
            EXPECT_FALSE(other.write(PresetPath::make("A", fmt::format("p{:02}", i)), preset_text("p")));
        age(root / "A", 1800);
    }
    while (!state.presets().look_at_store()) state.presets().step_picture(state);
    PresetBrowser b = open();
    ASSERT_EQ(b.place(), (ondrel::presets::Place{UserPlace{"A"}}));
    ASSERT_EQ(b.presets().selected(), 1u);  // a3, the current preset, above p00 to p59
    for (int i = 0; i < 20; ++i) b.input(key(Key::ArrowDown), 0, context);
    b.input(ondrel_core::input::raw::Wheel{Modifiers::none(), {220, 100}, {0, -10}}, 0, context);
    const float scroll = b.presets().scroll();
    ASSERT_GT(scroll, 200.0f);
    ASSERT_EQ(b.entries()[*b.presets().selected()].name, "p19");
    const auto picture = [&](const char* name) {
        raster::Pixmap p = *raster::Pixmap::make(400, 300);
        auto mut = p.as_mut();
        b.draw(mut, raster::Transform::identity());
        EXPECT_FALSE(ondrel_test::write_preview(name, p.as_ref()).empty());
    };
    picture("browser_scrolled_before_a_save");

    {
        DirStore other(root);
        for (const char* name : {"a2", "p19b"})
            EXPECT_FALSE(other.write(PresetPath::make("A", name), preset_text(name)));
        age(root / "A", 1200);
    }
    while (!state.presets().look_at_store()) state.presets().step_picture(state);
    EXPECT_EQ(b.update(context).kind, ondrel::panel::PanelRefresh::Kind::Whole);
    const auto listed = names(b);
    ASSERT_EQ(listed.size(), 64u);
    EXPECT_EQ(listed[1], "a2");
    EXPECT_EQ(b.presets().scroll(), scroll);
    ASSERT_TRUE(b.presets().selected());
    EXPECT_EQ(b.entries()[*b.presets().selected()].name, "p19");
    picture("browser_scrolled_after_a_save");

    // Scrolled near the end, a list that shrinks keeps as much of its place as its rows allow.
    for (int i = 0; i < 60; ++i) b.input(key(Key::ArrowDown), 0, context);
    ASSERT_EQ(b.entries()[*b.presets().selected()].name, "p59");
    {
        DirStore other(root);
        for (int i = 40; i < 60; ++i) EXPECT_FALSE(other.remove(PresetPath::make("A", fmt::format("p{:02}", i))));
        age(root / "A", 600);
    }
    while (!state.presets().look_at_store()) state.presets().step_picture(state);
    b.update(context);
    ASSERT_EQ(names(b).size(), 44u);
    EXPECT_EQ(b.presets().scroll(), 44 * 18.0f - b.presets().rect().h + 6.0f) << "the end of the shorter list";
    ASSERT_TRUE(b.presets().selected());
    EXPECT_EQ(b.entries()[*b.presets().selected()].name, "a3") << "the selected preset went: the current one is";
}

// A fresh instance each time, one entry a step: every click below comes before the picture is read.
TEST(StorePictureWaits, AClickBeforeThePictureIsReadIsCarriedOutOnceItIs) {
    base::testing::TempDir tmp;
    const fs::path root = tmp.path() / "presets";
    {
        DirStore store(root);
        for (const char* name : {"p1", "p2", "p3"})
            EXPECT_FALSE(store.write(PresetPath::make("Pads", name), preset_text(name)));
        EXPECT_FALSE(store.write(PresetPath::root("r1"), preset_text("r1")));
    }
    const auto fresh = [&](float zoom = 1.0f) {
        auto run = std::make_unique<ondrel_test::HeadlessRun>(
            ondrel_test::TINY, zoom, ondrel::editor::SharedPresetStore::make(std::make_unique<DirStore>(root)));
        run->state().presets().set_step_budget(ondrel::presets::Budget::one_item());
        return run;
    };
    const auto read = [](ondrel_test::HeadlessRun& run) {
        std::size_t ticks = 0;
        for (; run.state().presets().picture_reading() && ticks < 1000; ++ticks) run.tick(16);
        run.tick(16);
        return ticks;
    };

    {
        SCOPED_TRACE("the arrows: each press lands on the next preset in order");
        auto run = fresh();
        auto& presets = run->state().presets();
        presets.step_preset(run->state(), true);
        presets.step_preset(run->state(), true);
        EXPECT_EQ(presets.notice(), "Reading the presets…");
        EXPECT_EQ(presets.name(), std::nullopt);
        EXPECT_GT(read(*run), 0u);
        EXPECT_EQ(presets.name(), "p1");  // r1, then p1
        EXPECT_EQ(presets.notice(), std::nullopt);
    }
    {
        SCOPED_TRACE("Save As opens listing every folder");
        auto run = fresh();
        run->view().open_save_as(run->state());
        EXPECT_EQ(run->view().panel_count(), 0u);
        EXPECT_EQ(run->state().presets().notice(), "Reading the presets…");
        read(*run);
        EXPECT_EQ(run->view().panel_count(), 1u);
    }
    for (const float zoom : {1.0f, 2.0f}) {
        SCOPED_TRACE(fmt::format("the browser's New Folder makes a folder under a free name, zoom {}", zoom));
        auto run = fresh(zoom);
        auto& state = run->state();
        const auto area = ondrel::editor::EditorView::dialog_area(state.layout());
        auto panel = browser_for(state.presets(), state.layout().width, state.layout().height, area);
        auto* browser = static_cast<PresetBrowser*>(panel.get());
        run->view().open_panel(state, std::move(panel));
        ASSERT_TRUE(browser->reading());
        const auto at = std::find(browser->rows().begin(), browser->rows().end(), PlaceRow::new_folder());
        const float y = 39.0f + 18.0f * static_cast<float>(at - browser->rows().begin());
        auto context = state.panel_context();
        (void)browser->input(press(60, y), 0, context);
        (void)browser->input(release(60, y), 0, context);
        EXPECT_FALSE(fs::exists(root / "New Folder"));
        EXPECT_EQ(browser->status(), "Reading the presets…");
        // It waits greyed, the shown place still selected.
        const auto row = static_cast<std::size_t>(at - browser->rows().begin());
        EXPECT_TRUE(browser->places().dimmed().at(row));
        EXPECT_NE(browser->places().selected(), row);
        run->render();
        EXPECT_FALSE(
            ondrel_test::write_preview(fmt::format("browser_reading_zoom_{}", zoom), run->frame().as_ref()).empty());
        read(*run);
        EXPECT_TRUE(fs::is_directory(root / "New Folder"));
        EXPECT_EQ(browser->place(), (ondrel::presets::Place{UserPlace{"New Folder"}}));
        EXPECT_EQ(run->view().panel_count(), 2u) << "the new folder's name field over the browser";
        fs::remove(root / "New Folder");
    }
}

}  // namespace
