/*
 * Checks the layout queries against the shared fixture: kind names, hit testing under different
 * shown-page lists, stable ordering of radio and tab groups, and exact-name page-group lookup.
 */
#include "ondrel-core/input/layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ondrel-core/input/tests/layout_fixture.h"

namespace {
using namespace layout_fixture;

// Reduces query results to their ids, so the tests can compare them with the fixture enum.
std::vector<ControlId> ids(const std::vector<const Control*>& cs) {
    std::vector<ControlId> out;
    for (const auto* c : cs) out.push_back(c->id);
    return out;
}

TEST(LayoutTest, KindNames) {
    const char* want[] = {"knob",   "fader", "selector", "toggle", "button", "dropdown", "preset",
                          "action", "scope", "meter",    "canvas", "radio",  "tab"};
    // 13 covers every tag, so a reordered name table fails here.
    for (int i = 0; i < 13; ++i) EXPECT_EQ(kind_name(static_cast<K>(i)), want[i]);
    EXPECT_EQ(ControlKind::radio("g", 3).name(), "radio");
}

TEST(LayoutTest, HitTest) {
    struct Case {
        const char* name;
        std::vector<std::uint16_t> shown;
        Point p;
        std::optional<ControlId> want;
    };
    // (0, 0) is inside knob_a, but x = 40 misses it and lands on OVERLAP (30..60), and y = 40 is
    // below everything. (80, 5) reaches knob_b because the scope is skipped. An empty shown list
    // hides PAGE1_KNOB and PAGE2_KNOB. Group 1 past the list shows only its page 0, until {0, 1}
    // covers it.
    const Case cases[] = {
        {"left/top edge hits", {}, {0, 0}, KNOB_A},
        {"right edge misses", {}, {40, 5}, OVERLAP},
        {"bottom edge misses", {}, {5, 40}, std::nullopt},
        {"later control wins", {}, {35, 5}, OVERLAP},
        {"scope never hit", {}, {80, 5}, KNOB_B},
        {"page 1 shown", {1}, {5, 105}, PAGE1_KNOB},
        {"page 2 shown", {2}, {5, 105}, PAGE2_KNOB},
        {"page 0 shows neither", {0}, {5, 105}, std::nullopt},
        {"uncovered group page 0 shown", {1}, {405, 5}, SIDE_PAGE0},
        {"uncovered group page 1 hidden", {1}, {455, 5}, std::nullopt},
        {"covered group page 1", {0, 1}, {455, 5}, SIDE_PAGE1},
        {"empty space", {}, {900, 500}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LAYOUT.hit_test_shown(c.shown, c.p), c.want);
    }
}

TEST(LayoutTest, GroupingQueriesSortStably) {
    // RADIO_0 precedes RADIO_0_DUP because both have position 0 and the stable sort keeps their
    // declared order. Group names compare case-sensitively.
    EXPECT_EQ(ids(LAYOUT.radio_group("wave")), (std::vector<ControlId>{RADIO_0, RADIO_0_DUP, RADIO_1, RADIO_2}));
    EXPECT_TRUE(LAYOUT.radio_group("Wave").empty());
    EXPECT_EQ(ids(LAYOUT.tabs(0)), (std::vector<ControlId>{TAB_0, TAB_1}));
    // The "side" group exists but no tab names it.
    EXPECT_TRUE(LAYOUT.tabs(1).empty());
    EXPECT_TRUE(LAYOUT.tabs(2).empty());  // index == number of groups
}

TEST(LayoutTest, PageGroupByExactName) {
    // Names are compared byte for byte, so "Main" does not find "main".
    EXPECT_EQ(LAYOUT.page_group("side"), 1);
    EXPECT_EQ(LAYOUT.page_group("Main"), std::nullopt);
}

}  // namespace
