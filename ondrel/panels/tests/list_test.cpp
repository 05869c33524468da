/*
 * Drives the scrolling list with raw events from kit_events and checks its geometry, scroll bar,
 * picking, hover repaints, keyboard selection and drawing. Every test builds its list with make,
 * whose pick callback records the row in picked and answers Close. So a "Close" tag together with
 * an entry in picked is how a test sees that a pick happened, and "Handled" with picked empty
 * means only the selection or scroll moved. The numbers in the tests come from the 100 × 100 list
 * at (10, 10): 18 px rows, the first starting at y 13, and a 94 px view.
 */
#include "ondrel/panels/list.h"

#include <gtest/gtest.h>

#include "ondrel/panels/tests/kit_events.h"
#include "ondrel/panels/tests/preview.h"
#include "platform/raster/pixmap.h"

namespace {

using namespace ondrel_test::events;
using ondrel::list::List;
using ondrel::panel::Rect;
using ondrel::panel::Reply;

// Labels the rows "Row 0", "Row 1" and so on, so a drawn or picked row can be told from its text.
std::vector<std::string> rows(std::size_t n) {
    std::vector<std::string> items;
    for (std::size_t i = 0; i < n; ++i) items.push_back("Row " + std::to_string(i));
    return items;
}

struct ListTest : ::testing::Test {
    NoEditor context;
    std::vector<std::size_t> picked;

    // The default rect gives the view height of 94 that the worked numbers below rely on. Tests
    // that need other sizes pass their own rect.
    List make(std::size_t n, Rect rect = {10, 10, 100, 100}) {
        return List(rect, rows(n), [this](std::size_t row, ondrel::panel::Context&) -> Reply {
            picked.push_back(row);
            return ondrel::panel::reply::Close{};
        });
    }
};

TEST_F(ListTest, MetricsAndScrollBar) {
    // 10 rows in 100 px: V = 94, C = 180, O = 86; thumb min(90, max(16, 47)) = 47.
    List ten = make(10);
    // Ten 18 px rows make 180 px, more than the 94 px view, so the bar shows. Five rows make 90
    // px, which fits.
    EXPECT_TRUE(ten.shows_bar());
    EXPECT_EQ(ten.track(), (Rect{102, 15, 5, 90}));
    // The thumb's 47 is 90 × 94 / 180: the track scaled by the share of the content that is in
    // view. At scroll 0 it starts at the track's top.
    EXPECT_EQ(ten.thumb(), (Rect{102, 15, 5, 47}));
    // Scrolled to the end the thumb sits at the track's bottom.
    for (int i = 0; i < 10; ++i) ten.input(wheel(-1), 0, context);
    EXPECT_FLOAT_EQ(ten.scroll(), 86.0f);
    // 58 is 15 + 90 − 47: at full scroll the thumb's bottom meets the track's bottom.
    EXPECT_EQ(ten.thumb(), (Rect{102, 58, 5, 47}));

    // 5 rows: no bar, and the wheel never scrolls.
    List five = make(5);
    EXPECT_FALSE(five.shows_bar());
    EXPECT_EQ(tag(five.input(wheel(-3), 0, context)), "Ignored");
    EXPECT_EQ(five.scroll(), 0.0f);
    // Rows reach x + w − 1 without a bar, x + w − 9 with one.
    EXPECT_EQ(five.row_at(108.5f, 14), std::optional<std::size_t>(0));
    // y 14 plus scroll 86 is 100, and (100 − 13) / 18 = 4.8, which falls in row 4.
    EXPECT_EQ(ten.row_at(100.5f, 14), std::optional<std::size_t>(4));  // scrolled by 86
    EXPECT_EQ(ten.row_at(101.5f, 14), std::nullopt);

    // The thumb never shrinks below 16 px.
    List many = make(1000);
    // By the same formula 90 × 94 / 18000 is under 1 px, so the 16 px floor decides the height.
    EXPECT_FLOAT_EQ(many.thumb().h, 16.0f);
}

TEST_F(ListTest, PickNeedsPressAndReleaseOnTheSameRow) {
    List list = make(5);
    // Row i spans y + 3 + 18 i.
    EXPECT_EQ(tag(list.input(press(50, 13 + 18 * 3 + 1), 0, context)), "Handled");
    EXPECT_EQ(list.selected(), std::optional<std::size_t>(3));
    // Releasing over row 4 differs from the pressed row, so nothing is picked and row 3 stays
    // selected.
    EXPECT_EQ(tag(list.input(release(50, 13 + 18 * 4 + 1), 0, context)), "Ignored");
    EXPECT_TRUE(picked.empty());
    EXPECT_EQ(list.selected(), std::optional<std::size_t>(3));

    EXPECT_EQ(tag(list.input(press(50, 14), 0, context)), "Handled");
    // Press and release both fall in row 0 (13 to 31), so the callback runs once with row 0 and
    // its Close comes back.
    EXPECT_EQ(tag(list.input(release(50, 30), 0, context)), "Close");
    EXPECT_EQ(picked, (std::vector<std::size_t>{0}));

    // Below the last row, and on the outline, nothing.
    EXPECT_EQ(tag(list.input(press(50, 13 + 18 * 5 + 1), 0, context)), "Ignored");
    EXPECT_EQ(tag(list.input(press(10.5f, 20), 0, context)), "Ignored");
}

TEST_F(ListTest, TrackPagesAndThumbDrags) {
    List list = make(10);
    // A press on the track below the thumb pages down by V − 18 = 76.
    EXPECT_EQ(tag(list.input(press(103, 90), 0, context)), "Handled");
    EXPECT_FLOAT_EQ(list.scroll(), 76.0f);
    // A press above the thumb pages up by 76, which brings the scroll back to exactly 0.
    EXPECT_EQ(tag(list.input(press(103, 14), 0, context)), "Handled");
    EXPECT_FLOAT_EQ(list.scroll(), 0.0f);
    // The pixel left of the track pages too, but is no row.
    EXPECT_EQ(tag(list.input(press(101, 100), 0, context)), "Handled");
    EXPECT_FLOAT_EQ(list.scroll(), 76.0f);
    // Scrolls back to the top so the thumb starts at y 15 for the drag that follows.
    list.input(wheel(10), 0, context);

    // A press on the thumb grabs it without moving the list; dragging by the travel scrolls to the end.
    EXPECT_EQ(tag(list.input(press(103, 20), 0, context)), "Handled");
    EXPECT_FLOAT_EQ(list.scroll(), 0.0f);
    // The thumb's travel is 90 − 47 = 43 px, and it maps onto the 86 px scroll range. A 43 px drag
    // therefore reaches the end.
    EXPECT_EQ(tag(list.input(move(103, 20 + 43), 0, context)), "Handled");
    EXPECT_FLOAT_EQ(list.scroll(), 86.0f);
    // Dragging far past the track still clamps the scroll at 86.
    EXPECT_EQ(tag(list.input(move(103, 500), 0, context)), "Handled");
    EXPECT_FLOAT_EQ(list.scroll(), 86.0f);
    EXPECT_EQ(tag(list.input(release(103, 500), 0, context)), "Handled");
    EXPECT_TRUE(picked.empty());
}

TEST_F(ListTest, HoverRepaintsOldRowThenNewRow) {
    List list = make(5);
    Reply r = list.input(move(50, 14), 0, context);
    ASSERT_EQ(tag(r), "Repaint(..)");
    // Row 0's repaint rect runs from x 11 and is 98 wide: the list's x and width with 1 px taken
    // off each side.
    EXPECT_EQ(std::get<ondrel::panel::reply::Repaint>(r.value()).rects, (std::vector<Rect>{{11, 13, 98, 18}}));
    // A move that stays within the hovered row has nothing to repaint.
    EXPECT_EQ(tag(list.input(move(60, 15), 0, context)), "Ignored");
    r = list.input(move(50, 32), 0, context);
    EXPECT_EQ(std::get<ondrel::panel::reply::Repaint>(r.value()).rects,
              (std::vector<Rect>{{11, 13, 98, 18}, {11, 31, 98, 18}}));
    // Leaving the rows repaints the old one only; Leave itself keeps the hover.
    r = list.input(move(500, 500), 0, context);
    EXPECT_EQ(std::get<ondrel::panel::reply::Repaint>(r.value()).rects, (std::vector<Rect>{{11, 31, 98, 18}}));
    list.input(move(50, 14), 0, context);
    EXPECT_EQ(tag(list.input(ondrel_core::input::raw::Leave{}, 0, context)), "Ignored");
    EXPECT_EQ(list.hovered(), std::optional<std::size_t>(0));
}

TEST_F(ListTest, KeysMoveTheSelectionAndScrollItIntoView) {
    // start is the selection set before the key, with none meaning a fresh list. The cases show
    // that any move key on an empty selection selects row 0 first.
    struct Case {
        std::optional<std::size_t> start;
        Key::Named key;
        std::size_t expected;
    };
    // 20 rows, V = 94: a page is floor(94 / 18) = 5 rows.
    const Case cases[] = {
        {std::nullopt, Key::ArrowDown, 0},
        {std::nullopt, Key::ArrowUp, 0},
        {std::nullopt, Key::PageDown, 0},
        {0, Key::ArrowUp, 0},
        {0, Key::ArrowDown, 1},
        {19, Key::ArrowDown, 19},
        {0, Key::PageDown, 5},
        {17, Key::PageDown, 19},
        {3, Key::PageUp, 0},
        {7, Key::Home, 0},
        {7, Key::End, 19},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key);
        List list = make(20);
        // with_selected consumes the list, so its result is assigned back.
        if (c.start) list = std::move(list).with_selected(*c.start);
        EXPECT_EQ(tag(list.input(key(c.key), 0, context)), "Handled");
        EXPECT_EQ(list.selected(), std::optional<std::size_t>(c.expected));
        // The selection is inside the visible rows.
        const float top = 18.0f * static_cast<float>(c.expected);
        EXPECT_LE(list.scroll(), top);
        EXPECT_GE(list.scroll() + 94.0f, top + 18.0f);
    }
    List list = make(20);
    EXPECT_EQ(tag(list.input(key(Key::Enter), 0, context)), "Ignored");  // nothing selected
    list.input(key(Key::End), 0, context);
    EXPECT_EQ(tag(list.input(key(Key::Enter), 0, context)), "Close");
    EXPECT_EQ(picked, (std::vector<std::size_t>{19}));
    for (const auto k : {Key::Escape, Key::Tab, Key::ArrowLeft, Key::Backspace}) {
        EXPECT_EQ(tag(list.input(key(k), 0, context)), "Ignored");
    }
    EXPECT_EQ(tag(list.input(chr(U'x'), 0, context)), "Ignored");
    EXPECT_EQ(tag(list.input(key(Key::ArrowDown, false, false), 0, context)), "Ignored");  // key-up
    // A list with no rows has nothing for keys or presses to select.
    List empty = make(0);
    EXPECT_EQ(tag(empty.input(key(Key::ArrowDown), 0, context)), "Ignored");
    EXPECT_EQ(tag(empty.input(press(50, 14), 0, context)), "Ignored");
}

TEST_F(ListTest, WithSelectedCentresButStaysInRange) {
    EXPECT_EQ(make(30).with_selected(0).scroll(), 0.0f);
    // For the last row the centring is clamped at 540 − 94 = 446, the largest scroll there is.
    EXPECT_FLOAT_EQ(make(30).with_selected(29).scroll(), 30 * 18.0f - 94.0f);
    // Row 10: 180 − (94 − 18) / 2 = 142.
    EXPECT_FLOAT_EQ(make(30).with_selected(10).scroll(), 142.0f);
    // Index 3 is past the end of three rows, so nothing is selected.
    EXPECT_EQ(make(3).with_selected(3).selected(), std::nullopt);
    // The opaque area is the rect inset by 3 px on each side. A list only 6 px wide has nothing
    // left, so it reports none.
    EXPECT_EQ(make(3).opaque(), (Rect{13, 13, 94, 94}));
    EXPECT_EQ(make(3, {0, 0, 6, 50}).opaque(), std::nullopt);
}

TEST_F(ListTest, HundredThousandRowsDrawOnlyWhatShows) {
    List list = make(100000, {0, 0, 200, 300});
    // Centring row 50000 means drawing must reach rows deep in the list. The check on the centre
    // pixel's alpha shows that something was painted there.
    list = std::move(list).with_selected(50000);
    auto pixmap = raster::Pixmap::make(200, 300);
    ASSERT_TRUE(pixmap);
    auto target = pixmap->as_mut();
    list.draw(target, raster::Transform::identity());
    EXPECT_NE(pixmap->pixel(100, 150)[3], 0);
    ondrel_test::write_preview("list_100000", pixmap->as_ref());
}

TEST_F(ListTest, PartlyShownRowGetsNoGlyph) {
    std::vector<std::size_t> drawn;
    // The glyph hook records every row that drawing asks it to decorate.
    const ondrel::list::Glyph glyph = [&](raster::PixmapMut&, const Rect&, std::size_t row, ondrel::theme::Rgba,
                                          const raster::Transform&) { drawn.push_back(row); };
    List list = make(10).with_glyph(glyph);
    // Half a wheel line moves the list by 9 px, so row 0 is cut off at the top and must not get a
    // glyph.
    list.input(wheel(-0.5f), 0, context);  // scroll 9: row 0 is cut at the top
    auto pixmap = raster::Pixmap::make(200, 200);
    auto target = pixmap->as_mut();
    list.draw(target, raster::Transform::identity());
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.front(), 1u);
}

}  // namespace
