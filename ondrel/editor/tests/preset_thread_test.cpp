// The editor over a store on the store thread: its ticks and clicks never wait for the disk, a stop
// takes effect at the thread's next step, work whose editor closed or whose instance went finishes
// its stop there and says what it did when the editor next opens, and one instance's import does
// not hold another's save. One item a step, and the tests wait for the thread, so no verdict hangs
// on the clock.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/testing/scratch.h"
#include "ondrel/editor/browser.h"
#include "ondrel/editor/tests/headless.h"
#include "ondrel/messages.h"
#include "ondrel/panels/tests/kit_events.h"
#include "ondrel/presets/dir_store.h"
#include "ondrel/presets/export_file.h"
#include "ondrel/presets/store_thread.h"
#include "ondrel/presets/tests/stores.h"

namespace {

using namespace ondrel_test;
using ondrel::presets::DirStore;
using ondrel::presets::PresetPath;
using ondrel::presets::PresetStore;
namespace fs = std::filesystem;
namespace messages = ondrel::messages;

// A store on disk whose preset writes pass the gate; it says when it ended.
struct GatedDisk final : Forwarding {
    GatedDisk(const fs::path& root, Gate& g) : Forwarding(std::make_unique<DirStore>(root)), gate(g) {}
    ~GatedDisk() override {
        inner.reset();
        gate.end();
    }
    Status write_new(const PresetPath& p, std::string_view t) override {
        gate.pass();
        return inner->write_new(p, t);
    }
    Status write(const PresetPath& p, std::string_view t) override {
        gate.pass();
        return inner->write(p, t);
    }
    ondrel::presets::Result<std::string> create_folder_among(const std::vector<std::string>& folders) override {
        gate.pass();
        if (refuse_folders) return ondrel::presets::Failure{"the disk is full"};
        return inner->create_folder_among(folders);
    }
    Status hold_for_batch(const std::optional<std::string>& f) override { return inner->hold_for_batch(f); }
    ondrel::presets::Result<bool> step_batch(ondrel::presets::Stepper& s, bool all) override {
        return inner->step_batch(s, all);
    }
    // The root's listing, once read, waits at the gate before its reading ends.
    ondrel::presets::BoxedJob<std::vector<ondrel::presets::Folder>> folder_job(
        const std::optional<std::string>& folder) const override {
        auto job = inner->folder_job(folder);
        if (folder || !gate_listing) return job;
        struct Listed final : ondrel::presets::Job<std::vector<ondrel::presets::Folder>> {
            bool step(ondrel::presets::Budget) override {
                if (!listed) {
                    listed = ondrel::presets::run(*job);
                    gate.pass();
                    return false;
                }
                return finish(std::move(*listed));
            }
            ondrel::presets::Progress progress() const override { return {}; }
            Listed(ondrel::presets::BoxedJob<std::vector<ondrel::presets::Folder>> j, Gate& g)
                : job(std::move(j)), gate(g) {}
            ondrel::presets::BoxedJob<std::vector<ondrel::presets::Folder>> job;
            Gate& gate;
            std::optional<std::vector<ondrel::presets::Folder>> listed;
        };
        return std::make_unique<Listed>(std::move(job), gate);
    }
    Gate& gate;
    bool refuse_folders = false;            // set before the editor runs
    std::atomic<bool> gate_listing{false};  // set while the store thread waits for nothing
};

std::string library_of(std::size_t n) {
    std::string text = "# ondrel preset library\nlibrary = 1\n";
    for (std::size_t i = 0; i < n; ++i) text += fmt::format("\n[Pads/New {}]\nname = New {}\n", i, i);
    return text;
}

std::size_t presets_in(const fs::path& root) {
    std::size_t n = 0;
    for (const auto& f : DirStore(root).tree()) n += f.presets.size();
    return n;
}

// Keeps the store thread's lanes from all closing, so that an instance removed does not end it.
struct KeptOpen {
    std::shared_ptr<ondrel::presets::Lane> lane =
        ondrel::presets::Lane::open(std::make_unique<ondrel::presets::MemoryStore>());
    ~KeptOpen() { lane->close(); }
};

// An instance's editor over a gated store on disk on the store thread, its jobs a preset a step.
struct Instance {
    base::testing::TempDir tmp;
    fs::path root = tmp.path() / "presets";
    Gate gate;
    std::optional<HeadlessRun> run;

    GatedDisk* disk = nullptr;  // lives on the store thread, as long as the instance

    explicit Instance(bool refuse_folders = false) {
        auto made = std::make_unique<GatedDisk>(root, gate);
        made->refuse_folders = refuse_folders;
        disk = made.get();
        run.emplace(TINY, 1.0f,
                    ondrel::editor::SharedPresetStore::make(
                        ondrel::presets::on_store_thread(std::move(made), ondrel::presets::Budget::one_item())));
    }
    // The store ends on the store thread, after the instance: the gate it passes outlives it.
    ~Instance() {
        // A test that stopped with the disk held does not hang here.
        gate.release();
        run.reset();
        gate.wait_for([&] { return gate.ended; });
    }
    ondrel::editor::PresetSession& session() { return run->state().presets(); }
    // Waits for what was handed to the store thread before this: each lane's work runs in order.
    void settle() {
        ondrel::presets::SharedStore(session().store()).lane()->call([](PresetStore&) {});
    }
    void pump() {
        while (session().working()) {
            run->tick(16);
            std::this_thread::yield();
        }
    }
    ondrel::browser::PresetBrowser& open_browser() {
        auto& state = run->state();
        const auto area = ondrel::editor::EditorView::dialog_area(state.layout());
        auto panel = ondrel::browser::browser_for(state.presets(), state.layout().width, state.layout().height, area);
        auto& browser = static_cast<ondrel::browser::PresetBrowser&>(*panel);
        run->view().open_panel(state, std::move(panel));
        return browser;
    }
    // Ticks until the picture of the store has been read once and nothing is being read.
    void read_picture() {
        while (!session().picture()->read_once() || session().picture_reading()) {
            settle();
            run->tick(16);
        }
    }
    // Ticks, each after what was handed to the store thread has ended, until `done` holds.
    template <class P>
    bool tick_until(P done) {
        for (int i = 0; i < 200 && !done(); ++i) {
            settle();
            run->tick(16);
        }
        return done();
    }
    void input(const ondrel_core::input::RawKind& event) { run->view().handle(run->state(), event, 0.0); }
    void type(std::u32string_view text) {
        for (const char32_t c : text) input(events::chr(c));
    }
    void click(const ondrel::panel::Rect& r) {
        input(events::press(r.x + r.w / 2, r.y + r.h / 2));
        input(events::release(r.x + r.w / 2, r.y + r.h / 2));
    }
};

// What a change of one preset said once made, in the order the ticks heard it.
auto noted(std::vector<std::string>& said, std::string what) {
    return [&said, what](ondrel::presets::Status failed, ondrel::editor::PresetSession&) {
        said.push_back(failed ? *failed : what);
    };
}

TEST(PresetThread, TicksAndClicksReturnWhileTheDiskHoldsTheThreadAndCancelStopsAtTheNextStep) {
    Instance one;
    one.gate.hold(2);
    one.session().import_and_flash(one.run->state(), library_of(20));
    ASSERT_TRUE(one.session().working());
    one.gate.wait_for([&] { return one.gate.waiting == 1 && one.gate.passed == 2; });
    // The third preset's write holds the thread: the editor goes on.
    one.open_browser();
    for (int i = 0; i < 20; ++i) one.run->tick(16);
    EXPECT_TRUE(one.session().working());
    EXPECT_EQ(one.session().notice(), "Importing: 2 of 20");
    one.run->view().handle(one.run->state(), events::key(ondrel_core::input::Key::Escape), 0.0);
    one.gate.release();
    one.pump();
    EXPECT_EQ(one.gate.passed, 3u) << "the write under way ends its step; the next one stops";
    EXPECT_EQ(one.session().notice(), messages::fill(messages::IMPORT_CANCELLED, 3, 20));
    EXPECT_EQ(presets_in(one.root), 3u);
    EXPECT_TRUE(private_names(one.root).empty());
}

enum class Gone { EditorClosed, InstanceRemoved };

class StoppedMidImport : public ::testing::TestWithParam<Gone> {};

// The editor closed, or the instance removed, while the disk holds an import: neither waits; the
// stop finishes on the store thread, with nothing under a private name, and the next editor says
// what it did.
TEST_P(StoppedMidImport, FinishesOnTheStoreThread) {
    KeptOpen other;
    Instance one;
    one.gate.hold(4);
    one.session().import_and_flash(one.run->state(), library_of(30));
    one.gate.wait_for([&] { return one.gate.waiting == 1; });
    if (GetParam() == Gone::EditorClosed) {
        one.run->view().cancel(one.run->state());
        one.gate.release();
        one.settle();
        one.run->reopen();
        one.run->tick(16);
        const std::string said = messages::fill(messages::IMPORT_CANCELLED, 5, 30);
        EXPECT_EQ(one.run->view().notice(), said);
        EXPECT_FALSE(one.session().working());
        one.open_browser();
        EXPECT_EQ(one.session().left(), std::nullopt) << "the browser took it";
    } else {
        one.run.reset();
        one.gate.release();
        one.gate.wait_for([&] { return one.gate.ended; });
    }
    EXPECT_EQ(one.gate.passed, 5u);
    EXPECT_EQ(presets_in(one.root), 5u);
    EXPECT_TRUE(private_names(one.root).empty());
}

INSTANTIATE_TEST_SUITE_P(Gone, StoppedMidImport, ::testing::Values(Gone::EditorClosed, Gone::InstanceRemoved));

class StoppedMidExport : public ::testing::TestWithParam<Gone> {};

// The same while the disk holds an export's write into the chosen file: the old text goes back.
TEST_P(StoppedMidExport, PutsTheOldTextBackOnTheStoreThread) {
    KeptOpen other;
    Instance one;
    const fs::path file = one.tmp.path() / "all.presetbank";
    const std::string old_text = "old text\n";
    std::ofstream(file) << old_text;
    one.gate.hold(1);
    auto write = ondrel::presets::write_in_place_job(AT_FDCWD, file.string(), std::string(3u << 20, 'x'),
                                                     "“all.presetbank”", [&](std::size_t) {
                                                         one.gate.pass();
                                                         return 0;
                                                     });
    one.session().write_export("all.presetbank", std::move(write));
    ASSERT_TRUE(one.session().working());
    one.gate.wait_for([&] { return one.gate.waiting == 1; });
    if (GetParam() == Gone::EditorClosed) {
        one.run->view().cancel(one.run->state());
        one.gate.release();
        // Its stop takes a few steps: the old text put back, read back, the copy removed.
        while (one.session().working()) {
            one.settle();
            one.run->reopen();
            one.run->tick(16);
        }
        EXPECT_TRUE(one.run->view().notice() && one.run->view().notice()->starts_with("Couldn't export"))
            << one.run->view().notice().value_or("");
    } else {
        one.run.reset();
        one.gate.release();
        one.gate.wait_for([&] { return one.gate.ended; });
    }
    EXPECT_EQ(slurp(file), old_text);
    for (const auto& e : fs::directory_iterator(one.tmp.path()))
        EXPECT_FALSE(e.path().filename().string().find("before-export") != std::string::npos) << e.path();
}

INSTANTIATE_TEST_SUITE_P(Gone, StoppedMidExport, ::testing::Values(Gone::EditorClosed, Gone::InstanceRemoved));

// A save, then two arrows, while the disk holds the save: nothing waits, and once the disk lets it
// go the save is said and the arrows step from the saved preset, in order.
TEST(PresetThread, ClicksWaitingForTheDiskAreCarriedOutInOrder) {
    Instance one;
    for (const char* name : {"A", "B", "C"})
        ASSERT_FALSE(DirStore(one.root).write(PresetPath::root(name), "name = x\n"));
    auto& state = one.run->state();
    one.read_picture();
    bool loaded = false;
    one.session().load_listed(state, ondrel::presets::UserPlace{}, "A",
                              [&](auto failed, auto&, auto&) { loaded = !failed; });
    while (!loaded) {
        one.settle();
        one.run->tick(16);
    }
    one.gate.hold();
    EXPECT_TRUE(std::holds_alternative<ondrel::editor::save::Saved>(one.session().save_preset_in_place(state)));
    one.session().step_preset(state, true);
    one.session().step_preset(state, true);
    one.gate.wait_for([&] { return one.gate.waiting == 1; });
    for (int i = 0; i < 10; ++i) one.run->tick(16);
    EXPECT_EQ(one.session().name(), "A") << "nothing is carried out before the save";
    one.gate.release();
    // Each round the thread ends what it was handed (a look at the store the timer asked for
    // included); the tick applies it and hands over the next.
    for (int i = 0; i < 200 && (one.session().pending() || one.session().name() != "C"); ++i) {
        one.settle();
        one.run->tick(16);
    }
    EXPECT_FALSE(one.session().pending());
    EXPECT_EQ(one.session().name(), "C") << "A, then B, then C";
    EXPECT_NE(slurp(one.root / "A.preset"), "name = x\n") << "saved";
}

// A save ends at a later tick: an edit made while the disk held it leaves the preset modified, as the
// file holds the sound from before the edit; a save with no edit meanwhile leaves it unmodified.
TEST(PresetThread, AnEditWhileTheSaveWaitsForTheDiskKeepsThePresetModified) {
    Instance one;
    ASSERT_FALSE(DirStore(one.root).write(PresetPath::root("A"), "name = x\n"));
    auto& state = one.run->state();
    one.read_picture();
    bool loaded = false;
    one.session().load_listed(state, ondrel::presets::UserPlace{}, "A",
                              [&](auto failed, auto&, auto&) { loaded = !failed; });
    ASSERT_TRUE(one.tick_until([&] { return loaded; }));
    for (const bool edit : {true, false}) {
        SCOPED_TRACE(edit ? "edited while saving" : "not edited");
        one.session().mark_modified();
        one.gate.hold();
        (void)one.session().save_preset_in_place(state);
        one.gate.wait_for([&] { return one.gate.waiting == 1; });
        if (edit) one.session().mark_modified();
        one.gate.release();
        ASSERT_TRUE(one.tick_until([&] { return !one.session().pending(); }));
        EXPECT_EQ(one.session().modified(), edit);
    }
}

// A change handed over while the picture is read there, its listing taken before the change was
// made: the picture as read then is not taken, and the ticks after the change show the change
// without waiting for the next look at the store.
TEST(PresetThread, APictureReadBeforeAChangeIsReadAgainAfterIt) {
    Instance one;
    one.read_picture();
    one.disk->gate_listing = true;
    one.gate.hold();
    EXPECT_TRUE(one.session().look_at_store()) << "the picture as last read";
    one.gate.wait_for([&] { return one.gate.waiting == 1; });
    std::vector<std::string> said;
    one.session().change_preset([](PresetStore& store) { return store.add_folder("Made"); }, noted(said, "made"));
    one.disk->gate_listing = false;
    one.gate.release();
    const auto shown = [&] {
        const auto names = one.session().picture()->folder_names();
        return std::find(names.begin(), names.end(), "Made") != names.end();
    };
    // A turn of the store thread a tick, far fewer than a second's worth: the next look at the store
    // is not what shows it.
    EXPECT_TRUE(one.tick_until(shown));
    EXPECT_EQ(said, std::vector<std::string>{"made"});
}

// A rename and a move of one preset asked while the disk holds a save: the calls return at once,
// nothing is said meanwhile, and once the disk lets go each is made and said after the save, in order.
TEST(PresetThread, ChangesOfOnePresetAreMadeOnTheStoreThreadInOrder) {
    Instance one;
    ASSERT_FALSE(DirStore(one.root).write(PresetPath::root("A"), "name = x\n"));
    ASSERT_FALSE(DirStore(one.root).add_folder("Pads"));
    std::vector<std::string> said;
    const auto note = [&said](std::string what) { return noted(said, std::move(what)); };
    one.gate.hold();
    EXPECT_FALSE(one.session().change_preset(
        [](PresetStore& s) { return s.write(PresetPath::root("B"), "name = y\n"); }, note("saved B")));
    EXPECT_FALSE(one.session().change_preset([](PresetStore& s) { return s.rename(PresetPath::root("A"), "A2"); },
                                             note("renamed A")));
    EXPECT_FALSE(one.session().change_preset([](PresetStore& s) { return s.move_to(PresetPath::root("A2"), "Pads"); },
                                             note("moved A2")));
    one.gate.wait_for([&] { return one.gate.waiting == 1; });
    for (int i = 0; i < 10; ++i) one.run->tick(16);
    EXPECT_TRUE(said.empty()) << "nothing is said while the disk holds the thread";
    one.gate.release();
    for (int i = 0; i < 200 && said.size() < 3; ++i) {
        one.settle();
        one.run->tick(16);
    }
    EXPECT_EQ(said, (std::vector<std::string>{"saved B", "renamed A", "moved A2"}));
    EXPECT_TRUE(fs::exists(one.root / "Pads" / "A2.preset"));
}

// Save As while the disk holds a save asked before it: every call returns at once, the dialog waits
// for the store's answer, and the answers come in the order asked. A name that a rename asked
// before took is asked about; its replace, asked while the disk holds it again, is said once
// written; a new name is saved, and said, once the disk lets its write go.
TEST(PresetThread, SaveAsWaitsForTheStoreInTheOrderAsked) {
    using ondrel_core::input::Key;
    Instance one;
    ASSERT_FALSE(DirStore(one.root).write(PresetPath::root("A"), "name = x\n"));
    auto& state = one.run->state();
    auto& view = one.run->view();
    one.read_picture();
    std::vector<std::string> said;
    const auto save_as = [&](std::u32string_view name) {
        view.open_save_as(state);
        ASSERT_EQ(view.panel_count(), 1u);
        one.type(name);
        one.input(events::key(Key::Enter));
    };
    // The replace question is smaller than the dialog.
    const auto asked = [&] { return view.panel_count() == 1 && view.top_panel_rect()->h == 74.0f; };
    const auto held = [&] {
        one.gate.wait_for([&] { return one.gate.waiting == 1; });
        for (int i = 0; i < 10; ++i) one.run->tick(16);
        EXPECT_TRUE(said.empty()) << "nothing is said while the disk holds the thread";
    };
    const auto saved = [&](const char* name) {
        return one.session().notice() == messages::fill(messages::SAVED, name);
    };

    one.gate.hold();
    EXPECT_FALSE(one.session().change_preset(
        [](PresetStore& s) { return s.write(PresetPath::root("C"), "name = c\n"); }, noted(said, "saved C")));
    EXPECT_FALSE(one.session().change_preset([](PresetStore& s) { return s.rename(PresetPath::root("A"), "A2"); },
                                             noted(said, "renamed A")));
    save_as(U"A2");
    held();
    EXPECT_EQ(view.panel_count(), 1u) << "the dialog waits for the store's answer";
    EXPECT_FALSE(asked());
    one.gate.release();
    ASSERT_TRUE(one.tick_until(asked)) << "the name the rename took is asked about";
    EXPECT_EQ(said, (std::vector<std::string>{"saved C", "renamed A"}));
    EXPECT_EQ(slurp(one.root / "A2.preset"), "name = x\n");

    said.clear();
    one.gate.hold();
    one.input(events::key(Key::Enter));  // Replace
    EXPECT_EQ(view.panel_count(), 0u);
    held();
    EXPECT_FALSE(saved("A2"));
    one.gate.release();
    EXPECT_TRUE(one.tick_until([&] { return saved("A2"); }));
    EXPECT_NE(slurp(one.root / "A2.preset"), "name = x\n") << "replaced";
    EXPECT_EQ(one.session().name(), "A2");

    one.gate.hold();
    save_as(U"B");
    held();
    EXPECT_EQ(view.panel_count(), 1u);
    EXPECT_FALSE(saved("B"));
    EXPECT_FALSE(fs::exists(one.root / "B.preset"));
    one.gate.release();
    EXPECT_TRUE(one.tick_until([&] { return view.panel_count() == 0; }));
    EXPECT_TRUE(saved("B"));
    EXPECT_EQ(one.session().name(), "B");
    EXPECT_TRUE(fs::exists(one.root / "B.preset"));
}

struct NewFolderCase {
    const char* what;
    bool taken_first;           // another program makes "New Folder" while the disk holds the thread
    bool refused;               // the store cannot make a folder
    std::u32string_view typed;  // typed, then Return, while the disk holds the thread; none: Return after
    const char* made;           // the folder left under its final name; none: nothing made
};

// New Folder while the disk holds a save asked before it: the click and every key return at once,
// the name field opens at the click so no key is lost, and the store makes the folder after the
// save, then renames the folder it made to the name typed.
TEST(PresetThread, NewFolderTakesItsNameWhileTheDiskHoldsTheThread) {
    using ondrel::presets::Place;
    using ondrel::presets::UserPlace;
    using ondrel_core::input::Key;
    const NewFolderCase cases[] = {
        {"a name typed before the folder is made", false, false, U"Drums", "Drums"},
        {"the name typed goes to the folder made, where another program took the proposed one", true, false, U"Drums",
         "Drums"},
        {"the proposed name kept keeps the name the store gave", true, false, U"", "New Folder 2"},
        {"the store refuses: the field closes and the status line says why", false, true, U"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Instance one(c.refused);
        auto& view = one.run->view();
        auto& browser = one.open_browser();
        one.read_picture();
        std::vector<std::string> said;
        one.gate.hold();
        EXPECT_FALSE(one.session().change_preset(
            [](PresetStore& s) { return s.write(PresetPath::root("C"), "name = c\n"); }, noted(said, "saved C")));
        one.gate.wait_for([&] { return one.gate.waiting == 1; });
        if (c.taken_first) fs::create_directories(one.root / "New Folder");
        const Place before = browser.place();
        const auto row =
            std::find(browser.rows().begin(), browser.rows().end(), ondrel::browser::PlaceRow::new_folder()) -
            browser.rows().begin();
        one.click(*browser.place_row(static_cast<std::size_t>(row)));
        ASSERT_EQ(view.panel_count(), 2u) << "the name field opens at the click";
        EXPECT_EQ(browser.place(), Place{UserPlace{"New Folder"}});
        if (!c.typed.empty()) {
            one.input(events::chr(U'a', true));
            one.type(c.typed);
            one.input(events::key(Key::Enter));
            EXPECT_EQ(view.panel_count(), 1u) << "Return closes the field while the store makes the folder";
        }
        for (int i = 0; i < 10; ++i) one.run->tick(16);
        EXPECT_TRUE(said.empty());
        EXPECT_EQ(fs::exists(one.root / "New Folder"), c.taken_first);
        one.gate.release();
        ASSERT_TRUE(one.tick_until([&] { return !one.session().pending(); }));
        EXPECT_EQ(said, std::vector<std::string>{"saved C"});
        if (c.typed.empty() && c.made) {
            ASSERT_EQ(view.panel_count(), 2u);
            one.input(events::key(Key::Enter));
            EXPECT_TRUE(one.tick_until([&] { return view.panel_count() == 1 && !one.session().pending(); }));
        }
        EXPECT_EQ(view.panel_count(), 1u);
        if (c.made) {
            EXPECT_TRUE(fs::is_directory(one.root / c.made));
            EXPECT_TRUE(one.tick_until([&] { return browser.place() == Place{UserPlace{c.made}}; }));
            const auto labels = browser.place_labels();
            EXPECT_NE(std::find(labels.begin(), labels.end(), std::string("   ") + c.made), labels.end());
        } else {
            one.tick_until([&] { return browser.status() == "the disk is full"; });
            EXPECT_EQ(browser.status(), "the disk is full");
            EXPECT_EQ(browser.place(), before);
        }
        EXPECT_EQ(fs::exists(one.root / "New Folder"), c.taken_first) << "the other program's folder stays";
        EXPECT_EQ(fs::exists(one.root / "New Folder 2"), c.made && std::string(c.made) == "New Folder 2");
    }
}

TEST(PresetThread, OneInstancesImportDoesNotHoldAnothersSave) {
    Instance importing, saving;
    constexpr std::size_t N = 2000;
    importing.session().import_and_flash(importing.run->state(), library_of(N));
    importing.gate.wait_for([&] { return importing.gate.passed > 0; });
    auto& state = saving.run->state();
    EXPECT_FALSE(saving.session().write_user_preset(state, "Mine", std::nullopt, ondrel::presets::Replace::No,
                                                    [](auto, auto&) {}));
    // Its lane's turn comes while the import runs: the save ends within it.
    saving.settle();
    {
        const std::lock_guard lock(importing.gate.m);
        EXPECT_LT(importing.gate.passed, N) << "saved before the import ended";
    }
    EXPECT_TRUE(DirStore(saving.root).exists(PresetPath::root("Mine")));
    importing.pump();
    EXPECT_EQ(importing.session().notice(), "Imported 2000 presets");
}

}  // namespace
