// The editor over a store on the store thread: its ticks and clicks never wait for the disk, a stop
// takes effect at the thread's next step, work whose editor closed or whose instance went finishes
// its stop there and says what it did when the editor next opens, and one instance's import does
// not hold another's save. One item a step, and the tests wait for the thread, so no verdict hangs
// on the clock.
#include <gtest/gtest.h>

#include <fcntl.h>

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
    Status hold_for_batch(const std::optional<std::string>& f) override { return inner->hold_for_batch(f); }
    ondrel::presets::Result<bool> step_batch(ondrel::presets::Stepper& s, bool all) override {
        return inner->step_batch(s, all);
    }
    Gate& gate;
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

    Instance() {
        run.emplace(TINY, 1.0f,
                    ondrel::editor::SharedPresetStore::make(ondrel::presets::on_store_thread(
                        std::make_unique<GatedDisk>(root, gate), ondrel::presets::Budget::one_item())));
    }
    // The store ends on the store thread, after the instance: the gate it passes outlives it.
    ~Instance() {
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
    void open_browser() {
        auto& state = run->state();
        const auto area = ondrel::editor::EditorView::dialog_area(state.layout());
        run->view().open_panel(state, ondrel::browser::browser_for(state.presets(), state.layout().width,
                                                                   state.layout().height, area));
    }
};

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
    while (!one.session().picture()->read_once() || one.session().picture_reading()) {
        one.settle();
        one.run->tick(16);
    }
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

// A rename and a move of one preset asked while the disk holds a save: the calls return at once,
// nothing is said meanwhile, and once the disk lets go each is made and said after the save, in order.
TEST(PresetThread, ChangesOfOnePresetAreMadeOnTheStoreThreadInOrder) {
    Instance one;
    ASSERT_FALSE(DirStore(one.root).write(PresetPath::root("A"), "name = x\n"));
    ASSERT_FALSE(DirStore(one.root).add_folder("Pads"));
    std::vector<std::string> said;
    const auto note = [&said](std::string what) {
        return [&said, what](ondrel::presets::Status failed, ondrel::editor::PresetSession&) {
            said.push_back(failed ? *failed : what);
        };
    };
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

TEST(PresetThread, OneInstancesImportDoesNotHoldAnothersSave) {
    Instance importing, saving;
    constexpr std::size_t N = 2000;
    importing.session().import_and_flash(importing.run->state(), library_of(N));
    importing.gate.wait_for([&] { return importing.gate.passed > 0; });
    auto& state = saving.run->state();
    EXPECT_FALSE(saving.session().write_user_preset(state, "Mine", std::nullopt));
    {
        const std::lock_guard lock(importing.gate.m);
        EXPECT_LT(importing.gate.passed, N) << "saved before the import ended";
    }
    EXPECT_TRUE(DirStore(saving.root).exists(PresetPath::root("Mine")));
    importing.pump();
    EXPECT_EQ(importing.session().notice(), "Imported 2000 presets");
}

}  // namespace
