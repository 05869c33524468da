// Long preset changes in the editor: run in steps on the view's tick, shown in the browser's status
// line with how far they are, and stopped at a step boundary by Escape, the Cancel button, the
// editor closing or the instance going away, with every preset in one place afterwards. One item a
// step, so no verdict hangs on the clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>

#include <fmt/format.h>

#include "base/testing/scratch.h"
#include "ondrel/editor/browser.h"
#include "ondrel/editor/tests/headless.h"
#include "ondrel/panels/dialog.h"
#include "ondrel/panels/tests/kit_events.h"
#include "ondrel/presets/dir_store.h"
#include "ondrel/presets/export_file.h"
#include "ondrel/presets/tests/stores.h"

namespace {

using namespace ondrel_test;
using ondrel::presets::DirStore;
using ondrel::presets::PresetPath;
namespace fs = std::filesystem;

constexpr std::size_t PRESETS = 6;

enum class Stop { Escape, CancelButton, EditorClosed, InstanceRemoved };

// The editor over a store on disk with PRESETS presets in "Pads", the browser open on it, and a
// folder delete asked for and confirmed: after `run()` it runs one preset a tick.
struct Editor {
    base::testing::TempDir tmp;
    fs::path root = tmp.path() / "presets";
    std::optional<HeadlessRun> run;
    ondrel::browser::PresetBrowser* browser = nullptr;

    explicit Editor(float zoom = 1.0f) {
        auto store = std::make_unique<DirStore>(root);
        for (std::size_t i = 0; i < PRESETS; ++i)
            EXPECT_FALSE(store->write(PresetPath::make("Pads", fmt::format("Pad {}", i)), "x"));
        run.emplace(TINY, zoom, ondrel::editor::SharedPresetStore::make(std::move(store)));
        auto& state = run->state();
        state.presets().set_step_budget(ondrel::presets::Budget::one_item());
        const auto area = ondrel::editor::EditorView::dialog_area(state.layout());
        auto panel = ondrel::browser::browser_for(state.presets(), state.layout().width, state.layout().height, area);
        browser = static_cast<ondrel::browser::PresetBrowser*>(panel.get());
        run->view().open_panel(state, std::move(panel));
    }

    std::optional<std::string> status() const { return browser->status(); }

    // Asks to delete "Pads" (its entries read, then its presets, one a tick), answers the question,
    // and deletes `steps` presets.
    void delete_pads(std::size_t steps) {
        auto context = run->state().panel_context();
        const auto area = ondrel::editor::EditorView::dialog_area(run->state().layout());
        (void)ondrel::browser::folder_delete(browser->shared(), area, "Pads", context);
        EXPECT_EQ(run->state().presets().notice(), "Reading “Pads”…") << "no count before the folder is read";
        while (run->state().presets().notice() == "Reading “Pads”…") run->tick(16);
        EXPECT_EQ(run->state().presets().notice(), "Reading “Pads”: 0 of 6");
        while (run->state().presets().working()) run->tick(16);
        ASSERT_EQ(run->view().panel_count(), 2u) << "the question is asked";
        EXPECT_FALSE(status() && status()->starts_with("Reading “Pads”")) << "the reading's progress goes with it";
        run->view().handle(run->state(), events::key(ondrel_core::input::Key::Enter), 0.0);
        for (std::size_t i = 1; i < steps; ++i) run->tick(16);
    }
};

TEST(PresetWork, ShowsHowFarItIsAndEndsWithItsMessage) {
    Editor editor;
    editor.delete_pads(3);
    editor.run->tick(16);
    EXPECT_EQ(editor.status(), "Deleting “Pads”: 4 of 6");
    EXPECT_TRUE(editor.browser->shows_cancel());
    editor.run->render();
    const auto shot = write_preview("preset_work_deleting", editor.run->frame().as_ref());
    EXPECT_FALSE(shot.empty());
    while (editor.run->state().presets().working()) editor.run->tick(16);
    editor.run->tick(16);
    EXPECT_EQ(editor.status(), "Deleted “Pads”");
    EXPECT_FALSE(fs::exists(editor.root / "Pads"));
}

// No second change to the folder while one runs: its menu is not offered.
TEST(PresetWork, OffersNoSecondChangeWhileOneRuns) {
    Editor editor;
    editor.delete_pads(2);
    editor.run->tick(16);
    const auto& rows = editor.browser->rows();
    std::size_t pads = 0;
    while (pads < rows.size() && rows[pads].named_folder() != "Pads") ++pads;
    ASSERT_LT(pads, rows.size());
    const auto row = *editor.browser->place_row(pads);
    const ondrel_core::input::raw::Press right{{}, {row.x + 20.0f, row.y + 5.0f}, ondrel_core::input::Button::Right, 0};
    editor.run->view().handle(editor.run->state(), right, 0.0);
    EXPECT_EQ(editor.run->view().panel_count(), 1u);
    EXPECT_EQ(editor.status(), "another change is under way; wait for it to end or cancel it");
    // The refusal outlasts the next step's progress, which the preset field shows meanwhile.
    editor.run->tick(16);
    EXPECT_EQ(editor.status(), "another change is under way; wait for it to end or cancel it");
    EXPECT_EQ(editor.run->state().presets().notice(), "Deleting “Pads”: 4 of 6");
}

// A delete answered while another change runs in steps (an import the exchange brought) is refused
// whole, never begun and left half done.
TEST(PresetWork, ASecondChangeIsRefusedWhole) {
    Editor editor;
    auto& state = editor.run->state();
    std::string library = "# ondrel preset library\nlibrary = 1\n";
    for (int i = 0; i < 3; ++i) library += fmt::format("\n[Keys/New {}]\nname = New {}\n", i, i);
    state.presets().import_and_flash(state, library);
    ASSERT_TRUE(state.presets().working());
    auto context = state.panel_context();
    const auto area = ondrel::editor::EditorView::dialog_area(state.layout());
    auto ask =
        ondrel::browser::folder_delete_ask(editor.browser->shared(), area, DirStore(editor.root).list_folder("Pads"));
    (void)ask->input(events::key(ondrel_core::input::Key::Enter), 0.0, context);
    EXPECT_EQ(ondrel::browser::with_shared(editor.browser->shared(), [](auto& s) { return s.message; }),
              "another change is under way; wait for it to end or cancel it");
    for (const auto& folder : DirStore(editor.root).tree())
        if (folder.name == "Pads") {
            EXPECT_EQ(folder.presets.size(), PRESETS);
        }
    while (state.presets().working()) editor.run->tick(16);
    EXPECT_EQ(state.presets().notice(), "Imported 3 presets");
}

// The host destroys the editor's window during a delete, then opens another: the new editor says
// what the delete did, in the preset field and in the browser once that opens; and a delete that
// outlives the browser closed meanwhile says it in the preset field.
TEST(PresetWork, SaysWhatItDidWhenTheEditorOpensAgain) {
    const std::string stopped = "Stopped deleting “Pads”: deleted 3 of 6 presets; the rest stay";
    Editor editor;
    editor.delete_pads(3);
    auto& run = *editor.run;
    run.reopen();
    run.tick(16);
    EXPECT_EQ(run.view().notice(), stopped);
    auto& state = run.state();
    const auto area = ondrel::editor::EditorView::dialog_area(state.layout());
    auto panel = ondrel::browser::browser_for(state.presets(), state.layout().width, state.layout().height, area);
    const auto* browser = static_cast<ondrel::browser::PresetBrowser*>(panel.get());
    run.view().open_panel(state, std::move(panel));
    run.tick(2000);
    EXPECT_EQ(browser->status(), stopped) << "the preset field's notice has gone; the browser still says it";
    run.view().close_panel(state);
    run.reopen();
    run.tick(16);
    EXPECT_EQ(run.view().notice(), std::nullopt) << "said once the browser showed it";
}

TEST(PresetWork, EndsInThePresetFieldWhenTheBrowserClosed) {
    Editor editor;
    editor.delete_pads(3);
    auto& run = *editor.run;
    run.view().close_panel(run.state());
    while (run.state().presets().working()) run.tick(16);
    EXPECT_EQ(run.state().presets().notice(), "Deleted “Pads”");
    EXPECT_EQ(run.state().presets().left(), std::nullopt);
}

// What an import or an export said, straight away or at the end of a change in steps, stays in the
// browser's status line after the preset field's notice time, until the next action.
TEST(PresetWork, AnImportsOrExportsOutcomeStaysUntilTheNextAction) {
    using Io = ondrel_test::QueuedIo;
    base::testing::TempDir files;
    std::ofstream(files.path() / "one.preset") << "name = Picked\n";
    std::string library = "# ondrel preset library\nlibrary = 1\n";
    for (int i = 0; i < 3; ++i) library += fmt::format("\n[Keys/New {}]\nname = New {}\n", i, i);
    std::ofstream(files.path() / "three.presetbank") << library;
    using Kind = ondrel::presets::IoEvent::Kind;
    struct Case {
        ondrel::presets::IoEvent event;
        bool stop;  // Escape after the first step
        std::string_view said;
    };
    const Case cases[] = {
        {{Kind::Picked, (files.path() / "one.preset").string(), "“one.preset”"}, false, "Imported “Picked”"},
        {{Kind::Picked, (files.path() / "three.presetbank").string(), "“three.presetbank”"},
         false,
         "Imported 3 presets"},
        {{Kind::Picked, (files.path() / "three.presetbank").string(), "“three.presetbank”"}, true, "Stopped importing"},
        {{Kind::Exported, "all.presetbank", {}}, false, "Exported “all.presetbank”"},
        {{Kind::Failed, "Couldn't export: disk full", {}}, false, "Couldn't export: disk full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        Editor editor;
        auto& run = *editor.run;
        auto& presets = run.state().presets();
        auto io = std::make_unique<Io>();
        io->events = {c.event};
        presets.attach_exchange(ondrel::presets::SharedPresetIo::make(std::move(io)));
        run.tick(16);
        if (c.stop) run.view().handle(run.state(), events::key(ondrel_core::input::Key::Escape), 0.0);
        while (presets.working()) run.tick(16);
        run.tick(16);
        const auto said = editor.status();
        ASSERT_TRUE(said && said->starts_with(c.said)) << said.value_or("nothing");
        EXPECT_EQ(presets.notice(), said);
        run.tick(2000);
        run.tick(16);
        EXPECT_EQ(presets.notice(), std::nullopt) << "the preset field's notice has had its time";
        EXPECT_EQ(editor.status(), said);
        auto context = run.state().panel_context();
        (void)editor.browser->footer_command(ondrel::browser::FooterAction::Random, context);
        run.tick(16);
        EXPECT_NE(editor.status(), said) << "the next action takes its place";
    }
}

// A stopped change's message is read whole in the status line at either zoom: over as many rows as
// it takes, the lists giving up their bottom, and where even those are too few, its folder names
// shortened, never its counts.
TEST(PresetWork, AStoppedChangesMessageIsReadWhole) {
    const std::string renamed =
        "Stopped renaming “Ren” to “Moved”: moved 12,345 of 20,000; rename “Ren” again to finish";
    const std::string long_names =
        "Stopped renaming “Evening Pads From The Old Library” to “Evening Pads Sorted By Hand”: moved 12,345 of "
        "20,000; rename “Evening Pads From The Old Library” again to finish";
    const auto& lettering = ondrel::tooltip::Lettering::shared();
    for (const float zoom : {1.0f, 2.0f}) {
        for (const auto& named : {std::pair{renamed, "short"}, std::pair{long_names, "long"}}) {
            const std::string& text = named.first;
            const char* shot = named.second;
            SCOPED_TRACE(fmt::format("zoom {}, {} names", zoom, shot));
            Editor editor(zoom);
            auto& browser = *editor.browser;
            ondrel::browser::with_shared(browser.shared(), [&](auto& s) { s.message = text; });
            editor.run->tick(16);
            const auto lines = browser.status_lines(zoom);
            ASSERT_GT(lines.size(), 2u) << "two rows beside the buttons cannot hold it";
            const float text_x = ondrel::browser::BrowserGeometry(browser.rect()).status_text_x;
            const auto button = *browser.footer_button(0);
            std::string said;
            for (const auto& [line, rect] : lines) {
                said += (said.empty() ? "" : " ") + line;
                EXPECT_LE(text_x + lettering.width(line, ondrel::dialog::TEXT_SIZE, zoom), rect.x + rect.w) << line;
                EXPECT_LE(rect.x + rect.w, button.x) << line;
                EXPECT_GE(rect.y, browser.presets_rect().y + browser.presets_rect().h) << "over the lists: " << line;
                EXPECT_LE(rect.y + rect.h, browser.rect().y + browser.rect().h) << line;
            }
            if (text == renamed) {
                EXPECT_EQ(said, text);
            } else {
                EXPECT_NE(said.find("”: moved 12,345 of 20,000; rename “"), std::string::npos) << said;
                EXPECT_TRUE(said.ends_with("” again to finish")) << said;
            }
            editor.run->render();
            EXPECT_FALSE(
                write_preview(fmt::format("browser_stopped_{}_zoom_{}", shot, zoom), editor.run->frame().as_ref())
                    .empty());
        }
    }
}

// The browser reads the store some entries a tick, with the last listing and "Reading the
// presets…" shown meanwhile, then shows every preset. Closed at any tick, with the browser or with
// the editor, it leaves the store as a listing does: a preset a dead delete had hidden is taken
// back whole or left hidden for the next reader, never lost or doubled.
TEST(PresetWork, TheBrowserReadsTheStoreInSteps) {
    std::vector<std::string> pads;
    for (std::size_t i = 0; i < PRESETS; ++i) pads.push_back(fmt::format("Pad {}", i));
    const std::vector<ondrel::presets::Folder> whole{{{"Alpha"}, std::nullopt}, {pads, "Pads"}};
    bool ended = false;
    for (std::size_t ticks = 0; !ended; ++ticks) {
        for (const bool with_editor : {false, true}) {
            SCOPED_TRACE(fmt::format("closed after {} ticks with the {}", ticks, with_editor ? "editor" : "browser"));
            base::testing::TempDir tmp;
            const fs::path root = tmp.path() / "presets";
            auto store = std::make_unique<DirStore>(root);
            EXPECT_FALSE(store->write(PresetPath::root("Alpha"), "x"));
            for (const auto& name : pads) EXPECT_FALSE(store->write(PresetPath::make("Pads", name), "x"));
            fs::rename(root / "Pads" / "Pad 0.preset", root / "Pads" / ".Pad 0.preset.0123456789ab.del");
            HeadlessRun run(TINY, 1.0f, ondrel::editor::SharedPresetStore::make(std::move(store)));
            auto& state = run.state();
            state.presets().set_step_budget(ondrel::presets::Budget::one_item());
            const auto area = ondrel::editor::EditorView::dialog_area(state.layout());
            auto panel =
                ondrel::browser::browser_for(state.presets(), state.layout().width, state.layout().height, area);
            const auto* browser = static_cast<ondrel::browser::PresetBrowser*>(panel.get());
            run.view().open_panel(state, std::move(panel));
            ASSERT_TRUE(browser->reading());
            EXPECT_EQ(browser->status(), "Reading the presets…");
            for (std::size_t i = 0; i < ticks; ++i) run.tick(16);
            if (!browser->reading()) {
                ended = true;
                EXPECT_EQ(browser->status(), std::nullopt);
                EXPECT_EQ(state.presets().picture()->tree(), whole);
                EXPECT_EQ(ondrel::browser::with_shared(browser->shared(), [](auto& s) { return s.tree.size(); }), 2u);
                EXPECT_EQ(browser->place_labels().size(), 4u) << "USER, Uncategorised, Pads, + New Folder";
            }
            if (with_editor) run.reopen();
            else run.view().close_panel(state);
            EXPECT_EQ(fs::exists(root / "Pads" / "Pad 0.preset"),
                      !fs::exists(root / "Pads" / ".Pad 0.preset.0123456789ab.del"));
            EXPECT_EQ(DirStore(root).tree(), whole);
            EXPECT_EQ(private_names(root), std::vector<std::string>{});
        }
        ASSERT_LT(ticks, 100u) << "the listing never ends";
    }
}

// A library picked in the import dialog is read a megabyte a tick, as a dropped one is, then
// imported; the editor closed at any tick while it is read imports nothing.
TEST(PresetWork, APickedLibraryIsReadInStepsAndStoppedWhileReadImportsNothing) {
    using Io = ondrel_test::QueuedIo;
    base::testing::TempDir tmp;
    const fs::path library = tmp.path() / "all.presetbank";
    {
        std::ofstream out(library);
        out << "# ondrel preset library\nlibrary = 1\n";
        for (int i = 0; i < 3; ++i)
            out << fmt::format("[Keys/P{}]\nname = P{}\ncomment = {}\n", i, i, std::string(1 << 20, 'c'));
    }
    std::size_t reading_ticks = 0;
    bool ended = false;
    for (std::size_t ticks = 1; !ended; ++ticks) {
        SCOPED_TRACE(fmt::format("closed after {} ticks", ticks));
        const fs::path root = tmp.path() / fmt::format("presets {}", ticks);
        HeadlessRun run(TINY, 1.0f, ondrel::editor::SharedPresetStore::make(std::make_unique<DirStore>(root)));
        auto& state = run.state();
        state.presets().set_step_budget(ondrel::presets::Budget::one_item());
        auto io = std::make_unique<Io>();
        io->events.push_back({ondrel::presets::IoEvent::Kind::Picked, library.string(), "“all.presetbank”"});
        state.presets().attach_exchange(ondrel::presets::SharedPresetIo::make(std::move(io)));
        for (std::size_t i = 0; i < ticks; ++i) run.tick(16);
        const auto notice = state.presets().notice().value_or("");
        if (!state.presets().working()) {
            ended = true;
            EXPECT_EQ(notice, "Imported 3 presets");
            EXPECT_GE(reading_ticks, 3u) << "a megabyte a tick";
            EXPECT_EQ(DirStore(root).tree().at(1).presets.size(), 3u);
        }
        if (!notice.starts_with("Reading “all.presetbank”:")) continue;
        ++reading_ticks;
        EXPECT_EQ(notice, fmt::format("Reading “all.presetbank”: {} of 4 MB", std::min<std::size_t>(ticks + 1, 3)));
        run.reopen();
        run.tick(16);
        EXPECT_EQ(run.view().notice(), "Stopped importing; nothing was imported");
        EXPECT_FALSE(fs::exists(root / "Keys")) << "nothing imported";
        if (fs::exists(root)) {
            EXPECT_EQ(private_names(root), std::vector<std::string>{});
        }
        ASSERT_LT(ticks, 100u) << "the reading never ends";
    }
}

// The library an export made goes into the file picked in the Export dialog a megabyte a tick; the
// editor closed at any tick while it writes leaves the file's old text and no copy, and says so.
TEST(PresetWork, AnExportIsWrittenInStepsAndStoppedWhileWrittenKeepsTheOldText) {
    using Io = ondrel_test::QueuedIo;
    base::testing::TempDir tmp;
    const fs::path file = tmp.path() / "All.presetbank";
    const std::string old(3 << 20, 'o'), text(5 << 19, 'n');
    const auto holds = [&](const std::string& expected) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {}) == expected;
    };
    std::size_t writing_ticks = 0;
    bool ended = false;
    for (std::size_t ticks = 1; !ended; ++ticks) {
        SCOPED_TRACE(fmt::format("closed after {} ticks", ticks));
        std::ofstream(file) << old;
        HeadlessRun run(TINY, 1.0f, ondrel::editor::SharedPresetStore::make(std::make_unique<DirStore>(tmp.path())));
        auto& state = run.state();
        state.presets().set_step_budget(ondrel::presets::Budget::one_item());
        auto io = std::make_unique<Io>();
        io->events.push_back({ondrel::presets::IoEvent::Kind::Writing, "All.presetbank", "“All.presetbank”",
                              ondrel::presets::write_in_place_job(AT_FDCWD, file.string(), text, "“All.presetbank”")});
        state.presets().attach_exchange(ondrel::presets::SharedPresetIo::make(std::move(io)));
        for (std::size_t i = 0; i < ticks; ++i) run.tick(16);
        const auto notice = state.presets().notice().value_or("");
        if (!state.presets().working()) {
            ended = true;
            EXPECT_EQ(notice, "Exported “All.presetbank”");
            EXPECT_TRUE(holds(text));
            EXPECT_GE(writing_ticks, 10u) << "a megabyte a tick";
        } else {
            ++writing_ticks;
            EXPECT_TRUE(notice.starts_with("Writing “All.presetbank”:") && notice.ends_with(" of 11 MB")) << notice;
            run.reopen();
            run.tick(16);
            EXPECT_EQ(run.view().notice(),
                      "Couldn't export: “All.presetbank”: the export was stopped; nothing was changed");
            EXPECT_TRUE(holds(old));
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
        ASSERT_LT(ticks, 100u) << "the write never ends";
    }
}

class Stopped : public ::testing::TestWithParam<Stop> {};

TEST_P(Stopped, LeavesEveryPresetInOnePlaceAndNothingHidden) {
    Editor editor;
    editor.delete_pads(3);
    const fs::path root = editor.root;
    auto& state = editor.run->state();
    switch (GetParam()) {
        case Stop::Escape:
            editor.run->view().handle(state, events::key(ondrel_core::input::Key::Escape), 0.0);
            editor.run->tick(16);
            break;
        case Stop::CancelButton: {
            const auto cancel = editor.browser->cancel_rect();
            editor.run->view().handle(state, events::press(cancel.x + 5.0f, cancel.y + 5.0f), 0.0);
            editor.run->tick(16);
            break;
        }
        case Stop::EditorClosed: editor.run->view().cancel(state); break;
        case Stop::InstanceRemoved: editor.run.reset(); break;
    }
    if (editor.run) {
        EXPECT_FALSE(editor.run->state().presets().working());
        EXPECT_EQ(editor.status(), "Stopped deleting “Pads”: deleted 3 of 6 presets; the rest stay");
        // Escape stops the change, not the browser.
        if (GetParam() == Stop::Escape) {
            EXPECT_EQ(editor.run->view().panel_count(), 1u);
        }
    }
    DirStore other(root);
    const auto tree = other.tree();
    ASSERT_EQ(tree.size(), 2u);
    EXPECT_EQ(tree[1].presets.size(), PRESETS - 3);
    EXPECT_EQ(private_names(root), std::vector<std::string>{});
    // The folder's locks went with the change.
    EXPECT_EQ(other.write(PresetPath::make("Pads", "After"), "x"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(EveryWay, Stopped,
                         ::testing::Values(Stop::Escape, Stop::CancelButton, Stop::EditorClosed,
                                           Stop::InstanceRemoved));

}  // namespace
