/*
 * Builds each layer's modulation matrix. The free functions read and write a slot's route
 * parameters. A slot is active when it is on and has a source and a destination; active_count and
 * describe summarise a layer; pick_source also switches a slot on when it first gets a source; and
 * clear zeroes a slot in one group. The table part converts the engine's curve glyphs once per
 * panel, shares them among that panel's rows and builds one row per slot. install registers the
 * resulting placed, closable table for controls 12 and 101.
 */
#include "qel7d/matrix.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/invariant.h"
#include "base/numbers.h"
#include "ondrel/panels/list.h"
#include "platform/raster/path.h"
#include "qel7d/engine/params/matrix.h"
#include "qel7d/layers.h"
#include "qel7d/messages.h"

namespace qel7d::matrix {

namespace ep = qel7d_engine::params;

ParamIndex depth(std::uint32_t layer, std::uint32_t slot) {
    const ep::ParamId id = ep::ParamId::slot_depth(slot);
    // A slot with no depth parameter stops instead of returning an index.
    if (id.is_none()) base::stop(messages::SLOT_DEPTHS);
    return controls::patch(layer, id);
}

bool active(std::span<const float> values, std::uint32_t layer, std::uint32_t slot) {
    // On is read as a toggle at 0.5. A source or destination value of 0 leaves the slot inactive.
    return values[route(layer, slot, On)] >= 0.5f && values[route(layer, slot, Source)] > 0.0f &&
           values[route(layer, slot, Dest)] > 0.0f;
}

std::uint32_t active_count(std::span<const float> values, std::uint32_t layer) {
    // Checks the last slot's Dest index against values.size() before the loop reads any value.
    controls::check_index(route(layer, ROUTE_SLOTS - 1, Dest), values.size());
    std::uint32_t n = 0;
    for (std::uint32_t slot = 0; slot < ROUTE_SLOTS; ++slot) n += active(values, layer, slot) ? 1 : 0;
    return n;
}

std::string describe(std::span<const float> values, std::uint32_t layer) {
    const std::uint32_t n = active_count(values, layer);
    // For example, layer 1 with 3 active slots passes 2, 3 and "s", while a single active slot
    // passes an empty suffix.
    return fmt::format(fmt::runtime(messages::MATRIX_SUMMARY), layer + 1, n, n == 1 ? "" : "s");
}

BoxedBinding button(std::uint32_t layer) {
    using ondrel_model::model::Model;
    auto panel = std::make_unique<ondrel_model::binding::PanelButton>(
        std::span<const ParamIndex>(WATCHED).subspan(48 * layer, 48),
        [layer](const Model& model) { return active_count(model.values(), layer) >= 1; });
    return std::make_unique<ondrel_model::binding::Described>(
        [layer](const Model& model) { return std::optional<std::string>(describe(model.values(), layer)); },
        std::move(panel));
}

void pick_source(Edit& edit, std::uint32_t layer, std::uint32_t slot, float source) {
    const ParamIndex src = route(layer, slot, Source);
    const ParamIndex on = route(layer, slot, On);
    const float before = edit.model().value(src);
    if (before != 0.0f) {  // a NaN counts as a source
        layers::set(edit, src, source);
        return;
    }
    const float was_on = edit.model().value(on);
    layers::set(edit, src, source);
    // Only the first non-zero source turns the slot on, and only if it was off; setting the source
    // back to 0 leaves On as it was.
    if (source != 0.0f && was_on < 0.5f) layers::set(edit, on, 1.0f);
}

void clear(Edit& edit, std::uint32_t layer, std::uint32_t slot) {
    // Grouping makes the whole clear a single edit.
    edit.group([&](Edit& e) {
        // Walks the Field values from On through ScaleCurve by number, so those fields must stay
        // contiguous in that range.
        for (std::uint32_t f = On; f <= ScaleCurve; ++f)
            layers::set(e, route(layer, slot, static_cast<Field>(f)), 0.0f);
        layers::set(e, depth(layer, slot), 0.0f);
    });
}

}  // namespace qel7d::matrix

namespace qel7d::matrix {

namespace {
using ondrel::table::Cell;
using ondrel::table::Column;
using ondrel::table::Row;
namespace cell = ondrel::table::cell;

constexpr float PAGE_WIDTH = 744.0f;
constexpr ondrel_core::layout::ControlId MATRIX_L1 = 12;
constexpr ondrel_core::layout::ControlId MATRIX_L2 = 101;
}  // namespace

Glyph parse_glyph(std::string_view points, float band_start, float band_width) {
    Glyph g{{}, band_start, band_width};
    // Points are space-separated "x,y" pairs. A piece with no comma or with an unparsable number
    // is skipped, and so is the empty piece left by repeated spaces.
    while (!points.empty()) {
        const std::size_t space = points.find(' ');
        const std::string_view piece = points.substr(0, space);
        points = space == std::string_view::npos ? std::string_view{} : points.substr(space + 1);
        const std::size_t comma = piece.find(',');
        if (comma == std::string_view::npos) continue;
        const auto x = base::parse_decimal_f32(piece.substr(0, comma));
        const auto y = base::parse_decimal_f32(piece.substr(comma + 1));
        if (x && y) g.points.push_back({*x, *y});
    }
    return g;
}

Glyphs convert_glyphs() {
    Glyphs out;
    const auto glyphs = qel7d_engine::matrix::curve_glyphs();
    // Fills every entry of out from the engine's glyph list by index.
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = parse_glyph(glyphs[i].points, glyphs[i].x_start, glyphs[i].width);
    return out;
}

void paint_glyph(const Glyphs& glyphs, raster::PixmapMut& pixmap, const ondrel_core::geom::Rect& c, std::size_t index,
                 ondrel::theme::Rgba colour, const raster::Transform& t) {
    if (index >= glyphs.size()) return;
    const Glyph& g = glyphs[index];
    const ondrel::theme::Rgba band{colour.r, colour.g, colour.b, 28};
    // Glyph coordinates and the band are given in percent of the cell, and the band is filled at
    // alpha 28 under the curve.
    ondrel::list::fill(pixmap, {c.x + g.band_start / 100.0f * c.w, c.y, g.band_width / 100.0f * c.w, c.h}, band, t);
    // A glyph with fewer than two points shows only its band.
    if (g.points.size() < 2) return;
    raster::PathBuilder b;
    b.move_to(c.x + g.points[0].x / 100.0f * c.w, c.y + g.points[0].y / 100.0f * c.h);
    for (std::size_t i = 1; i < g.points.size(); ++i)
        b.line_to(c.x + g.points[i].x / 100.0f * c.w, c.y + g.points[i].y / 100.0f * c.h);
    const auto path = b.finish();
    if (!path) return;
    const raster::Stroke stroke{1.2f, 4.0f, raster::LineCap::Butt, raster::LineJoin::Round};
    pixmap.stroke_path(*path, raster::Paint::solid(colour.color()), stroke, t);
}

ondrel_core::geom::Rect rect(const ondrel_core::layout::Layout& layout) {
    if (layout.page_groups.empty()) base::stop(messages::NO_PAGE_GROUP);
    const auto& r = layout.page_groups[0].region;
    // Rows fit the group region less 2 pixels and one header row, held to 1..16. If ROW were 24, a
    // region 400 high would give floor(398 / 24) − 1 = 15 rows.
    const float rows = std::clamp(std::floor((r.h - 2.0f) / ondrel::table::ROW) - 1.0f, 1.0f, 16.0f);
    const float height = (rows + 1.0f) * ondrel::table::ROW + 2.0f;
    // The table is centred in the region and rounded to whole pixels.
    return {std::round((r.w - PAGE_WIDTH) * 0.5f + r.x), std::round((r.h - height) * 0.5f + r.y), PAGE_WIDTH, height};
}

std::vector<Column> columns() {
    // Nine columns, in the order in which row builds its cells.
    return {{"On", 26},     {"#", 22},        {"Source", 96},       {"Dest", 110}, {"Depth", 120},
            {"Curve", 124}, {"Scale By", 96}, {"Scale Curve", 124}, {"", 24}};
}

Row row(std::uint32_t layer, std::uint32_t slot, const SharedGlyphs& glyphs) {
    const ondrel::table::GlyphDrawer painter = [glyphs](raster::PixmapMut& p, const ondrel_core::geom::Rect& c,
                                                        std::size_t i, ondrel::theme::Rgba colour,
                                                        const raster::Transform& t) {
        // A failed borrow draws nothing for that glyph.
        if (const auto g = glyphs.try_borrow()) paint_glyph(**g, p, c, i, colour, t);
    };
    std::vector<Cell> cells;
    cells.emplace_back(cell::Toggle{route(layer, slot, On)});
    cells.emplace_back(cell::Label{std::to_string(slot + 1)});
    // The source cell writes through pick_source, so choosing a source can also switch the slot
    // on.
    cells.emplace_back(cell::CustomChoice{[layer, slot](Edit& e, std::size_t v) {
                                              pick_source(e, layer, slot, static_cast<float>(v));
                                          },
                                          route(layer, slot, Source)});
    cells.emplace_back(cell::Choice{route(layer, slot, Dest)});
    cells.emplace_back(cell::Value{depth(layer, slot)});
    cells.emplace_back(cell::GlyphChoice{painter, route(layer, slot, Curve)});
    cells.emplace_back(cell::Choice{route(layer, slot, ScaleBy)});
    cells.emplace_back(cell::GlyphChoice{painter, route(layer, slot, ScaleCurve)});
    cells.emplace_back(cell::Action{std::string(messages::MATRIX_CLEAR), [layer, slot](ondrel::editor::Parameters& p) {
                                        p.edit([&](Edit& e) { clear(e, layer, slot); });
                                    }});
    // Inactive slots are drawn dimmed.
    return Row::dim_when(Row{std::move(cells)}, [layer, slot](const ondrel_model::model::Model& m) {
        return !active(m.values(), layer, slot);
    });
}

std::unique_ptr<ondrel::table::Table> panel(const ondrel::editor::PanelSetup& setup, std::uint32_t layer) {
    // One glyph table per panel, shared by the painters of all its rows.
    const SharedGlyphs glyphs = SharedGlyphs::make(convert_glyphs());
    std::vector<Row> rows;
    for (std::uint32_t slot = 0; slot < ROUTE_SLOTS; ++slot) rows.push_back(row(layer, slot, glyphs));
    const auto& layout = setup.layout;
    auto table = std::make_unique<ondrel::table::Table>(rect(layout), columns(), std::move(rows), setup.model,
                                                        layout.width, layout.height);
    table->set_closable(true);
    return table;
}

void install(ondrel::editor::EditorState& state) {
    state.set_panel(MATRIX_L1, [](const ondrel::editor::PanelSetup& setup) { return panel(setup, 0); });
    state.set_panel(MATRIX_L2, [](const ondrel::editor::PanelSetup& setup) { return panel(setup, 1); });
}

}  // namespace qel7d::matrix
