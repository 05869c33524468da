/*
 * Tests the modulation matrix page: the table a layer's matrix control opens, with one row per
 * slot, its source and destination menus, its clear action and its drawing. The fixture opens the
 * page through the editor state's panel factories and drives it with press and release events at
 * cell centres. Menus come back as Open replies whose panels are clicked the same way. Edits are
 * checked by value, by the undo stack's count of done steps, and by messages in the fake link's
 * log.
 */
#include <gtest/gtest.h>

#include <array>

#include "base/invariant.h"
#include "ondrel/editor/tests/fixture.h"
#include "ondrel/panels/tests/preview.h"
#include "qel7d/faceplate/faceplate.h"
#include "qel7d/matrix.h"
#include "qel7d/params.h"
#include "qel7d/state.h"

namespace {

using namespace qel7d::matrix;
using ondrel::editor::EditorState;
using ondrel_core::geom::Point;
using ondrel_core::geom::Rect;
namespace raw = ondrel_core::input::raw;
namespace rp = ondrel::panel::reply;

struct MatrixPage : ::testing::Test {
    ondrel_test::FakeLink::Log log;
    EditorState state = qel7d::state(std::make_unique<ondrel_test::FakeLink>(log));
    ondrel::editor::PanelContext context = state.panel_context();

    void host(ParamIndex id, float v) { state.model().edit(ondrel_model::Origin::Host).set(id, v); }
    std::size_t steps() const { return state.model().undo_stack().done().size(); }
    // Layer 0's page opens from control 12 and any other layer's from 101. The static_cast relies
    // on these factories returning a Table.
    std::unique_ptr<ondrel::table::Table> open(std::uint32_t layer) {
        const auto* factory = state.panel_factory(layer == 0 ? 12 : 101);
        EXPECT_NE(factory, nullptr);
        auto p = (*factory)(state.panel_setup());
        return std::unique_ptr<ondrel::table::Table>(static_cast<ondrel::table::Table*>(p.release()));
    }
    // The centre of a cell in page coordinates. For example, a cell at {100, 40, 60, 20} gives
    // {130, 50}.
    Point centre(const ondrel::table::Table& t, std::size_t row, std::size_t col) {
        const Rect c = t.cell_rect(row, col);
        return {c.x + c.w / 2, c.y + c.h / 2};
    }
    // A full click: press and release at the same point, both at time 0.
    void press_release(ondrel::panel::Panel& p, Point at) {
        p.input(raw::Press{{}, at}, 0.0, context);
        p.input(raw::Release{{}, at}, 0.0, context);
    }
};

TEST_F(MatrixPage, SixteenRowsOfNineCells) {
    auto t = open(1);
    EXPECT_EQ(t->rect(), (Rect{158, 161, 744, 342}));
    EXPECT_TRUE(t->closable());
    ASSERT_EQ(t->rows().size(), 16u);
    float width = 0;
    for (const auto& c : t->columns()) width += c.width;
    // The column widths add up to 742, two less than the rect's 744 width.
    EXPECT_EQ(width, 742.0f);
    // Row 3 is slot 4, labelled "4". Its nine cells are bound by parameter index and end in the ×
    // clear action.
    EXPECT_EQ(t->rows()[3].debug_text(),
              "Row { cells: [Toggle(299), Label(\"4\"), Choice(300), Choice(301), Value(137), GlyphChoice(302), "
              "Choice(303), GlyphChoice(304), Action(\"\u00d7\")] }");
    // The default patch's three slots are active, the rest dimmed.
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(static_cast<bool>(t->rows()[i].dim(state.model())), i >= 3) << i;
}

TEST_F(MatrixPage, RectFollowsTheRegion) {
    static constexpr ondrel_core::layout::PageGroup SHORT[] = {{"main", {}, {0, 0, 800, 200}}};
    ondrel_core::layout::Layout layout = qel7d::faceplate::LAYOUT;
    layout.page_groups = SHORT;
    // x = (800 − 744) / 2 = 28 centres the fixed 744 width in the 800-wide region.
    EXPECT_EQ(rect(layout), (Rect{28, 9, 744, 182}));  // 8 rows high; the table scrolls its 16
    layout.page_groups = {};
    // With no page groups there is no region, and rect() fails its invariant.
    EXPECT_THROW(rect(layout), base::Invariant);
}

// Picking a source on a switched-off slot also sets On, and both writes land in one undo step.
TEST_F(MatrixPage, PickingASourceSwitchesTheSlotOnAsOneStep) {
    auto t = open(0);
    const std::uint32_t slot = 5;
    EXPECT_EQ(state.model().value(route(0, slot, On)), 0.0f);
    auto reply = t->input(raw::Press{{}, centre(*t, slot, 2)}, 0.0, context);
    // The press answers with an Open reply (tag 4) that carries the source menu.
    ASSERT_EQ(reply.tag(), 4u);
    auto& menu = *std::get<rp::Open>(reply.value()).panel;
    const Rect m = menu.rect();
    // Menu items are 18 px high below a 3 px top inset, so adding 9 lands in the middle of item 1.
    press_release(menu, Point{m.x + 30, m.y + 3 + 18 * 1 + 9});  // "Env 1"
    EXPECT_EQ(state.model().value(route(0, slot, Source)), 1.0f);
    EXPECT_EQ(state.model().value(route(0, slot, On)), 1.0f);
    EXPECT_EQ(steps(), 1u);
    ASSERT_TRUE(state.undo());
    EXPECT_EQ(state.model().value(route(0, slot, Source)), 0.0f);
    EXPECT_EQ(state.model().value(route(0, slot, On)), 0.0f);
    // Redo brings Env 1 and On back, so the destination pick below starts from a slot that is on.
    ASSERT_TRUE(state.redo());

    // A destination makes it active: the row brightens at the next update.
    const auto dest = t->input(raw::Press{{}, centre(*t, slot, 3)}, 0.0, context);
    auto& dests = *std::get<rp::Open>(dest.value()).panel;
    press_release(dests, Point{dests.rect().x + 30, dests.rect().y + 3 + 18 * 4 + 9});  // "Cutoff"
    // With On, Env 1 and Cutoff set, the slot now counts as active.
    EXPECT_TRUE(active(state.values(), 0, slot));
    const auto refresh = t->update(context);
    // The update asks for a redraw of changed rects rather than the whole page.
    EXPECT_EQ(refresh.kind, ondrel::panel::PanelRefresh::Kind::Rects);
}

// Clicking the × in column 8 zeroes the slot's source and depth in one step, and the change
// reaches the link.
TEST_F(MatrixPage, ClearIsOneStepAndReachesTheLink) {
    auto t = open(0);
    const std::size_t sent = log.sent.size();
    press_release(*t, centre(*t, 1, 8));  // the vibrato slot's ×
    EXPECT_EQ(state.model().value(route(0, 1, Source)), 0.0f);
    EXPECT_EQ(state.model().value(depth(0, 1)), 0.0f);
    EXPECT_EQ(steps(), 1u);
    EXPECT_GT(log.sent.size(), sent);
    ASSERT_TRUE(state.undo());
    EXPECT_EQ(state.model().value(route(0, 1, Source)), 3.0f);  // LFO 1
    EXPECT_NE(state.model().value(depth(0, 1)), 0.0f);
}

TEST_F(MatrixPage, CurveGlyphs) {
    const Glyphs g = convert_glyphs();
    for (const Glyph& glyph : g) EXPECT_EQ(glyph.points.size(), 97u);
    EXPECT_EQ(g[0].band_start, 0.0f);
    EXPECT_EQ(g[3].band_start, 50.0f);  // Bipolar: the right half
    EXPECT_EQ(g[3].band_width, 50.0f);
    // Only well-formed pairs survive: "1,2", "4,5" and "9.5,10". The pairs "x", "3,y" and "6,7,8"
    // are dropped, which leaves 3 points.
    const Glyph odd = parse_glyph("1,2 x 3,y 4,5  6,7,8 9.5,10", 10, 20);
    ASSERT_EQ(odd.points.size(), 3u);
    EXPECT_EQ(odd.points[2].x, 9.5f);

    raster::Pixmap p = *raster::Pixmap::make(30, 20);
    auto mut = p.as_mut();
    paint_glyph(g, mut, Rect{2, 2, 21, 14}, 12, {255, 255, 255, 255}, raster::Transform::identity());
    // Index 12 paints no pixel at all, while index 0 below does.
    for (std::uint32_t y = 0; y < 20; ++y)
        for (std::uint32_t x = 0; x < 30; ++x) ASSERT_EQ(p.pixel(x, y)[3], 0);
    paint_glyph(g, mut, Rect{2, 2, 21, 14}, 0, {255, 255, 255, 255}, raster::Transform::identity());
    EXPECT_GT(p.pixel(12, 9)[3], 100);  // Lin runs through the centre
}

// Drawn at both zooms for looking (previews/matrix_page_x*.png): the page stays inside its
// rectangle, and a curve cell shows its value's glyph, not the default's.
TEST_F(MatrixPage, DrawnForLooking) {
    auto t = open(0);
    // Slot 5's Curve and Scale Curve are moved off their defaults by the host, so their cells must
    // draw glyphs other than the default's.
    host(route(0, 4, Curve), 4.0f);
    host(route(0, 4, ScaleCurve), 8.0f);
    // The page picks up the host values here, before it is drawn.
    t->update(context);
    const std::array<std::uint8_t, 4> backdrop{40, 40, 44, 255};
    for (const float zoom : {1.0f, 2.0f}) {
        SCOPED_TRACE(zoom);
        raster::Pixmap p =
            *raster::Pixmap::make(static_cast<std::uint32_t>(1060 * zoom), static_cast<std::uint32_t>(586 * zoom));
        p.fill(raster::Color::from_rgba8(backdrop[0], backdrop[1], backdrop[2], backdrop[3]));
        auto mut = p.as_mut();
        ondrel::theme::with(state.theme, [&] { t->draw(mut, raster::Transform::from_scale(zoom, zoom)); });
        ondrel_test::write_preview(zoom == 1.0f ? "matrix_page_x1" : "matrix_page_x2", p.as_ref());

        const auto px = [zoom](float v) { return static_cast<std::uint32_t>(v * zoom); };
        const Rect r = t->rect();
        std::size_t outside = 0;
        // Counts pixels outside the page rect, scaled by the zoom, that differ from the backdrop.
        // Any such pixel means the page drew outside its rectangle.
        for (std::uint32_t y = 0; y < p.height(); ++y)
            for (std::uint32_t x = 0; x < p.width(); ++x)
                if ((x < px(r.x) || x >= px(r.x + r.w) || y < px(r.y) || y >= px(r.y + r.h)) &&
                    p.pixel(x, y) != backdrop)
                    ++outside;
        EXPECT_EQ(outside, 0u);
        // Slot 5's Curve (4) and Scale Curve (8) against slot 7's Lin: the glyph boxes (the cells'
        // left 30 px, before the value's name) on a row of the same shade two lower.
        for (const std::size_t column : {5u, 7u}) {
            const Rect set = t->cell_rect(4, column), lin = t->cell_rect(6, column);
            std::size_t differ = 0;
            for (std::uint32_t y = 0; y < px(set.h); ++y)
                for (std::uint32_t x = 0; x < px(30.0f); ++x)
                    differ += p.pixel(px(set.x) + x, px(set.y) + y) != p.pixel(px(lin.x) + x, px(lin.y) + y);
            EXPECT_GT(differ, 0u) << "column " << column;
        }
    }
}

}  // namespace
