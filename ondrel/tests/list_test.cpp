/*
 * Tests List, a scrolling row picker, by feeding it raw input and checking the Reply tags. Tag 0
 * means ignored, tag 1 means handled, and tag 3 is the Close that a pick returns. The default rect
 * is 10,10,100,100. Rows are 18 high, with 3 of inset above and below, so the view is 94 high. Ten
 * rows fill 180, which overflows by 86. Picks are recorded by the callback that make installs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ondrel/editor_state.h"
#include "ondrel/list.h"
#include "ondrel/tests/fixture.h"
#include "ondrel/tests/preview.h"

namespace {

using ondrel::list::List;
using ondrel::panel::Reply;
using ondrel_core::geom::Point;
using ondrel_core::geom::Rect;
using ondrel_core::geom::Vec2;
using ondrel_core::input::Key;
namespace raw = ondrel_core::input::raw;

struct ListTest : ::testing::Test {
    ondrel_test::FakeLink::Log log;
    ondrel::editor::EditorState state = ondrel_test::make_state(log);
    // Each index passed to the pick callback, in order.
    std::vector<std::size_t> picks;

    List make(std::size_t n, Rect rect = {10, 10, 100, 100}) {
        std::vector<std::string> items;
        for (std::size_t i = 0; i < n; ++i) items.push_back("item " + std::to_string(i));
        // Records the picked row and answers Close, which input() reports as tag 3.
        return List(rect, std::move(items), [this](std::size_t i, auto&) -> Reply {
            picks.push_back(i);
            return ondrel::panel::reply::Close{};
        });
    }
    Reply send(List& l, const ondrel_core::input::RawKind& e) { return l.input(e, 0.0, state); }
    Reply key(List& l, Key::Named k) { return send(l, raw::Key{Key::named(k), {}, true}); }
};

TEST_F(ListTest, MetricsAndScrollBar) {
    List ten = make(10);  // V = 94, C = 180, O = 86
    EXPECT_TRUE(ten.bar());
    EXPECT_EQ(ten.overflow(), 86.0f);
    const auto [top, bottom] = ten.thumb();
    EXPECT_EQ(bottom - top, 47.0f);
    List five = make(5);
    EXPECT_FALSE(five.bar());
    // Five rows fill 90, inside the 94 view: there is no bar, the wheel is ignored and the scroll
    // stays 0.
    EXPECT_EQ(send(five, raw::Wheel{{}, Point{50, 50}, Vec2{0, -3}}).tag(), 0u);
    EXPECT_EQ(five.scroll(), 0.0f);
    List empty = make(0);
    EXPECT_EQ(key(empty, Key::ArrowDown).tag(), 0u);
    EXPECT_EQ(send(empty, raw::Press{{}, Point{50, 20}}).tag(), 0u);
    // Draws ten rows into a 120 by 120 picture for a preview file only; nothing is asserted about
    // the pixels.
    raster::Pixmap p = *raster::Pixmap::make(120, 120);
    auto mut = p.as_mut();
    ten.draw(mut, raster::Transform::identity());
    ondrel_test::write_preview("list", p.as_ref());
}

TEST_F(ListTest, PickNeedsPressAndReleaseOnOneRow) {
    List l = make(10);
    // A row's centre is 10 + 3 + 18 × row + 9: row 3 is at y 76 and row 4 at y 94.
    const Point row3{40, 10 + 3 + 18 * 3 + 9}, row4{40, 10 + 3 + 18 * 4 + 9};
    // The press selects row 3, but a release over another row picks nothing.
    EXPECT_EQ(send(l, raw::Press{{}, row3}).tag(), 1u);
    EXPECT_EQ(send(l, raw::Release{{}, row4}).tag(), 0u);
    EXPECT_TRUE(picks.empty());
    EXPECT_EQ(l.selected(), 3u);
    send(l, raw::Press{{}, row4});
    EXPECT_EQ(send(l, raw::Release{{}, row4}).tag(), 3u);
    EXPECT_EQ(picks, (std::vector<std::size_t>{4}));
    // Enter picks the selected row again, through the same callback.
    EXPECT_EQ(key(l, Key::Enter).tag(), 3u);
    EXPECT_EQ(picks.back(), 4u);
}

TEST_F(ListTest, SelectionKeysAndCentring) {
    List l = make(30).with_selected(0);
    EXPECT_EQ(l.scroll(), 0.0f);
    EXPECT_EQ(key(l, Key::PageDown).tag(), 1u);  // floor(94 / 18) = 5 rows
    EXPECT_EQ(l.selected(), 5u);
    key(l, Key::End);
    EXPECT_EQ(l.selected(), 29u);
    // End scrolls just far enough to show the last row: 30 × 18 − 94 = 446, the whole overflow.
    EXPECT_EQ(l.scroll(), 18.0f * 30 - 94);
    EXPECT_EQ(key(l, Key::Escape).tag(), 0u);
    List last = make(30).with_selected(29);
    EXPECT_EQ(last.scroll(), last.overflow());
    // An index past the last row gives no selection.
    List none = make(30).with_selected(30);
    EXPECT_EQ(none.selected(), std::nullopt);
}

TEST_F(ListTest, TrackPagesThumbDrags) {
    List l = make(30);
    const auto [top, bottom] = l.thumb();
    // x 104 is 6 inside the right edge at 110, within the bar, and y is the thumb's middle.
    EXPECT_EQ(send(l, raw::Press{{}, Point{10 + 100 - 6, (top + bottom) / 2}}).tag(), 1u);
    EXPECT_EQ(l.scroll(), 0.0f);  // grabbing the thumb moves nothing
    send(l, raw::Move{{}, Point{104, (top + bottom) / 2 + 10}});
    EXPECT_GT(l.scroll(), 0.0f);
    send(l, raw::Release{{}, Point{}});
    const float before = l.scroll();
    // Pressing the track pages by one view less one row, 94 − 18 = 76, capped at the overflow.
    send(l, raw::Press{{}, Point{104, 10 + 100 - 4}});  // the track below the thumb
    EXPECT_EQ(l.scroll(), std::min(before + 94 - 18, l.overflow()));
}

}  // namespace
