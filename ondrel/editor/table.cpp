#include "ondrel/editor/table.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/floats.h"
#include "ondrel-core/widget.h"
#include "ondrel/editor/editor_state.h"
#include "ondrel/panels/dialog.h"
#include "platform/raster/path.h"

namespace ondrel::table {
namespace {

namespace raw = ondrel_core::input::raw;
using ondrel_core::input::Cursor;
using ondrel_core::input::Modifiers;

constexpr Rgba HEADER_TEXT{141, 141, 146, 255};
constexpr Rgba BAR_TRACK{255, 255, 255, 22};
constexpr float MENU_ROWS = 10.0f;

std::optional<Rect> clip_y(const Rect& r, float top, float bottom) {
    const float y0 = std::max(r.y, top), y1 = std::min(r.y + r.h, bottom);
    if (!(y1 > y0) || !(r.w > 0.0f)) return std::nullopt;
    return Rect{r.x, y0, r.w, y1 - y0};
}

std::optional<Rect> intersect(const Rect& a, const Rect& b) {
    const float x0 = std::max(a.x, b.x), x1 = std::min(a.x + a.w, b.x + b.w);
    const float y0 = std::max(a.y, b.y), y1 = std::min(a.y + a.h, b.y + b.h);
    if (!(x1 > x0) || !(y1 > y0)) return std::nullopt;
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

void stroke(::raster::PixmapMut& pixmap, const std::optional<::raster::Path>& path, Rgba colour, float width,
            ::raster::LineCap cap, const ::raster::Transform& t) {
    if (!path) return;
    const ::raster::Stroke s{width, 4.0f, cap, ::raster::LineJoin::Miter};
    pixmap.stroke_path(*path, ::raster::Paint::solid(colour.color()), s, t);
}

using base::same_bits;

bool is_bipolar(const ondrel_model::param::ParamSpec& spec) {
    using K = ondrel_model::param::Taper::Kind;
    return spec.taper.kind == K::Bipolar || spec.taper.kind == K::BipolarExp;
}

}  // namespace

std::optional<ParamIndex> param_of(const Cell& c) noexcept {
    return std::visit(
        [](const auto& v) -> std::optional<ParamIndex> {
            if constexpr (requires { v.param; }) return v.param;
            else return std::nullopt;
        },
        c);
}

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

Table::Table(Rect rect, std::vector<Column> columns, std::vector<Row> rows, const editor::EditorState& state)
    : columns_(std::move(columns)),
      rows_(std::move(rows)),
      specs_(state.model().specs()),
      lettering_(tooltip::Lettering::shared()),
      rect_(rect),
      frame_width_(state.layout().width),
      frame_height_(state.layout().height) {
    refresh(state.model());
}

float Table::column_x(std::size_t column) const noexcept {
    float x = rect_.x + 1.0f;
    for (std::size_t j = 0; j < column && j < columns_.size(); ++j) x += columns_[j].width;
    return x;
}

Rect Table::cell_rect(std::size_t row, std::size_t column) const noexcept {
    return {column_x(column), rows_top() + ROW * static_cast<float>(row) - scroll_, columns_[column].width, ROW};
}

std::optional<Rect> Table::clipped_cell(std::size_t row, std::size_t column) const noexcept {
    return clip_y(cell_rect(row, column), rows_top(), rows_bottom());
}

std::optional<Rect> Table::row_rect(std::size_t row) const noexcept {
    const Rect r{rect_.x + 1.0f, rows_top() + ROW * static_cast<float>(row) - scroll_, rect_.w - 2.0f, ROW};
    return clip_y(r, rows_top(), rows_bottom());
}

std::optional<std::pair<std::size_t, std::size_t>> Table::hit(float px, float py) const noexcept {
    if (!(py >= rows_top() && py < rows_bottom() && px >= rect_.x + 1.0f && px < rect_.x + rect_.w - 1.0f))
        return std::nullopt;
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

std::vector<std::size_t> Table::refresh(const Model& model) {
    if (cache_.empty()) {
        for (const Row& row : rows_)
            for (const Cell& c : row.cells)
                if (const auto p = param_of(c); p && std::find(watched_.begin(), watched_.end(), *p) == watched_.end())
                    watched_.push_back(*p);
        cache_.assign(specs_.size(), std::numeric_limits<float>::quiet_NaN());
        dim_cache_.assign(rows_.size(), false);
    }
    std::vector<bool> changed(cache_.size(), false);
    for (const ParamIndex p : watched_) {
        const float v = model.value(p);
        if (!same_bits(v, cache_.at(p))) {
            cache_[p] = v;
            changed[p] = true;
        }
    }
    std::vector<std::size_t> dirty;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const bool dim = rows_[i].dim && rows_[i].dim(model);
        bool d = dim != dim_cache_[i];
        for (const Cell& c : rows_[i].cells)
            if (const auto p = param_of(c); p && changed[*p]) d = true;
        dim_cache_[i] = dim;
        if (d) dirty.push_back(i);
    }
    return dirty;
}

float Table::normalized(ParamIndex param) const { return specs_[param].normalize(cache_.at(param)); }

list::List Table::menu(ParamIndex param, const Rect& c, float frame_width, float frame_height,
                       std::optional<Setter> setter, std::vector<bool> dimmed, std::optional<GlyphDrawer> glyph) const {
    const auto& spec = specs_[param];
    const auto labels = spec.kind.is_continuous() ? ondrel_model::param::Labels{} : spec.label_texts();
    const float n = std::max(std::min(static_cast<float>(labels.size()), MENU_ROWS), 1.0f);
    const float width = std::max(c.w, glyph ? 130.0f : 100.0f);
    const float below = frame_height - 2.0f - (c.y + c.h + 1.0f);
    const float above = c.y - 3.0f;
    const float fit_below = std::min(n, std::max(1.0f, std::floor((below - 6.0f) / list::ROW)));
    float top = 0.0f, height = 0.0f;
    if (below >= above || fit_below >= n) {
        top = c.y + c.h + 1.0f;
        height = fit_below * list::ROW + 6.0f;
    } else {
        const float rows = std::min(n, std::max(1.0f, std::floor((above - 6.0f) / list::ROW)));
        height = rows * list::ROW + 6.0f;
        top = c.y - 1.0f - height;
    }
    const float x = std::max(std::min(c.x, frame_width - 2.0f - width), 2.0f);

    std::vector<std::string> items(labels.begin(), labels.end());
    auto pick = [param, setter = std::move(setter)](std::size_t index, editor::EditorState& state) -> Reply {
        std::function<void(Edit&, float)> through;
        if (setter) through = [s = *setter](Edit& e, float v) { s(e, static_cast<std::size_t>(v)); };
        state.edit(editor::op::set_through(param, static_cast<float>(index), std::move(through)));
        return panel::reply::Close{};
    };
    const float at = std::round(cache_.at(param));
    list::List out = list::List(Rect{x, top, width, height}, std::move(items), std::move(pick))
                         .with_selected(at > 0.0f ? static_cast<std::size_t>(at) : 0)
                         .with_dimmed(std::move(dimmed));
    if (glyph) return std::move(out).with_glyph(std::move(*glyph));
    return out;
}

void Table::text(const tooltip::Lettering& lettering, ::raster::PixmapMut& pixmap, std::string_view text,
                 const Rect& cell, float x, Rgba colour, const Rect& clip, const ::raster::Transform& t) {
    const auto area = intersect(cell, clip);
    if (!area) return;
    const auto [ascent, descent] = lettering.line_metrics(dialog::TEXT_SIZE);
    const float baseline = cell.y + cell.h / 2.0f + (ascent + descent) / 2.0f;
    lettering.draw(pixmap, text, colour.color(), dialog::TEXT_SIZE, t, x, baseline, *area);
}

void Table::draw(::raster::PixmapMut& pixmap, const ::raster::Transform& t) const {
    const theme::Theme theme = theme::current();
    const Rect& r = rect_;
    const float sx = t.sx, sy = t.sy, px = 1.0f / sx;
    dialog::fill_rounded(pixmap, Rect{r.x + px / 2.0f, r.y + px / 2.0f, r.w - px, r.h - px}, theme.background, t);

    const Rect header_clip{r.x + 1.0f, r.y + 1.0f, r.w - 2.0f, HEADER};
    for (std::size_t j = 0; j < columns_.size(); ++j) {
        const Rect h{column_x(j), r.y + 1.0f, columns_[j].width, HEADER};
        text(lettering_, pixmap, columns_[j].title, h, h.x + 6.0f, HEADER_TEXT, header_clip, t);
    }
    list::fill(pixmap, Rect{r.x + 1.0f, r.y + 21.0f - px, r.w - 2.0f, px}, theme.outline, t);
    if (closable_) theme::draw_close(pixmap, Rect{r.x + r.w - 19.0f, r.y + 3.0f, 16.0f, 16.0f}, close_hover_, t);

    const float top = rows_top(), bottom = rows_bottom();
    const Rect rows_clip{r.x + 1.0f, top, r.w - 2.0f, bottom - top};
    for (auto i = static_cast<std::size_t>(std::max(std::floor(scroll_ / ROW), 0.0f)); i < rows_.size(); ++i) {
        const float row_top = top + ROW * static_cast<float>(i) - scroll_;
        if (!(row_top < bottom)) break;
        const Rgba u = dim_cache_[i] ? theme.text_dim : theme.text;
        const std::size_t cells = std::min(rows_[i].cells.size(), columns_.size());
        for (std::size_t j = 0; j < cells; ++j) {
            const Cell& c = rows_[i].cells[j];
            const Rect cr = cell_rect(i, j);
            const float xj = cr.x, wj = cr.w;
            if (hovered_ == std::pair{i, j} && !std::holds_alternative<cell::Label>(c))
                if (const auto clipped = clipped_cell(i, j)) list::fill(pixmap, *clipped, theme.hover, t);
            const auto inside = [&](float y0, float y1) { return y0 >= top && y1 <= bottom; };
            if (const auto* l = std::get_if<cell::Label>(&c)) {
                text(lettering_, pixmap, l->text, cr, xj + 6.0f, u, rows_clip, t);
            } else if (const auto* tg = std::get_if<cell::Toggle>(&c)) {
                const Rect box{xj + wj / 2.0f - 5.0f, row_top + 5.0f, 10.0f, 10.0f};
                if (inside(box.y, box.y + box.h)) {
                    const auto path = ondrel_core::widget::rounded_rect(box, 2.0f);
                    if (cache_.at(tg->param) >= 0.5f && path)
                        pixmap.fill_path(*path, ::raster::Paint::solid(theme.accent.color()),
                                         ::raster::FillRule::Winding, t);
                    stroke(pixmap, path, u, 1.0f, ::raster::LineCap::Butt, t);
                }
            } else if (const auto* v = std::get_if<cell::Value>(&c)) {
                const float left = xj + 6.0f, bw = wj - 12.0f;
                const float y0 = std::max(row_top + 4.0f, top), y1 = std::min(row_top + 16.0f, bottom);
                if (y1 > y0 && bw > 0.0f) {
                    list::fill(pixmap, Rect{left, y0, bw, y1 - y0}, BAR_TRACK, t);
                    const float n = normalized(v->param);
                    const float o = is_bipolar(specs_[v->param]) ? 0.5f : 0.0f;
                    const auto snap = [sx](float x) { return std::round(x * sx) / sx; };
                    const float a = snap(left + std::min(n, o) * bw), b = snap(left + std::max(n, o) * bw);
                    list::fill(pixmap, Rect{a, y0, b - a, y1 - y0}, theme.accent, t);
                }
                text(lettering_, pixmap, specs_[v->param].format(cache_.at(v->param)), cr, xj + 10.0f, u, rows_clip, t);
            } else if (const auto* a = std::get_if<cell::Action>(&c)) {
                const float w = lettering_.width(a->label, dialog::TEXT_SIZE, sx);
                text(lettering_, pixmap, a->label, cr, xj + wj / 2.0f - w / 2.0f, u, rows_clip, t);
            } else {
                const ParamIndex p = *param_of(c);
                float x = xj + 6.0f;
                if (const auto* g = std::get_if<cell::GlyphChoice>(&c)) {
                    const Rect gb{xj + 6.0f, row_top + 3.0f, 21.0f, 14.0f};
                    if (inside(gb.y, gb.y + gb.h) && g->glyph) {
                        const float at = std::round(cache_.at(p));
                        g->glyph(pixmap, gb, at > 0.0f ? static_cast<std::size_t>(at) : 0, u, t);
                    }
                    x = xj + 32.0f;
                }
                text(lettering_, pixmap, specs_[p].format(cache_.at(p)), cr, x, u, rows_clip, t);
                if (row_top + 7.5f >= top && row_top + 12.5f <= bottom) {
                    const float cx = xj + wj - 8.0f, cy = row_top + 10.0f;
                    ::raster::PathBuilder b;
                    b.move_to(cx - 2.5f, cy - 1.25f);
                    b.line_to(cx, cy + 1.25f);
                    b.line_to(cx + 2.5f, cy - 1.25f);
                    stroke(pixmap, b.finish(), u, 1.2f, ::raster::LineCap::Round, t);
                }
            }
        }
    }

    const float overflow = content() - visible();
    if (overflow > 0.0f) {
        const float track = r.h - 26.0f;
        list::fill(pixmap, Rect{r.x + r.w - 8.0f, r.y + 23.0f, 5.0f, track}, theme.scroll_track, t);
        const float th = std::min(track, std::max(16.0f, visible() * track / content()));
        const float ttop = std::round(sy * (r.y + 23.0f + (track - th) * scroll_ / overflow)) / sy;
        const float tbottom = std::round(sy * (ttop + th)) / sy;
        list::fill(pixmap, Rect{r.x + r.w - 8.0f, ttop, 5.0f, tbottom - ttop}, theme.scroll_thumb, t);
    }
    dialog::outline(pixmap, r, t);
}

Cursor Table::cursor(float x, float y) const {
    if (closable_ && close_hit().contains(x, y)) return Cursor::Hand;
    const auto h = hit(x, y);
    if (!h) return Cursor::Arrow;
    const Cell& c = rows_[h->first].cells[h->second];
    if (std::holds_alternative<cell::Label>(c)) return Cursor::Arrow;
    if (std::holds_alternative<cell::Value>(c)) return Cursor::HorizontalDrag;
    return Cursor::Hand;
}

std::optional<Rect> Table::opaque() const { return dialog::inset_opaque(rect_); }

void Table::end_drag(editor::EditorState& state) {
    if (const auto d = std::exchange(drag_, std::nullopt)) state.edit(editor::op::end(d->param));
}

void Table::close(editor::EditorState& state) { end_drag(state); }

Reply Table::input(const ondrel_core::input::RawKind& event, double, editor::EditorState& state) {
    using namespace editor;
    if (const auto* p = std::get_if<raw::Press>(&event)) {
        const float px = p->position.x, py = p->position.y;
        if (closable_ && close_hit().contains(px, py)) return panel::reply::Close{};
        const auto h = hit(px, py);
        if (!h) return panel::reply::Ignored{};
        end_drag(state);
        const Cell& c = rows_[h->first].cells[h->second];
        const bool command = p->modifiers.command != 0;
        if (const auto* v = std::get_if<cell::Value>(&c)) {
            if (command) {
                state.edit(op::reset(v->param));
            } else {
                drag_ = Drag{v->param, normalized(v->param), px};
                state.edit(op::begin(v->param));
            }
            return panel::reply::Handled{};
        }
        if (const auto* tg = std::get_if<cell::Toggle>(&c)) {
            state.edit(op::set_once(tg->param, cache_.at(tg->param) >= 0.5f ? 0.0f : 1.0f));
            return panel::reply::Handled{};
        }
        if (const auto* a = std::get_if<cell::Action>(&c)) {
            if (a->run) a->run(state);
            return panel::reply::Handled{};
        }
        if (std::holds_alternative<cell::Label>(c)) return panel::reply::Ignored{};
        const Rect cr = cell_rect(h->first, h->second);
        std::optional<Setter> setter;
        std::optional<GlyphDrawer> glyph;
        if (const auto* cc = std::get_if<cell::CustomChoice>(&c)) setter = cc->setter;
        if (const auto* gc = std::get_if<cell::GlyphChoice>(&c)) glyph = gc->glyph;
        return panel::reply::Open{std::make_unique<list::List>(
            menu(*param_of(c), cr, frame_width_, frame_height_, std::move(setter), {}, std::move(glyph)))};
    }
    if (const auto* m = std::get_if<raw::Move>(&event)) {
        const float px = m->position.x, py = m->position.y;
        if (drag_) {
            const float f = m->modifiers.shift ? 0.1f : 1.0f;
            const float n = std::clamp(drag_->start + (px - drag_->start_x) / DRAG_PIXELS * f, 0.0f, 1.0f);
            state.edit(op::set_normalised(drag_->param, n));
            return panel::reply::Ignored{};
        }
        std::vector<Rect> rects;
        const auto now = hit(px, py);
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
        return Reply::repaint(std::move(rects));
    }
    if (std::holds_alternative<raw::Release>(event)) {
        if (!drag_) return panel::reply::Ignored{};
        end_drag(state);
        return panel::reply::Handled{};
    }
    if (const auto* w = std::get_if<raw::Wheel>(&event)) {
        const float d = w->delta.y;
        const auto h = hit(w->position.x, w->position.y);
        if (h) {
            if (const auto* v = std::get_if<cell::Value>(&rows_[h->first].cells[h->second])) {
                if (!(d != 0.0f) || std::isnan(d)) return panel::reply::Ignored{};
                const float step = (w->modifiers.shift ? 0.001f : 0.01f) * (d > 0.0f ? 1.0f : -1.0f);
                state.edit(op::set_normalised_once(v->param, std::clamp(normalized(v->param) + step, 0.0f, 1.0f)));
                return panel::reply::Handled{};
            }
        }
        const float before = scroll_;
        const float next = std::clamp(scroll_ - ROW * d, 0.0f, max_scroll());
        if (!std::isnan(next)) scroll_ = next;
        return scroll_ != before ? Reply(panel::reply::Handled{}) : Reply(panel::reply::Ignored{});
    }
    return panel::reply::Ignored{};
}

panel::PanelRefresh Table::update(editor::EditorState& state) {
    std::vector<Rect> rects;
    for (const std::size_t row : refresh(state.model()))
        if (const auto r = row_rect(row)) rects.push_back(*r);
    if (rects.empty()) return panel::PanelRefresh::nothing();
    return panel::PanelRefresh::some(std::move(rects));
}

std::string Table::debug_text() const {
    return fmt::format("Table {{ rect: ({}, {}, {}, {}), rows: {}, scroll: {} }}", rect_.x, rect_.y, rect_.w, rect_.h,
                       rows_.size(), scroll_);
}

}  // namespace ondrel::table
