/*
 * Tests the editor's preset session, mostly through an editor state over the recording link: a
 * load as one undo step with gestures only for changed values, init, stepping through factory then
 * user presets with wrap-around, save-in-place decisions, a state round trip, imports from text
 * and from drops, random sounds with and without a product randomiser, and sharing the store. The
 * fixture rebuilds its state with whatever session parts a test needs, always with the same app.
 * Outcomes are read back as the session's notice, identity and values, and store contents through
 * a shared store handle.
 */
#include "ondrel/editor/preset_session.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include <fmt/format.h>

#include "base/testing/scratch.h"
#include "ondrel/editor/preset_field.h"
#include "ondrel/editor/tests/fixture.h"
#include "ondrel/messages.h"
#include "ondrel/presets/random_patch.h"
#include "ondrel/presets/tests/stores.h"

namespace {

using namespace ondrel::editor;
using namespace ondrel_test;
using ondrel::presets::FactoryPlace;
using ondrel::presets::UserPlace;
using ondrel_bridge::event::EventKind;
using ondrel_model::preset::Preset;
using ondrel::presets::PresetPath;
using ondrel::presets::RandomPatch;

// Two factory presets in two categories; stepping visits these in order before any user preset.
constexpr ondrel_model::preset::FactoryPreset FACTORY[] = {
    {"Bass", "Deep", "name = Deep\np0 = 10\n"},
    {"Pad", "Wide", "name = Wide\np0 = 90\np1 = 0.5\n"},
};

// A complete user preset text with its header, format, name and p0, as the tests store it.
std::string text_of(std::string_view name, float cutoff) {
    return fmt::format("# ondrel preset\nformat = 1\nname = {}\np0 = {}\n", name, cutoff);
}

// The app stamped into saved presets and checked against imports: the save test expects "product =
// fix" and "version = 0.1.4" in a written file.
const ondrel_model::preset::AppVersion APP{"fix", "0.1.4"};

struct PresetSessionTest : ::testing::Test {
    PresetSessionTest() : state(make_state(log, {.app = APP})) {}

    // A fresh state whose session has these parts and the fixture's app.
    void rebuild(Parts parts) {
        // Forced here so that every rebuilt state saves and checks imports with the same app.
        parts.app = APP;
        state = make_state(log, std::move(parts));
    }
    // A write of the current sound made here: its outcome is heard within the call.
    ondrel::editor::SaveOutcome write(const std::string& name, const std::optional<std::string>& folder) {
        // The outcome callback runs inside write_user_preset here, so `said` is set before the
        // call returns; if it never runs the result falls back to NeedsSaveAs.
        std::optional<ondrel::editor::SaveOutcome> said;
        EXPECT_TRUE(state.presets().write_user_preset(state, name, folder, ondrel::presets::Replace::Yes,
                                                      [&](ondrel::editor::SaveOutcome o, auto&) { said = o; }));
        return said.value_or(save::NeedsSaveAs{});
    }
    // A fresh state with the factory presets and a user store with "Root" in the root and "Inner"
    // in folder "F".
    void with_store() {
        // The store reports no error, a false result, for each of these setup steps.
        auto store = std::make_unique<ondrel::presets::MemoryStore>();
        EXPECT_FALSE(store->add_folder("F"));
        EXPECT_FALSE(store->write(PresetPath::root("Root"), text_of("Root", 20)));
        EXPECT_FALSE(store->write(PresetPath::make("F", "Inner"), text_of("Inner", 30)));
        rebuild({.store = SharedPresetStore::make(std::move(store)), .factory = FACTORY});
    }
    // Steps and returns the notice the step left; none when it loaded a preset.
    std::optional<std::string> step(bool forward) {
        // Any notice left by an earlier step is expired first, so a notice returned here is this
        // step's.
        if (const auto shown = state.presets().notice()) state.presets().expire_notice(*shown);
        state.presets().step_preset(state, forward);
        return state.presets().notice();
    }
    // Wraps the session's store to read written presets back.
    ondrel::presets::SharedStore store() { return ondrel::presets::SharedStore(state.presets().store()); }
    std::vector<float> values() const { return {state.values().begin(), state.values().end()}; }
    std::size_t undo_steps() const { return state.model().undo_stack().done().size(); }
    // One edit that sets the parameter once.
    void set(ParamIndex p, float v) { state.edit(op::set_once(p, v)); }

    FakeLink::Log log;
    EditorState state;
};

TEST_F(PresetSessionTest, LoadIsOneUndoStepAndLeavesNoModifiedMark) {
    set(CUTOFF, 77.0f);
    set(RES, 0.9f);
    // Any edit marks the current preset modified.
    EXPECT_TRUE(state.presets().modified());
    const auto before = values();
    const std::size_t steps = undo_steps();
    // Cleared so only the load's events are counted.
    log.sent.clear();
    Preset p;
    p.name = "Half";
    p.values = {{CUTOFF, 25.0f}, {WAVE, 2.0f}};  // the others take their defaults
    p.comment = "a comment";
    state.presets().load_preset(state, p);
    EXPECT_EQ(undo_steps(), steps + 1);
    EXPECT_FALSE(state.presets().modified());
    EXPECT_EQ(state.presets().name(), "Half");
    EXPECT_EQ(state.presets().comment(), "a comment");
    // Against the state before the load, CUTOFF, RES and WAVE differ, hence three gesture begins
    // below.
    EXPECT_EQ(values(), (std::vector<float>{25.0f, 0.0f, 2.0f, 0.0f, 0.8f, 0.0f}));
    // The marker first, then ordinary gestures for the three changed parameters only.
    ASSERT_FALSE(log.sent.empty());
    EXPECT_EQ(log.sent.front().kind, EventKind::Marker);
    int begins = 0;
    for (const auto& e : log.sent) begins += e.kind == EventKind::GestureBegin;
    EXPECT_EQ(begins, 3);
    // The load also leaves a pending host update.
    EXPECT_TRUE(state.take_host_pending());

    // One undo returns every value to before the load, since the load was a single step.
    EXPECT_TRUE(state.undo());
    EXPECT_EQ(values(), before);

    // The same sound again: only the marker goes out, and the name is taken over.
    state.presets().load_preset(state, p);
    log.sent.clear();
    p.name = "Same";
    state.presets().load_preset(state, p);
    ASSERT_EQ(log.sent.size(), 1u);
    EXPECT_EQ(log.sent[0].kind, EventKind::Marker);
    EXPECT_EQ(state.presets().name(), "Same");
}

// A sound whose load fails part-way.
struct ThrowingSound final : Sound {
    ParamTable specs() const override { return SPECS; }
    std::span<const float> values() const override { return values_; }
    void load_values(std::span<const float>) override { throw std::runtime_error("load failed"); }
    std::vector<float> values_ = std::vector<float>(PARAM_COUNT, 0.0f);
};

TEST(PresetSessionLoad, ALoadThatThrowsLeavesNoLoadInProgress) {
    // A bare session, without an editor state.
    PresetSession session;
    ThrowingSound sound;
    Preset p;
    p.name = "Half";
    EXPECT_THROW(session.load_preset(sound, p), std::runtime_error);
    // The throw must not leave the session loading, which the modified check below relies on.
    EXPECT_FALSE(session.loading());
    // Edits after it still mark the preset modified.
    session.mark_modified();
    EXPECT_TRUE(session.modified());
}

TEST_F(PresetSessionTest, InitLeavesNoIdentity) {
    with_store();
    // Loads the first preset so init has a name and place to clear.
    EXPECT_EQ(step(true), std::nullopt);
    set(CUTOFF, 3.0f);
    state.presets().init_preset(state);
    EXPECT_EQ(state.presets().name(), std::nullopt);
    EXPECT_EQ(state.presets().place(), std::nullopt);
    EXPECT_EQ(state.presets().comment(), std::nullopt);
    EXPECT_FALSE(state.presets().modified());
    // Init restores the defaults; CUTOFF's default is 50.
    EXPECT_EQ(state.values()[CUTOFF], 50.0f);
    // With no place, saving in place asks for Save As.
    EXPECT_TRUE(std::holds_alternative<save::NeedsSaveAs>(state.presets().save_preset_in_place(state)));
    // A sound without a name is shown as "Init".
    EXPECT_EQ(state.presets().current_preset_text(state).first, "Init");
}

TEST_F(PresetSessionTest, SteppingRunsThroughFactoryThenUserPresetsAndWraps) {
    // Before any store exists, a step only leaves the no-presets notice.
    EXPECT_EQ(step(true), "No presets yet");  // no store
    with_store();
    struct Want {
        const char* name;
        ondrel::presets::Place place;
        float cutoff;
    };
    // Factory presets in table order, then the root user preset, then the one in "F", then back to
    // the first.
    const Want order[] = {{"Deep", FactoryPlace{"Bass"}, 10.0f},
                          {"Wide", FactoryPlace{"Pad"}, 90.0f},
                          {"Root", UserPlace{std::nullopt}, 20.0f},
                          {"Inner", UserPlace{"F"}, 30.0f},
                          {"Deep", FactoryPlace{"Bass"}, 10.0f}};  // wrapped
    for (const auto& w : order) {
        SCOPED_TRACE(w.name);
        EXPECT_EQ(step(true), std::nullopt);
        EXPECT_EQ(state.presets().name(), w.name);
        EXPECT_EQ(state.presets().place(), w.place);
        EXPECT_EQ(state.values()[CUTOFF], w.cutoff);
    }
    // Backward from the wrapped first preset goes to the last user preset.
    EXPECT_EQ(step(false), std::nullopt);  // back over the wrap
    EXPECT_EQ(state.presets().name(), "Inner");

    // Without a current preset, backward starts at the end.
    state.presets().init_preset(state);
    EXPECT_EQ(step(false), std::nullopt);
    EXPECT_EQ(state.presets().name(), "Inner");
}

// Lists one more root preset than it can read: a file deleted behind the editor's back.
struct GhostStore final : ondrel_test::OverMemory {
    std::vector<ondrel::presets::Folder> tree() const override {
        auto t = inner.tree();
        // The front folder is the root.
        t.front().presets.push_back("Ghost");
        return t;
    }
};

TEST_F(PresetSessionTest, SteppingEdgeCases) {
    // An empty store and no factory presets: nothing to step to.
    rebuild({.store = SharedPresetStore::make(std::make_unique<ondrel::presets::MemoryStore>())});
    EXPECT_EQ(step(true), "No presets yet");
    // The same empty store, now with the factory presets.
    rebuild({.store = state.presets().store(), .factory = FACTORY});
    EXPECT_EQ(step(false), std::nullopt);
    EXPECT_EQ(state.presets().name(), "Wide");  // no user presets: the last factory preset

    auto ghost = std::make_unique<GhostStore>();
    // The unknown key makes "Broken" fail to parse when read.
    ASSERT_FALSE(ghost->inner.write(PresetPath::root("Broken"), "name = Broken\ncolour = red\n"));
    rebuild({.store = SharedPresetStore::make(std::move(ghost)), .factory = FACTORY});
    // Placed on the last factory preset, so the next step forward reaches the root user preset
    // "Broken".
    state.presets().set_preset_name("Wide");
    state.presets().set_preset_place(FactoryPlace{"Pad"});
    const auto before = values();
    // The failed read leaves a notice naming the preset and the line, and keeps the current
    // identity.
    EXPECT_EQ(step(true),
              "\u201cBroken\u201d: line 2: unknown key \"colour\" (expected `format`, "
              "`product`, `version`, `name`, `category`, `author`, `comment` or `p<id>`)");
    EXPECT_EQ(state.presets().name(), "Wide");
    state.presets().set_preset_name("Broken");
    state.presets().set_preset_place(UserPlace{std::nullopt});
    // From "Broken" the next is "Ghost", listed but unreadable: the step leaves only a notice,
    // with values and name unchanged.
    EXPECT_EQ(step(true), "\u201cGhost\u201d has gone");
    EXPECT_EQ(values(), before);
    EXPECT_EQ(state.presets().name(), "Broken");
}

struct SaveCase {
    const char* what;
    std::optional<ondrel::presets::Place> place;
    std::optional<std::string> name;
    // 0 for a save that clears the modified mark, 1 for the cases that need Save As, 2 for a name
    // with a slash.
    int outcome;  // index into SaveOutcome
};

TEST_F(PresetSessionTest, SaveInPlaceDecisions) {
    with_store();
    const SaveCase cases[] = {
        {"no place", std::nullopt, "Root", 1},           {"factory place", FactoryPlace{"Bass"}, "Deep", 1},
        {"no name", UserPlace{"F"}, std::nullopt, 1},    {"user preset", UserPlace{"F"}, "Inner", 0},
        {"bad name", UserPlace{std::nullopt}, "a/b", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set(CUTOFF, 60.0f);
        set(CUTOFF, 61.0f);  // modified whatever came before
        state.presets().set_preset_place(c.place);
        state.presets().set_preset_name(c.name);
        const auto outcome = state.presets().save_preset_in_place(state);
        EXPECT_EQ(outcome.index(), static_cast<std::size_t>(c.outcome));
        // Only index 0 clears the modified mark; no outcome changes the name or the place.
        EXPECT_EQ(state.presets().modified(), c.outcome != 0);
        EXPECT_EQ(state.presets().name(), c.name);
        EXPECT_EQ(state.presets().place(), c.place);
    }
    // The only successful save wrote "Inner" in "F" with CUTOFF at 61; the file carries the app
    // stamp and a comment naming the parameter after its value.
    const auto saved = store().read(PresetPath::make("F", "Inner"));
    ASSERT_TRUE(saved);
    EXPECT_NE(saved->find("\nproduct = fix\nversion = 0.1.4\nname = Inner\n"), std::string::npos);
    EXPECT_NE(saved->find("\np0 = 61  # Cutoff\n"), std::string::npos);

    // A state without a store refuses a write with the message "no presets".
    rebuild({.factory = FACTORY});
    const auto refused = write("X", std::nullopt);
    ASSERT_TRUE(std::holds_alternative<save::Failed>(refused));
    EXPECT_EQ(std::get<save::Failed>(refused).message, "no presets");
}

// A preset saved, the instance's state saved and restored into a fresh instance: the same name,
// place and modified mark come back.
TEST_F(PresetSessionTest, SavedPresetSurvivesAStateRoundTrip) {
    with_store();
    set(CUTOFF, 12.0f);
    // Saves the current sound as "Mine" in folder "F", which clears the modified mark.
    ASSERT_TRUE(std::holds_alternative<save::Saved>(write("Mine", std::string("F"))));
    EXPECT_FALSE(state.presets().modified());
    // First without and then with an edit after the save; the edit stays for the second pass.
    for (const bool edited : {false, true}) {
        SCOPED_TRACE(edited);
        if (edited) set(RES, 0.5f);
        FakeLink::Log other_log;
        // The fresh state shares the store and gets its own log, so the outer log is untouched.
        auto fresh = make_state(other_log, {.store = state.presets().store(), .factory = FACTORY, .app = APP});
        fresh.restore_ui_state(state.ui_state());
        EXPECT_EQ(fresh.presets().name(), "Mine");
        EXPECT_EQ(fresh.presets().place(), (ondrel::presets::Place{UserPlace{"F"}}));
        EXPECT_EQ(fresh.presets().modified(), edited);
    }
}

struct ImportCase {
    const char* what;
    std::string text;
    std::string notice;
    bool loads;
};

TEST_F(PresetSessionTest, ImportNotices) {
    // The escaped byte makes the name invalid UTF-8.
    const std::string bad_utf8 = "name = Caf\xE9\np0 = 1\n";
    const ImportCase cases[] = {
        {"preset", "name = Good\np0 = 5\n", "Imported \u201cGood\u201d", true},
        {"values out of range are clamped", "name = Loud\np0 = 500\np1 = -3\n", "Imported \u201cLoud\u201d", true},
        {"unknown key", "name = X\ncolour = red\n",
         "Couldn't import: line 2: unknown key \"colour\" (expected `format`, `product`, `version`, `name`, "
         "`category`, `author`, `comment` or `p<id>`)",
         false},
        {"newer version", "product = fix\nversion = 0.2.0\nname = New\n",
         "Couldn't import: it was made by fix 0.2.0; this is 0.1.4, which reads 0.1.x", false},
        {"other product", "product = Other\nname = O\n", "Couldn't import: it is a Other preset, not fix", false},
        {"non-UTF-8 name", bad_utf8, "Couldn't import: the text isn't valid UTF-8", false},
        {"library without a store", "# ondrel preset library\nlibrary = 1\n[A]\nname = A\n",
         "Couldn't import: this editor keeps no user presets", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set(CUTOFF, 33.0f);
        state.presets().set_preset_name("Before");
        state.presets().set_preset_place(UserPlace{std::nullopt});
        const auto before = values();
        state.presets().import_and_flash(state, c.text);
        EXPECT_EQ(state.presets().notice(), c.notice);
        // A successful import loads as a preset without a place and with its own name; a failed
        // one leaves values and name alone.
        if (c.loads) {
            EXPECT_EQ(state.presets().place(), std::nullopt);
            EXPECT_NE(state.presets().name(), "Before");
        } else {
            EXPECT_EQ(values(), before);
            EXPECT_EQ(state.presets().name(), "Before");
        }
    }
    // The second case clamped p1 = -3 to 0; later cases set CUTOFF again, so its clamped p0 is
    // checked by importing once more.
    EXPECT_EQ(state.values()[RES], 0.0f);  // p1 = -3 clamped
    state.presets().import_and_flash(state, "name = Loud\np0 = 500\n");
    EXPECT_EQ(state.values()[CUTOFF], 100.0f);

    // With a store, a library import writes its presets into the store.
    with_store();
    state.presets().import_and_flash(state, "# ondrel preset library\nlibrary = 1\n[A]\nname = A\np0 = 1\n");
    EXPECT_EQ(state.presets().notice(), "Imported 1 preset");
    EXPECT_TRUE(store().read(PresetPath::root("A")));
}

TEST_F(PresetSessionTest, DropsTakeOnlyPresetFiles) {
    namespace m = ondrel::messages;
    base::testing::TempDir dir;
    const auto path = [&](const char* name) { return (dir.path() / name).string(); };
    // A preset file, a text file, a directory with the preset extension and a plain directory.
    std::ofstream(path("a.preset")) << "name = Dropped\np0 = 7\n";
    std::ofstream(path("notes.txt")) << "name = Nope\n";
    std::filesystem::create_directory(path("folder.preset"));
    std::filesystem::create_directory(path("plain"));
    {
        std::ofstream big(path("big.preset"), std::ios::binary);
        // One byte over MAX_FILE_BYTES: the 11 bytes of "name = Big\n" plus the padding.
        big << "name = Big\n" << std::string(ondrel::presets::MAX_FILE_BYTES + 1 - 11, '#');
    }
    using Files = std::vector<std::string>;
    const auto drop = [&](Files files) { return state.presets().import_drop(state, {std::move(files)}); };

    // Drops with no file ending in .preset are refused and leave no notice.
    EXPECT_FALSE(drop({path("notes.txt")}));
    EXPECT_FALSE(drop({path("plain")}));
    EXPECT_EQ(state.presets().notice(), std::nullopt);

    // A mixed drop is taken, and only its .preset file is imported.
    EXPECT_TRUE(drop({path("notes.txt"), path("a.preset")}));
    EXPECT_EQ(state.presets().notice(), "Imported \u201cDropped\u201d");
    EXPECT_EQ(state.values()[CUTOFF], 7.0f);

    // A directory with the preset extension is taken, then fails with the not-a-file message.
    EXPECT_TRUE(drop({path("folder.preset")}));
    EXPECT_EQ(state.presets().notice(),
              m::fill(m::IMPORT_FAILED, path("folder.preset") + ": " + std::string(m::NOT_A_FILE)));
    // The oversize preset fails too, and the sound stays the one dropped before.
    EXPECT_TRUE(drop({path("big.preset")}));
    EXPECT_EQ(state.presets().notice(), m::fill(m::IMPORT_FAILED, "file is larger than 4 MB"));
    EXPECT_EQ(state.values()[CUTOFF], 7.0f);
    EXPECT_EQ(state.presets().name(), "Dropped");

    // A library may be larger than one preset; text in another encoding gets our own words.
    {
        // The block closes both streams, so the files are complete before they are dropped.
        std::ofstream lib(path("all.presetbank"));
        lib << "# ondrel preset library\nlibrary = 1\n";
        // Five 1 MiB comments put the library past the 4 MB preset limit.
        for (int i = 0; i < 5; ++i) lib << "[P" << i << "]\nname = P\ncomment = " << std::string(1 << 20, 'c') << "\n";
        std::ofstream(path("latin.preset")) << "name = Caf\xe9\n";
    }
    // A library import needs a store to write into.
    with_store();
    EXPECT_TRUE(drop({path("all.presetbank")}));
    EXPECT_EQ(state.presets().notice(), "Imported 5 presets");
    EXPECT_TRUE(drop({path("latin.preset")}));
    EXPECT_EQ(state.presets().notice(),
              m::fill(m::IMPORT_FAILED, path("latin.preset") + ": " + std::string(m::NOT_UTF8)));

    // Another payload goes to the exchange; there is none.
    EXPECT_FALSE(state.presets().import_drop(state, {std::vector<std::uint32_t>{1, 2}}));
}

TEST_F(PresetSessionTest, RandomWithoutARandomiser) {
    const ondrel::random::Seed seed{1234567};
    state.presets().randomise_preset_seeded(state, seed);
    // The expected values are a uniform draw over the specs from a generator made from the same
    // seed.
    auto g = seed.rng();
    const auto want = ondrel::random::uniform(g, SPECS);
    EXPECT_EQ(values(), want);
    EXPECT_EQ(state.presets().name(), "Random");
    EXPECT_EQ(state.presets().comment(), "Random, seed 15NM7");
    EXPECT_EQ(state.presets().category(), std::nullopt);
    EXPECT_EQ(state.presets().place(), std::nullopt);
    EXPECT_FALSE(state.presets().modified());
}

TEST_F(PresetSessionTest, RandomWithARandomiser) {
    // Keeps the current values and sets CUTOFF to its default plus the generator's first output
    // mod 10.
    rebuild({.randomiser = [](ondrel::random::Rng& g, std::span<const float> current, std::span<const float> d) {
        RandomPatch p;
        p.values.assign(current.begin(), current.end());
        p.values[CUTOFF] = d[CUTOFF] + static_cast<float>(g.next() % 10);
        p.name = "Amber Kettle";
        p.category = "Bass";
        p.title = "Random Bass";
        return p;
    }});
    // A place set before the random sound, so the test can check it is cleared.
    state.presets().set_preset_place(FactoryPlace{"Bass"});
    state.presets().randomise_preset_seeded(state, ondrel::random::Seed{0});
    EXPECT_EQ(state.presets().name(), "Amber Kettle");
    EXPECT_EQ(state.presets().comment(), "Random Bass, seed 00000");
    EXPECT_EQ(state.presets().category(), "Bass");
    EXPECT_EQ(state.presets().place(), std::nullopt);
    // With seed 0 the randomiser draws from Rng(0), so CUTOFF is the default 50 plus its first
    // output mod 10.
    EXPECT_EQ(state.values()[CUTOFF], 50.0f + static_cast<float>(ondrel::random::Rng(0).next() % 10));

    // The editor's generator: one step for its next state, the second output's low 25 bits as the
    // seed.
    state.presets().set_rng(42);
    ondrel::random::Rng g(42);
    const auto next_state = g.next();
    const auto seed = ondrel::random::Seed::draw(g);
    state.presets().randomise_preset(state);
    EXPECT_EQ(state.presets().rng(), next_state);
    EXPECT_EQ(state.presets().comment(), "Random Bass, seed " + seed.text());
}

TEST_F(PresetSessionTest, SameKindTwiceIsRedrawnHalfTheTime) {
    // Keeps the current values, so only the kind varies between draws.
    rebuild({.randomiser =
                 [](ondrel::random::Rng&, std::span<const float> current, std::span<const float>) {
                     RandomPatch p;
                     p.values.assign(current.begin(), current.end());
                     p.name = "R";
                     return p;
                 },
             .random_kind = [](std::uint32_t seed) -> unsigned { return seed % 2; }});
    state.presets().set_rng(9);
    int same = 0;
    std::optional<unsigned> last;
    for (int i = 0; i < 4000; ++i) {
        state.presets().randomise_preset(state);
        same += last == state.presets().last_kind();
        last = state.presets().last_kind();
    }
    // Without the redraw half the pairs would repeat; with it 0.5 x (0.5 + 0.5 x 0.5) = 37.5 %.
    EXPECT_GT(same, 4000 * 0.33);
    EXPECT_LT(same, 4000 * 0.42);
}

TEST_F(PresetSessionTest, RunsStartFromDifferentGenerators) {
    FakeLink::Log other_log;
    auto other = make_state(other_log);
    // Both states mix the same value, yet must end with different generators.
    state.presets().mix_random_state(16.0);
    other.presets().mix_random_state(16.0);
    EXPECT_NE(state.presets().rng(), other.presets().rng());
    other.presets().set_rng(0);  // never mixed: the first random sound mixes
    other.presets().randomise_preset(other);
    EXPECT_NE(other.presets().rng(), 0u);
}

TEST_F(PresetSessionTest, PresetSetupSharesTheStore) {
    // Without a store there is no preset setup.
    EXPECT_FALSE(state.presets().preset_setup());
    with_store();
    const auto setup = state.presets().preset_setup();
    ASSERT_TRUE(setup);
    EXPECT_TRUE(setup->first.read(PresetPath::root("Root")));
    // The second part holds the two factory presets.
    EXPECT_EQ(setup->second.size(), 2u);
}

}  // namespace
