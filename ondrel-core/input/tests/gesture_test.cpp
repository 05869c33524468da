/*
 * Drives GestureRecognizer with scripted raw events on the shared fixture layout and compares a
 * text line for every emitted (control, event) pair. A script step either feeds a raw event at a
 * timestamp through handle or advances time through tick. All output is gathered in one list and
 * compared line by line with the expected lines. Separate tests cover click-count saturation,
 * cancel during a drag, page switching and parsing of key names.
 */
#include "ondrel-core/input/gesture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/numbers.h"
#include "ondrel-core/input/tests/layout_fixture.h"

namespace {
using namespace ondrel_core::gesture;
using namespace ondrel_core::input;
using layout_fixture::LAYOUT;
namespace raw = ondrel_core::input::raw;
using L = layout_fixture::ControlId;

// Inside knob_a's rectangle (0, 0, 40, 40).
constexpr Point ON_A{10, 10};
// (70, 10) lies in both knob_b and the scope declared after it. Scopes are never hit, so presses
// here reach knob_b.
constexpr Point ON_B{70, 10};  // knob_b (under the scope)
// Outside every control of the fixture, so presses and wheels here reach nothing.
constexpr Point EMPTY{900, 500};

// Shortest round-trip float text, which is why 13.01 − 10 prints as 3.0100002 in the drag script.
std::string num(float v) { return base::format_shortest(v); }
std::string pt(Point p) { return num(p.x) + "," + num(p.y); }

// One readable line per output pair, e.g. "0 Click 2".
std::string describe(const std::pair<ControlId, ControlEvent>& e) {
    // Every line starts with the control id and a space, matching the A and B prefixes built in
    // the scripts test.
    std::string s = std::to_string(e.first) + " ";
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // Each event alternative is matched by its exact type. The button prints as the
            // integer value of its enum, and anything not matched falls to the final "DropOther".
            if constexpr (std::is_same_v<T, event::Press>)
                s += "Press " + pt(v.position) + " b" + std::to_string(int(v.button));
            else if constexpr (std::is_same_v<T, event::Release>)
                s += "Release " + pt(v.position) + " b" + std::to_string(int(v.button));
            else if constexpr (std::is_same_v<T, event::Click>)
                s += "Click " + std::to_string(v.count) + (v.modifiers.shift ? " shift" : "");
            else if constexpr (std::is_same_v<T, event::DragBegin>) s += "DragBegin " + pt(v.start);
            else if constexpr (std::is_same_v<T, event::Drag>)
                s += "Drag " + num(v.delta.x) + "," + num(v.delta.y) + " @" + pt(v.position);
            else if constexpr (std::is_same_v<T, event::DragEnd>)
                s += "DragEnd " + (v.target ? std::to_string(*v.target) : std::string("none"));
            else if constexpr (std::is_same_v<T, event::Wheel>) s += "Wheel " + num(v.delta.y);
            else if constexpr (std::is_same_v<T, event::HoverBegin>) s += "HoverBegin";
            else if constexpr (std::is_same_v<T, event::HoverEnd>) s += "HoverEnd";
            else if constexpr (std::is_same_v<T, event::HoverHold>) s += "HoverHold";
            else if constexpr (std::is_same_v<T, event::Move>) s += "Move " + pt(v.position);
            else if constexpr (std::is_same_v<T, event::Key>) s += "Key " + std::to_string(v.key.code);
            else if constexpr (std::is_same_v<T, event::DropFiles>) s += "DropFiles";
            else s += "DropOther";
        },
        e.second);
    return s;
}

// A step of a script: a raw event at a time, or a tick (nullopt raw).
struct Step {
    // Timestamp in milliseconds, the unit of the 400 ms click and 500 ms hover thresholds in the
    // scripts.
    double t;
    // nullopt makes the step a tick at time t instead of an event.
    std::optional<RawKind> raw;
};

// Helpers build raw events with default modifiers. The code argument only matters for the Other
// button, whose release must carry the press's code.
raw::Press press(Point p, Button b = Button::Left, std::uint8_t code = 0) { return {{}, p, b, code}; }
raw::Release release(Point p, Button b = Button::Left, std::uint8_t code = 0) { return {{}, p, b, code}; }
raw::Move move(Point p, Modifiers m = {}) { return {m, p}; }

// One Output gathers events from all steps, so the lines keep emission order across handle and
// tick.
std::vector<std::string> run(GestureRecognizer& g, const std::vector<Step>& steps) {
    Output out;
    for (const auto& s : steps) {
        // handle needs the layout to hit-test the pointer, while tick only needs the time.
        if (s.raw) g.handle(LAYOUT, *s.raw, s.t, out);
        else g.tick(out, s.t);
    }
    std::vector<std::string> lines;
    for (const auto& e : out) lines.push_back(describe(e));
    return lines;
}

struct Script {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> want;
};

// A click emits Press, Release and Click, then HoverBegin on the control under the release point
// if it is not already hovered. Clicking a different control also ends the old hover after the new
// click.
TEST(GestureTest, Scripts) {
    // The prefixes come from the fixture's enum, so the expected lines follow if the fixture order
    // changes.
    const std::string A = std::to_string(L(layout_fixture::KNOB_A)) + " ";
    // A press on empty space emits nothing. A press while a button is held is ignored, and only a
    // release of the held button ends the press (for Other, with the same code). A right-button
    // press gives only Press and Release, never Click or drag.
    const std::string B = std::to_string(L(layout_fixture::KNOB_B)) + " ";
    // A second press within 400 ms of the previous release on the same control counts 2 (310 − 10
    // = 300), while 411 − 10 = 401 restarts at 1. Moving up to exactly 3 px keeps a click; beyond
    // that, DragBegin reports the press point and the first Drag carries the whole offset. Later
    // Drags carry per-step deltas, and DragEnd names the control under the release or none. A drag
    // resets the count, the wheel goes to the control under the pointer even while dragging, Leave
    // keeps a drag and FocusLost ends it without a target.
    const std::vector<Script> scripts = {
        {"single click",
         {{0, press(ON_A)}, {50, release(ON_A)}},
         {A + "Press 10,10 b0", A + "Release 10,10 b0", A + "Click 1", A + "HoverBegin"}},
        {"double click within 400 ms of the release",
         {{0, press(ON_A)}, {10, release(ON_A)}, {310, press(ON_A)}, {320, release(ON_A)}},
         {A + "Press 10,10 b0", A + "Release 10,10 b0", A + "Click 1", A + "HoverBegin", A + "Press 10,10 b0",
          A + "Release 10,10 b0", A + "Click 2"}},
        {"second press after 401 ms counts 1",
         {{0, press(ON_A)}, {10, release(ON_A)}, {411, press(ON_A)}, {420, release(ON_A)}},
         {A + "Press 10,10 b0", A + "Release 10,10 b0", A + "Click 1", A + "HoverBegin", A + "Press 10,10 b0",
          A + "Release 10,10 b0", A + "Click 1"}},
        {"click on another control restarts the count",
         {{0, press(ON_A)}, {10, release(ON_A)}, {20, press(ON_B)}, {30, release(ON_B)}},
         {A + "Press 10,10 b0", A + "Release 10,10 b0", A + "Click 1", A + "HoverBegin", B + "Press 70,10 b0",
          B + "Release 70,10 b0", B + "Click 1", A + "HoverEnd", B + "HoverBegin"}},
        {"move of exactly 3 px is still a click",
         {{0, press(ON_A)}, {5, move({13, 10})}, {10, release({13, 10})}},
         {A + "Press 10,10 b0", A + "Release 13,10 b0", A + "Click 1", A + "HoverBegin"}},
        {"move beyond 3 px starts a drag with the full offset",
         {{0, press(ON_A)}, {5, move({13.01f, 10})}},
         {A + "Press 10,10 b0", A + "DragBegin 10,10", A + "Drag 3.0100002,0 @13.01,10"}},
        {"drag deltas are per step",
         {{0, press(ON_A)}, {1, move({10, 14})}, {2, move({10, 16})}, {3, move({10, 18})}},
         {A + "Press 10,10 b0", A + "DragBegin 10,10", A + "Drag 0,4 @10,14", A + "Drag 0,2 @10,16",
          A + "Drag 0,2 @10,18"}},
        {"drag released over another control names it",
         {{0, press(ON_A)}, {1, move({70, 10})}, {2, release({70, 10})}},
         {A + "Press 10,10 b0", A + "DragBegin 10,10", A + "Drag 60,0 @70,10", A + "Release 70,10 b0",
          A + "DragEnd " + std::to_string(L(layout_fixture::KNOB_B)), B + "HoverBegin"}},
        {"drag released over empty space has no target",
         {{0, press(ON_A)}, {1, move(EMPTY)}, {2, release(EMPTY)}},
         {A + "Press 10,10 b0", A + "DragBegin 10,10", A + "Drag 890,490 @900,500", A + "Release 900,500 b0",
          A + "DragEnd none"}},
        {"click right after a drag counts 1",
         {{0, press(ON_A)},
          {1, move({10, 30})},
          {2, release({10, 30})},
          {3, press(ON_A)},
          {4, release(ON_A)},
          {5, press(ON_A)},
          {6, release(ON_A)}},
         {A + "Press 10,10 b0", A + "DragBegin 10,10", A + "Drag 0,20 @10,30", A + "Release 10,30 b0",
          A + "DragEnd " + std::to_string(L(layout_fixture::KNOB_A)), A + "HoverBegin", A + "Press 10,10 b0",
          A + "Release 10,10 b0", A + "Click 1", A + "Press 10,10 b0", A + "Release 10,10 b0", A + "Click 2"}},
        {"right button: press and release only; left releases ignored meanwhile",
         {{0, press(ON_A, Button::Right)}, {1, release(ON_A)}, {2, move({10, 30})}, {3, release(ON_A, Button::Right)}},
         {A + "Press 10,10 b1", A + "Release 10,10 b1", A + "HoverBegin"}},
        {"other button must match its code",
         {{0, press(ON_A, Button::Other, 3)},
          {1, release(ON_A, Button::Other, 4)},
          {2, release(ON_A, Button::Other, 3)}},
         {A + "Press 10,10 b3", A + "Release 10,10 b3", A + "HoverBegin"}},
        {"a press while a button is down is ignored",
         {{0, press(ON_A)}, {1, press(ON_B, Button::Right)}, {2, release(ON_A)}},
         {A + "Press 10,10 b0", A + "Release 10,10 b0", A + "Click 1", A + "HoverBegin"}},
        {"press on empty space emits nothing", {{0, press(EMPTY)}, {1, release(EMPTY)}}, {}},
        {"wheel goes to the control under the pointer, even during a drag",
         {{0, press(ON_A)}, {1, move({10, 30})}, {2, raw::Wheel{{}, ON_B, {0, -1}}}},
         {A + "Press 10,10 b0", A + "DragBegin 10,10", A + "Drag 0,20 @10,30", B + "Wheel -1"}},
        {"wheel over a hidden page control reaches nothing", {{0, raw::Wheel{{}, {5, 105}, {0, 1}}}}, {}},
        {"leaving the window does not end a drag; focus loss does",
         {{0, press(ON_A)},
          {1, move({10, 30})},
          {2, raw::Leave{}},
          {3, move({10, 31})},
          {4, raw::FocusLost{}},
          {5, release(ON_A)}},
         {A + "Press 10,10 b0", A + "DragBegin 10,10", A + "Drag 0,20 @10,30", A + "Drag 0,1 @10,31",
          A + "DragEnd none"}},
        {"focus loss ends a pending press silently",
         {{0, press(ON_A)}, {1, raw::FocusLost{}}, {2, release(ON_A)}},
         {A + "Press 10,10 b0"}},
        {"keys wait for a focused control; empty press clears focus",
         {{0, raw::Key{Key::named(Key::Enter), {}, true}},
          {1, press(ON_A)},
          {2, release(ON_A)},
          {3, raw::Key{Key::character(U'x'), {}, true}},
          {4, press(EMPTY)},
          {5, release(EMPTY)},
          {6, raw::Key{Key::character(U'y'), {}, true}}},
         {A + "Press 10,10 b0", A + "Release 10,10 b0", A + "Click 1", A + "HoverBegin", A + "Key 120",
          A + "HoverEnd"}},
        {"hover rests 500 ms: one hold",
         {{0, move(ON_A)}, {499, std::nullopt}, {500, std::nullopt}, {900, std::nullopt}},
         {A + "HoverBegin", A + "Move 10,10", A + "HoverHold"}},
        {"a move at 400 ms postpones the hold to 900 ms",
         {{0, move(ON_A)}, {400, move({11, 10})}, {899, std::nullopt}, {900, std::nullopt}},
         {A + "HoverBegin", A + "Move 10,10", A + "Move 11,10", A + "HoverHold"}},
        {"no hold while pressed; leave ends the hover",
         {{0, move(ON_A)},
          {10, press(ON_A)},
          {600, std::nullopt},
          {610, move({10, 10.5f})},
          {620, raw::Leave{}},
          {630, release(ON_A)},
          {640, raw::Leave{}},
          {2000, std::nullopt}},
         {A + "HoverBegin", A + "Move 10,10", A + "Press 10,10 b0", A + "Release 10,10 b0", A + "Click 1",
          A + "HoverEnd"}},
    };
    // Each script gets a fresh recognizer, so click counts, hover and focus never carry between
    // scripts.
    for (const auto& s : scripts) {
        SCOPED_TRACE(s.name);
        GestureRecognizer g;
        // Comparing whole vectors shows every differing line when a script fails.
        EXPECT_EQ(run(g, s.steps), s.want);
    }
}

// 256 clicks 10 ms apart stay inside the double-click window, so the count climbs 1, 2, … 255 and
// then holds at 255 instead of wrapping.
TEST(GestureTest, ClickCountSaturatesAt255) {
    GestureRecognizer g;
    Output out;
    for (int i = 0; i < 256; ++i) {
        // Each press at i × 10 ms is released 1 ms later on the same point, so none of them
        // becomes a drag.
        g.handle(LAYOUT, press(ON_A), i * 10.0, out);
        g.handle(LAYOUT, release(ON_A), i * 10.0 + 1, out);
    }
    std::vector<int> counts;
    for (const auto& e : out)
        if (const auto* c = std::get_if<event::Click>(&e.second)) counts.push_back(c->count);
    ASSERT_EQ(counts.size(), 256u);
    // The 254th click (index 253) counts 254, and both the 255th and 256th count 255.
    EXPECT_EQ(counts[253], 254);
    EXPECT_EQ(counts[254], 255);
    EXPECT_EQ(counts[255], 255);
}

TEST(GestureTest, CancelEndsDragWithoutTargetAndKeepsHover) {
    GestureRecognizer g;
    Output out;
    g.handle(LAYOUT, move(ON_A), 0, out);
    g.handle(LAYOUT, press(ON_A), 1, out);
    g.handle(LAYOUT, move({10, 40}), 2, out);
    // Clearing here leaves only what cancel itself emits.
    out.clear();
    // Cancel during a drag emits only DragEnd without a target. The hover from the earlier move
    // and the focus from the press stay set.
    g.cancel(out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(describe(out[0]), std::to_string(L(layout_fixture::KNOB_A)) + " DragEnd none");
    EXPECT_FALSE(g.dragging());
    EXPECT_EQ(g.hovered(), layout_fixture::KNOB_A);
    EXPECT_EQ(g.focused(), layout_fixture::KNOB_A);
    out.clear();
    // A second cancel finds no gesture in progress.
    g.cancel(out);  // idle: nothing
    EXPECT_TRUE(out.empty());
}

TEST(GestureTest, SwitchingPagesForgetsHoverAndFocusSilently) {
    GestureRecognizer g;
    const std::uint16_t page1[] = {1};
    const std::uint16_t page2[] = {2};
    // Group 0 shows page 1, so (5, 105) reaches PAGE1_KNOB.
    g.set_shown_pages(LAYOUT, page1);
    Output out;
    g.handle(LAYOUT, press({5, 105}), 0, out);
    g.handle(LAYOUT, release({5, 105}), 1, out);
    ASSERT_EQ(g.hovered(), layout_fixture::PAGE1_KNOB);
    ASSERT_EQ(g.focused(), layout_fixture::PAGE1_KNOB);
    out.clear();
    // Page 2 hides PAGE1_KNOB, so hover and focus are dropped without emitting HoverEnd.
    g.set_shown_pages(LAYOUT, page2);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(g.hovered(), std::nullopt);
    EXPECT_EQ(g.focused(), std::nullopt);
    // The hold was disarmed with the hover: no HoverHold later.
    g.tick(out, 10000);
    EXPECT_TRUE(out.empty());
}

// A name of exactly one character yields that character's code. Longer, empty or invalid names
// yield NAMED_BASE + OtherNamed. Named keys match case-sensitively ("enter" is not Enter), and
// Shift and CapsLock both map to Modifier.
TEST(GestureTest, KeyFromName) {
    struct Case {
        const char* name;
        std::uint32_t want;
    };
    const Case cases[] = {
        {"a", U'a'},
        {"\xC3\xA9", 0xE9},
        {"ab", Key::NAMED_BASE + Key::OtherNamed},
        {"", Key::NAMED_BASE + Key::OtherNamed},
        {"Shift", Key::NAMED_BASE + Key::Modifier},
        {"CapsLock", Key::NAMED_BASE + Key::Modifier},
        {"Enter", Key::NAMED_BASE + Key::Enter},
        {"enter", Key::NAMED_BASE + Key::OtherNamed},
        {"PageDown", Key::NAMED_BASE + Key::PageDown},
        {"\xFF", Key::NAMED_BASE + Key::OtherNamed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Key::from_name(c.name).code, c.want);
    }
}

}  // namespace
