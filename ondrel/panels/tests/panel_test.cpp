/*
 * Tests the panel Reply type: how two replies merge with and_, how reply kinds map to tags, and
 * how split sends a raw event to the handler for its kind. Stub is a panel that does nothing, so
 * that Open and Replace have a panel to carry.
 */
#include "ondrel/panels/panel.h"

#include <gtest/gtest.h>

namespace {

using namespace ondrel::panel;
using ondrel_core::geom::Rect;

// Input returns a default Reply, which debug_text shows as Ignored. Nothing else in Stub is used.
struct Stub final : Panel {
    Rect rect() const override { return {}; }
    void draw(raster::PixmapMut&, const raster::Transform&) const override {}
    Cursor cursor(float, float) const override { return Cursor::Arrow; }
    Reply input(const RawKind&, double, Context&) override { return {}; }
};

// Two distinct rects, so a merged Repaint shows which side's rects it kept and in what order.
constexpr Rect A{1, 2, 3, 4};
constexpr Rect B{5, 6, 7, 8};

// Turns one letter into a reply. Any letter not listed, such as 'r', gives Replace.
Reply make(char c) {
    switch (c) {
        case 'i': return reply::Ignored{};
        case 'h': return reply::Handled{};
        case 'a': return reply::Repaint{{A}};
        case 'b': return reply::Repaint{{B}};
        case 'c': return reply::Close{};
        case 'o': return reply::Open{std::make_unique<Stub>()};
        default: return reply::Replace{std::make_unique<Stub>()};
    }
}

TEST(ReplyTest, CombinationTable) {
    struct Case {
        char left, right;
        const char* result;
        std::vector<Rect> rects;
    };
    // Reading the table: Repaints join their rects left then right, and Handled outranks Repaint
    // and Ignored. Open and Replace outrank Handled and Repaint, Close outranks Open, and of Open
    // and Replace the left one, Open, is kept.
    const Case cases[] = {
        {'a', 'b', "Repaint(..)", {A, B}}, {'h', 'b', "Handled", {}},      {'a', 'i', "Repaint(..)", {A}},
        {'i', 'c', "Close", {}},           {'c', 'o', "Close", {}},        {'h', 'h', "Handled", {}},
        {'i', 'i', "Ignored", {}},         {'i', 'b', "Repaint(..)", {B}}, {'a', 'h', "Handled", {}},
        {'o', 'r', "Open(..)", {}},        {'h', 'r', "Replace(..)", {}},  {'a', 'o', "Open(..)", {}},
        {'r', 'i', "Replace(..)", {}},     {'h', 'i', "Handled", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string{c.left} + " and " + c.right);
        const Reply r = make(c.left).and_(make(c.right));
        EXPECT_EQ(r.debug_text(), c.result);
        // Only a Repaint result has rects to compare.
        if (const auto* p = std::get_if<reply::Repaint>(&r.value())) {
            EXPECT_EQ(p->rects, c.rects);
        }
    }
}

TEST(ReplyTest, RepaintOfNothingIsIgnoredAndTagsFollowTheVariantOrder) {
    // A Repaint with no rects collapses to Ignored, tag 0, while one with a rect keeps tag 2.
    EXPECT_EQ(Reply::repaint({}).tag(), 0u);
    EXPECT_EQ(Reply::repaint({A}).tag(), 2u);
    EXPECT_EQ(Reply().debug_text(), "Ignored");
    EXPECT_EQ(make('r').tag(), 5u);
    // The panel a winning Open carries is the one that came in.
    Reply open = make('o');
    Panel* carried = std::get<reply::Open>(open.value()).panel.get();
    Reply r = std::move(open).and_(make('h'));
    EXPECT_EQ(std::get<reply::Open>(r.value()).panel.get(), carried);
}

// Each kind reaches the handler that takes it; kinds nobody takes answer Ignored.
TEST(SplitTest, RoutesEachKindToItsHandler) {
    namespace raw = ondrel_core::input::raw;
    const auto route = [](const RawKind& event) {
        return split(
            event, [](const raw::Press&) -> Reply { return reply::Handled{}; },
            [](const raw::Release&) -> Reply { return reply::Close{}; },
            [](const raw::Wheel& w) {
                // The handler builds its rect from the event's own position, so the rect shows
                // that the event itself was passed through.
                return Reply::repaint({Rect{w.position.x, 0, 1, 1}});
            });
    };
    // Tag 1 is the Press handler's Handled, and tag 3 is the Release handler's Close.
    EXPECT_EQ(route(raw::Press{}).tag(), 1u);
    EXPECT_EQ(route(raw::Release{}).tag(), 3u);
    const Reply wheel = route(raw::Wheel{{}, {7, 0}, {0, 1}});
    ASSERT_EQ(wheel.tag(), 2u);
    EXPECT_EQ(std::get<reply::Repaint>(wheel.value()).rects, std::vector<Rect>{(Rect{7, 0, 1, 1})});
    for (const RawKind& other : {RawKind{raw::Move{}}, RawKind{raw::Key{}}, RawKind{raw::Leave{}}})
        EXPECT_EQ(route(other).tag(), 0u);
}

}  // namespace
