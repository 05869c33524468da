/*
 * Tests EditorState, which the fixture builds with a FakeLink whose Log records the events sent to
 * the link, the host values waiting to be pumped and each full value list loaded. The tests cover
 * how construction rejects bad bindings with a base::Invariant, and how host values, UI edits,
 * gestures and undo reach the model and the link. They also cover how an open view holds back log
 * compaction, how pages are shown, how control descriptions are chosen, and how UI pairs are saved
 * and restored. Each TEST_F gets a fresh state. Tests clear log.sent first when only the events of
 * their own steps matter.
 */
#include "ondrel/editor/editor_state.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/invariant.h"
#include "ondrel/editor/tests/fixture.h"
#include "ondrel/messages.h"

namespace {

using namespace ondrel::editor;
using namespace ondrel_test;
using ondrel_bridge::event::EventKind;
using ondrel_model::Origin;
namespace host = ondrel_model::controller::host;

// log is declared before state on purpose: members are built in declaration order, and make_state
// hands log to the FakeLink, so log must already exist.
struct EditorStateTest : ::testing::Test {
    FakeLink::Log log;
    EditorState state = make_state(log);

    // Keeps only the kind of each sent event, so a test can compare the order of events without
    // their payloads.
    std::vector<EventKind> sent_kinds() const {
        std::vector<EventKind> kinds;
        for (const auto& e : log.sent) kinds.push_back(e.kind);
        return kinds;
    }
};

// Returns the Invariant's message, or "built" when the constructor returns normally. A local log
// keeps the fixture's log free of this throwaway link's events.
std::string construction_failure(std::vector<ondrel_model::binding::BoxedBinding> b) {
    FakeLink::Log log;
    try {
        EditorState s(LAYOUT, SPECS, std::move(b), std::make_unique<FakeLink>(log));
    } catch (const base::Invariant& e) {
        return e.what();
    }
    return "built";
}

// Three faults: one binding fewer than there are controls, a knob bound to param 99 in a table of
// 6, and a plain knob binding on the scope control. For the last, rfind(..., 0) == 0 checks only
// that the message starts with the control's quoted id.
TEST(EditorStateBuild, FaultyDescriptionsStopWithTheControlsArtworkId) {
    auto short_list = bindings();
    short_list.pop_back();
    EXPECT_EQ(construction_failure(std::move(short_list)), ondrel::messages::ONE_BINDING_PER_CONTROL);
    auto outside = bindings();
    outside[RES_KNOB] = std::make_unique<ondrel_model::binding::ParamKnob>(99);
    EXPECT_EQ(construction_failure(std::move(outside)),
              "control \"knob.res\" is bound to param 99 but the param table has only 6 entries");
    auto refused = bindings();
    refused[SCOPE] = std::make_unique<ondrel_model::binding::ParamKnob>(CUTOFF);
    EXPECT_EQ(construction_failure(std::move(refused)).rfind("control \"scope.scope\" ", 0), 0u);
}

// Creation alone sends one Shown event for group 0, page 0. controls_of lists the controls in
// control order, here KNOB and then PAGE1_KNOB.
TEST_F(EditorStateTest, CreationAnnouncesThePagesAndIndexesTheControlsOfEachParameter) {
    ASSERT_EQ(sent_kinds(), (std::vector{EventKind::Shown}));
    EXPECT_EQ(log.sent[0].group, 0);
    EXPECT_EQ(log.sent[0].page(), 0);
    EXPECT_EQ(std::vector(state.controls_of(CUTOFF).begin(), state.controls_of(CUTOFF).end()),
              (std::vector<ControlId>{KNOB, PAGE1_KNOB}));
    EXPECT_EQ(state.controls_of(DRIVE).size(), 1u);  // watched by the panel button
    EXPECT_TRUE(state.controls_of(WAVE).empty());
    EXPECT_EQ(std::vector(state.pages().begin(), state.pages().end()), std::vector<std::uint16_t>{0});
}

// Of the four host entries, pump reports 2. CUTOFF is taken as is and LEVEL is clamped from 5 to
// 1, while the NaN for RES and the unknown index 99 leave the values alone. None of it is sent
// back, marked as modified or pushed on the undo stack.
TEST_F(EditorStateTest, HostValuesAreTakenButNeverEchoedNorUndone) {
    log.sent.clear();
    log.host = {{CUTOFF, 70.0f}, {LEVEL, 5.0f}, {RES, std::nanf("")}, {99, 1.0f}};
    EXPECT_EQ(state.pump(), 2u);
    EXPECT_EQ(state.values()[CUTOFF], 70.0f);
    EXPECT_EQ(state.values()[LEVEL], 1.0f);  // clamped
    EXPECT_EQ(state.values()[RES], 0.0f);    // a NaN keeps the stored value
    EXPECT_TRUE(log.sent.empty());
    EXPECT_FALSE(state.host_pending());
    EXPECT_FALSE(state.presets().modified());
    EXPECT_TRUE(state.model().undo_stack().done().empty());
    // The same rules hold for single host messages: a NaN or an index past the table changes
    // nothing and loads nothing.
    state.handle_host(host::Single{RES, std::nanf("")});
    state.handle_host(host::Single{1000, 0.5f});
    EXPECT_EQ(state.values()[RES], 0.0f);
    EXPECT_TRUE(log.loads.empty());
}

// set_once is one whole gesture, so it sends Begin, Value and End in that order. take_host_pending
// reports the pending flag once and clears it.
TEST_F(EditorStateTest, UiEditsReachTheLinkAndMarkThePresetModified) {
    log.sent.clear();
    state.edit(op::set_once(CUTOFF, 60.0f));
    EXPECT_EQ(sent_kinds(), (std::vector{EventKind::GestureBegin, EventKind::Value, EventKind::GestureEnd}));
    EXPECT_EQ(log.sent[1].value, 60.0f);
    EXPECT_TRUE(state.presets().modified());
    EXPECT_TRUE(state.take_host_pending());
    EXPECT_FALSE(state.host_pending());
    EXPECT_EQ(state.model().log().size(), 0u);  // no view: compacted with the engine's cursor alone

    ondrel_model::preset::Preset changes;  // a load's value changes mark nothing
    changes.values = {{CUTOFF, 61.0f}};
    state.presets().load_preset(state, changes);
    EXPECT_EQ(state.values()[CUTOFF], 61.0f);
    EXPECT_FALSE(state.presets().modified());
    state.edit(op::begin(RES));  // a gesture without a value change
    state.edit(op::end(RES));
    EXPECT_FALSE(state.presets().modified());
}

// The inner block bounds the view's lifetime. While it lives, each one-shot edit leaves its 3
// entries (begin, value, end) in the log until the view's cursor has read them and compact_log
// runs. Once the view is gone, the next edit is compacted straight away.
TEST_F(EditorStateTest, AnOpenViewKeepsTheLogUntilItHasRead) {
    {
        const auto view = state.open_view();
        state.edit(op::set_normalised_once(RES, 0.5f));
        EXPECT_EQ(state.model().log().size(), 3u);
        state.model().log().read(state.view_cursor());
        state.compact_log();
        EXPECT_EQ(state.model().log().size(), 0u);
        state.edit(op::reset(RES));
        EXPECT_EQ(state.model().log().size(), 3u);
    }
    state.edit(op::reset(LEVEL));
    EXPECT_EQ(state.model().log().size(), 0u);
}

// The snapshot replaces every value: RES goes back to its default 0 even though it was just set to
// 0.25. The link gets one load of PARAM_COUNT values, and the later Single does not add a second
// load.
TEST_F(EditorStateTest, SnapshotsLoadTheWholeValueListOnce) {
    state.edit(op::set_once(RES, 0.25f));
    state.handle_host(host::Snapshot{{{CUTOFF, 30.0f}}});
    EXPECT_EQ(state.values()[CUTOFF], 30.0f);
    EXPECT_EQ(state.values()[RES], 0.0f);  // back to its default
    ASSERT_EQ(log.loads.size(), 1u);
    EXPECT_EQ(log.loads[0].size(), std::size_t{PARAM_COUNT});
    EXPECT_EQ(log.loads[0][CUTOFF], 30.0f);
    EXPECT_TRUE(state.host_pending());
    EXPECT_TRUE(state.model().undo_stack().done().empty());
    state.handle_host(host::Single{CUTOFF, 40.0f});
    EXPECT_EQ(log.loads.size(), 1u);
}

// While the RES gesture is open, undo refuses and CUTOFF stays at 10. Once it ends, undo restores
// CUTOFF's default of 50.
TEST_F(EditorStateTest, UndoAndRedoWaitForOpenGestures) {
    state.edit(op::set_once(CUTOFF, 10.0f));
    state.edit(op::begin(RES));
    EXPECT_FALSE(state.undo());
    EXPECT_EQ(state.values()[CUTOFF], 10.0f);
    state.edit(op::end(RES));
    EXPECT_TRUE(state.undo());
    EXPECT_EQ(state.values()[CUTOFF], 50.0f);
    EXPECT_TRUE(state.redo());
    EXPECT_EQ(state.values()[CUTOFF], 10.0f);
    // A group is one step.
    state.edit(op::group([](ondrel_model::model::Edit& e) {
        e.begin(RES), e.set(RES, 0.5f), e.end(RES);
        e.begin(LEVEL), e.set(LEVEL, 0.1f), e.end(LEVEL);
    }));
    // The group's four edits undo together: RES returns to 0 and LEVEL to 0.8 in one step.
    EXPECT_TRUE(state.undo());
    EXPECT_EQ(state.values()[RES], 0.0f);
    EXPECT_EQ(state.values()[LEVEL], 0.8f);
    // A setter runs in its own group; without one the plain value is set.
    state.edit(op::set_through(WAVE, 2.0f, {}));
    EXPECT_EQ(state.values()[WAVE], 2.0f);
    // The setter gets v = 0 and writes v + 1, so WAVE ends at 1, which shows that the setter ran
    // instead of the plain set.
    state.edit(op::set_through(WAVE, 0.0f, [](ondrel_model::model::Edit& e, float v) {
        e.reset(DRIVE);
        e.begin(WAVE), e.set(WAVE, v + 1), e.end(WAVE);
    }));
    EXPECT_EQ(state.values()[WAVE], 1.0f);
}

// Showing the page already shown neither flags a change nor sends anything. Page 2 sends exactly
// one Shown, and page 3 throws an Invariant naming the group.
TEST_F(EditorStateTest, PagesChangeOnceAndStopOutsideTheGroup) {
    log.sent.clear();
    state.show_page(0, 0);
    EXPECT_FALSE(state.pages_changed());
    EXPECT_TRUE(log.sent.empty());
    state.show_page(0, 2);
    EXPECT_TRUE(state.take_pages_changed());
    EXPECT_FALSE(state.pages_changed());
    ASSERT_EQ(sent_kinds(), (std::vector{EventKind::Shown}));
    EXPECT_EQ(log.sent[0].page(), 2);
    try {
        state.show_page(0, 3);
        FAIL();
    } catch (const base::Invariant& e) {
        EXPECT_STREQ(e.what(), "page group main has no page 3");
    }
}

TEST_F(EditorStateTest, DescriptionsComeFromTheBindingTheCommentOrTheParameter) {
    EXPECT_EQ(state.describe(KNOB), "Cutoff  50 %");
    EXPECT_EQ(state.describe(BROWSE), "Browse presets");
    EXPECT_EQ(state.describe(PRESET), std::nullopt);
    ondrel_model::preset::Preset commented;
    commented.comment = "warm and round";
    state.presets().load_preset(state, commented);
    EXPECT_EQ(state.describe(PRESET), "warm and round");
    EXPECT_EQ(state.describe(SCOPE), std::nullopt);
    EXPECT_EQ(state.describe(MENU), "Drive  Off");  // first watched parameter
    EXPECT_EQ(state.describe(ROUTE_KNOB), "Route  0.00");
    // Marking ROUTE as described below drops the description of the control bound to it, while
    // KNOB's description is unchanged.
    state.set_described_below(ROUTE);
    EXPECT_EQ(state.describe(ROUTE_KNOB), std::nullopt);
    EXPECT_EQ(state.describe(KNOB), "Cutoff  50 %");
}

// The factories capture made by reference and their tag by value. Registering MENU twice keeps the
// later factory, so calling it stores 3, not 1.
TEST_F(EditorStateTest, RegistriesHoldOneEntryPerControlInOrder) {
    int made = 0;
    const auto panel_of = [&](int tag) {
        return [&made, tag](const ondrel::editor::PanelSetup&) -> ondrel::panel::BoxedPanel {
            made = tag;
            return nullptr;
        };
    };
    state.set_panel(MENU, panel_of(1));
    state.set_panel(BROWSE, panel_of(2));
    state.set_panel(MENU, panel_of(3));
    ASSERT_NE(state.panel_factory(MENU), nullptr);
    (*state.panel_factory(MENU))(state.panel_setup());
    EXPECT_EQ(made, 3);
    (*state.panel_factory(BROWSE))(state.panel_setup());
    EXPECT_EQ(made, 2);
    EXPECT_EQ(state.panel_factory(KNOB), nullptr);
    state.set_widget(SCOPE, [](const EditorState&) { return ondrel::widget::BoxedEditorWidget{}; });
    EXPECT_NE(state.widget_factory(SCOPE), nullptr);
    EXPECT_EQ(state.widget_factory(METER), nullptr);
}

// The pairs come back in the order given. Restoring page.main also shows that page, so the last
// event sent is Shown for page 1.
TEST_F(EditorStateTest, UiPairsRoundTripInOrder) {
    state.restore_ui_state({{"page.main", "1"},
                            {"preset.name", "Bass One"},
                            {"preset.comment", "deep"},
                            {"preset.place", "user:Bass"},
                            {"preset.modified", "1"}});
    const UiPairs expected = {{"page.main", "1"},
                              {"preset.name", "Bass One"},
                              {"preset.comment", "deep"},
                              {"preset.place", "user:Bass"},
                              {"preset.modified", "1"}};
    EXPECT_EQ(state.ui_state(), expected);
    EXPECT_EQ(log.sent.back().kind, EventKind::Shown);
    EXPECT_EQ(log.sent.back().page(), 1);
}

TEST_F(EditorStateTest, RestoringIgnoresBadPairsAndClearsTheIdentityFirst) {
    struct Case {
        const char* name;
        UiPairs pairs;
        UiPairs after;
    };
    // The cases share one state and run in order. The first sets page 2 through "+2", and each
    // later case relies on that page surviving because its own page pairs are rejected or absent.
    const Case cases[] = {
        {"plus sign", {{"page.main", "+2"}}, {{"page.main", "2"}}},
        {"bad pages",
         {{"page.main", "-1"},
          {"page.main", ""},
          {"page.main", "3"},
          {"page.main", "70000"},
          {"page.main", " 1"},
          {"page.other", "1"},
          {"page.", "1"}},
         {{"page.main", "2"}}},
        {"identity cleared, page kept", {}, {{"page.main", "2"}}},
        {"user root", {{"preset.place", "user:"}}, {{"page.main", "2"}, {"preset.place", "user:"}}},
        {"factory without a list", {{"preset.place", "factory:Pads"}}, {{"page.main", "2"}}},
        {"later wins",
         {{"preset.name", "a"}, {"preset.name", "b"}, {"preset.modified", "yes"}},
         {{"page.main", "2"}, {"preset.name", "b"}}},
        {"unknown keys", {{"zoom", "2"}, {"preset.nam", "x"}}, {{"page.main", "2"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Setting modified and an old comment before each case shows that a restore clears the
        // preset identity before applying its pairs. That is why neither pair reappears unless the
        // case supplies it again.
        state.restore_ui_state({{"preset.modified", "1"}, {"preset.comment", "old"}});
        state.restore_ui_state(c.pairs);
        EXPECT_EQ(state.ui_state(), c.after);
    }
}

TEST_F(EditorStateTest, FactoryPlacesNeedAKnownCategory) {
    static constexpr ondrel_model::preset::FactoryPreset FACTORY[] = {{"Pads", "Glass", ""}, {"", "Plain", ""}};
    // Replaces the fixture's state with one whose factory list has the categories "Pads" and "".
    state = make_state(log, {.store = SharedPresetStore::make(std::make_unique<ondrel::presets::MemoryStore>()),
                             .factory = FACTORY});
    state.restore_ui_state({{"preset.place", "factory:Pads"}});
    EXPECT_EQ(state.presets().place(), (ondrel::presets::Place{ondrel::presets::FactoryPlace{"Pads"}}));
    EXPECT_EQ(state.ui_state().back(), (std::pair<std::string, std::string>{"preset.place", "factory:Pads"}));
    // An unknown factory category leaves no place at all rather than keeping the previous one.
    state.restore_ui_state({{"preset.place", "factory:Leads"}});
    EXPECT_FALSE(state.presets().place().has_value());
    state.restore_ui_state({{"preset.place", "factory:"}});  // a factory category may be empty
    EXPECT_EQ(state.presets().place(), (ondrel::presets::Place{ondrel::presets::FactoryPlace{""}}));
}

// Loading a preset first sends a Marker, then applies the values as a single undo step. It sets
// the name, leaves the preset unmodified and no longer loading, and flags host_pending.
TEST_F(EditorStateTest, PresetLoadIsOneUiGroupAfterAMarker) {
    log.sent.clear();
    ondrel_model::preset::Preset p;
    p.name = "Warm";
    p.values = {{CUTOFF, 20.0f}, {RES, 0.5f}};
    state.presets().load_preset(state, p);
    ASSERT_FALSE(log.sent.empty());
    EXPECT_EQ(log.sent[0].kind, EventKind::Marker);
    EXPECT_EQ(state.values()[CUTOFF], 20.0f);
    EXPECT_EQ(state.presets().name(), "Warm");
    EXPECT_FALSE(state.presets().modified());
    EXPECT_FALSE(state.presets().loading());
    EXPECT_TRUE(state.host_pending());
    EXPECT_EQ(state.model().undo_stack().done().size(), 1u);
}

}  // namespace
