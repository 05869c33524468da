/*
 * Provides a scrollable list panel. Items are fixed-height rows that can carry a glyph and dimmed
 * text, with a scrollbar when they overflow. A press selects a row, and a release over the same
 * row (or Enter) calls on_pick_. ListGeometry fixes every edge from the rectangle once. scroll_ is
 * the content offset in logical units, kept within [0, overflow()]. pressed_ pairs a press with
 * its release, and drag_ holds a thumb drag's starting pointer y and scroll. The with_* builders
 * are rvalue-qualified and meant to be chained on a freshly made List.
 */
#include "ondrel/panels/list.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/invariant.h"
#include "base/numbers.h"
#include "ondrel/messages.h"
#include "ondrel/panels/dialog.h"
#include "platform/raster/path.h"

namespace ondrel::list {

namespace {

using namespace ondrel_core::input;

}  // namespace

// Rows are inset 1 horizontally and 3 from the top. The bar column begins 9 from the right edge,
// and its 5-wide track is inset 3 from the right and 5 at top and bottom. glyph.y is relative to a
// row's top; draw adds the row's top to it.
ListGeometry::ListGeometry(const Rect& r) noexcept
    : rows{r.x + 1.0f, r.y + 3.0f, r.w - 2.0f, r.h - FRAME_Y},
      rows_right(r.x + r.w - 1.0f),
      rows_bottom(r.y + r.h - 3.0f),
      rows_beside_bar(r.w - 10.0f),
      bar_left(r.x + r.w - 9.0f),
      right(r.x + r.w),
      track{r.x + r.w - 8.0f, r.y + 5.0f, 5.0f, r.h - 10.0f},
      track_right(r.x + r.w - 3.0f),
      text_x(r.x + 9.0f),
      glyph_text_x(r.x + 33.0f),
      glyph{r.x + 9.0f, 3.0f, 18.0f, 12.0f} {}

List::List(const Rect& rect, std::vector<std::string> items, OnPick on_pick)
    : rect_(rect),
      geometry_(rect),
      items_(std::move(items)),
      lettering_(tooltip::Lettering::shared()),
      on_pick_(std::move(on_pick)) {}

List List::with_glyph(Glyph glyph) && {
    glyph_ = std::move(glyph);
    return std::move(*this);
}

List List::with_dimmed(std::vector<bool> flags) && {
    dimmed_ = std::move(flags);
    return std::move(*this);
}

// Centres the chosen row in the view: with ROW = 20 and visible() = 100 (say), index 10 gives a =
// 200 − 40 = 160, clamped to [0, overflow]. An out-of-range index leaves the list unchanged.
List List::with_selected(std::size_t index) && {
    if (index < items_.size()) {
        selected_ = index;
        const float a = ROW * static_cast<float>(index) - (visible() - ROW) / 2.0f;
        scroll_ = std::min(std::max(overflow(), 0.0f), std::max(a, 0.0f));
    }
    return std::move(*this);
}

// Restores a saved view: a selection past the current items is dropped, and the scroll is clamped,
// since the item count may differ from when the view was saved.
List List::with_view(std::optional<std::size_t> selected, float scroll) && {
    selected_ = selected && *selected < items_.size() ? selected : std::nullopt;
    scroll_ = std::clamp(scroll, 0.0f, std::max(overflow(), 0.0f));
    return std::move(*this);
}

void fill(::raster::PixmapMut& pixmap, const Rect& rect, theme::Rgba colour, const ::raster::Transform& t) {
    const auto r = ::raster::Rect::from_xywh(rect.x, rect.y, rect.w, rect.h);
    if (r) pixmap.fill_rect(*r, ::raster::Paint::solid(colour.color()), t);
}

// The height is proportional to visible / content, at least 16 and at most the track. The top
// moves by the scroll's fraction of the overflow (content − visible). Both edges are rounded at
// scale, then divided back. With track.h 100, visible 100, content 400 and scroll 150: height 25,
// top = track.y + 75 × 0.5.
Rect scroll_thumb(const Rect& track, float visible, float content, float scroll, float scale) noexcept {
    const float height = std::min(track.h, std::max(16.0f, visible * track.h / content));
    const float top = base::round_half(scale * (track.y + (track.h - height) * scroll / (content - visible))) / scale;
    const float bottom = base::round_half(scale * (top + height)) / scale;
    return {track.x, top, track.w, bottom - top};
}

// Passing scale 1 snaps the thumb to whole logical units, and draw uses this same rectangle.
Rect List::thumb() const noexcept { return scroll_thumb(geometry_.track, visible(), content(), scroll_, 1.0f); }

// Points outside the row area, or on the bar's column while it shows, hit no row. The index is
// floor((py − rows.y + scroll_) / ROW). The negated comparisons also reject NaN.
std::optional<std::size_t> List::row_at(float px, float py) const noexcept {
    const ListGeometry& g = geometry_;
    if (!(px >= g.rows.x && px < g.rows_right && py >= g.rows.y && py < g.rows_bottom)) return std::nullopt;
    if (shows_bar() && !(px < g.bar_left)) return std::nullopt;
    const float index = std::floor((py - g.rows.y + scroll_) / ROW);
    if (!(index >= 0.0f) || index >= static_cast<float>(items_.size())) return std::nullopt;
    return static_cast<std::size_t>(index);
}

// The row is clipped to the row area, giving none when it is scrolled wholly out of view.
std::optional<Rect> List::hover_rect(std::size_t row) const noexcept {
    const Rect& rows = geometry_.rows;
    return Rect{rows.x, row_top(row), rows.w, ROW}.intersect(rows);
}

// Scrolls as little as possible: a row above the view brings its top to the top, and a row below
// brings its bottom to the view's bottom. Both results are clamped to the overflow.
void List::scroll_into_view(std::size_t row) noexcept {
    const float top = ROW * static_cast<float>(row);
    const float limit = std::max(overflow(), 0.0f);
    if (scroll_ > top) {
        scroll_ = std::min(limit, top);
    } else if (top + ROW > scroll_ + visible()) {
        scroll_ = std::min(limit, std::max(0.0f, top + ROW - visible()));
    }
}

std::string List::debug_text() const {
    return fmt::format("List {{ rect: ({}, {}, {}, {}), items: {}, scroll: {}, selected: {} }}", rect_.x, rect_.y,
                       rect_.w, rect_.h, items_.size(), scroll_,
                       selected_ ? fmt::format("{}", *selected_) : std::string("none"));
}

// Drawing starts at the first row the scroll reaches and stops at the first row whose top is past
// the area. A selected row takes the accent and hides any hover. The outline is drawn last, over
// everything.
void List::draw(::raster::PixmapMut& pixmap, const ::raster::Transform& t) const {
    const theme::Theme theme = theme::current();
    const float x = rect_.x, y = rect_.y, w = rect_.w, h = rect_.h;
    const float px = 1.0f / t.sx;
    // The half-pixel inset keeps the background's anti-aliased edge under the one-pixel outline
    // drawn at the end.
    const Rect inset{x + 0.5f * px, y + 0.5f * px, w - px, h - px};
    dialog::fill_rounded(pixmap, inset, theme.background, t);

    const ListGeometry& g = geometry_;
    const Rect area{g.rows.x, g.rows.y, row_width(), visible()};
    const auto [ascent, descent] = lettering_.line_metrics(dialog::TEXT_SIZE);
    const float area_bottom = g.rows_bottom;
    const auto first = static_cast<std::size_t>(std::max(std::floor(scroll_ / ROW), 0.0f));
    for (std::size_t i = first; i < items_.size(); ++i) {
        const float top = row_top(i);
        if (!(top < area_bottom)) break;
        if (const auto row = Rect{area.x, top, area.w, ROW}.intersect(area)) {
            if (selected_ == i) {
                fill(pixmap, *row, theme.accent, t);
            } else if (hovered_ == i) {
                fill(pixmap, *row, theme.hover, t);
            }
        }
        // dimmed_ may be shorter than items_; rows past its end count as not dimmed.
        const bool dim = i < dimmed_.size() && dimmed_[i];
        const theme::Rgba colour = dim ? theme.text_dim : theme.text;
        float text_x = g.text_x;
        if (glyph_) {
            text_x = g.glyph_text_x;
            const Rect mark{g.glyph.x, top + g.glyph.y, g.glyph.w, g.glyph.h};
            // A glyph is drawn only when its whole mark lies inside the row area; text is clipped
            // instead.
            if (mark.y >= g.rows.y && mark.y + mark.h <= area_bottom) glyph_(pixmap, mark, i, colour, t);
        }
        const float baseline = top + (ROW + ascent + descent) / 2.0f;
        lettering_.draw(pixmap, items_[i], colour.color(), dialog::TEXT_SIZE, t, text_x, baseline, area);
    }

    if (shows_bar()) {
        fill(pixmap, track(), theme.scroll_track, t);
        fill(pixmap, thumb(), theme.scroll_thumb, t);
    }
    dialog::outline_in(pixmap, rect_, theme.outline, t, px);
}

panel::Cursor List::cursor(float x, float y) const { return row_at(x, y) ? panel::Cursor::Hand : panel::Cursor::Arrow; }

std::optional<Rect> List::opaque() const { return dialog::inset_opaque(rect_); }

Reply List::input(const panel::RawKind& event, double, panel::Context& context) {
    return panel::split(
        event, [&](const raw::Press& p) { return press(p); },
        [&](const raw::Release& r) { return release(r, context); }, [&](const raw::Move& m) { return moved(m); },
        [&](const raw::Wheel& w) { return wheel(w); }, [&](const raw::Key& k) { return key(k, context); });
}

// A press on the thumb grabs it, elsewhere in the bar's column pages; on a row it selects.
Reply List::press(const raw::Press& p) {
    const ListGeometry& g = geometry_;
    const float px = p.position.x, py = p.position.y;
    // The thumb is tested first so a press on it drags rather than pages. The drag keeps the
    // press's y and scroll so later moves are measured from them.
    if (shows_bar() && px >= g.track.x) {
        const Rect th = thumb();
        if (px < g.track_right && py >= th.y && py < th.y + th.h) {
            drag_ = ThumbDrag{py, scroll_};
            return panel::reply::Handled{};
        }
    }
    if (shows_bar() && px >= g.bar_left && py >= g.rows.y && py < g.rows_bottom && px < g.right) {
        // Paging by visible() − ROW keeps one row of the old view in sight.
        const float page = visible() - ROW;
        scroll_ += py < thumb().y ? -page : page;
        scroll_ = std::clamp(scroll_, 0.0f, overflow());
        return panel::reply::Handled{};
    }
    // The row is selected on press, but picked only if the release lands on the same row.
    pressed_ = row_at(px, py);
    if (!pressed_) return panel::reply::Ignored{};
    selected_ = pressed_;
    return panel::reply::Handled{};
}

Reply List::release(const raw::Release& r, panel::Context& context) {
    if (drag_) {
        drag_.reset();
        return panel::reply::Handled{};
    }
    // pressed_ is cleared on every release, so a later release without a press never picks.
    const auto pressed = std::exchange(pressed_, std::nullopt);
    const auto row = row_at(r.position.x, r.position.y);
    if (pressed && row == pressed) return on_pick_(*row, context);
    return panel::reply::Ignored{};
}

Reply List::moved(const raw::Move& m) {
    if (drag_) {
        if (!shows_bar()) base::stop(messages::DRAG_IMPLIES_BAR);
        // The thumb's free travel maps onto the whole overflow: with travel 75 and overflow 300, a
        // 10-unit drag scrolls 40. The max with 1 keeps a near-zero travel from blowing up the
        // ratio.
        const float travel = geometry_.track.h - thumb().h;
        scroll_ = std::clamp(drag_->scroll + (m.position.y - drag_->y) * overflow() / std::max(travel, 1.0f), 0.0f,
                             overflow());
        return panel::reply::Handled{};
    }
    const auto row = row_at(m.position.x, m.position.y);
    // Only the old and new hover rows are repainted, and nothing repaints when the hover row is
    // unchanged.
    if (row == hovered_) return panel::reply::Ignored{};
    std::vector<Rect> rects;
    if (hovered_) {
        if (const auto r = hover_rect(*hovered_)) rects.push_back(*r);
    }
    if (row) {
        if (const auto r = hover_rect(*row)) rects.push_back(*r);
    }
    hovered_ = row;
    return Reply::repaint(std::move(rects));
}

Reply List::wheel(const raw::Wheel& w) {
    const float before = scroll_;
    // Each wheel unit scrolls one row, and a positive delta.y scrolls up. A scroll clamped to no
    // change answers Ignored.
    scroll_ = std::clamp(scroll_ - ROW * w.delta.y, 0.0f, std::max(overflow(), 0.0f));
    if (scroll_ == before) return panel::reply::Ignored{};
    return panel::reply::Handled{};
}

Reply List::key(const raw::Key& k, panel::Context& context) {
    // Only named keys pressed down act, and never on an empty list. With nothing selected, every
    // movement key except End goes to row 0. Paging moves by whole visible rows, at least 1, and
    // the comparisons keep the unsigned subtraction from wrapping.
    if (!k.down || items_.empty() || !k.key.is_named()) return panel::reply::Ignored{};
    const std::size_t last = items_.size() - 1;
    const auto page = static_cast<std::size_t>(std::max(std::floor(visible() / ROW), 1.0f));
    std::size_t row = 0;
    switch (k.key.code - Key::NAMED_BASE) {
        case Key::Enter:
            if (!selected_) return panel::reply::Ignored{};
            return on_pick_(*selected_, context);
        case Key::ArrowUp: row = selected_ ? (*selected_ > 0 ? *selected_ - 1 : 0) : 0; break;
        case Key::ArrowDown: row = selected_ ? std::min(*selected_ + 1, last) : 0; break;
        case Key::Home: row = 0; break;
        case Key::End: row = last; break;
        case Key::PageUp: row = selected_ ? (*selected_ > page ? *selected_ - page : 0) : 0; break;
        case Key::PageDown: row = selected_ ? std::min(*selected_ + page, last) : 0; break;
        default: return panel::reply::Ignored{};
    }
    selected_ = row;
    scroll_into_view(row);
    return panel::reply::Handled{};
}

}  // namespace ondrel::list
