/*
 * Implements the list panel declared in list.h. Layout comes from the rectangle and row count
 * through content(), visible() and overflow(). draw paints the rows clipped to an area inset 3
 * pixels top and bottom. input changes the shared scroll_, selected_, hovered_, pressed_ and
 * thumb_drag_ fields: a press grabs the thumb, pages the track or selects a row; a release on the
 * pressed row picks it; moves drag or re-hover; the wheel scrolls; keys move the selection and
 * reveal it.
 */
#include "ondrel/list.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/invariant.h"
#include "ondrel/dialog.h"
#include "ondrel/messages.h"

namespace ondrel::list {
namespace {

namespace raw = ondrel_core::input::raw;
namespace reply = panel::reply;
using ondrel_core::input::Cursor;
using ondrel_core::input::Key;

// Intersects a row with the vertical band [top, bottom); a row with no height left, or NaN bounds,
// gives none because the comparison fails.
std::optional<Rect> clip_rows(const Rect& row, float top, float bottom) {
    const float y0 = std::max(row.y, top), y1 = std::min(row.y + row.h, bottom);
    if (!(y1 > y0)) return std::nullopt;
    return Rect{row.x, y0, row.w, y1 - y0};
}

}  // namespace

// Empty, negative or NaN sizes draw nothing, as does a rectangle the raster refuses.
void fill(::raster::PixmapMut& pixmap, const Rect& rect, Rgba colour, const ::raster::Transform& t) {
    if (!(rect.w > 0.0f) || !(rect.h > 0.0f)) return;
    if (const auto r = ::raster::Rect::from_xywh(rect.x, rect.y, rect.w, rect.h))
        pixmap.fill_rect(*r, ::raster::Paint::solid(colour.color()), t);
}

List::List(Rect rect, std::vector<std::string> items, OnPick on_pick)
    : rect_(rect), items_(std::move(items)), lettering_(tooltip::Lettering::shared()), on_pick_(std::move(on_pick)) {}

List&& List::with_glyph(Glyph glyph) && {
    glyph_ = std::move(glyph);
    return std::move(*this);
}

List&& List::with_dimmed(std::vector<bool> flags) && {
    dimmed_ = std::move(flags);
    return std::move(*this);
}

// Example: height 96 (visible 90), 20 items (overflow 270), index 10: a = 180 - 36 = 144, so
// scroll is 144 and row 10 sits 36 pixels from the top with 36 below it, centred.
List&& List::with_selected(std::size_t index) && {
    if (index < items_.size()) {
        selected_ = index;
        const float a = ROW * static_cast<float>(index) - (visible() - ROW) / 2.0f;
        scroll_ = std::min(std::max(overflow(), 0.0f), std::max(a, 0.0f));
    }
    return std::move(*this);
}

// Callers use this only when bar() holds, so overflow() is positive. Example with the numbers
// above: track 86, height max(16, 90*86/360 = 21.5) = 21.5, top = round(y + 5 + 64.5*144/270) = y
// + 39.
std::pair<float, float> List::thumb() const noexcept {
    const float track = rect_.h - 10.0f;
    const float height = std::min(track, std::max(16.0f, visible() * track / content()));
    const float top = std::round(rect_.y + 5.0f + (track - height) * scroll_ / overflow());
    return {top, std::round(top + height)};
}

// Hits count only inside the area inset 1 pixel at the sides and 3 at top and bottom, and left of
// the 9-pixel scrollbar column when there is one. Example: py 40 below the area top with scroll 0
// gives row floor(40/18) = 2.
std::optional<std::size_t> List::row_at(float px, float py) const noexcept {
    const Rect& r = rect_;
    if (!(px >= r.x + 1.0f && px < r.x + r.w - 1.0f && py >= r.y + 3.0f && py < r.y + r.h - 3.0f)) return std::nullopt;
    if (bar() && !(px < r.x + r.w - 9.0f)) return std::nullopt;
    const float i = std::floor((py - (r.y + 3.0f) + scroll_) / ROW);
    if (!(i >= 0.0f) || i >= static_cast<float>(items_.size())) return std::nullopt;
    return static_cast<std::size_t>(i);
}

// Used for hover repaint rectangles, so it covers the full width and is clipped to the row area.
std::optional<Rect> List::row_rect(std::size_t row) const noexcept {
    const Rect& r = rect_;
    const Rect full{r.x + 1.0f, r.y + 3.0f + ROW * static_cast<float>(row) - scroll_, r.w - 2.0f, ROW};
    return clip_rows(full, r.y + 3.0f, r.y + r.h - 3.0f);
}

// Scrolls as little as needed: a row above the view goes to the top, a row below goes to the
// bottom, with scroll kept within [0, overflow].
void List::reveal(std::size_t row) noexcept {
    const float top = ROW * static_cast<float>(row);
    const float cap = std::max(overflow(), 0.0f);
    if (scroll_ > top) scroll_ = std::min(cap, top);
    else if (top + ROW > scroll_ + visible()) scroll_ = std::min(cap, std::max(0.0f, top + ROW - visible()));
}

// The background is inset half a device pixel so its edge falls on whole pixels at any scale.
void List::draw(::raster::PixmapMut& pixmap, const ::raster::Transform& t) const {
    const theme::Theme theme = theme::current();
    const Rect& r = rect_;
    const float px = 1.0f / t.sx;
    dialog::fill_rounded(pixmap, Rect{r.x + px / 2.0f, r.y + px / 2.0f, r.w - px, r.h - px}, theme.background, t);

    const float area_top = r.y + 3.0f, area_bottom = r.y + r.h - 3.0f;
    const float row_w = bar() ? r.w - 10.0f : r.w - 2.0f;
    const auto [ascent, descent] = lettering_.line_metrics(dialog::TEXT_SIZE);
    const Rect clip{r.x + 1.0f, area_top, row_w, area_bottom - area_top};
    // Starts at the first row that is even partly visible and stops at the first row whose top is
    // past the area.
    for (auto i = static_cast<std::size_t>(std::max(std::floor(scroll_ / ROW), 0.0f)); i < items_.size(); ++i) {
        const float top = area_top + ROW * static_cast<float>(i) - scroll_;
        if (!(top < area_bottom)) break;
        const auto row = clip_rows(Rect{r.x + 1.0f, top, row_w, ROW}, area_top, area_bottom);
        // The selected fill wins over the hover fill.
        if (row && selected_ == i) fill(pixmap, *row, theme.accent, t);
        else if (row && hovered_ == i) fill(pixmap, *row, theme.hover, t);
        const bool dim = i < dimmed_.size() && dimmed_[i];
        const Rgba colour = dim ? theme.text_dim : theme.text;
        float x = r.x + 9.0f;
        if (glyph_) {
            x = r.x + 33.0f;
            const Rect g{r.x + 9.0f, top + 3.0f, 18.0f, 12.0f};
            // The glyph is drawn only when it fits wholly inside the row area, since it is not
            // clipped the way the text is.
            if (g.y >= area_top && g.y + g.h <= area_bottom) glyph_(pixmap, g, i, colour, t);
        }
        // The text is centred vertically in the row by the line metrics and clipped to the row
        // column, which excludes the scrollbar.
        lettering_.draw(pixmap, items_[i], colour.color(), dialog::TEXT_SIZE, t, x,
                        top + (ROW + ascent + descent) / 2.0f, clip);
    }
    if (bar()) {
        fill(pixmap, Rect{r.x + r.w - 8.0f, r.y + 5.0f, 5.0f, r.h - 10.0f}, theme.scroll_track, t);
        const auto [top, bottom] = thumb();
        fill(pixmap, Rect{r.x + r.w - 8.0f, top, 5.0f, bottom - top}, theme.scroll_thumb, t);
    }
    dialog::outline(pixmap, r, t);
}

Cursor List::cursor(float x, float y) const { return row_at(x, y) ? Cursor::Hand : Cursor::Arrow; }

// The 3-pixel border ring is left out; too small a list claims no opaque area.
std::optional<Rect> List::opaque() const {
    if (!(rect_.w > 6.0f && rect_.h > 6.0f)) return std::nullopt;
    return Rect{rect_.x + 3.0f, rect_.y + 3.0f, rect_.w - 6.0f, rect_.h - 6.0f};
}

Reply List::input(const ondrel_core::input::RawKind& event, double, editor::EditorState& state) {
    const Rect& r = rect_;
    const std::size_t n = items_.size();
    if (const auto* p = std::get_if<raw::Press>(&event)) {
        const float px = p->position.x, py = p->position.y;
        // A grab on the thumb keeps the pointer y and the scroll at that moment for the later
        // moves.
        if (bar() && px >= r.x + r.w - 8.0f) {
            const auto [top, bottom] = thumb();
            if (px < r.x + r.w - 3.0f && py >= top && py < bottom) {
                thumb_drag_ = {py, scroll_};
                return reply::Handled{};
            }
        }
        // A press elsewhere in the scrollbar column pages by a view less one row, up or down
        // depending on which side of the thumb it lands.
        if (bar() && px >= r.x + r.w - 9.0f && py >= r.y + 3.0f && py < r.y + r.h - 3.0f && px < r.x + r.w) {
            const float page = visible() - ROW;
            scroll_ = std::clamp(py < thumb().first ? scroll_ - page : scroll_ + page, 0.0f, overflow());
            return reply::Handled{};
        }
        // The press selects at once and remembers its row so that the release can confirm the
        // pick.
        pressed_ = row_at(px, py);
        if (!pressed_) return reply::Ignored{};
        selected_ = pressed_;
        return reply::Handled{};
    }
    if (const auto* rel = std::get_if<raw::Release>(&event)) {
        if (thumb_drag_) {
            thumb_drag_.reset();
            return reply::Handled{};
        }
        // Any release ends the press, so a release off the row or after a drag picks nothing.
        const auto pressed = std::exchange(pressed_, std::nullopt);
        const auto row = row_at(rel->position.x, rel->position.y);
        if (pressed && row == pressed && on_pick_) return on_pick_(*row, state);
        return reply::Ignored{};
    }
    if (const auto* m = std::get_if<raw::Move>(&event)) {
        if (thumb_drag_) {
            if (!bar()) base::stop(messages::DRAG_IMPLIES_BAR);
            const auto [top, bottom] = thumb();
            // Pointer travel maps onto scroll over the track minus the thumb. Example: travel 64.5
            // and overflow 270 turn a 10-pixel move into about 41.9 pixels of scroll; the floor of
            // 1 keeps the divisor positive.
            const float travel = (r.h - 10.0f) - (bottom - top);
            scroll_ = std::clamp(thumb_drag_->second + (m->position.y - thumb_drag_->first) * overflow() /
                                                           std::max(travel, 1.0f),
                                 0.0f, overflow());
            return reply::Handled{};
        }
        const auto row = row_at(m->position.x, m->position.y);
        // Nothing is repainted when the pointer stays on the same row or stays off all rows.
        if (row == hovered_) return reply::Ignored{};
        std::vector<Rect> rects;
        if (hovered_)
            if (const auto old = row_rect(*hovered_)) rects.push_back(*old);
        if (row)
            if (const auto now = row_rect(*row)) rects.push_back(*now);
        hovered_ = row;
        return Reply::repaint(std::move(rects));
    }
    if (const auto* w = std::get_if<raw::Wheel>(&event)) {
        const float before = scroll_;
        // One row per unit of wheel delta; positive y scrolls toward the top. A NaN delta leaves
        // the scroll unchanged.
        scroll_ = std::clamp(scroll_ - ROW * w->delta.y, 0.0f, std::max(overflow(), 0.0f));
        if (std::isnan(scroll_)) scroll_ = before;
        return scroll_ != before ? Reply(reply::Handled{}) : Reply(reply::Ignored{});
    }
    if (const auto* k = std::get_if<raw::Key>(&event)) {
        if (!k->down || n == 0) return reply::Ignored{};
        // Whole rows in view, at least 1. Example: visible 90 gives 5.
        const auto page = static_cast<std::size_t>(std::max(std::floor(visible() / ROW), 1.0f));
        const std::size_t last = n - 1;
        std::size_t next = 0;
        switch (k->key.code) {
            case Key::NAMED_BASE + Key::Enter:
                if (!selected_ || !on_pick_) return reply::Ignored{};
                return on_pick_(*selected_, state);
            // With no selection, every movement key except End selects row 0.
            case Key::NAMED_BASE + Key::ArrowUp: next = selected_ ? (*selected_ > 0 ? *selected_ - 1 : 0) : 0; break;
            case Key::NAMED_BASE + Key::ArrowDown: next = selected_ ? std::min(*selected_ + 1, last) : 0; break;
            case Key::NAMED_BASE + Key::Home: next = 0; break;
            case Key::NAMED_BASE + Key::End: next = last; break;
            case Key::NAMED_BASE + Key::PageUp: next = selected_ ? (*selected_ > page ? *selected_ - page : 0) : 0; break;
            case Key::NAMED_BASE + Key::PageDown: next = selected_ ? std::min(*selected_ + page, last) : 0; break;
            default: return reply::Ignored{};
        }
        selected_ = next;
        reveal(next);
        return reply::Handled{};
    }
    return reply::Ignored{};
}

// Shows "None" when no row is selected.
std::string List::debug_text() const {
    return fmt::format("List {{ rect: ({}, {}, {}, {}), items: {}, scroll: {}, selected: {} }}", rect_.x, rect_.y,
                       rect_.w, rect_.h, items_.size(), scroll_,
                       selected_ ? std::to_string(*selected_) : std::string("None"));
}

}  // namespace ondrel::list
