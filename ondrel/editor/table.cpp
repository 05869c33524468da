/*
 * Implements the parameter table panel: it draws a header, a scrolled grid of cells and a scroll
 * bar, and turns raw input into parameter edits. The constructor computes the geometry once and
 * runs a first refresh, so that `watched_`, `cache_` and `dim_cache_` are filled before any draw.
 * Every drawing and hit path reads parameter values from `cache_`, never from the model. Only
 * `refresh`, called from the constructor and from `on_update`, brings that cache up to date, and
 * it returns the rows to repaint. A value drag must be closed through `end_drag`, which happens on
 * release, on the next press and when the panel closes.
 */
#include "ondrel/editor/table.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/floats.h"
#include "ondrel-core/widget.h"
#include "ondrel/panels/dialog.h"
#include "platform/raster/path.h"

namespace ondrel::table {
namespace {

namespace raw = ondrel_core::input::raw;
using ondrel_core::input::Cursor;
using ondrel_core::input::Modifiers;

// The column titles' colour; a fixed value, not taken from the theme.
constexpr Rgba HEADER_TEXT{141, 141, 146, 255};
// The value bar's track: white at low alpha, drawn under the accent fill.
constexpr Rgba BAR_TRACK{255, 255, 255, 22};
// Caps the number of rows `menu` sizes the list for, however many labels the parameter has.
constexpr float MENU_ROWS = 10.0f;
// Insets from a cell's left edge.
constexpr float CELL_PAD = 6.0f;                         // texts, value bars and glyphs
constexpr float VALUE_TEXT = 10.0f;                      // a value's text, over its bar
constexpr float GLYPH_TEXT = 32.0f;                      // a choice's text after its glyph
constexpr float CHEVRON_IN = 8.0f;                       // a choice's chevron, from the cell's right edge
// With ROW at 20 the box spans y 5 to 15 of the row, so it sits centred vertically.
constexpr Rect TOGGLE_BOX{-5.0f, 5.0f, 10.0f, 10.0f};    // x from the cell's centre, y from the row's top
// A 12 px bar inside the 20 px row.
constexpr float BAR_TOP = 4.0f, BAR_BOTTOM = 16.0f;      // a value bar, from the row's top
// Spans y 3 to 17 of the row.
constexpr Rect GLYPH_BOX{CELL_PAD, 3.0f, 21.0f, 14.0f};  // y from the row's top

// Limits `r` vertically to [top, bottom] and keeps its x and width. It returns none when nothing
// is left or the width is not positive; the negated tests also reject NaN. For example, r.y 90, h
// 20 and bottom 100 give y 90, h 10.
std::optional<Rect> clip_y(const Rect& r, float top, float bottom) {
    const float y0 = std::max(r.y, top), y1 = std::min(r.y + r.h, bottom);
    if (!(y1 > y0) || !(r.w > 0.0f)) return std::nullopt;
    return Rect{r.x, y0, r.w, y1 - y0};
}

// Does nothing when path building gave no path. Uses a miter limit of 4.
void stroke(::raster::PixmapMut& pixmap, const std::optional<::raster::Path>& path, Rgba colour, float width,
            ::raster::LineCap cap, const ::raster::Transform& t) {
    if (!path) return;
    const ::raster::Stroke s{width, 4.0f, cap, ::raster::LineJoin::Miter};
    pixmap.stroke_path(*path, ::raster::Paint::solid(colour.color()), s, t);
}

using base::same_bits;

// Bipolar tapers fill their value bar from the middle instead of the left.
bool is_bipolar(const ondrel_model::param::ParamSpec& spec) {
    using K = ondrel_model::param::Taper::Kind;
    return spec.taper.kind == K::Bipolar || spec.taper.kind == K::BipolarExp;
}

}  // namespace

// Any alternative with a `param` member is picked up by the requires test, so a new cell type with
// one joins automatically.
std::optional<ParamIndex> param_of(const Cell& c) noexcept {
    return std::visit(
        [](const auto& v) -> std::optional<ParamIndex> {
            if constexpr (requires { v.param; }) return v.param;
            else return std::nullopt;
        },
        c);
}

// The final branch covers Action by elimination. `{:?}` prints the text as a quoted, escaped
// string.
std::string debug_text(const Cell& c) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, cell::Label>) return fmt::format("Label({:?})", v.text);
            else if constexpr (std::is_same_v<T, cell::Toggle>) return fmt::format("Toggle({})", v.param);
            else if constexpr (std::is_same_v<T, cell::Choice> || std::is_same_v<T, cell::CustomChoice>)
                return fmt::format("Choice({})", v.param);
            else if constexpr (std::is_same_v<T, cell::GlyphChoice>) return fmt::format("GlyphChoice({})", v.param);
            else if constexpr (std::is_same_v<T, cell::Value>) return fmt::format("Value({})", v.param);
            else return fmt::format("Action({:?})", v.label);
        },
        c);
}

std::string Row::debug_text() const {
    std::string out = "Row { cells: [";
    for (std::size_t i = 0; i < cells.size(); ++i) out += (i ? ", " : "") + table::debug_text(cells[i]);
    return out + "] }";
}

// Everything is inset 1 px for the border. The rows start at y + 21, just under the 20 px header,
// and end 1 px above the bottom, so `visible` equals rows_bottom minus rows_top. For example, r
// {0, 0, 200, 100} gives rows_top 21, rows_bottom 99 and visible 78. The close hit box is 20 px
// square in the top-right corner, and the drawn mark is 2 px further in. The 5 px track runs 3 px
// from the right edge.
TableGeometry::TableGeometry(const Rect& r) noexcept
    : left(r.x + 1.0f),
      right(r.x + r.w - 1.0f),
      inner_w(r.w - 2.0f),
      header{r.x + 1.0f, r.y + 1.0f, r.w - 2.0f, HEADER},
      rule_bottom(r.y + 21.0f),
      rows_top(r.y + HEADER + 1.0f),
      rows_bottom(r.y + r.h - 1.0f),
      visible(r.h - 22.0f),
      close_hit{r.x + r.w - 21.0f, r.y + 1.0f, 20.0f, 20.0f},
      close_box{r.x + r.w - 19.0f, r.y + 3.0f, 16.0f, 16.0f},
      track{r.x + r.w - 8.0f, r.y + 23.0f, 5.0f, r.h - 26.0f} {}

Table::Table(Rect rect, std::vector<Column> columns, std::vector<Row> rows, const Model& model, float frame_width,
             float frame_height)
    : columns_(std::move(columns)),
      rows_(std::move(rows)),
      specs_(model.specs()),
      lettering_(tooltip::Lettering::shared()),
      rect_(rect),
      geometry_(rect),
      frame_width_(frame_width),
      frame_height_(frame_height) {
    // `cache_` is still empty here, so this first call builds `watched_` and sizes both caches;
    // its dirty list is not needed.
    refresh(model);
}

// Sums the widths of the columns before `column`. An index past the last column yields the right
// edge of the last one; widths 80 and 60 put column 2 at left + 140.
float Table::column_x(std::size_t column) const noexcept {
    float x = geometry_.left;
    for (std::size_t j = 0; j < column && j < columns_.size(); ++j) x += columns_[j].width;
    return x;
}

// `columns_[column]` is unchecked, so callers must pass an existing column.
Rect Table::cell_rect(std::size_t row, std::size_t column) const noexcept {
    return {column_x(column), row_top(row), columns_[column].width, ROW};
}

std::optional<Rect> Table::clipped_cell(std::size_t row, std::size_t column) const noexcept {
    return clip_y(cell_rect(row, column), rows_top(), rows_bottom());
}

Rect Table::rows_clip() const noexcept {
    return {geometry_.left, rows_top(), geometry_.inner_w, rows_bottom() - rows_top()};
}

// The whole span must be inside. Toggle and glyph boxes use this to skip drawing rather than draw
// part of a box.
bool Table::within_rows(float y0, float y1) const noexcept { return y0 >= rows_top() && y1 <= rows_bottom(); }

std::optional<Rect> Table::row_rect(std::size_t row) const noexcept {
    const Rect r{geometry_.left, row_top(row), geometry_.inner_w, ROW};
    return clip_y(r, rows_top(), rows_bottom());
}

// The row comes from the scrolled y. With rows_top 21, scroll 15 and py 40, (40 - 21 + 15) / 20 =
// 1.7, which floors to row 1. Columns are searched only up to the smaller of the row's cell count
// and the column count. The negated bounds test also rejects NaN positions.
std::optional<std::pair<std::size_t, std::size_t>> Table::hit(float px, float py) const noexcept {
    if (!(py >= rows_top() && py < rows_bottom() && px >= geometry_.left && px < geometry_.right)) return std::nullopt;
    const float i = std::floor((py - rows_top() + scroll_) / ROW);
    if (!(i >= 0.0f) || i >= static_cast<float>(rows_.size())) return std::nullopt;
    const auto row = static_cast<std::size_t>(i);
    const std::size_t cells = std::min(rows_[row].cells.size(), columns_.size());
    for (std::size_t j = 0; j < cells; ++j) {
        const float x = column_x(j);
        if (px >= x && px < x + columns_[j].width) return std::pair{row, j};
    }
    return std::nullopt;
}

// Lazily collects each cell's parameter once, without duplicates. It sizes `cache_` to the whole
// parameter table so it can be indexed by ParamIndex. `at` throws for a parameter outside the
// table.
std::vector<std::size_t> Table::refresh(const Model& model) {
    if (cache_.empty()) {
        for (const Row& row : rows_)
            for (const Cell& c : row.cells)
                if (const auto p = param_of(c); p && std::find(watched_.begin(), watched_.end(), *p) == watched_.end())
                    watched_.push_back(*p);
        cache_.assign(specs_.size(), std::numeric_limits<float>::quiet_NaN());
        dim_cache_.assign(rows_.size(), false);
    }
    // Indexed by parameter, like `cache_`.
    std::vector<bool> changed(cache_.size(), false);
    for (const ParamIndex p : watched_) {
        const float v = model.value(p);
        // On the first refresh the cached entries are still the NaN placeholders from the assign
        // above.
        if (!same_bits(v, cache_.at(p))) {
            cache_[p] = v;
            changed[p] = true;
        }
    }
    std::vector<std::size_t> dirty;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // A row without a predicate is never dimmed.
        const bool dim = rows_[i].dim && rows_[i].dim(model);
        // A row is dirty when its dimming flipped or any parameter one of its cells edits changed.
        bool d = dim != dim_cache_[i];
        for (const Cell& c : rows_[i].cells)
            if (const auto p = param_of(c); p && changed[*p]) d = true;
        dim_cache_[i] = dim;
        if (d) dirty.push_back(i);
    }
    return dirty;
}

// Reads the cached value, so it reflects the last refresh rather than edits made since.
float Table::normalized(ParamIndex param) const { return specs_[param].normalize(cache_.at(param)); }

list::List Table::menu(ParamIndex param, const Rect& c, float frame_width, float frame_height,
                       std::optional<Setter> setter, std::vector<bool> dimmed, std::optional<GlyphDrawer> glyph) const {
    const auto& spec = specs_[param];
    // Continuous parameters get no labels, so `n` falls to its floor of 1.
    const auto labels = spec.kind.is_continuous() ? ondrel_model::param::Labels{} : spec.label_texts();
    // The row count is clamped to 1..MENU_ROWS; 25 labels give 10, and 0 labels give 1.
    const float n = std::max(std::min(static_cast<float>(labels.size()), MENU_ROWS), 1.0f);
    const float width = std::max(c.w, glyph ? 130.0f : 100.0f);
    // Room between the cell's bottom (plus 1 px) and 2 px above the frame's bottom. For example,
    // frame height 300 and a cell at y 250, h 20 give 300 - 2 - 271 = 27.
    const float below = frame_height - 2.0f - (c.y + c.h + 1.0f);
    const float above = c.y - 3.0f;
    const float fit_below = std::min(n, std::max(1.0f, list::rows_in(below)));
    float top = 0.0f, height = 0.0f;
    // Opens below when there is at least as much room below, or when every row fits there.
    // Otherwise it opens above, ending 1 px over the cell.
    if (below >= above || fit_below >= n) {
        top = c.y + c.h + 1.0f;
        height = list::height_for(fit_below);
    } else {
        height = list::height_for(std::min(n, std::max(1.0f, list::rows_in(above))));
        top = c.y - 1.0f - height;
    }
    // `min` is applied before `max`, so in a frame narrower than the menu the 2 px left inset
    // wins.
    const float x = std::max(std::min(c.x, frame_width - 2.0f - width), 2.0f);

    std::vector<std::string> items(labels.begin(), labels.end());
    // The picked index travels as a float. With a setter, the edit also carries a function that
    // hands it back to the setter as a label index. Picking closes the menu.
    auto pick = [param, setter = std::move(setter)](std::size_t index, editor::PanelContext& context) -> Reply {
        std::function<void(Edit&, float)> through;
        if (setter) through = [s = *setter](Edit& e, float v) { s(e, static_cast<std::size_t>(v)); };
        context.params.edit(editor::op::set_through(param, static_cast<float>(index), std::move(through)));
        return panel::reply::Close{};
    };
    // Negative or NaN cached values fail the > 0 test and select the first item.
    const float at = std::round(cache_.at(param));
    list::List out = list::List(Rect{x, top, width, height}, std::move(items), editor::on_pick(std::move(pick)))
                         .with_selected(at > 0.0f ? static_cast<std::size_t>(at) : 0)
                         .with_dimmed(std::move(dimmed));
    if (glyph) return std::move(out).with_glyph(std::move(*glyph));
    return out;
}

// Draws nothing when the cell and `clip` do not meet. The baseline is the cell's middle offset by
// half of ascent plus descent, as line_metrics returns them.
void Table::text(const tooltip::Lettering& lettering, ::raster::PixmapMut& pixmap, std::string_view text,
                 const Rect& cell, float x, Rgba colour, const Rect& clip, const ::raster::Transform& t) {
    const auto area = cell.intersect(clip);
    if (!area) return;
    const auto [ascent, descent] = lettering.line_metrics(dialog::TEXT_SIZE);
    const float baseline = cell.y + cell.h / 2.0f + (ascent + descent) / 2.0f;
    lettering.draw(pixmap, text, colour.color(), dialog::TEXT_SIZE, t, x, baseline, *area);
}

void Table::draw(::raster::PixmapMut& pixmap, const ::raster::Transform& t) const {
    const theme::Theme theme = theme::current();
    draw_header(pixmap, theme, t);
    // Starts at the first row that can show; scroll 45 gives floor(2.25) = row 2. It stops at the
    // first row whose top reaches the rows' bottom.
    for (auto i = static_cast<std::size_t>(std::max(std::floor(scroll_ / ROW), 0.0f)); i < rows_.size(); ++i) {
        if (!(row_top(i) < rows_bottom())) break;
        draw_row(pixmap, i, theme, t);
    }
    draw_scroll_bar(pixmap, theme, t);
    // The outline is drawn last, over the rows and the scroll bar.
    dialog::outline(pixmap, rect_, t);
}

// The background, the column titles, the rule under them and the close mark.
void Table::draw_header(::raster::PixmapMut& pixmap, const theme::Theme& theme, const ::raster::Transform& t) const {
    const Rect& r = rect_;
    // One device pixel in logical units. The background is inset by half of one on each side.
    const float px = 1.0f / t.sx;
    dialog::fill_rounded(pixmap, Rect{r.x + px / 2.0f, r.y + px / 2.0f, r.w - px, r.h - px}, theme.background, t);
    const TableGeometry& g = geometry_;
    for (std::size_t j = 0; j < columns_.size(); ++j) {
        // Titles are clipped to the header band, so a long title cannot spill into the rows.
        const Rect h{column_x(j), g.header.y, columns_[j].width, HEADER};
        text(lettering_, pixmap, columns_[j].title, h, h.x + CELL_PAD, HEADER_TEXT, g.header, t);
    }
    // A rule one device pixel thick whose bottom edge is `rule_bottom`.
    list::fill(pixmap, Rect{g.left, g.rule_bottom - px, g.inner_w, px}, theme.outline, t);
    if (closable_) theme::draw_close(pixmap, g.close_box, close_hover_, t);
}

void Table::draw_row(::raster::PixmapMut& pixmap, std::size_t row, const theme::Theme& theme,
                     const ::raster::Transform& t) const {
    // A dimmed row uses the dim text colour for every cell, including its boxes and chevrons.
    const Rgba u = dim_cache_[row] ? theme.text_dim : theme.text;
    const std::size_t cells = std::min(rows_[row].cells.size(), columns_.size());
    for (std::size_t j = 0; j < cells; ++j) {
        const Cell& c = rows_[row].cells[j];
        const Rect cr = cell_rect(row, j);
        // Labels get no hover fill, matching their arrow cursor and the fact that a press on them
        // is ignored.
        if (hovered_ == std::pair{row, j} && !std::holds_alternative<cell::Label>(c))
            if (const auto clipped = clipped_cell(row, j)) list::fill(pixmap, *clipped, theme.hover, t);
        if (const auto* l = std::get_if<cell::Label>(&c)) {
            text(lettering_, pixmap, l->text, cr, cr.x + CELL_PAD, u, rows_clip(), t);
        } else if (const auto* tg = std::get_if<cell::Toggle>(&c)) {
            draw_toggle(pixmap, tg->param, cr, u, theme, t);
        } else if (const auto* v = std::get_if<cell::Value>(&c)) {
            draw_value(pixmap, v->param, cr, u, theme, t);
        } else if (const auto* a = std::get_if<cell::Action>(&c)) {
            // The action's label is centred by its measured width at the current x scale.
            const float w = lettering_.width(a->label, dialog::TEXT_SIZE, t.sx);
            text(lettering_, pixmap, a->label, cr, cr.x + cr.w / 2.0f - w / 2.0f, u, rows_clip(), t);
        } else {
            // The remaining alternatives are Choice, CustomChoice and GlyphChoice. Each has a
            // `param`, which `draw_choice` dereferences.
            draw_choice(pixmap, c, cr, u, t);
        }
    }
}

// A rounded box, filled while the parameter is on; drawn only when wholly inside the rows area.
void Table::draw_toggle(::raster::PixmapMut& pixmap, ParamIndex param, const Rect& cell, Rgba colour,
                        const theme::Theme& theme, const ::raster::Transform& t) const {
    const Rect box{cell.x + cell.w / 2.0f + TOGGLE_BOX.x, cell.y + TOGGLE_BOX.y, TOGGLE_BOX.w, TOGGLE_BOX.h};
    if (!within_rows(box.y, box.y + box.h)) return;
    const auto path = ondrel_core::widget::rounded_rect(box, 2.0f);
    // Same 0.5 threshold as the flip in `press`. The fill is skipped when there is no path.
    if (cache_.at(param) >= 0.5f && path)
        pixmap.fill_path(*path, ::raster::Paint::solid(theme.accent.color()), ::raster::FillRule::Winding, t);
    // The outline is stroked whether or not the box is on.
    stroke(pixmap, path, colour, 1.0f, ::raster::LineCap::Butt, t);
}

// A bar filled from its origin (the middle for a bipolar parameter) to the value, edges on whole
// pixels, under the value's text.
void Table::draw_value(::raster::PixmapMut& pixmap, ParamIndex param, const Rect& cell, Rgba colour,
                       const theme::Theme& theme, const ::raster::Transform& t) const {
    const float sx = t.sx;
    // The bar is inset CELL_PAD on both sides of the cell.
    const float left = cell.x + CELL_PAD, bw = cell.w - 2.0f * CELL_PAD;
    // Clipped by hand to the rows area, so a half-scrolled row shows part of its bar.
    const float y0 = std::max(cell.y + BAR_TOP, rows_top()), y1 = std::min(cell.y + BAR_BOTTOM, rows_bottom());
    if (y1 > y0 && bw > 0.0f) {
        list::fill(pixmap, Rect{left, y0, bw, y1 - y0}, BAR_TRACK, t);
        const float n = normalized(param);
        const float o = is_bipolar(specs_[param]) ? 0.5f : 0.0f;
        // Puts the fill's edges on device pixels; with sx 2, x 10.3 becomes round(20.6) / 2 =
        // 10.5.
        const auto snap = [sx](float x) { return std::round(x * sx) / sx; };
        // Spans from the origin to the value in either direction; a bipolar n of 0.25 fills from a
        // quarter to half of the width.
        const float a = snap(left + std::min(n, o) * bw), b = snap(left + std::max(n, o) * bw);
        list::fill(pixmap, Rect{a, y0, b - a, y1 - y0}, theme.accent, t);
    }
    // The value text is drawn even when the bar is clipped away entirely.
    text(lettering_, pixmap, specs_[param].format(cache_.at(param)), cell, cell.x + VALUE_TEXT, colour, rows_clip(), t);
}

// The label of the value (after its glyph for a glyph choice) and a chevron at the right edge.
void Table::draw_choice(::raster::PixmapMut& pixmap, const Cell& c, const Rect& cell, Rgba colour,
                        const ::raster::Transform& t) const {
    // Draw_row calls this only for choice alternatives, which all carry a parameter.
    const ParamIndex p = *param_of(c);
    float x = cell.x + CELL_PAD;
    if (const auto* gc = std::get_if<cell::GlyphChoice>(&c)) {
        const Rect gb{cell.x + GLYPH_BOX.x, cell.y + GLYPH_BOX.y, GLYPH_BOX.w, GLYPH_BOX.h};
        if (within_rows(gb.y, gb.y + gb.h) && gc->glyph) {
            // Rounds the same way `menu` picks its selected row, with negatives and NaN mapped to
            // 0.
            const float at = std::round(cache_.at(p));
            gc->glyph(pixmap, gb, at > 0.0f ? static_cast<std::size_t>(at) : 0, colour, t);
        }
        x = cell.x + GLYPH_TEXT;
    }
    text(lettering_, pixmap, specs_[p].format(cache_.at(p)), cell, x, colour, rows_clip(), t);
    const float y = cell.y;
    // The chevron is drawn only when the band from y + 7.5 to y + 12.5 lies inside the rows area.
    if (y + 7.5f >= rows_top() && y + 12.5f <= rows_bottom()) {
        const float cx = cell.x + cell.w - CHEVRON_IN, cy = y + 10.0f;
        ::raster::PathBuilder b;
        // A downward V, 5 px wide and 2.5 px tall, centred 10 px into the row.
        b.move_to(cx - 2.5f, cy - 1.25f);
        b.line_to(cx, cy + 1.25f);
        b.line_to(cx + 2.5f, cy - 1.25f);
        stroke(pixmap, b.finish(), colour, 1.2f, ::raster::LineCap::Round, t);
    }
}

void Table::draw_scroll_bar(::raster::PixmapMut& pixmap, const theme::Theme& theme,
                            const ::raster::Transform& t) const {
    const float overflow = content() - visible();
    // No bar when the rows fit or when the overflow is NaN.
    if (!(overflow > 0.0f)) return;
    const Rect& track = geometry_.track;
    list::fill(pixmap, track, theme.scroll_track, t);
    list::fill(pixmap, list::scroll_thumb(track, visible(), content(), scroll_, t.sy), theme.scroll_thumb, t);
}

Cursor Table::cursor(float x, float y) const {
    // The close box takes priority over any cell under it.
    if (closable_ && close_hit().contains(x, y)) return Cursor::Hand;
    const auto h = hit(x, y);
    if (!h) return Cursor::Arrow;
    const Cell& c = rows_[h->first].cells[h->second];
    if (std::holds_alternative<cell::Label>(c)) return Cursor::Arrow;
    // Value bars show a horizontal drag cursor because a press and move there drags them.
    if (std::holds_alternative<cell::Value>(c)) return Cursor::HorizontalDrag;
    return Cursor::Hand;
}

std::optional<Rect> Table::opaque() const { return dialog::inset_opaque(rect_); }

void Table::end_drag(editor::Parameters& params) {
    // Clears `drag_` and, if a drag was open, ends the edit that `press` began.
    if (const auto d = std::exchange(drag_, std::nullopt)) params.edit(editor::op::end(d->param));
}

void Table::on_close(editor::PanelContext& context) { end_drag(context.params); }

Reply Table::on_input(const ondrel_core::input::RawKind& event, double, editor::PanelContext& context) {
    auto& params = context.params;
    // Dispatches by raw event kind; the event time is not used.
    return panel::split(
        event, [&](const raw::Press& p) { return press(p, params); },
        [&](const raw::Move& m) { return moved(m, params); }, [&](const raw::Release&) { return release(params); },
        [&](const raw::Wheel& w) { return wheel(w, params); });
}

// A press edits the cell under it: a value bar starts a drag (command resets it), a toggle flips,
// an action runs, a choice opens its menu.
Reply Table::press(const raw::Press& p, editor::Parameters& params) {
    using namespace editor;
    const float px = p.position.x, py = p.position.y;
    // The close box is checked before the cells, as in `cursor`.
    if (closable_ && close_hit().contains(px, py)) return panel::reply::Close{};
    const auto h = hit(px, py);
    if (!h) return panel::reply::Ignored{};
    // Ends any earlier drag first, so each begin made below is paired with one end.
    end_drag(params);
    const Cell& c = rows_[h->first].cells[h->second];
    const bool command = p.modifiers.command != 0;
    if (const auto* v = std::get_if<cell::Value>(&c)) {
        // A command-press resets the value instead of starting a drag.
        if (command) {
            params.edit(op::reset(v->param));
        } else {
            // Records the normalized start value and the press x; `moved` measures the drag from
            // these.
            drag_ = Drag{v->param, normalized(v->param), px};
            params.edit(op::begin(v->param));
        }
        return panel::reply::Handled{};
    }
    if (const auto* tg = std::get_if<cell::Toggle>(&c)) {
        // Flips between 0 and 1 using the cached value, read with the same threshold as drawing.
        params.edit(op::set_once(tg->param, cache_.at(tg->param) >= 0.5f ? 0.0f : 1.0f));
        return panel::reply::Handled{};
    }
    if (const auto* a = std::get_if<cell::Action>(&c)) {
        // An action without a callback still counts as handled.
        if (a->run) a->run(params);
        return panel::reply::Handled{};
    }
    if (std::holds_alternative<cell::Label>(c)) return panel::reply::Ignored{};
    const Rect cr = cell_rect(h->first, h->second);
    std::optional<Setter> setter;
    std::optional<GlyphDrawer> glyph;
    // Only CustomChoice supplies a setter and only GlyphChoice a glyph; no items are dimmed here.
    if (const auto* cc = std::get_if<cell::CustomChoice>(&c)) setter = cc->setter;
    if (const auto* gc = std::get_if<cell::GlyphChoice>(&c)) glyph = gc->glyph;
    return panel::reply::Open{std::make_unique<list::List>(
        menu(*param_of(c), cr, frame_width_, frame_height_, std::move(setter), {}, std::move(glyph)))};
}

Reply Table::moved(const raw::Move& m, editor::Parameters& params) {
    const float px = m.position.x, py = m.position.y;
    if (drag_) {
        // Maps the horizontal offset from the press to a new normalized value, with 300 px
        // covering the range. Hover is not tracked while dragging, and no rects are returned; the
        // repaint comes from `on_update` after refresh.
        const float n = VALUE_DRAG.moved(drag_->start, px - drag_->start_x, m.modifiers);
        params.edit(editor::op::set_normalised(drag_->param, n));
        return panel::reply::Ignored{};
    }
    std::vector<Rect> rects;
    const auto now = hit(px, py);
    // Repaints only the old and new hovered cells, and only when the hovered cell changes.
    if (now != hovered_) {
        if (hovered_)
            if (const auto old = clipped_cell(hovered_->first, hovered_->second)) rects.push_back(*old);
        if (now)
            if (const auto cell = clipped_cell(now->first, now->second)) rects.push_back(*cell);
        hovered_ = now;
    }
    if (closable_) {
        const bool over = close_hit().contains(px, py);
        if (over != close_hover_) {
            close_hover_ = over;
            rects.push_back(close_hit());
        }
    }
    // An empty list of rects when nothing changed.
    return Reply::repaint(std::move(rects));
}

Reply Table::release(editor::Parameters& params) {
    // A release with no open drag is ignored.
    if (!drag_) return panel::reply::Ignored{};
    end_drag(params);
    return panel::reply::Handled{};
}

// Over a value bar the wheel nudges the value a step per event whatever the line count; elsewhere
// it scrolls.
Reply Table::wheel(const raw::Wheel& w, editor::Parameters& params) {
    using ondrel_model::value_drag::WHEEL_STEP;
    const float d = w.delta.y;
    if (const auto h = hit(w.position.x, w.position.y)) {
        if (const auto* v = std::get_if<cell::Value>(&rows_[h->first].cells[h->second])) {
            // A zero or NaN delta is ignored. Only the delta's sign is used for values, so one
            // event gives one step.
            if (!(d != 0.0f) || std::isnan(d)) return panel::reply::Ignored{};
            const float step = WHEEL_STEP * ondrel_model::value_drag::scale(w.modifiers) * (d > 0.0f ? 1.0f : -1.0f);
            // The nudged value is clamped to the normalized range [0, 1].
            params.edit(editor::op::set_normalised_once(v->param, std::clamp(normalized(v->param) + step, 0.0f, 1.0f)));
            return panel::reply::Handled{};
        }
    }
    const float before = scroll_;
    // One ROW per unit of delta, with a positive delta scrolling up; scroll 30 and d 1 give 10.
    // The result is clamped to [0, max_scroll].
    const float next = std::clamp(scroll_ - ROW * d, 0.0f, max_scroll());
    // A NaN delta leaves the scroll as it was.
    if (!std::isnan(next)) scroll_ = next;
    // Reports handled only when the scroll actually moved.
    return scroll_ != before ? Reply(panel::reply::Handled{}) : Reply(panel::reply::Ignored{});
}

panel::PanelRefresh Table::on_update(editor::PanelContext& context) {
    std::vector<Rect> rects;
    // Refreshes from the current model and repaints each dirty row clipped to the rows area; rows
    // scrolled out of view are dropped.
    for (const std::size_t row : refresh(context.params.model()))
        if (const auto r = row_rect(row)) rects.push_back(*r);
    if (rects.empty()) return panel::PanelRefresh::nothing();
    return panel::PanelRefresh::some(std::move(rects));
}

std::string Table::debug_text() const {
    return fmt::format("Table {{ rect: ({}, {}, {}, {}), rows: {}, scroll: {} }}", rect_.x, rect_.y, rect_.w, rect_.h,
                       rows_.size(), scroll_);
}

}  // namespace ondrel::table
