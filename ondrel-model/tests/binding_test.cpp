/*
 * Checks how each binding turns gesture events on a faceplate control into parameter edits or
 * queued requests, which controls it refuses and with what message, and how the controller routes
 * host values and control events. The fixture holds a fresh model over an eight-entry parameter
 * table and a layout with one control of each kind. A test attaches a binding to a control, sends
 * events through Ui-origin edits, then reads values, undo steps, the event log or the request
 * queue. Host-origin writes set starting values in between.
 */
#include "ondrel-model/binding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/invariant.h"
#include "ondrel-model/controller.h"
#include "ondrel-model/model_messages.h"
#include "testkit/params.h"

namespace {
using namespace ondrel_model;
using namespace ondrel_model::binding;
using namespace ondrel_model::param;
using ondrel_core::input::Button;
using ondrel_core::input::Modifiers;
using ondrel_core::layout::PageGroup;
using ondrel_core::layout::Skin;
using ondrel_core::raster::EmbeddedPngs;
namespace ev = ondrel_core::gesture::event;
namespace req = ondrel_model::request;
using Tag = ControlKind::Tag;

// ---- fixture: a parameter table and a faceplate with one control of each case ----

constexpr std::string_view FIFTEEN[] = {"1", "2",  "3",  "4",  "5",  "6",  "7", "8",
                                        "9", "10", "11", "12", "13", "14", "15"};
// FOUR matches the four buttons of radio group "wave" (R0..R3); FIVE gives the mismatched param
// that the group-size refusal expects.
constexpr std::string_view FOUR[] = {"a", "b", "c", "d"};
constexpr std::string_view FIVE[] = {"a", "b", "c", "d", "e"};

// Indices follow SPECS order; NPARAMS is 8, the table size quoted in the out-of-range refusals.
enum : ParamIndex { CUT, PAN, DET, STEP15, TOG, RAD4, RAD5, LEVEL, NPARAMS };
// Defaults the tests lean on: Level resets to 0.8, Pan is bipolar so its knob origin is 0.5, and
// the cutoff resets to 1000 Hz as the reset and snapshot checks show.
const ParamSpec SPECS[] = {
    testkit::PARAMS[testkit::CUTOFF],  // 16.3516..16000, Exp mid 800
    continuous("Pan", -1, 1, 0, Taper::bipolar(), "", 2),
    testkit::PARAMS[testkit::DETUNE],  // BipolarExp
    stepped("Fifteen", FIFTEEN, 7),
    toggle("Switch", false),
    stepped("Four", FOUR, 0),
    stepped("Five", FIVE, 0),
    continuous("Level", 0, 1, 0.8f, Taper::linear(), "", 2),
};

// The two skins differ only in frame count: SKIN3 spans all three empty frame sets and so reads as
// a 3-way switch, SKIN2 spans two and passes as a two-state button.
constexpr EmbeddedPngs FRAMES[3] = {};
constexpr Skin SKIN3{"switch_3way", FRAMES, 0, 0};
constexpr Skin SKIN2{"switch_2way", std::span<const EmbeddedPngs>(FRAMES, 2), 0, 0};

// Each id equals the index of its entry in CONTROLS and is also stored in that entry, because the
// fixture looks controls up as CONTROLS[id]; by this order CANVAS + 1 is SELECTOR.
enum : ControlId {
    KNOB,
    FADER,
    TOGGLE,
    TOGGLE3,
    BUTTON2,
    R0,
    R1,
    R2,
    R3,
    TAB,
    PRESET,
    ACTION,
    SCOPE,
    METER,
    CANVAS,
    SELECTOR,
    PRESET_NARROW,
    DROPDOWN,
    NCONTROLS
};
// Rectangles are x, y, width, height. Geometry matters only where tested: the 50 by 120 fader sets
// the cap size and travel, and the preset fields at x 100..300 and 10..50 set the step zones.
constexpr Control CONTROLS[] = {
    {{0, 0, 40, 40}, "cutoff", nullptr, ControlKind::of(Tag::Knob), KNOB, {}},
    {{0, 0, 50, 120}, "level", nullptr, ControlKind::of(Tag::Fader), FADER, {}},
    {{0, 0, 20, 20}, "sw", nullptr, ControlKind::of(Tag::Toggle), TOGGLE, {}},
    {{0, 0, 20, 20}, "sw3", &SKIN3, ControlKind::of(Tag::Toggle), TOGGLE3, {}},
    {{0, 0, 20, 20}, "btn", &SKIN2, ControlKind::of(Tag::Button), BUTTON2, {}},
    {{0, 0, 10, 10}, "r0", nullptr, ControlKind::radio("wave", 0), R0, {}},
    {{0, 0, 10, 10}, "r1", nullptr, ControlKind::radio("wave", 1), R1, {}},
    {{0, 0, 10, 10}, "r2", nullptr, ControlKind::radio("wave", 2), R2, {}},
    {{0, 0, 10, 10}, "r3", nullptr, ControlKind::radio("wave", 3), R3, {}},
    {{0, 0, 30, 10}, "tab", nullptr, ControlKind::tab("main", 1), TAB, {}},
    {{100, 0, 200, 20}, "preset", nullptr, ControlKind::of(Tag::Preset), PRESET, {}},
    {{0, 0, 30, 10}, "save", nullptr, ControlKind::of(Tag::Action), ACTION, {}},
    {{0, 0, 30, 10}, "scope", nullptr, ControlKind::of(Tag::Scope), SCOPE, {}},
    {{0, 0, 30, 10}, "meter", nullptr, ControlKind::of(Tag::Meter), METER, {}},
    {{0, 0, 30, 10}, "canvas", nullptr, ControlKind::of(Tag::Canvas), CANVAS, {}},
    {{0, 0, 30, 10}, "sel", nullptr, ControlKind::of(Tag::Selector), SELECTOR, {}},
    {{10, 0, 40, 20}, "narrow", nullptr, ControlKind::of(Tag::Preset), PRESET_NARROW, {}},
    {{0, 0, 30, 10}, "dd", nullptr, ControlKind::of(Tag::Dropdown), DROPDOWN, {}},
};
// The single page group is "main", the group the tab control belongs to.
constexpr PageGroup GROUPS[] = {{"main", {}, {}}};
constexpr ondrel_core::layout::Layout LAYOUT{CONTROLS, GROUPS, 1060, 586};

// SHIFT selects the fine rate in the knob and wheel tests; CMD turns a single click into a reset.
constexpr Modifiers NONE{};
constexpr Modifiers SHIFT{1, 0, 0, 0};
constexpr Modifiers CMD{0, 0, 1, 1};

// A negative drag dy is upward and raises the value; wheel takes vertical lines, positive being
// up.
ev::Drag drag(float dy, Modifiers m = NONE) { return {m, {0, dy}, {0, 0}}; }
ev::Wheel wheel(float lines, Modifiers m = NONE) { return {m, {0, lines}}; }
ev::Click click(std::uint8_t count = 1, Modifiers m = NONE) { return {m, count}; }
ev::Press press(float x, float y, Button b = Button::Left) { return {NONE, {x, y}, b, 0}; }

struct BindingTest : ::testing::Test {
    // Each test gets a fresh model, so values start at their defaults with an empty undo stack,
    // log and request queue.
    model::Model m{SPECS};

    // Fails the test with the returned message when the binding refuses the control.
    void attach(Binding& b, ControlId c) {
        const auto r = b.attach(CONTROLS[c], SPECS, LAYOUT);
        ASSERT_FALSE(r.has_value()) << *r;
    }
    // Every event runs in its own Ui edit, so grouping several drags into one undo step comes from
    // the binding's gesture, not from the edit scope.
    void send(Binding& b, const ControlEvent& e) {
        auto edit = m.edit(Origin::Ui);
        b.on_event(e, edit);
    }
    // The undo counts below show these Host-origin writes add no undo step.
    void host_set(ParamIndex p, float v) { m.edit(Origin::Host).set(p, v); }
    // Count of model events logged so far, compared before and after to show a send changed
    // nothing.
    std::size_t events() const { return m.log().size(); }
};

// ---- knob ----

TEST_F(BindingTest, KnobDragFollowsPixelsWithFineAndEndStop) {
    ParamKnob k(CUT);
    attach(k, KNOB);
    // Every later repeat also restarts from 800 Hz, because the previous drag left the value
    // moved.
    host_set(CUT, 800.0f);  // position 0.5
    struct Step {
        const char* name;
        float dy;
        Modifiers mods;
        float want_position;
    };
    // Each step moves from the last: 50 px is a quarter of the range (0.5 to 0.75), shift makes it
    // a tenth (0.75 - 0.025 = 0.725), a huge drag clamps at 1.0, and 20 px down from there gives
    // 0.9, so overshoot past the end is not kept.
    const Step steps[] = {
        {"up 50 px", -50, NONE, 0.75f},
        {"down 50 px with shift", 50, SHIFT, 0.725f},
        {"far beyond the top", -1000, NONE, 1.0f},
        {"back down starts from the top", 20, NONE, 0.9f},
    };
    send(k, ev::DragBegin{NONE, {}});
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        send(k, drag(s.dy, s.mods));
        EXPECT_FLOAT_EQ(k.position(), s.want_position);
        EXPECT_EQ(m.value(CUT), SPECS[CUT].denormalize(s.want_position));
    }
    send(k, ev::DragEnd{std::nullopt, NONE});
    EXPECT_FALSE(m.gesture(CUT).has_value());
    ASSERT_EQ(m.undo_stack().done().size(), 1u);  // one step for the whole drag

    // The documented point: 0.5 dragged up 50 px is position 0.75, about 3578 Hz; with shift 0.525.
    host_set(CUT, 800.0f);
    send(k, ev::DragBegin{NONE, {}});
    send(k, drag(-50));
    EXPECT_NEAR(m.value(CUT), 3578.0f, 1.0f);
    send(k, ev::DragEnd{std::nullopt, NONE});
    host_set(CUT, 800.0f);
    send(k, ev::DragBegin{NONE, {}});
    send(k, drag(-50, SHIFT));
    EXPECT_FLOAT_EQ(k.position(), 0.525f);
    send(k, ev::DragEnd{std::nullopt, NONE});
}

// No DragBegin came first, so the drag and its end are dropped; a press, release and single click
// on a knob change nothing either, and no event is logged.
TEST_F(BindingTest, KnobIgnoresDragsOutsideAGesture) {
    ParamKnob k(LEVEL);
    attach(k, KNOB);
    send(k, drag(-50));
    send(k, ev::DragEnd{std::nullopt, NONE});
    send(k, press(1, 1));
    send(k, ev::Release{NONE, {1, 1}, Button::Left, 0});
    send(k, click(1));
    EXPECT_EQ(events(), 0u);
}

TEST_F(BindingTest, KnobOnFifteenStepsWheelsOneStepAndDragsTheRange) {
    ParamKnob k(STEP15);
    attach(k, KNOB);
    EXPECT_EQ(k.steps(), 15);
    struct Case {
        float lines;
        float want;
    };
    host_set(STEP15, 13);
    // The wheel moves one step by sign alone: +3.7 lines from 13 gives 14, +0.01 at the top index
    // 14 stays, -0.2 gives 13, and -40 only reaches 12.
    const Case cases[] = {{3.7f, 14}, {0.01f, 14}, {-0.2f, 13}, {-40, 12}};
    for (const auto& c : cases) {
        send(k, wheel(c.lines));
        EXPECT_EQ(m.value(STEP15), c.want) << c.lines;
    }
    host_set(STEP15, 0);
    // At index 0 a downward wheel clamps and the value stays 0.
    send(k, wheel(-1));
    EXPECT_EQ(m.value(STEP15), 0.0f);
    send(k, ev::DragBegin{NONE, {}});
    // 100 px is half the drag range, position 0.5 of indices 0..14, so index 7; another 100 px
    // reaches the top index 14.
    send(k, drag(-100));
    EXPECT_EQ(m.value(STEP15), 7.0f);
    send(k, drag(-100));
    EXPECT_EQ(m.value(STEP15), 14.0f);
    send(k, ev::DragEnd{std::nullopt, NONE});
}

TEST_F(BindingTest, KnobWheelMovesOnePercentPerLine) {
    ParamKnob k(LEVEL);
    attach(k, KNOB);
    host_set(LEVEL, 0.5f);
    // Two lines at 1% each: 0.5 + 0.02 = 0.52; with shift each line is 0.1%, so -10 lines brings
    // it to 0.51.
    send(k, wheel(2));
    EXPECT_FLOAT_EQ(m.value(LEVEL), 0.52f);
    send(k, wheel(-10, SHIFT));
    EXPECT_FLOAT_EQ(m.value(LEVEL), 0.51f);
    const std::size_t before = events();
    // A zero-line wheel is ignored just like the horizontal one.
    send(k, wheel(0));
    send(k, ev::Wheel{NONE, {3, 0}});  // horizontal only
    EXPECT_EQ(events(), before);
    EXPECT_EQ(m.undo_stack().done().size(), 2u);  // each wheel step its own gesture
}

TEST_F(BindingTest, KnobDoubleClickOrCommandClickResets) {
    ParamKnob k(LEVEL);
    attach(k, KNOB);
    host_set(LEVEL, 0.3f);
    // A plain single click leaves the value; a double click resets Level to 0.8 as one undo step,
    // and a command click resets with a single click.
    send(k, click(1));
    EXPECT_EQ(m.value(LEVEL), 0.3f);
    send(k, click(2));
    EXPECT_EQ(m.value(LEVEL), 0.8f);
    EXPECT_EQ(m.undo_stack().done().size(), 1u);
    host_set(LEVEL, 0.3f);
    send(k, click(1, CMD));
    EXPECT_EQ(m.value(LEVEL), 0.8f);
}

TEST_F(BindingTest, KnobDisplayOrigins) {
    struct Case {
        ParamIndex p;
        float origin;
        std::uint16_t steps;
    };
    // Only the bipolar Pan knob draws from the centre; the others start at 0, and only the stepped
    // param reports its 15 steps.
    const Case cases[] = {{PAN, 0.5f, 0}, {DET, 0.0f, 0}, {LEVEL, 0.0f, 0}, {STEP15, 0.0f, 15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.p);
        ParamKnob k(c.p);
        attach(k, KNOB);
        const auto s = k.display(m);
        EXPECT_EQ(s.origin, c.origin);
        EXPECT_EQ(s.steps, c.steps);
        EXPECT_EQ(s.value, m.get_normalized(c.p));
    }
}

// ---- fader ----

TEST_F(BindingTest, FaderGeometryAndDragOverFreeTrack) {
    ParamFader f(LEVEL);
    attach(f, FADER);
    ASSERT_TRUE(f.geometry().has_value());
    EXPECT_EQ(f.geometry()->cap, 30.0f);  // min(0.6 * 50, 0.25 * 120)
    host_set(LEVEL, 0.0f);
    send(f, press(25, 110));  // on the cap at the bottom
    send(f, ev::DragBegin{NONE, {25, 110}});
    // The cap centre travels 90 px (120 - 30), from y 105 at 0 to y 15 at 1, so each 45 px upward
    // drag adds 0.5.
    send(f, drag(-45));
    EXPECT_FLOAT_EQ(m.value(LEVEL), 0.5f);
    send(f, drag(-45));
    EXPECT_FLOAT_EQ(m.value(LEVEL), 1.0f);
    send(f, ev::DragEnd{std::nullopt, NONE});
    EXPECT_EQ(m.undo_stack().done().size(), 1u);
}

TEST_F(BindingTest, FaderJumpsOnlyAfterAPressOffTheCap) {
    struct Case {
        const char* name;
        std::vector<ControlEvent> events;
        float want;
    };
    // Value 0.5: cap rect y 45..75 of the 0..120 fader (travel 90).
    const std::vector<Case> cases = {
        {"press below cap then click jumps", {press(25, 105), click(1)}, 0.0f + (1.0f - (105 - 15) / 90.0f)},
        {"press on cap then click stays", {press(25, 60), click(1)}, 0.5f},
        {"cap top edge is inside", {press(25, 45), click(1)}, 0.5f},
        {"cap bottom edge is outside", {press(25, 75), click(1)}, 1.0f - (75 - 15) / 90.0f},
        {"press then drag makes no jump",
         {press(25, 105), ev::DragBegin{NONE, {}}, drag(0), ev::DragEnd{}, click(1)},
         0.5f},
        {"right press does not arm", {press(25, 105, Button::Right), click(1)}, 0.5f},
        {"double click resets", {press(25, 105), click(2)}, 0.8f},
        {"jump disarmed after use", {press(25, 5), click(1), click(1)}, 1.0f},
    };
    // A jump sets 1 - (y - 15) / 90: y 105 gives 0, y 75 gives 1/3, y 5 gives more than 1 and
    // clamps to 1. Only a left press off the cap followed by a click jumps; a drag in between
    // disarms it, and a second click after the jump changes nothing. A fresh fader per case keeps
    // arming from carrying over.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParamFader f(LEVEL);
        attach(f, FADER);
        host_set(LEVEL, 0.5f);
        for (const auto& e : c.events) send(f, e);
        EXPECT_FLOAT_EQ(m.value(LEVEL), c.want);
    }
}

// Never attached, the fader has no geometry, so the press, click and drag leave the value and
// display reports no steps.
TEST_F(BindingTest, UnattachedFaderIgnoresDragsAndNeverJumps) {
    ParamFader f(LEVEL);
    host_set(LEVEL, 0.5f);
    send(f, press(25, 105));
    send(f, click(1));
    send(f, ev::DragBegin{NONE, {}});
    send(f, drag(-40));
    send(f, ev::DragEnd{});
    EXPECT_EQ(m.value(LEVEL), 0.5f);
    EXPECT_EQ(f.display(m).steps, 0);
}

// ---- toggle, radio, tab ----

TEST_F(BindingTest, ToggleFlipsOnEveryClick) {
    // Each click flips whatever its click count, and each flip is its own undo step; the display
    // reports two states.
    ParamToggle t(TOG);
    attach(t, TOGGLE);
    send(t, click(1));
    EXPECT_EQ(m.value(TOG), 1.0f);
    send(t, click(2));
    EXPECT_EQ(m.value(TOG), 0.0f);
    EXPECT_EQ(m.undo_stack().done().size(), 2u);
    EXPECT_EQ(t.display(m).steps, 2);
}

TEST_F(BindingTest, RadioSelectsItsPositionOnce) {
    ParamRadio r(RAD4);
    // Attached to R2, the binding takes position 2 from the control's radio item; it shows unlit
    // while RAD4 is at its default 0 and lit once RAD4 is 2.
    attach(r, R2);
    EXPECT_EQ(r.position(), 2);
    EXPECT_EQ(r.display(m).value, 0.0f);
    send(r, click(1));
    EXPECT_EQ(m.value(RAD4), 2.0f);
    EXPECT_EQ(r.display(m), (WidgetState{1.0f, 0.0f, 2}));
    // Selecting the position already held logs no event at all.
    const std::size_t before = events();
    send(r, click(3));
    EXPECT_EQ(events(), before);
}

TEST_F(BindingTest, TabShowsItsPageOnPressOnceAttached) {
    // Before attach the tab has no control to name, so a press queues nothing.
    TabButton t(TOG);
    send(t, press(1, 1));
    EXPECT_TRUE(m.requests().empty());
    attach(t, TAB);
    // A click does not switch pages; only the press below queues ShowPage for this control.
    send(t, click(1));
    EXPECT_TRUE(m.requests().empty());
    send(t, press(1, 1));
    EXPECT_EQ(m.take_requests(), std::vector<req::Request>{req::ShowPage{TAB}});
    EXPECT_EQ(t.display(m).value, 0.0f);
    // The lit state follows the watched TOG param, not which page is shown; a default TabButton
    // watches none.
    host_set(TOG, 1.0f);
    EXPECT_EQ(t.display(m).value, 1.0f);
    EXPECT_EQ(t.params().size(), 1u);
    EXPECT_TRUE(TabButton().params().empty());
}

// ---- presets and panels ----

TEST_F(BindingTest, PresetFieldZones) {
    struct Case {
        ControlId control;
        float x;
        req::Request want;
    };
    const Case cases[] = {
        {PRESET, 100, req::PresetStep{false}},
        {PRESET, 115.9f, req::PresetStep{false}},
        {PRESET, 116, req::Presets{PRESET}},
        {PRESET, 283.9f, req::Presets{PRESET}},
        {PRESET, 284, req::PresetStep{true}},
        {PRESET_NARROW, 19.9f, req::PresetStep{false}},
        {PRESET_NARROW, 20, req::Presets{PRESET_NARROW}},
        {PRESET_NARROW, 40, req::PresetStep{true}},
    };
    // The wide field spans x 100..300: its first and last 16 px step back and forward and the
    // middle opens the browser. The narrow field spans 10..50 with 10 px step zones, so x 20
    // already opens it. A press and click queue exactly one request.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        PresetButton b;
        attach(b, c.control);
        send(b, press(c.x, 5));
        send(b, click(1));
        EXPECT_EQ(m.take_requests(), std::vector<req::Request>{c.want});
    }
}

TEST_F(BindingTest, PresetCommandsQueueAndDescribe) {
    using C = PresetCommandKind;
    struct Case {
        C command;
        req::Request want;
        const char* caption;
    };
    const Case cases[] = {
        {C::Save, req::PresetSave{}, "Save preset"},
        {C::SaveAs, req::PresetSaveAs{}, "Save preset as\u2026"},
        {C::Init, req::PresetInit{}, "Init: every control to its default"},
        {C::Random, req::PresetRandomise{}, "Random: a new sound from scratch"},
        {C::Previous, req::PresetStep{false}, "Previous preset"},
        {C::Next, req::PresetStep{true}, "Next preset"},
        {C::Browse, req::Presets{ACTION}, "Browse presets"},
    };
    // A fresh unattached command queues nothing; once attached, a press and click queue exactly
    // one request, Browse naming the control it came from, and no command watches a param.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        PresetCommand p(c.command);
        send(p, click(1));
        EXPECT_TRUE(m.take_requests().empty());  // not attached yet
        attach(p, ACTION);
        send(p, press(1, 1));
        send(p, click(1));
        EXPECT_EQ(m.take_requests(), std::vector<req::Request>{c.want});
        EXPECT_EQ(p.describe(m), c.caption);
        EXPECT_TRUE(p.params().empty());
    }
}

TEST_F(BindingTest, PanelButtonOpensItsPanelAndLights) {
    static constexpr ParamIndex WATCHED[] = {TOG, LEVEL};
    // The button lights from its predicate over the model, and params() reports the watched list
    // as given.
    PanelButton b(WATCHED, [](const model::Model& mm) { return mm.value(TOG) >= 0.5f; });
    attach(b, BUTTON2);
    send(b, click(1));
    EXPECT_EQ(m.take_requests(), std::vector<req::Request>{req::Panel{BUTTON2}});
    EXPECT_EQ(b.display(m).value, 0.0f);
    host_set(TOG, 1.0f);
    EXPECT_EQ(b.display(m).value, 1.0f);
    EXPECT_EQ(b.params().size(), 2u);
}

// ---- wrappers ----

TEST_F(BindingTest, DescribedFallsBackToTheInnerText) {
    // The function's text wins when it returns one, else the inner binding's caption is used;
    // attach is passed to the inner PresetCommand, which accepts the action control and refuses
    // the knob.
    Described d(
        [](const model::Model& mm) -> std::optional<std::string> {
            if (mm.value(TOG) >= 0.5f) return "on text";
            return std::nullopt;
        },
        std::make_unique<PresetCommand>(PresetCommandKind::Save));
    EXPECT_EQ(d.describe(m), "Save preset");
    host_set(TOG, 1.0f);
    EXPECT_EQ(d.describe(m), "on text");
    attach(d, ACTION);  // asks the inner binding
    EXPECT_TRUE(d.attach(CONTROLS[KNOB], SPECS, LAYOUT).has_value());
}

TEST_F(BindingTest, DimmedWatchesExtrasAndStillWorks) {
    // The extras are merged with the inner knob's param and duplicates dropped, giving CUT then
    // STEP15; dimmed is 1 while TOG is off.
    const ParamIndex extra[] = {CUT, STEP15, STEP15};
    auto d = dimmed_when(std::make_unique<ParamKnob>(CUT), extra,
                         [](const model::Model& mm) { return mm.value(TOG) < 0.5f; });
    EXPECT_EQ(std::vector<ParamIndex>(d->params().begin(), d->params().end()), (std::vector<ParamIndex>{CUT, STEP15}));
    attach(*d, KNOB);
    EXPECT_EQ(d->display(m).dimmed, 1);
    send(*d, click(2));  // still operable
    host_set(CUT, 100.0f);
    // A double click still resets through the wrapper, bringing 100 Hz back to the 1000 Hz
    // default.
    send(*d, click(2));
    EXPECT_EQ(m.value(CUT), 1000.0f);
    host_set(TOG, 1.0f);
    EXPECT_EQ(d->display(m).dimmed, 0);

    // The documented case: a knob of parameter 19 with extras 19 and 22 watches 19 and 22.
    const ParamIndex extra2[] = {19, 22};
    // Built with a null predicate; only params() is queried here.
    auto d2 = dimmed_when(std::make_unique<ParamKnob>(19), extra2, nullptr);
    EXPECT_EQ(std::vector<ParamIndex>(d2->params().begin(), d2->params().end()), (std::vector<ParamIndex>{19, 22}));
}

TEST_F(BindingTest, FnBindingCallsItsFunctionsAndAcceptsAnyControl) {
    const ParamIndex ps[] = {LEVEL};
    // from_fn attaches even to the scope control; it runs the given event and display functions,
    // and its describe and cursor give nothing.
    auto f = from_fn(
        ps,
        [](const ControlEvent& e, model::Edit& edit) {
            if (std::get_if<ev::Click>(&e)) edit.reset(LEVEL);
        },
        [](const model::Model& mm) {
            return WidgetState{mm.value(LEVEL), 0.0f, 3};
        });
    attach(*f, SCOPE);
    host_set(LEVEL, 0.1f);
    EXPECT_EQ(f->display(m).steps, 3);
    send(*f, click(1));
    EXPECT_EQ(m.value(LEVEL), 0.8f);
    EXPECT_EQ(f->params().size(), 1u);
    EXPECT_FALSE(f->describe(m).has_value());
    EXPECT_FALSE(f->cursor().has_value());
}

TEST_F(BindingTest, UnboundIgnoresEverything) {
    Unbound u;
    // Unbound attaches to each display-only control, ignores every event and shows a default
    // state.
    for (ControlId c : {SCOPE, METER, CANVAS}) attach(u, c);
    send(u, click(2));
    send(u, wheel(1));
    EXPECT_EQ(events(), 0u);
    EXPECT_EQ(u.display(m), WidgetState{});
}

// ---- attach refusals ----

TEST(BindingAttach, Messages) {
    struct Case {
        const char* name;
        std::function<BoxedBinding()> make;
        ControlId control;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"param index beyond the table", [] { return std::make_unique<ParamKnob>(400); }, KNOB,
         "is bound to param 400 but the param table has only 8 entries"},
        {"param index checked before the kind", [] { return std::make_unique<ParamFader>(8); }, KNOB,
         "is bound to param 8 but the param table has only 8 entries"},
        {"knob binding on a fader", [] { return std::make_unique<ParamKnob>(LEVEL); }, FADER,
         "is a fader but is bound with ParamKnob, which drives knobs. Use the fader's own binding"},
        {"fader binding on a selector", [] { return std::make_unique<ParamFader>(LEVEL); }, SELECTOR,
         "is a selector but is bound with ParamFader, which drives faders. Use the selector's own binding"},
        {"preset binding on a dropdown", [] { return std::make_unique<PresetButton>(); }, DROPDOWN,
         "is a dropdown but is bound with PresetButton, which drives presets. Use the dropdown's own binding"},
        {"preset command on a button", [] { return std::make_unique<PresetCommand>(PresetCommandKind::Save); }, BUTTON2,
         "is a button but is bound with PresetCommand, which drives actions. Use the button's own binding"},
        {"knob on a discrete param", [] { return std::make_unique<ParamKnob>(TOG); }, KNOB,
         "uses ParamKnob on param \"Switch\", which is discrete (a toggle). ParamKnob needs a continuous param; "
         "use a selector, toggle or radio control for discrete ones"},
        {"fader on a discrete param", [] { return std::make_unique<ParamFader>(TOG); }, FADER,
         "uses ParamFader on param \"Switch\", which is discrete (a toggle). ParamFader needs a continuous param; "
         "use a selector, toggle or radio control for discrete ones"},
        {"radio binding on a tab", [] { return std::make_unique<ParamRadio>(RAD4); }, TAB,
         "is a tab but is bound with ParamRadio, which drives radio buttons (radio.<group>.<position>). Use the "
         "tab's own binding"},
        {"radio on a continuous param", [] { return std::make_unique<ParamRadio>(LEVEL); }, R0,
         "uses ParamRadio on param \"Level\", which is not stepped. Make it ParamSpec::stepped(..) with one label "
         "per button of group \"wave\""},
        {"radio group and positions differ", [] { return std::make_unique<ParamRadio>(RAD5); }, R1,
         "is in radio group \"wave\", which has 4 buttons, but param \"Five\" has 5 positions. Give the param one "
         "label per button"},
        {"toggle binding on a knob", [] { return std::make_unique<ParamToggle>(TOG); }, KNOB,
         "is a knob but is bound with ParamToggle, which drives toggles and buttons. Use the knob's own binding"},
        {"toggle on a 3-way switch", [] { return std::make_unique<ParamToggle>(TOG); }, TOGGLE3,
         "has skin \"switch_3way\" of 3 frames, a 3-way switch, but is bound with ParamToggle, which flips between "
         "two. Bind it with ParamSelector to a stepped param"},
        {"toggle on a continuous param", [] { return std::make_unique<ParamToggle>(LEVEL); }, TOGGLE,
         "uses ParamToggle on param \"Level\", which is not a toggle. Make it ParamSpec::toggle(..)"},
        {"tab binding on a radio", [] { return std::make_unique<TabButton>(); }, R0,
         "is a radio but is bound with TabButton, which drives tabs. Use the radio's own binding"},
        {"panel binding on a knob",
         [] { return std::make_unique<PanelButton>(std::span<const ParamIndex>{}, nullptr); }, KNOB,
         "is a knob but is bound with PanelButton, which opens a panel from a button or action. Make it "
         "button.<name> or action.<name>"},
        {"unbound on an input control", [] { return std::make_unique<Unbound>(); }, CANVAS + 1 /* selector */,
         "is a selector but is bound with Unbound, which binds only display controls (scope, meter, canvas). Use "
         "the selector's own binding"},
        {"dimmed asks inner", [] { return dimmed_when(std::make_unique<ParamToggle>(LEVEL), {}, nullptr); }, TOGGLE,
         "uses ParamToggle on param \"Level\", which is not a toggle. Make it ParamSpec::toggle(..)"},
    };
    // The index check runs before the kind check, so ParamFader(8) on a knob reports the index,
    // not the wrong kind. Later refusals cover the param's kind, a radio group whose button count
    // differs from the param's positions, and a 3-frame skin, which counts as a 3-way switch.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = c.make();
        EXPECT_EQ(b->attach(CONTROLS[c.control], SPECS, LAYOUT), c.want);
    }
}

TEST(BindingAttach, Accepted) {
    struct Case {
        const char* name;
        std::function<BoxedBinding()> make;
        ControlId control;
    };
    const std::vector<Case> cases = {
        {"knob on stepped", [] { return std::make_unique<ParamKnob>(STEP15); }, KNOB},
        {"toggle on 2-frame button", [] { return std::make_unique<ParamToggle>(TOG); }, BUTTON2},
        {"toggle without skin", [] { return std::make_unique<ParamToggle>(TOG); }, TOGGLE},
        {"radio of 4 on 4", [] { return std::make_unique<ParamRadio>(RAD4); }, R3},
        {"panel on action", [] { return std::make_unique<PanelButton>(std::span<const ParamIndex>{}, nullptr); },
         ACTION},
        {"preset field", [] { return std::make_unique<PresetButton>(); }, PRESET},
    };
    // Accepted pairings include a knob on a stepped param and a toggle on a 2-frame skin or on no
    // skin.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = c.make();
        EXPECT_EQ(b->attach(CONTROLS[c.control], SPECS, LAYOUT), std::nullopt);
    }
}

// A radio kind matches only with the same group and position; a tab kind with another group is
// refused as well.
TEST(BindingAttach, ControlIsComparesRadioItemAndGroup) {
    EXPECT_EQ(control_is("X", CONTROLS[R1], ControlKind::radio("wave", 1)), std::nullopt);
    EXPECT_EQ(control_is("X", CONTROLS[R1], ControlKind::radio("wave", 2)),
              "is a radio but is bound with X, which drives radios. Use the radio's own binding");
    EXPECT_TRUE(control_is("X", CONTROLS[TAB], ControlKind::tab("other", 1)).has_value());
}

// ---- controller ----

TEST(ControllerTest, HostSingleAndSnapshot) {
    model::Model m{SPECS};
    std::uint64_t cursor = 0;
    controller::Controller::handle_host(m, controller::host::Single{LEVEL, 0.25f});
    EXPECT_EQ(m.value(LEVEL), 0.25f);
    m.edit(Origin::Ui).reset(LEVEL);  // an undo step the snapshot must clear
    m.edit(Origin::Ui).set(PAN, 0.5f);
    m.edit(Origin::Ui).begin(TOG);
    // Advancing the cursor here makes the later read return only the snapshot's events.
    m.log().read(cursor);
    // Pairs with unknown id 400 or a NaN value are skipped; the open TOG gesture stays open but
    // its starting value is rebased to the new value.
    controller::Controller::handle_host(
        m,
        controller::host::Snapshot{{{400, 1.0f}, {CUT, std::nanf("")}, {STEP15, 3.0f}, {STEP15, 9.0f}, {TOG, 1.0f}}});
    EXPECT_EQ(m.value(CUT), 1000.0f);  // default: the NaN pair is ignored
    EXPECT_EQ(m.value(PAN), 0.0f);     // no pair: back to the default
    EXPECT_EQ(m.value(STEP15), 9.0f);  // later pair wins
    EXPECT_EQ(m.value(LEVEL), 0.8f);
    EXPECT_TRUE(m.undo_stack().done().empty());
    EXPECT_EQ(m.gesture(TOG)->before, 1.0f);  // re-based
    bool all_host = true;
    m.log().read(cursor).for_each([&](const log::ModelEvent& e) { all_host &= e.origin == Origin::Host; });
    EXPECT_TRUE(all_host);
}

TEST(ControllerTest, RoutesControlEventsWithOriginUi) {
    std::vector<BoxedBinding> bs;
    bs.push_back(std::make_unique<ParamKnob>(LEVEL));
    bs.push_back(std::make_unique<ParamToggle>(TOG));
    controller::Controller c(std::move(bs));
    EXPECT_EQ(c.debug_text(), "Controller { bindings: 2 }");
    model::Model m{SPECS};
    // Control 1 is the toggle, the second binding given; the click runs as a Ui edit and so forms
    // one undo step.
    c.handle_control(m, 1, ev::Click{NONE, 1});
    EXPECT_EQ(m.value(TOG), 1.0f);
    EXPECT_EQ(m.undo_stack().done().size(), 1u);  // a Ui gesture
    // Index 2 is past the two bindings, and handle_control throws base::Invariant rather than
    // ignoring it.
    EXPECT_THROW(c.handle_control(m, 2, ev::Click{NONE, 1}), base::Invariant);
}

}  // namespace
