/*
 * Lays out the two bottom-row buttons of a dialog and runs the confirm panel on them. The panel
 * draws its message and buttons and tracks which button the pointer is over, so only buttons whose
 * look changed are repainted. Presses and Enter become replies. hovered_ is the only state that
 * input changes, and draw reads it to pick the hover fill.
 */
#include "ondrel/panels/confirm.h"

#include "ondrel/messages.h"
#include "ondrel/panels/dialog.h"
#include "ondrel/panels/theme.h"

namespace ondrel::dialog {

namespace {
using namespace ondrel_core::input;
}  // namespace

// Both buttons sit 32 px above the bottom edge; Cancel spans w−160 to w−88 and the action w−82 to
// w−10, leaving a 6 px gap between them.
Rect cancel_button(const Rect& d) noexcept { return {d.x + d.w - 160.0f, d.y + d.h - 32.0f, 72.0f, 22.0f}; }
Rect action_button(const Rect& d) noexcept { return {d.x + d.w - 82.0f, d.y + d.h - 32.0f, 72.0f, 22.0f}; }

std::optional<int> button_at(const Rect& d, float px, float py) noexcept {
    if (cancel_button(d).contains(px, py)) return 0;
    if (action_button(d).contains(px, py)) return 1;
    return std::nullopt;
}

// Answers nothing when the hover did not change; moving from Cancel to the action gives [Cancel,
// action], and leaving a button gives its rectangle alone.
std::vector<Rect> hover_change(const Rect& d, std::optional<int> before, std::optional<int> after) {
    std::vector<Rect> rects;
    if (before == after) return rects;
    for (const auto b : {before, after}) {
        if (b) rects.push_back(*b == 0 ? cancel_button(d) : action_button(d));
    }
    return rects;
}

Confirm::Confirm(const Rect& rect, std::string message, std::string action, OnConfirm on_confirm)
    : message_(std::move(message)),
      action_(std::move(action)),
      on_confirm_(std::move(on_confirm)),
      lettering_(tooltip::Lettering::shared()),
      rect_(rect) {}

void Confirm::draw(::raster::PixmapMut& pixmap, const ::raster::Transform& t) const {
    const theme::Theme theme = theme::current();
    fill_rounded(pixmap, rect_, theme.background, t);
    outline(pixmap, rect_, t);
    const Rect line{rect_.x + 10.0f, rect_.y + 10.0f, rect_.w - 20.0f, 18.0f};
    label(lettering_, pixmap, message_, line, rect_.x + 10.0f, theme.text, t);
    button(lettering_, pixmap, messages::CANCEL, cancel_button(rect_), hovered_ == 0, false, t);
    button(lettering_, pixmap, action_, action_button(rect_), hovered_ == 1, true, t);
}

panel::Cursor Confirm::cursor(float x, float y) const {
    return button_at(rect_, x, y) ? panel::Cursor::Hand : panel::Cursor::Arrow;
}

std::optional<Rect> Confirm::opaque() const { return inset_opaque(rect_); }

// Any press that reaches the panel is consumed: a press on no button still answers Handled. Enter
// confirms only on key down.
Reply Confirm::input(const panel::RawKind& event, double, panel::Context& context) {
    if (const auto* press = std::get_if<raw::Press>(&event)) {
        const auto b = button_at(rect_, press->position.x, press->position.y);
        if (b == 0) return panel::reply::Close{};
        if (b == 1) return on_confirm_(context);
        return panel::reply::Handled{};
    }
    if (const auto* move = std::get_if<raw::Move>(&event)) {
        const auto b = button_at(rect_, move->position.x, move->position.y);
        // An unchanged hover answers Ignored, so nothing repaints. The rectangles are computed
        // before hovered_ is overwritten, because hover_change needs the old value.
        if (b == hovered_) return panel::reply::Ignored{};
        auto rects = hover_change(rect_, hovered_, b);
        hovered_ = b;
        return Reply::repaint(std::move(rects));
    }
    if (const auto* k = std::get_if<raw::Key>(&event)) {
        if (k->down && k->key == Key::named(Key::Enter)) return on_confirm_(context);
    }
    return panel::reply::Ignored{};
}

}  // namespace ondrel::dialog
