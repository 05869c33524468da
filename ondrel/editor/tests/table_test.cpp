#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ondrel/editor/editor_state.h"
#include "ondrel/editor/table.h"
#include "ondrel/editor/tests/fixture.h"
#include "ondrel/panels/tests/preview.h"

namespace {

using namespace ondrel::table;
using ondrel::editor::EditorState;
using ondrel::panel::Reply;
using ondrel_core::geom::Point;
using ondrel_core::geom::Vec2;
using ondrel_core::input::Modifiers;
namespace raw = ondrel_core::input::raw;
namespace rp = ondrel::panel::reply;
using namespace ondrel_model::param;

// The fixture's six parameters with the same kinds, then a bipolar one, a 15-position one and a
// toggle for the table's own cases.
inline constexpr std::string_view FIFTEEN[] = {"a", "b", "c", "d", "e", "f", "g", "h",
                                               "i", "j", "k", "l", "m", "n", "o"};
enum : ParamIndex { PAN = 6, STEPS, FLAG, COUNT };
const ParamSpec SPECS[] = {
    ondrel_test::SPECS[0],
    ondrel_test::SPECS[1],
    ondrel_test::SPECS[2],
    ondrel_test::SPECS[3],
    ondrel_test::SPECS[4],
    ondrel_test::SPECS[5],
    continuous("Pan", -1, 1, 0, Taper::bipolar(), "", 2).with_id(PAN),
    stepped("Steps", FIFTEEN, 0).with_id(STEPS),
    toggle("Flag", false).with_id(FLAG),
};

constexpr Modifiers SHIFT{1, 0, 0, 0};
constexpr Modifiers COMMAND{0, 0, 1, 1};

struct TableTest : ::testing::Test {
    ondrel_test::FakeLink::Log log;
    EditorState state{ondrel_test::LAYOUT, SPECS, ondrel_test::bindings(),
                      std::make_unique<ondrel_test::FakeLink>(log)};
    ondrel::editor::PanelContext context = state.panel_context();
    std::vector<std::string> picked;  // what the setter and the action saw
    bool dim_flag = false;

    // Rows: 0 value of Level, 1 value of Pan, 2 toggle, 3 choice of Wave, 4 custom choice of Steps,
    // 5 glyph choice of Wave, 6 action, 7..29 labels; row 2 dims with `dim_flag`.
    Table make(Rect rect = {20, 20, 300, 182}) {
        std::vector<Column> columns{{"Name", 60}, {"Cell", 150}, {"", 30}};
        std::vector<Row> rows;
        const auto row = [](std::string name, Cell c) { return Row{{cell::Label{std::move(name)}, std::move(c)}}; };
        rows.push_back(row("level", cell::Value{ondrel_test::LEVEL}));
        rows.push_back(row("pan", cell::Value{PAN}));
        rows.push_back(Row::dim_when(row("flag", cell::Toggle{FLAG}), [this](const auto&) { return dim_flag; }));
        rows.push_back(row("wave", cell::Choice{ondrel_test::WAVE}));
        rows.push_back(row("steps", cell::CustomChoice{[this](Edit& e, std::size_t i) {
                                                           picked.push_back("set " + std::to_string(i));
                                                           e.begin(STEPS);
                                                           e.set(STEPS, static_cast<float>(i));
                                                           e.end(STEPS);
                                                           e.begin(FLAG);
                                                           e.set(FLAG, 1.0f);
                                                           e.end(FLAG);
                                                       },
                                                       STEPS}));
        rows.push_back(row("glyph", cell::GlyphChoice{[this](auto&, const Rect&, std::size_t i, auto, const auto&) {
                                                          picked.push_back("glyph " + std::to_string(i));
                                                      },
                                                      ondrel_test::WAVE}));
        rows.push_back(
            row("act", cell::Action{"go", [this](ondrel::editor::Parameters&) { picked.push_back("action"); }}));
        for (int i = 7; i < 30; ++i) rows.push_back(row("row " + std::to_string(i), cell::Label{"-"}));
        return Table(rect, std::move(columns), std::move(rows), state.model(), ondrel_test::LAYOUT.width,
                     ondrel_test::LAYOUT.height);
    }
    Point centre(const Table& t, std::size_t row, std::size_t col) {
        const Rect c = t.cell_rect(row, col);
        return {c.x + c.w / 2.0f, c.y + c.h / 2.0f};
    }
    Reply press(Table& t, Point p, Modifiers m = {}) { return t.input(raw::Press{m, p}, 0.0, context); }
    void host(ParamIndex p, float v) { state.model().edit(ondrel_model::Origin::Host).set(p, v); }
    std::size_t steps() const { return state.model().undo_stack().done().size(); }
    std::vector<Rect> refreshed(Table& t) {
        const auto r = t.update(context);
        return r.kind == ondrel::panel::PanelRefresh::Kind::Rects ? r.rects : std::vector<Rect>{};
    }
};

TEST_F(TableTest, MetricsAndWatchedParameters) {
    Table t = make();
    EXPECT_EQ(t.watched(), (std::vector<ParamIndex>{ondrel_test::LEVEL, PAN, FLAG, ondrel_test::WAVE, STEPS}));
    EXPECT_EQ(t.rows_top(), 41.0f);
    EXPECT_EQ(t.rows_bottom(), 201.0f);
    EXPECT_EQ(t.cell_rect(1, 1), (Rect{81, 61, 150, 20}));
    EXPECT_EQ(t.hit(82, 62), (std::pair<std::size_t, std::size_t>{1, 1}));
    EXPECT_EQ(t.hit(82, 40), std::nullopt);   // header
    EXPECT_EQ(t.hit(315, 62), std::nullopt);  // no column there
    EXPECT_EQ(t.hit(250, 62), std::nullopt);  // column 2: the row has no cell for it
    EXPECT_EQ(t.debug_text(), "Table { rect: (20, 20, 300, 182), rows: 30, scroll: 0 }");
    EXPECT_EQ(debug_text(Cell{cell::Choice{3}}), "Choice(3)");
    EXPECT_EQ(debug_text(Cell{cell::CustomChoice{{}, 4}}), "Choice(4)");
    EXPECT_EQ(debug_text(Cell{cell::Label{"x"}}), "Label(\"x\")");
}

TEST_F(TableTest, RefreshRepaintsOnlyWhatChanged) {
    Table t = make();
    EXPECT_TRUE(refreshed(t).empty());  // construction already refreshed
    host(PAN, 0.25f);
    EXPECT_EQ(refreshed(t), (std::vector<Rect>{Rect{21, 61, 298, 20}}));
    host(PAN, 0.25f);  // same bits
    EXPECT_TRUE(refreshed(t).empty());
    dim_flag = true;  // a predicate flip repaints without a value change
    EXPECT_EQ(refreshed(t), (std::vector<Rect>{Rect{21, 81, 298, 20}}));
    EXPECT_TRUE(refreshed(t).empty());
    host(ondrel_test::WAVE, 2.0f);  // two rows show it
    EXPECT_EQ(refreshed(t).size(), 2u);
    t.input(raw::Wheel{{}, Point{30, 150}, Vec2{0, -3}}, 0.0, context);  // scroll 60: row 0 leaves
    host(ondrel_test::LEVEL, 0.1f);
    EXPECT_TRUE(refreshed(t).empty());
}

TEST_F(TableTest, ValueDragWheelAndReset) {
    Table t = make();
    const Point bar = centre(t, 0, 1);
    host(ondrel_test::LEVEL, 0.2f);
    t.update(context);
    EXPECT_EQ(press(t, bar).tag(), 1u);  // Handled, a drag starts, nothing changes yet
    EXPECT_EQ(state.model().value(ondrel_test::LEVEL), 0.2f);
    t.input(raw::Move{{}, Point{bar.x + 150, bar.y}}, 0.0, context);
    EXPECT_NEAR(state.model().value(ondrel_test::LEVEL), 0.7f, 1e-6f);
    t.input(raw::Move{SHIFT, Point{bar.x + 150, bar.y}}, 0.0, context);
    EXPECT_NEAR(state.model().value(ondrel_test::LEVEL), 0.25f, 1e-6f);
    t.input(raw::Move{{}, Point{bar.x + 900, bar.y}}, 0.0, context);
    EXPECT_EQ(state.model().value(ondrel_test::LEVEL), 1.0f);
    EXPECT_EQ(t.input(raw::Release{{}, bar}, 0.0, context).tag(), 1u);
    EXPECT_FALSE(state.model().any_gesture_open());
    EXPECT_EQ(steps(), 1u);

    t.update(context);
    t.input(raw::Wheel{{}, bar, Vec2{0, -3}}, 0.0, context);  // a step of 0.01 whatever the size
    EXPECT_NEAR(state.model().value(ondrel_test::LEVEL), 0.99f, 1e-6f);
    t.update(context);
    t.input(raw::Wheel{SHIFT, bar, Vec2{0, 1}}, 0.0, context);
    EXPECT_NEAR(state.model().value(ondrel_test::LEVEL), 0.991f, 1e-6f);
    EXPECT_EQ(steps(), 3u);

    EXPECT_EQ(press(t, bar, COMMAND).tag(), 1u);
    EXPECT_EQ(state.model().value(ondrel_test::LEVEL), 0.8f);  // the default
    EXPECT_FALSE(t.dragging());
    EXPECT_EQ(steps(), 4u);
}

TEST_F(TableTest, ClosingOrASecondDragEndsTheGesture) {
    Table t = make();
    press(t, centre(t, 0, 1));
    t.input(raw::Move{{}, Point{200, 50}}, 0.0, context);
    press(t, centre(t, 1, 1));  // a second drag ends the first
    EXPECT_EQ(state.model().gesture(ondrel_test::LEVEL), std::nullopt);
    ASSERT_TRUE(state.model().gesture(PAN).has_value());
    t.close(context);
    EXPECT_FALSE(state.model().any_gesture_open());
    EXPECT_FALSE(t.dragging());
    EXPECT_EQ(t.input(raw::Release{{}, Point{}}, 0.0, context).tag(), 0u);
}

TEST_F(TableTest, ToggleChoiceAndAction) {
    Table t = make();
    press(t, centre(t, 2, 1));
    EXPECT_EQ(state.model().value(FLAG), 1.0f);
    EXPECT_EQ(steps(), 1u);
    EXPECT_EQ(press(t, centre(t, 2, 0)).tag(), 0u);  // a label

    // A custom choice: the pick goes through the setter as one undo step, then the menu closes.
    Reply open = press(t, centre(t, 4, 1));
    ASSERT_EQ(open.tag(), 4u);
    auto& menu = *std::get<rp::Open>(open.value()).panel;
    const Rect m = menu.rect();
    host(FLAG, 0.0f);
    const Point third{m.x + 20, m.y + 3 + 18 * 2 + 9};
    menu.input(raw::Press{{}, third}, 0.0, context);
    EXPECT_EQ(menu.input(raw::Release{{}, third}, 0.0, context).tag(), 3u);
    EXPECT_EQ(picked, (std::vector<std::string>{"set 2"}));
    EXPECT_EQ(state.model().value(STEPS), 2.0f);
    EXPECT_EQ(steps(), 2u);
    ASSERT_TRUE(state.undo());
    EXPECT_EQ(state.model().value(STEPS), 0.0f);
    EXPECT_EQ(state.model().value(FLAG), 0.0f);

    // A plain choice sets the parameter as one gesture.
    Reply wave = press(t, centre(t, 3, 1));
    auto& list = *std::get<rp::Open>(wave.value()).panel;
    const Point second{list.rect().x + 20, list.rect().y + 3 + 18 + 9};
    list.input(raw::Press{{}, second}, 0.0, context);
    list.input(raw::Release{{}, second}, 0.0, context);
    EXPECT_EQ(state.model().value(ondrel_test::WAVE), 1.0f);
    EXPECT_FALSE(log.sent.empty());  // flushed to the link

    press(t, centre(t, 6, 1));
    EXPECT_EQ(picked.back(), "action");
}

TEST_F(TableTest, MenuPlacement) {
    Table t = make();
    struct Case {
        const char* name;
        ParamIndex param;
        Rect cell;
        bool glyph;
        Rect expected;
    };
    const Case cases[] = {
        // 3 labels from a cell near the top: below, three rows.
        {"below", ondrel_test::WAVE, {50, 40, 80, 20}, false, {50, 61, 100, 60}},
        // 15 labels near the bottom of the 300-pixel frame: above, 10 rows at most.
        {"above", STEPS, {50, 260, 150, 20}, false, {50, 73, 150, 186}},
        // 15 labels with room below for 10: below.
        {"below, capped", STEPS, {50, 20, 80, 20}, false, {50, 41, 100, 186}},
        // Near the right edge, with a glyph: 130 wide, kept 2 pixels inside.
        {"right edge", ondrel_test::WAVE, {350, 40, 40, 20}, true, {268, 61, 130, 60}},
        // A continuous parameter: an empty list one row high.
        {"continuous", ondrel_test::LEVEL, {-20, 100, 80, 20}, false, {2, 121, 100, 24}},
        // Little room either way: the larger side, at least one row.
        {"cramped", STEPS, {50, 120, 80, 20}, false, {50, 141, 100, 150}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto glyph =
            c.glyph ? std::optional<GlyphDrawer>(GlyphDrawer([](auto&, const Rect&, std::size_t, auto, const auto&) {}))
                    : std::nullopt;
        const auto list = t.menu(c.param, c.cell, 400, 300, std::nullopt, {}, glyph);
        EXPECT_EQ(list.rect(), c.expected);
        EXPECT_EQ(list.has_glyph(), c.glyph);
    }
    host(STEPS, 14.0f);
    t.update(context);
    const auto list = t.menu(STEPS, {50, 260, 150, 20}, 400, 300, std::nullopt, {true, false}, std::nullopt);
    EXPECT_EQ(list.selected(), 14u);
    EXPECT_EQ(list.items().size(), 15u);
    EXPECT_EQ(list.scroll(), 18.0f * 15 - 180);  // the selection centred, capped at the end
    EXPECT_EQ(list.dimmed(), (std::vector<bool>{true, false}));
}

TEST_F(TableTest, HoverWheelScrollAndClose) {
    Table t = make();
    t.set_closable(true);
    const Point a = centre(t, 0, 1), b = centre(t, 1, 1);
    Reply r = t.input(raw::Move{{}, a}, 0.0, context);
    ASSERT_EQ(r.tag(), 2u);
    EXPECT_EQ(std::get<rp::Repaint>(r.value()).rects, (std::vector<Rect>{t.cell_rect(0, 1)}));
    r = t.input(raw::Move{{}, b}, 0.0, context);
    EXPECT_EQ(std::get<rp::Repaint>(r.value()).rects, (std::vector<Rect>{t.cell_rect(0, 1), t.cell_rect(1, 1)}));
    EXPECT_EQ(t.input(raw::Move{{}, b}, 0.0, context).tag(), 0u);
    r = t.input(raw::Move{{}, Point{310, 30}}, 0.0, context);  // over the close box
    EXPECT_EQ(std::get<rp::Repaint>(r.value()).rects, (std::vector<Rect>{t.cell_rect(1, 1), t.close_hit()}));
    EXPECT_EQ(t.cursor(310, 30), ondrel_core::input::Cursor::Hand);
    EXPECT_EQ(t.cursor(a.x, a.y), ondrel_core::input::Cursor::HorizontalDrag);
    EXPECT_EQ(t.cursor(30, a.y), ondrel_core::input::Cursor::Arrow);

    // 30 rows in 160 pixels: scrolls up to 440.
    EXPECT_EQ(t.input(raw::Wheel{{}, Point{30, 100}, Vec2{0, 1}}, 0.0, context).tag(), 0u);  // at the top
    EXPECT_EQ(t.input(raw::Wheel{{}, Point{30, 100}, Vec2{0, -30}}, 0.0, context).tag(), 1u);
    EXPECT_EQ(t.scroll(), 440.0f);
    EXPECT_EQ(press(t, Point{310, 30}).tag(), 3u);  // Close
    EXPECT_EQ(*t.opaque(), (Rect{23, 23, 294, 176}));
}

TEST_F(TableTest, DrawingFollowsTheCache) {
    Table t = make({10, 10, 380, 182});
    t.set_closable(true);
    host(PAN, 0.0f);
    host(ondrel_test::LEVEL, 0.5f);
    host(FLAG, 1.0f);
    t.update(context);
    raster::Pixmap p = *raster::Pixmap::make(400, 300);
    auto mut = p.as_mut();
    t.draw(mut, raster::Transform::identity());
    ondrel_test::write_preview("table", p.as_ref());
    // The bipolar bar at its middle has no accent; Level at 0.5 fills half of its bar.
    const Rect pan = t.cell_rect(1, 1), level = t.cell_rect(0, 1);
    const auto accent = [&](float x, float y) {
        const auto px = p.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
        return px[0] > 2 * px[1] && px[0] > 60;
    };
    const float row = pan.y + 15.0f;  // below the text, inside the bar
    for (float x = pan.x + 7; x < pan.x + pan.w - 7; x += 3) EXPECT_FALSE(accent(x, row)) << x;
    EXPECT_TRUE(accent(level.x + 8, level.y + 15));
    EXPECT_FALSE(accent(level.x + level.w - 8, level.y + 15));
    EXPECT_EQ(picked, (std::vector<std::string>{"glyph 0"}));

    // Pan at its minimum fills from the left edge to the middle.
    host(PAN, -1.0f);
    t.update(context);
    t.draw(mut, raster::Transform::identity());
    EXPECT_TRUE(accent(pan.x + 7, row));
    EXPECT_TRUE(accent(pan.x + pan.w / 2 - 2, row));
    EXPECT_FALSE(accent(pan.x + pan.w / 2 + 2, row));

    // Scrolled by 30 the glyph row (5) shows whole; by 110 it is cut at the top and its glyph is not
    // drawn.
    picked.clear();
    t.input(raw::Wheel{{}, Point{30, 100}, Vec2{0, -1.5f}}, 0.0, context);
    t.draw(mut, raster::Transform::identity());
    EXPECT_EQ(picked, (std::vector<std::string>{"glyph 0"}));
    picked.clear();
    t.input(raw::Wheel{{}, Point{30, 100}, Vec2{0, -4.0f}}, 0.0, context);
    t.draw(mut, raster::Transform::identity());
    EXPECT_TRUE(picked.empty());
    ondrel_test::write_preview("table_scrolled", p.as_ref());
}

}  // namespace

namespace {

// FNV-1a over a pixmap's bytes.
std::uint64_t fingerprint(const raster::Pixmap& p) {
    std::uint64_t h = 0xcbf29ce484222325u;
    for (const std::uint8_t b : p.data()) h = (h ^ b) * 0x100000001b3u;
    return h;
}

}  // namespace

// A table and a list on fractional rectangles at 1.5×, scrolled and hovered, with glyphs, dimmed
// rows, a close box and scroll bars: every pixel stays as it was drawn when the geometry was
// written out by hand (the previews fixed_table and fixed_list show the scenes).
TEST_F(TableTest, FixedScenesKeepTheirPixels) {
    const auto scale = raster::Transform::from_scale(1.5f, 1.5f);
    Table t = make({10.25f, 10.75f, 380.5f, 182.25f});
    t.set_closable(true);
    host(PAN, -0.5f);
    host(ondrel_test::LEVEL, 0.25f);
    host(FLAG, 1.0f);
    t.update(context);
    t.input(raw::Wheel{{}, Point{30, 100}, Vec2{0, -0.75f}}, 0.0, context);
    t.input(raw::Move{{}, centre(t, 3, 1)}, 0.0, context);
    raster::Pixmap table = *raster::Pixmap::make(600, 300);
    auto table_mut = table.as_mut();
    t.draw(table_mut, scale);
    ondrel_test::write_preview("fixed_table", table.as_ref());

    std::vector<std::string> items;
    for (int i = 0; i < 40; ++i) items.push_back("item " + std::to_string(i));
    std::vector<bool> dimmed(40, false);
    dimmed[3] = dimmed[14] = true;
    const auto glyph = [](raster::PixmapMut& p, const Rect& r, std::size_t, ondrel::theme::Rgba colour,
                          const raster::Transform& tr) { ondrel::list::fill(p, r, colour, tr); };
    ondrel::list::List l = ondrel::list::List({20.5f, 15.25f, 160.75f, 150.5f}, std::move(items), nullptr)
                               .with_glyph(glyph)
                               .with_dimmed(std::move(dimmed))
                               .with_selected(14);
    l.input(raw::Move{{}, Point{60, 60}}, 0.0, context);
    raster::Pixmap list = *raster::Pixmap::make(300, 260);
    auto list_mut = list.as_mut();
    l.draw(list_mut, scale);
    ondrel_test::write_preview("fixed_list", list.as_ref());

    EXPECT_EQ(fingerprint(table), 7447591651934247355u);
    EXPECT_EQ(fingerprint(list), 12503428360250690382u);
}
