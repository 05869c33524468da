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

// A rectangle cut to another; none when nothing is left.
std::optional<Rect> clipped(const Rect& r, const Rect& to) noexcept {
    const float x0 = std::max(r.x, to.x), y0 = std::max(r.y, to.y);
    const float x1 = std::min(r.x + r.w, to.x + to.w), y1 = std::min(r.y + r.h, to.y + to.h);
    if (!(x1 > x0 && y1 > y0)) return std::nullopt;
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

List::List(const Rect& rect, std::vector<std::string> items, OnPick on_pick)
    : rect_(rect), items_(std::move(items)), lettering_(tooltip::Lettering::shared()), on_pick_(std::move(on_pick)) {}

List List::with_glyph(Glyph glyph) && {
    glyph_ = std::move(glyph);
    return std::move(*this);
}

List List::with_dimmed(std::vector<bool> flags) && {
    dimmed_ = std::move(flags);
    return std::move(*this);
}

List List::with_selected(std::size_t index) && {
    if (index < items_.size()) {
        selected_ = index;
        const float a = ROW * static_cast<float>(index) - (visible() - ROW) / 2.0f;
        scroll_ = std::min(std::max(overflow(), 0.0f), std::max(a, 0.0f));
    }
    return std::move(*this);
}

void fill(::raster::PixmapMut& pixmap, const Rect& rect, theme::Rgba colour, const ::raster::Transform& t) {
    const auto r = ::raster::Rect::from_xywh(rect.x, rect.y, rect.w, rect.h);
    if (r) pixmap.fill_rect(*r, ::raster::Paint::solid(colour.color()), t);
}

Rect List::track() const noexcept { return {rect_.x + rect_.w - 8.0f, rect_.y + 5.0f, 5.0f, rect_.h - 10.0f}; }

Rect List::thumb() const noexcept {
    const float track_h = rect_.h - 10.0f;
    const float height = std::min(track_h, std::max(16.0f, visible() * track_h / content()));
    const float top = base::round_half(rect_.y + 5.0f + (track_h - height) * scroll_ / overflow());
    const float bottom = base::round_half(top + height);
    return {rect_.x + rect_.w - 8.0f, top, 5.0f, bottom - top};
}

std::optional<std::size_t> List::row_at(float px, float py) const noexcept {
    const float x = rect_.x, y = rect_.y, w = rect_.w, h = rect_.h;
    if (!(px >= x + 1.0f && px < x + w - 1.0f && py >= y + 3.0f && py < y + h - 3.0f)) return std::nullopt;
    if (shows_bar() && !(px < x + w - 9.0f)) return std::nullopt;
    const float index = std::floor((py - (y + 3.0f) + scroll_) / ROW);
    if (!(index >= 0.0f) || index >= static_cast<float>(items_.size())) return std::nullopt;
    return static_cast<std::size_t>(index);
}

std::optional<Rect> List::hover_rect(std::size_t row) const noexcept {
    const float top = rect_.y + 3.0f + ROW * static_cast<float>(row) - scroll_;
    return clipped({rect_.x + 1.0f, top, rect_.w - 2.0f, ROW},
                   {rect_.x + 1.0f, rect_.y + 3.0f, rect_.w - 2.0f, visible()});
}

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

void List::draw(::raster::PixmapMut& pixmap, const ::raster::Transform& t) const {
    const theme::Theme theme = theme::current();
    const float x = rect_.x, y = rect_.y, w = rect_.w, h = rect_.h;
    const float px = 1.0f / t.sx;
    const Rect inset{x + 0.5f * px, y + 0.5f * px, w - px, h - px};
    dialog::fill_rounded(pixmap, inset, theme.background, t);

    const Rect area{x + 1.0f, y + 3.0f, row_width(), visible()};
    const auto [ascent, descent] = lettering_.line_metrics(dialog::TEXT_SIZE);
    const float area_bottom = y + h - 3.0f;
    const auto first = static_cast<std::size_t>(std::max(std::floor(scroll_ / ROW), 0.0f));
    for (std::size_t i = first; i < items_.size(); ++i) {
        const float top = y + 3.0f + ROW * static_cast<float>(i) - scroll_;
        if (!(top < area_bottom)) break;
        if (const auto row = clipped({area.x, top, area.w, ROW}, area)) {
            if (selected_ == i) {
                fill(pixmap, *row, theme.accent, t);
            } else if (hovered_ == i) {
                fill(pixmap, *row, theme.hover, t);
            }
        }
        const bool dim = i < dimmed_.size() && dimmed_[i];
        const theme::Rgba colour = dim ? theme.text_dim : theme.text;
        float text_x = x + 9.0f;
        if (glyph_) {
            text_x = x + 33.0f;
            const Rect mark{x + 9.0f, top + 3.0f, 18.0f, 12.0f};
            if (mark.y >= y + 3.0f && mark.y + mark.h <= area_bottom) glyph_(pixmap, mark, i, colour, t);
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

Reply List::input(const panel::RawKind& event, double, editor::EditorState& state) {
    const float x = rect_.x, y = rect_.y, w = rect_.w, h = rect_.h;
    if (const auto* press = std::get_if<raw::Press>(&event)) {
        const float px = press->position.x, py = press->position.y;
        if (shows_bar() && px >= x + w - 8.0f) {
            const Rect th = thumb();
            if (px < x + w - 3.0f && py >= th.y && py < th.y + th.h) {
                drag_ = ThumbDrag{py, scroll_};
                return panel::reply::Handled{};
            }
        }
        if (shows_bar() && px >= x + w - 9.0f && py >= y + 3.0f && py < y + h - 3.0f && px < x + w) {
            const float page = visible() - ROW;
            scroll_ += py < thumb().y ? -page : page;
            scroll_ = std::clamp(scroll_, 0.0f, overflow());
            return panel::reply::Handled{};
        }
        pressed_ = row_at(px, py);
        if (!pressed_) return panel::reply::Ignored{};
        selected_ = pressed_;
        return panel::reply::Handled{};
    }
    if (const auto* release = std::get_if<raw::Release>(&event)) {
        if (drag_) {
            drag_.reset();
            return panel::reply::Handled{};
        }
        const auto pressed = std::exchange(pressed_, std::nullopt);
        const auto row = row_at(release->position.x, release->position.y);
        if (pressed && row == pressed) return on_pick_(*row, state);
        return panel::reply::Ignored{};
    }
    if (const auto* move = std::get_if<raw::Move>(&event)) {
        if (drag_) {
            if (!shows_bar()) base::stop(messages::DRAG_IMPLIES_BAR);
            const Rect th = thumb();
            const float travel = (h - 10.0f) - th.h;
            scroll_ = std::clamp(drag_->scroll + (move->position.y - drag_->y) * overflow() / std::max(travel, 1.0f),
                                 0.0f, overflow());
            return panel::reply::Handled{};
        }
        const auto row = row_at(move->position.x, move->position.y);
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
    if (const auto* wheel = std::get_if<raw::Wheel>(&event)) {
        const float before = scroll_;
        scroll_ = std::clamp(scroll_ - ROW * wheel->delta.y, 0.0f, std::max(overflow(), 0.0f));
        if (scroll_ == before) return panel::reply::Ignored{};
        return panel::reply::Handled{};
    }
    if (const auto* k = std::get_if<raw::Key>(&event)) return key(*k, state);
    return panel::reply::Ignored{};
}

Reply List::key(const raw::Key& k, editor::EditorState& state) {
    if (!k.down || items_.empty() || !k.key.is_named()) return panel::reply::Ignored{};
    const std::size_t last = items_.size() - 1;
    const auto page = static_cast<std::size_t>(std::max(std::floor(visible() / ROW), 1.0f));
    std::size_t row = 0;
    switch (k.key.code - Key::NAMED_BASE) {
        case Key::Enter:
            if (!selected_) return panel::reply::Ignored{};
            return on_pick_(*selected_, state);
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
