#include "ondrel/editor/dropdown.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ondrel/editor/editor_state.h"
#include "ondrel/editor/tests/fixture.h"
#include "ondrel/panels/tests/kit_events.h"

namespace {

using namespace ondrel_test::events;
using ondrel::dropdown::DropDownField;
using ondrel::panel::Rect;
using namespace ondrel_model::param;
using ondrel_core::layout::Control;
using ondrel_core::layout::ControlKind;
using ondrel_core::layout::Layout;

constexpr std::string_view TWENTY[] = {"0",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",
                                       "10", "11", "12", "13", "14", "15", "16", "17", "18", "19"};
constexpr std::string_view FIVE[] = {"Saw", "Square", "Triangle", "Sine", "Noise"};
const ParamSpec SPECS[] = {stepped("Many", TWENTY, 15).with_id(0), stepped("Wave", FIVE, 0).with_id(1)};

// A 400 × 300 faceplate with drop-downs at the top, near the bottom, at the right edge, and wider
// than the frame allows.
constexpr Control CONTROLS[] = {
    {{20, 20, 60, 16}, "top", nullptr, ControlKind::of(ControlKind::Tag::Dropdown), 0, {}},
    {{20, 260, 60, 16}, "low", nullptr, ControlKind::of(ControlKind::Tag::Dropdown), 1, {}},
    {{370, 100, 28, 16}, "right", nullptr, ControlKind::of(ControlKind::Tag::Dropdown), 2, {}},
    {{0, 150, 399, 16}, "wide", nullptr, ControlKind::of(ControlKind::Tag::Dropdown), 3, {}},
};
constexpr Layout LAYOUT{CONTROLS, {}, 400.0f, 300.0f};

struct DropDownTest : ::testing::Test {
    ondrel_test::FakeLink::Log log;
    ondrel::editor::EditorState state = [this] {
        std::vector<ondrel_model::binding::BoxedBinding> b;
        for (int i = 0; i < 4; ++i) {
            b.push_back(std::make_unique<ondrel_model::binding::FnBinding>(
                std::vector<ParamIndex>{0}, [](const auto&, auto&) {},
                [](const auto&) { return ondrel_core::widget::WidgetState{}; }));
        }
        return ondrel::editor::EditorState(LAYOUT, SPECS, std::move(b), std::make_unique<ondrel_test::FakeLink>(log));
    }();
    ondrel::editor::PanelContext context = state.panel_context();
};

TEST_F(DropDownTest, ShownLabelAndHotFill) {
    EXPECT_EQ(DropDownField::shown_index(0.5f, 5, 5), std::optional<std::size_t>(2));
    EXPECT_EQ(DropDownField::shown_index(1.0f, 5, 5), std::optional<std::size_t>(4));
    EXPECT_EQ(DropDownField::shown_index(7.0f, 5, 5), std::optional<std::size_t>(4));  // clamped
    EXPECT_EQ(DropDownField::shown_index(std::nanf(""), 5, 5), std::optional<std::size_t>(0));
    EXPECT_EQ(DropDownField::shown_index(1.0f, 5, 3), std::nullopt);  // past the labels: no text
    EXPECT_EQ(DropDownField::shown_index(0.7f, 0, 0), std::nullopt);
    EXPECT_EQ(DropDownField::hot_fill(ondrel::theme::Theme{}), (ondrel::theme::Rgba{40, 40, 43, 255}));
}

TEST_F(DropDownTest, MenuPlacement) {
    struct Case {
        ondrel_core::layout::ControlId control;
        ParamIndex param;
        Rect expected;
    };
    // Rows: at most 12. Below the top control there is room for all 12: 12 × 18 + 6 = 222 from y 38.
    // The low control has 2 rows' room below (300 − 2 − 278 = 20 → 1 row); above it opens upward.
    const Case cases[] = {
        {0, 0, {20, 38, 60, 222}},
        {1, 1, {20, 260 - 2 - 96, 60, 96}},
        {1, 0, {20, 260 - 2 - 222, 60, 222}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        const auto menu = ondrel::dropdown::menu(state.layout(), state.model(), c.control, c.param, 1.0f);
        EXPECT_EQ(menu.rect().x, c.expected.x);
        EXPECT_EQ(menu.rect().y, c.expected.y);
        EXPECT_EQ(menu.rect().h, c.expected.h);
        EXPECT_GE(menu.rect().w, c.expected.w);
    }
    // At the right edge the menu stays 2 px inside; a control wider than the frame allows is cut to W − 4.
    const auto right = ondrel::dropdown::menu(state.layout(), state.model(), 2, 1, 1.0f);
    EXPECT_FLOAT_EQ(right.rect().x + right.rect().w, 398.0f);
    const auto wide = ondrel::dropdown::menu(state.layout(), state.model(), 3, 1, 1.0f);
    EXPECT_FLOAT_EQ(wide.rect().w, 396.0f);
    EXPECT_FLOAT_EQ(wide.rect().x, 2.0f);
    // Every zoom measures the same logical widths within a pixel.
    for (const float scale : {0.75f, 1.0f, 1.5f, 2.0f}) {
        const auto m = ondrel::dropdown::menu(state.layout(), state.model(), 2, 1, scale);
        EXPECT_LE(m.rect().x + m.rect().w, 398.0f);
        EXPECT_GE(m.rect().x, 2.0f);
    }
}

TEST_F(DropDownTest, MenuSelectsTheCurrentLabelAndPicksAsOneGesture) {
    auto menu = ondrel::dropdown::menu(state.layout(), state.model(), 0, 0, 1.0f);
    EXPECT_EQ(menu.selected(), std::optional<std::size_t>(15));
    EXPECT_GT(menu.scroll(), 0.0f);  // 20 labels in 12 rows: scrolled to centre 15
    const std::size_t before = log.sent.size();
    // Picking the selected label still runs a gesture, and closes.
    EXPECT_EQ(tag(menu.input(key(Key::Enter), 0, context)), "Close");
    EXPECT_GT(log.sent.size(), before);
    menu.input(key(Key::Home), 0, context);
    menu.input(key(Key::Enter), 0, context);
    EXPECT_EQ(state.model().value(0), 0.0f);
    EXPECT_TRUE(state.undo());
    EXPECT_EQ(state.model().value(0), 15.0f);
}

}  // namespace
