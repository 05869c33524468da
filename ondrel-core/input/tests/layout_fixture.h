/*
 * Fourteen controls and two page groups in constexpr arrays, plus an enum naming each control's
 * index. The enum order must match CONTROLS, because a control's id and the index that hit testing
 * returns are its position in that array.
 */
#pragma once
#include "ondrel-core/input/layout.h"

// A small faceplate shared by the layout and gesture tests.
namespace layout_fixture {
using namespace ondrel_core::layout;
using K = ControlKind::Tag;

// Group 0, "main", pages the knobs at y 100, and group 1, "side", pages SIDE_PAGE0 and SIDE_PAGE1.
// Tabs name "main".
inline constexpr PageGroup GROUPS[] = {{"main", {}, {0, 100, 400, 200}}, {"side", {}, {400, 0, 100, 100}}};

// Each value is the index of its control in CONTROLS, and COUNT equals the number of controls.
enum : ControlId {
    KNOB_A,
    KNOB_B,
    OVERLAP,
    SCOPE_OVER_B,
    PAGE1_KNOB,
    PAGE2_KNOB,
    SIDE_PAGE0,
    SIDE_PAGE1,
    RADIO_2,
    RADIO_0,
    RADIO_1,
    RADIO_0_DUP,
    TAB_1,
    TAB_0,
    COUNT
};

// Order matters: OVERLAP follows KNOB_A, so it wins on x 30..40, and SCOPE_OVER_B shares knob_b's
// rectangle. Radio items are declared out of order with a duplicate position 0 and tabs are
// reversed, which exercises the stable sorts.
inline constexpr Control CONTROLS[] = {
    {{0, 0, 40, 40}, "knob_a", nullptr, ControlKind::of(K::Knob), KNOB_A, {}},
    {{50, 0, 40, 40}, "knob_b", nullptr, ControlKind::of(K::Knob), KNOB_B, {}},
    {{30, 0, 30, 40}, "overlap", nullptr, ControlKind::of(K::Fader), OVERLAP, {}},
    {{50, 0, 40, 40}, "scope", nullptr, ControlKind::of(K::Scope), SCOPE_OVER_B, {}},
    {{0, 100, 40, 40}, "p1", nullptr, ControlKind::of(K::Knob), PAGE1_KNOB, PageRef{0, 1}},
    {{0, 100, 40, 40}, "p2", nullptr, ControlKind::of(K::Knob), PAGE2_KNOB, PageRef{0, 2}},
    {{400, 0, 40, 40}, "s0", nullptr, ControlKind::of(K::Knob), SIDE_PAGE0, PageRef{1, 0}},
    {{450, 0, 40, 40}, "s1", nullptr, ControlKind::of(K::Knob), SIDE_PAGE1, PageRef{1, 1}},
    {{200, 0, 10, 10}, "r2", nullptr, ControlKind::radio("wave", 2), RADIO_2, {}},
    {{210, 0, 10, 10}, "r0", nullptr, ControlKind::radio("wave", 0), RADIO_0, {}},
    {{220, 0, 10, 10}, "r1", nullptr, ControlKind::radio("wave", 1), RADIO_1, {}},
    {{230, 0, 10, 10}, "r0b", nullptr, ControlKind::radio("wave", 0), RADIO_0_DUP, {}},
    {{300, 0, 20, 10}, "t1", nullptr, ControlKind::tab("main", 1), TAB_1, {}},
    {{320, 0, 20, 10}, "t0", nullptr, ControlKind::tab("main", 0), TAB_0, {}},
};

// The faceplate size is larger than any control's extent, so EMPTY at (900, 500) lies on the
// faceplate but outside every control.
inline constexpr Layout LAYOUT{CONTROLS, GROUPS, 1060, 586};

}  // namespace layout_fixture
