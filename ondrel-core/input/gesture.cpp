/*
 * Runs the per-view gesture state machine. A press moves Idle into PressedLeft (left button on a
 * control) or Pressed (other buttons, or empty space). A move past the drag threshold turns
 * PressedLeft into Dragging, and the matching release returns to Idle, emitting a counted Click or
 * a DragEnd. Every hover change goes through set_hover, which also restarts the hold timer that
 * tick checks. Hit tests use the shown-pages copy that set_shown_pages keeps in step with the
 * layout.
 */
#include "ondrel-core/input/gesture.h"

namespace ondrel_core::gesture {

namespace {
// Lets std::visit take one lambda per raw event kind.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;
}  // namespace

// A press on empty space holds no control, so it yields none.
std::optional<ControlId> GestureRecognizer::pressed() const noexcept {
    if (const auto* p = std::get_if<Pressed>(&state_)) return p->control;
    if (const auto* p = std::get_if<PressedLeft>(&state_)) return p->control;
    if (const auto* p = std::get_if<Dragging>(&state_)) return p->control;
    return std::nullopt;
}

void GestureRecognizer::set_hover(std::optional<ControlId> control, Output& out, double time_ms) {
    // If the hover is unchanged, nothing is emitted and the running hold timer is not restarted.
    if (control == hovered_) return;
    if (hovered_) out.emplace_back(*hovered_, event::HoverEnd{});
    if (control) out.emplace_back(*control, event::HoverBegin{});
    hovered_ = control;
    // Any hover change restarts the hold timer; clearing the hover disarms it.
    hold_armed_ = control.has_value();
    hold_from_ms_ = time_ms;
}

void GestureRecognizer::handle(const Layout& layout, const RawKind& raw, double time_ms, Output& out) {
    std::visit(Overloaded{
                   [&](const input::raw::Press& e) { on_press(layout, e, time_ms, out); },
                   [&](const input::raw::Release& e) { on_release(layout, e, time_ms, out); },
                   [&](const input::raw::Move& e) { on_move(layout, e, time_ms, out); },
                   [&](const input::raw::Leave&) {
                       // While a button is held, leaving the view keeps the hover; the release
                       // later recomputes it.
                       if (!std::holds_alternative<Idle>(state_) || !hovered_) return;
                       out.emplace_back(*hovered_, event::HoverEnd{});
                       hovered_.reset();
                       hold_armed_ = false;
                       hold_from_ms_ = time_ms;
                   },
                   [&](const input::raw::Wheel& e) {
                       // The wheel goes to the control under the pointer, whatever the focus or
                       // press state.
                       if (auto k = hit(layout, e.position)) out.emplace_back(*k, event::Wheel{e.modifiers, e.delta});
                   },
                   [&](const input::raw::Key& e) {
                       // Keys go only to the focused control and are dropped without one.
                       if (focused_) out.emplace_back(*focused_, event::Key{e.key, e.modifiers, e.down});
                   },
                   [&](const input::raw::FocusLost&) {
                       // Focus is cleared and a drag ends with no target. A plain press is
                       // abandoned without emitting a Release.
                       focused_.reset();
                       if (const auto* d = std::get_if<Dragging>(&state_))
                           out.emplace_back(d->control, event::DragEnd{std::nullopt, Modifiers::none()});
                       state_ = Idle{};
                   },
                   [&](const input::raw::DropFiles& e) {
                       if (auto k = hit(layout, e.position)) out.emplace_back(*k, event::DropFiles{e.payload});
                   },
                   [&](const input::raw::DropOther& e) {
                       if (auto k = hit(layout, e.position)) out.emplace_back(*k, event::DropOther{e.payload});
                   },
               },
               raw);
}

void GestureRecognizer::on_press(const Layout& layout, const input::raw::Press& e, double time_ms, Output& out) {
    if (!std::holds_alternative<Idle>(state_)) return;  // a second button while one is down
    hold_armed_ = false;
    const auto k = hit(layout, e.position);
    // A press on empty space still enters Pressed, with no control. The release of that button
    // then returns to Idle silently, and other presses are ignored until then.
    if (!k) {
        focused_.reset();
        state_ = Pressed{e.button, e.code, std::nullopt};
        return;
    }
    focused_ = k;
    out.emplace_back(*k, e);
    if (e.button == Button::Left) state_ = PressedLeft{*k, e.position};
    else state_ = Pressed{e.button, e.code, k};
    // Only a press on a control records this time. Click counting compares it with the previous
    // release.
    press_ms_ = time_ms;
}

void GestureRecognizer::on_release(const Layout& layout, const input::raw::Release& e, double time_ms, Output& out) {
    if (const auto* p = std::get_if<Pressed>(&state_)) {
        if (e.button != p->button) return;
        // For Other, the code must match too, so a press of button 3 is not ended by a release of
        // button 4.
        if (e.button == Button::Other && e.code != p->code) return;
        if (p->control) out.emplace_back(*p->control, e);
    } else if (const auto* p = std::get_if<PressedLeft>(&state_)) {
        if (e.button != Button::Left) return;
        const ControlId k = p->control;
        out.emplace_back(k, e);
        std::uint8_t count = 1;
        // The gap is measured from the previous release to this press. Example: released at 1000
        // ms and pressed again at 1300 ms with a 400 ms limit gives count 2; pressed at 1500 ms,
        // the count is 1.
        if (last_click_ && last_click_->control == k && press_ms_ - last_click_->released_ms <= config_.multi_click_ms)
            count = last_click_->count == 255 ? 255 : static_cast<std::uint8_t>(last_click_->count + 1);
        last_click_ = LastClick{time_ms, k, count};
        out.emplace_back(k, event::Click{e.modifiers, count});
    } else if (const auto* p = std::get_if<Dragging>(&state_)) {
        if (e.button != Button::Left) return;
        const ControlId k = p->control;
        out.emplace_back(k, e);
        // The target is whatever shown control lies under the release point, possibly another
        // control or none.
        out.emplace_back(k, event::DragEnd{hit(layout, e.position), e.modifiers});
        last_click_.reset();  // a click right after a drag is a single click
    } else {
        return;  // idle
    }
    state_ = Idle{};
    // Hover is recomputed at the release point, emitting HoverEnd/HoverBegin if the pointer left
    // the control during the press.
    set_hover(hit(layout, e.position), out, time_ms);
}

void GestureRecognizer::on_move(const Layout& layout, const input::raw::Move& e, double time_ms, Output& out) {
    // While idle, each move on a control re-arms the hold timer, so HoverHold needs the pointer to
    // rest.
    if (std::holds_alternative<Idle>(state_)) {
        set_hover(hit(layout, e.position), out, time_ms);
        if (hovered_) {
            out.emplace_back(*hovered_, event::Move{e.position});
            hold_armed_ = true;
            hold_from_ms_ = time_ms;
        }
    } else if (const auto* p = std::get_if<PressedLeft>(&state_)) {
        // The comparison is negated so a NaN distance never starts a drag. With threshold 3, a
        // 3-pixel move stays pressed and 3.1 starts the drag.
        if (!(p->start.distance(e.position) > config_.drag_threshold)) return;
        const ControlId k = p->control;
        const Point start = p->start;
        out.emplace_back(k, event::DragBegin{e.modifiers, start});
        // The first delta covers the whole way from the press point, so start plus all the deltas
        // equals the current position.
        out.emplace_back(k, event::Drag{e.modifiers, e.position - start, e.position});
        state_ = Dragging{k, e.position};
    } else if (auto* d = std::get_if<Dragging>(&state_)) {
        out.emplace_back(d->control, event::Drag{e.modifiers, e.position - d->last, e.position});
        d->last = e.position;
    }
}

void GestureRecognizer::tick(Output& out, double now_ms) {
    // No hold fires during a press or drag, nor again after one has fired for this hover.
    if (!hold_armed_ || !hovered_ || !std::holds_alternative<Idle>(state_)) return;
    if (now_ms - hold_from_ms_ >= config_.hover_hold_ms) {
        out.emplace_back(*hovered_, event::HoverHold{});
        hold_armed_ = false;
    }
}

void GestureRecognizer::cancel(Output& out) {
    // A pending press is dropped without a Release.
    if (const auto* d = std::get_if<Dragging>(&state_))
        out.emplace_back(d->control, event::DragEnd{std::nullopt, Modifiers::none()});
    state_ = Idle{};
}

void GestureRecognizer::set_shown_pages(const Layout& layout, std::span<const std::uint16_t> pages) {
    shown_.assign(pages.begin(), pages.end());
    // An id beyond the layout's controls counts as hidden.
    auto hidden = [&](ControlId id) {
        return id >= layout.controls.size() || !layout::is_shown(layout.controls[id], shown_);
    };
    // No HoverEnd is emitted.
    if (hovered_ && hidden(*hovered_)) {
        hovered_.reset();
        hold_armed_ = false;
    }
    if (focused_ && hidden(*focused_)) focused_.reset();
}

}  // namespace ondrel_core::gesture
