/*
 * Tests Model, which holds one clamped value per ParamSpec in SPECS and writes every edit into its
 * event log, next to an undo stack and a request queue. Edits go through an Edit obtained with
 * edit(origin). Calls to begin, set and end form gestures, and a gesture opened as Ui that changes
 * its param becomes one undo step holding the before and after values. undo and redo replay steps
 * as gestures logged with origin n, and those record nothing. Each test reads the log back as text
 * through drain, using the fixture's cursor.
 */
#include "ondrel-model/model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/invariant.h"
#include "base/numbers.h"
#include "ondrel-model/tests/test_specs.h"

namespace {
using namespace ondrel_model;
using namespace ondrel_model::model;
using namespace test_specs;
using Kind = ModelEvent::Kind;

// The log since `cursor` as compact text: "B0u" GestureBegin param 0 Ui, "C0=0.5h" changed (origin
// letter u/h/n for Ui/Host/uNdo), "E0u" GestureEnd.
std::string drain(const Model& m, std::uint64_t& cursor) {
    std::string s;
    m.log().read(cursor).for_each([&](const ModelEvent& e) {
        // Any origin other than Ui or Host prints as n.
        const char o = e.origin == Origin::Ui ? 'u' : e.origin == Origin::Host ? 'h' : 'n';
        // Events are separated by single spaces, so an empty read gives an empty string.
        if (!s.empty()) s += ' ';
        switch (e.kind) {
            case Kind::GestureBegin: s += "B" + std::to_string(e.param) + o; break;
            case Kind::GestureEnd: s += "E" + std::to_string(e.param) + o; break;
            case Kind::ParamChanged:
                // The expectations show the shortest form: 0.8f prints as 0.8 and 3.0f as 3.
                s += "C" + std::to_string(e.param) + "=" + base::format_shortest(e.value) + o;
                break;
        }
    });
    return s;
}

// Each test gets a fresh Model built from SPECS and a cursor at 0, so the first drain returns
// everything logged since construction.
struct ModelTest : ::testing::Test {
    Model m{SPECS};
    std::uint64_t cursor = 0;
    Edit ui() { return m.edit(Origin::Ui); }
    // Runs a full Ui gesture on p: begin, one set per value, then end. Closing the gesture may
    // push one undo step.
    void drag(ParamIndex p, std::initializer_list<float> values) {
        Edit e = ui();
        e.begin(p);
        for (float v : values) e.set(p, v);
        e.end(p);
    }
};

TEST_F(ModelTest, StartsAtClampedDefaults) {
    EXPECT_EQ(std::vector<float>(m.values().begin(), m.values().end()),
              (std::vector<float>{0.8f, 1.0f, 0.0f, 0.0f, 1000.0f}));
    EXPECT_FALSE(m.any_gesture_open());
    EXPECT_EQ(m.log().size(), 0u);
    // Undo depth starts at 100, which DepthKeepsTheNewestHundredSteps relies on.
    EXPECT_EQ(m.undo_stack().depth(), 100u);
}

TEST_F(ModelTest, SetClampsAndLogsOnlyBitChanges) {
    Edit e = ui();
    e.set(SWITCH, 0.7f);
    e.set(SWITCH, 1.0f);  // same bits: nothing
    e.set(LEVEL, 5.0f);   // clamped to 1
    e.set(PAN, -0.0f);    // -0 differs from 0 by bits
    e.set(MODE, 2.5f);    // rounds half away from zero
    // Events follow the order of the calls, not param index: 2, 0, 3, 1.
    EXPECT_EQ(drain(m, cursor), "C2=1u C0=1u C3=-0u C1=3u");
    EXPECT_TRUE(m.undo_stack().done().empty());  // set alone records no undo
}

TEST_F(ModelTest, OneUndoStepPerGesture) {
    drag(LEVEL, {0.5f, 0.4f, 0.3f});
    EXPECT_EQ(drain(m, cursor), "B0u C0=0.5u C0=0.4u C0=0.3u E0u");
    ASSERT_EQ(m.undo_stack().done().size(), 1u);
    // The step keeps only the param, the value at begin and the value at end (0.8 to 0.3), not the
    // sets in between.
    EXPECT_EQ(m.undo_stack().done()[0], (undo::UndoStep{{LEVEL, 0.8f, 0.3f}}));
    ASSERT_TRUE(m.undo());
    EXPECT_EQ(m.value(LEVEL), 0.8f);
    // Undo replays the step as a gesture of its own with origin n, so log readers see the restored
    // value like any other change.
    EXPECT_EQ(drain(m, cursor), "B0n C0=0.8n E0n");
    ASSERT_TRUE(m.redo());
    EXPECT_EQ(m.value(LEVEL), 0.3f);
    EXPECT_EQ(drain(m, cursor), "B0n C0=0.3n E0n");
    EXPECT_EQ(m.undo_stack().done().size(), 1u);  // replays record nothing
}

TEST_F(ModelTest, DragBackToStartMakesNoStepButHostSawIt) {
    drag(LEVEL, {0.5f, 0.8f});
    EXPECT_EQ(drain(m, cursor), "B0u C0=0.5u C0=0.8u E0u");
    // The gesture began and ended at 0.8, so no step is made, although the log still carries every
    // set in between.
    EXPECT_TRUE(m.undo_stack().done().empty());
}

TEST_F(ModelTest, NestedBeginKeepsTheFirstOpeningValue) {
    Edit e = ui();
    e.begin(LEVEL);
    e.set(LEVEL, 0.5f);
    e.begin(LEVEL);  // no new gesture, no event
    e.set(LEVEL, 0.6f);
    e.end(LEVEL);
    e.end(LEVEL);  // nothing open: nothing
    EXPECT_EQ(drain(m, cursor), "B0u C0=0.5u C0=0.6u E0u");
    // The first end already closed the gesture, so the step runs from the first begin's 0.8 to
    // 0.6.
    EXPECT_EQ(m.undo_stack().done().back(), (undo::UndoStep{{LEVEL, 0.8f, 0.6f}}));
}

TEST_F(ModelTest, ResetDuringDragClosesItFromTheDragsOpeningValue) {
    Edit e = ui();
    e.begin(LEVEL);
    e.set(LEVEL, 0.2f);
    // Inside a gesture, reset writes the default 0.8 and closes the gesture, comparing against the
    // value at begin.
    e.reset(LEVEL);
    EXPECT_FALSE(m.gesture(LEVEL).has_value());
    EXPECT_EQ(drain(m, cursor), "B0u C0=0.2u C0=0.8u E0u");
    EXPECT_TRUE(m.undo_stack().done().empty());  // opened at 0.8, ended at 0.8
    e.set(LEVEL, 0.1f);
    e.begin(LEVEL);
    e.set(LEVEL, 0.3f);
    e.reset(LEVEL);
    // This gesture opened at 0.1 after the plain set and was reset to 0.8, giving one step from
    // 0.1 to 0.8. The 0.3 in between is not kept.
    EXPECT_EQ(m.undo_stack().done().back(), (undo::UndoStep{{LEVEL, 0.1f, 0.8f}}));
}

TEST_F(ModelTest, UndoAndRedoRefusedWhileAnyGestureIsOpen) {
    drag(LEVEL, {0.5f});
    Edit e = ui();
    e.begin(PAN);
    drain(m, cursor);
    // With PAN open, undo and redo are both refused and log nothing, even though a step is
    // waiting.
    EXPECT_FALSE(m.undo());
    EXPECT_FALSE(m.redo());
    EXPECT_EQ(drain(m, cursor), "");
    e.end(PAN);
    EXPECT_TRUE(m.undo());
    e.begin(MODE);
    // An open gesture on any param, here MODE, blocks redo as well.
    EXPECT_FALSE(m.redo());
    e.end(MODE);
    EXPECT_TRUE(m.redo());
}

TEST_F(ModelTest, GroupUndoesTogetherInReverseOrder) {
    Edit e = ui();
    e.group([](Edit& g) {
        g.begin(LEVEL);
        g.set(LEVEL, 0.1f);
        g.end(LEVEL);
        g.begin(MODE);
        g.set(MODE, 4.0f);
        g.end(MODE);
    });
    ASSERT_EQ(m.undo_stack().done().size(), 1u);
    drain(m, cursor);
    ASSERT_TRUE(m.undo());
    // Undoing the group replays its steps newest first (MODE back to 1, then LEVEL back to 0.8).
    // Redo replays them in the order they were made.
    EXPECT_EQ(drain(m, cursor), "B1n C1=1n E1n B0n C0=0.8n E0n");
    ASSERT_TRUE(m.redo());
    EXPECT_EQ(drain(m, cursor), "B0n C0=0.1n E0n B1n C1=4n E1n");
}

TEST_F(ModelTest, EmptyGroupLeavesRedoAlone) {
    drag(LEVEL, {0.5f});
    ASSERT_TRUE(m.undo());
    // A group that makes no step pushes nothing, so the single undone step survives and no group
    // is left open.
    ui().group([](Edit&) {});
    EXPECT_EQ(m.undo_stack().undone().size(), 1u);
    EXPECT_FALSE(m.undo_stack().group_open());
}

TEST_F(ModelTest, NewEditClearsRedoButRedoDoesNot) {
    drag(LEVEL, {0.5f});
    drag(LEVEL, {0.4f});
    ASSERT_TRUE(m.undo());
    ASSERT_TRUE(m.undo());
    ASSERT_TRUE(m.redo());
    EXPECT_EQ(m.undo_stack().undone().size(), 1u);
    // The redo brought back one of the two undone steps; a newly recorded step empties the undone
    // list.
    drag(MODE, {3.0f});
    EXPECT_TRUE(m.undo_stack().undone().empty());
    EXPECT_FALSE(m.redo());
}

TEST_F(ModelTest, DepthKeepsTheNewestHundredSteps) {
    // Each of the 101 drags makes a step from the previous value. At depth 100 the oldest step,
    // 0.8 to 0.001, is dropped.
    for (int i = 1; i <= 101; ++i) drag(LEVEL, {i / 1000.0f});
    EXPECT_EQ(m.undo_stack().done().size(), 100u);
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(m.undo()) << i;
    EXPECT_FALSE(m.undo());
    EXPECT_EQ(m.value(LEVEL), 0.001f);  // the first step (0.8 -> 0.001) was pushed out
    // All 100 steps are undone, so done is empty and shrinking the depth has nothing to cut.
    m.set_undo_depth(3);
    EXPECT_EQ(m.undo_stack().done().size(), 0u);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(m.redo());
    // After five redos, the done list holds five steps and is cut to 3 by the smaller depth.
    m.set_undo_depth(3);
    EXPECT_EQ(m.undo_stack().done().size(), 3u);
}

TEST_F(ModelTest, HostAndUndoGesturesNeverRecord) {
    Edit h = m.edit(Origin::Host);
    h.begin(LEVEL);
    h.set(LEVEL, 0.2f);
    h.end(LEVEL);
    // replay writes through a gesture logged as n and, like the Host gesture, records no step.
    m.replay(MODE, 0.0f);
    EXPECT_TRUE(m.undo_stack().done().empty());
    EXPECT_EQ(drain(m, cursor), "B0h C0=0.2h E0h B1n C1=0n E1n");
}

TEST_F(ModelTest, EndUsesTheOpeningOriginForUndo) {
    // A Ui gesture closed by another origin still records; a Host gesture closed by Ui does not.
    ui().begin(LEVEL);
    // Each call takes a fresh Edit, and which origin ends the gesture doesn't matter: recording
    // depends on the origin it was opened with.
    m.edit(Origin::Host).set(LEVEL, 0.3f);
    m.edit(Origin::Host).end(LEVEL);
    EXPECT_EQ(m.undo_stack().done().size(), 1u);
    m.edit(Origin::Host).begin(PAN);
    ui().set(PAN, 0.5f);
    ui().end(PAN);
    EXPECT_EQ(m.undo_stack().done().size(), 1u);
}

TEST_F(ModelTest, ClearHistoryRebasesOpenGestures) {
    drag(LEVEL, {0.5f});
    Edit e = ui();
    e.begin(PAN);
    e.set(PAN, 0.5f);
    m.edit(Origin::Host).set(PAN, 0.25f);
    // clear_history empties the undo stack and moves each open gesture's before value to the
    // current 0.25, so the later end compares against 0.25.
    m.clear_history();
    EXPECT_TRUE(m.undo_stack().done().empty());
    EXPECT_EQ(m.gesture(PAN)->before, 0.25f);
    e.end(PAN);  // ends where it was re-based: no step
    EXPECT_TRUE(m.undo_stack().done().empty());
}

TEST_F(ModelTest, LoadValuesTouchesOnlyDifferingParamsAsOneStep) {
    const float preset[] = {0.8f, 4.0f, 1.0f};  // shorter than the table; LEVEL equal
    // Values are matched to params by position. LEVEL already holds 0.8 and is skipped, MODE and
    // SWITCH each get a gesture, and both changes form one undo step with two entries.
    ui().load_values(preset);
    EXPECT_EQ(drain(m, cursor), "B1u C1=4u E1u B2u C2=1u E2u");
    ASSERT_EQ(m.undo_stack().done().size(), 1u);
    EXPECT_EQ(m.undo_stack().done()[0].size(), 2u);
    const float too_many[COUNT + 1] = {};
    // An array longer than the table throws base::Invariant instead of being cut short.
    EXPECT_THROW(ui().load_values(too_many), base::Invariant);
}

TEST_F(ModelTest, RequestsQueueInOrderAndAreTaken) {
    Edit e = ui();
    e.request(request::PresetSave{});
    e.request(request::ShowPage{7});
    auto taken = m.take_requests();
    ASSERT_EQ(taken.size(), 2u);
    // take_requests returns the requests in queue order and leaves the queue empty.
    EXPECT_EQ(taken[1], request::Request(request::ShowPage{7}));
    EXPECT_TRUE(m.requests().empty());
}

TEST_F(ModelTest, IndexBeyondTheTableStops) {
    // COUNT is one past the last valid index.
    EXPECT_THROW(ui().set(COUNT, 0.0f), base::Invariant);
    EXPECT_THROW(m.get_normalized(COUNT), base::Invariant);
}

TEST(ModelConstruction, BadSpecStops) {
    // The minimum of 1 lies above the maximum of 0, so the Model constructor throws.
    const ParamSpec bad[] = {continuous("Bad", 1.0f, 0.0f, 0.5f, Taper::linear(), "", 0)};
    EXPECT_THROW(Model{bad}, base::Invariant);
}

}  // namespace
