// The preset browser's input: presses, releases, moves and keys, the places chosen and the presets
// dragged onto a folder.
#include <algorithm>
#include <cmath>

#include "ondrel/editor/browser.h"
#include "ondrel/panels/dialog.h"

namespace ondrel::browser {

namespace {

using namespace ondrel_core::input;
namespace reply = panel::reply;

constexpr float DRAG_SLOP = 4.0f;  // pointer travel (strictly more) that turns a press into a drag

// Compares against the key value built for a named key.
bool is_named(const Key& key, Key::Named n) noexcept { return key == Key::named(n); }

// Reads and clears a pick cell.
std::optional<std::size_t> take(const Pick& pick) {
    // If the cell cannot be borrowed mutably, nothing is read and its content stays in place for a
    // later take.
    auto cell = pick.try_borrow_mut();
    if (!cell) return std::nullopt;
    return std::exchange(**cell, std::nullopt);
}

}  // namespace

Reply PresetBrowser::on_input(const panel::RawKind& event, double, editor::PanelContext& context) {
    // Each raw kind goes to its own handler. Wheel events skip the browser's own zones and go
    // straight to the lists under the pointer.
    return panel::split(
        event, [&](const raw::Press& p) { return press(p, event, context); },
        [&](const raw::Release&) { return release(event, context); },
        [&](const raw::Move& m) { return moved(m, event, context); },
        [&](const raw::Wheel&) { return forward(event, context); },
        [&](const raw::Key& k) { return key(k, event, context); });
}

Reply PresetBrowser::press(const raw::Press& p, const panel::RawKind& event, editor::PanelContext& context) {
    const float px = p.position.x, py = p.position.y;
    // A drag candidate left from an earlier press is always dropped before the new press is
    // classified.
    pending_.reset();
    // Zones are tested in a fixed order: close, then search, then footer, then rows. Where zones
    // overlap, the earlier one takes the press.
    if (close_zone().contains(px, py)) return reply::Close{};
    if (search_rect().contains(px, py)) return search_.input(event, 0.0, context);
    if (auto footer = footer_press(px, py, context)) return std::move(*footer);
    return row_press(p, event, context);
}

std::optional<Reply> PresetBrowser::footer_press(float px, float py, editor::PanelContext& context) {
    // While work runs, only the cancel button takes presses; the other footer buttons are not
    // hit-tested.
    if (working_) {
        if (!cancel_rect().contains(px, py)) return std::nullopt;
        context.session.cancel_work();
        return reply::Handled{};
    }
    const auto labels = footer_labels();
    // Buttons are measured from their labels at the dialog text size and scale 1.
    const auto buttons = footer_rects(rect_, labels, [this](std::string_view s) {
        return lettering_.width(s, dialog::TEXT_SIZE, 1.0f);
    });
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        // The i-th rectangle runs the i-th footer action, so the labels and actions must list the
        // same buttons in the same order.
        if (buttons[i].contains(px, py)) return footer_command(footer_actions()[i], context);
    }
    return std::nullopt;
}

namespace {

// Where a row's menu mark takes a press, for a column whose marks end at `right`.
bool in_menu_zone(float px, float right) noexcept { return px >= right - 30.0f && px < right - 8.0f; }

}  // namespace

Reply PresetBrowser::row_press(const raw::Press& p, const panel::RawKind& event, editor::PanelContext& context) {
    const float px = p.position.x, py = p.position.y;
    const auto preset = preset_row_at(px, py);
    const auto place = place_row_at(px, py);
    const bool right = p.button == Button::Right;
    // A menu mark takes presses from right - 30 up to, but not including, right - 8. With right =
    // 300 that is x from 270 to 292.
    const bool preset_mark = preset && in_menu_zone(px, geometry_.preset_menu_right);
    const bool place_mark = place && in_menu_zone(px, geometry_.place_menu_right);
    // No second change while one runs in steps: loading and scrolling stay.
    if ((right || preset_mark || place_mark) && busy(context)) return Reply::repaint({status_rect()});
    // A right press opens a menu only on a user preset or a named folder. Any other right press is
    // consumed without reaching the lists.
    if (right) {
        if (preset && user_preset(*preset)) return preset_menu(*preset, px, py);
        if (place && named_folder(*place)) return folder_menu(*place, px, py);
        return reply::Handled{};
    }
    // A left press on a user preset either opens its menu from the mark or arms a drag. In the
    // drag case the press still reaches the lists so they can select the row.
    if (auto path = preset ? user_preset(*preset) : std::nullopt) {
        if (preset_mark) return preset_menu(*preset, px, py);
        // No drag is armed while the session is working, although the press is still forwarded.
        if (!context.session.working()) pending_ = Drag{std::move(*path), px, py};
        return forward(event, context);
    }
    // Presets that are not user presets fall through here, so a place mark can still open the
    // folder menu.
    if (place_mark && named_folder(*place)) return folder_menu(*place, px, py);
    return forward(event, context);
}

Reply PresetBrowser::release(const panel::RawKind& event, editor::PanelContext& context) {
    pending_.reset();
    // A release that ends a drag is used up by the drop; neither the search field nor the lists
    // see it.
    if (drag_) {
        const Drag d = std::move(*drag_);
        drag_.reset();
        return drop(d, context);
    }
    (void)search_.input(event, 0.0, context);
    return forward(event, context);
}

Reply PresetBrowser::moved(const raw::Move& m, const panel::RawKind& event, editor::PanelContext& context) {
    const float px = m.position.x, py = m.position.y;
    // Before a drag exists, the pointer must travel strictly more than 4 px from the press. A
    // press at (100, 50) moving to (103, 53) has travelled about 4.24 px and starts a drag. After
    // that, every move updates the drag.
    if (pending_ && (drag_ || std::hypot(px - pending_->x, py - pending_->y) > DRAG_SLOP)) {
        std::vector<Rect> rects;
        // The repaint covers the previous drag's rectangles, or on the first drag move the two
        // hover rows, plus the new drag rectangles.
        if (drag_) {
            rects = drag_rects(*drag_);
        } else {
            if (const auto r = hover_rect(Column::Places, hover_place_)) rects.push_back(*r);
            if (const auto r = hover_rect(Column::Presets, hover_preset_)) rects.push_back(*r);
        }
        // The drag is rebuilt from the armed path at the current pointer. Hover state, search and
        // lists get no moves while dragging.
        drag_ = Drag{pending_->path, px, py};
        for (const auto& r : drag_rects(*drag_)) rects.push_back(r);
        return Reply::repaint(std::move(rects));
    }

    const auto place = place_row_at(px, py);
    const auto preset = preset_row_at(px, py);
    std::optional<std::size_t> footer;
    const auto buttons = footer_rects(rect_, footer_labels(), [this](std::string_view s) {
        return lettering_.width(s, dialog::TEXT_SIZE, 1.0f);
    });
    // The first footer button under the pointer wins.
    for (std::size_t i = 0; i < buttons.size() && !footer; ++i) {
        if (buttons[i].contains(px, py)) footer = i;
    }
    const bool close = close_zone().contains(px, py);

    std::vector<Rect> damage;
    // Only hover changes are repainted: both the old and the new row of each column, and the close
    // zone when it flips.
    if (close != hover_close_) damage.push_back(close_zone());
    const auto both = [&](Column column, std::optional<std::size_t> before, std::optional<std::size_t> after) {
        if (before == after) return;
        if (const auto r = hover_rect(column, before)) damage.push_back(*r);
        if (const auto r = hover_rect(column, after)) damage.push_back(*r);
    };
    both(Column::Places, hover_place_, place);
    both(Column::Presets, hover_preset_, preset);
    if (footer != hover_footer_) {
        // The stored footer index comes from an earlier layout, so it is bounds-checked against
        // the current buttons.
        if (hover_footer_ && *hover_footer_ < buttons.size()) damage.push_back(buttons[*hover_footer_]);
        if (footer) damage.push_back(buttons[*footer]);
    }
    hover_close_ = close;
    hover_place_ = place;
    hover_preset_ = preset;
    hover_footer_ = footer;
    Reply r = Reply::repaint(std::move(damage));
    // The repaint is combined with the search field's reply and the lists' replies to the same
    // move.
    r = std::move(r).and_(search_.input(event, 0.0, context));
    return std::move(r).and_(forward(event, context));
}

Reply PresetBrowser::key(const raw::Key& k, const panel::RawKind& event, editor::PanelContext& context) {
    // Key releases are ignored.
    if (!k.down) return reply::Ignored{};
    if (is_named(k.key, Key::Enter) || is_named(k.key, Key::ArrowUp) || is_named(k.key, Key::ArrowDown) ||
        is_named(k.key, Key::PageUp) || is_named(k.key, Key::PageDown)) {
        // Navigation keys go to the preset list. If that leaves a picked row (for example after
        // Enter), the row is loaded instead of returning the list's reply.
        Reply r = presets_.input(event, 0.0, context);
        if (const auto row = take(preset_pick_)) return load(*row, context);
        return r;
    }
    Reply r = search_.input(event, 0.0, context);
    // An unchanged text returns the search reply. A changed text refilters the presets and returns
    // Handled, dropping the search reply.
    if (search_.text() == query_) return r;
    query_ = search_.text();
    filter_presets(context.session);
    return reply::Handled{};
}

Reply PresetBrowser::forward(const panel::RawKind& event, editor::PanelContext& context) {
    Reply r;
    // Releases and moves reach both lists wherever the pointer is. Presses and wheels reach only
    // the list whose rect holds the point.
    if (std::holds_alternative<raw::Release>(event) || std::holds_alternative<raw::Move>(event)) {
        r = places_.input(event, 0.0, context);
        r = std::move(r).and_(presets_.input(event, 0.0, context));
    } else {
        std::optional<ondrel_core::geom::Point> at;
        if (const auto* p = std::get_if<raw::Press>(&event)) at = p->position;
        if (const auto* w = std::get_if<raw::Wheel>(&event)) at = w->position;
        if (at && places_rect().contains(*at)) r = places_.input(event, 0.0, context);
        if (at && presets_rect().contains(*at)) r = std::move(r).and_(presets_.input(event, 0.0, context));
    }
    // A place pick is handled before a preset pick. A preset pick made in the same call stays in
    // its cell until a later take.
    if (const auto row = take(place_pick_)) return choose_place(*row, context);
    if (const auto row = take(preset_pick_)) return load(*row, context);
    return r;
}

Reply PresetBrowser::choose_place(std::size_t row, editor::PanelContext& context) {
    // A row past the list or a header is not a place; only the place rows are rebuilt.
    if (row >= rows_.size() || rows_[row].kind == PlaceRow::Kind::Header) {
        rebuild_places();
        return reply::Handled{};
    }
    if (rows_[row].kind == PlaceRow::Kind::NewFolder) return new_folder(context);
    place_ = rows_[row].place;
    // Choosing a place explicitly clears the guessed flag. It also resets the query and the search
    // field before both columns are rebuilt.
    place_guessed_ = false;
    query_.clear();
    search_ = new_search();
    rebuild_places();
    rebuild_presets(context.session);
    return reply::Handled{};
}

Reply PresetBrowser::drop(const Drag& drag, editor::PanelContext& context) {
    const auto target = drop_target(drag);
    // A drop on no target does nothing.
    if (!target) return reply::Handled{};
    // The preset moves from the folder its path names to the target folder.
    move_preset(shared_, context.session, drag.path, UserPlace{drag.path.folder}, target->folder);
    // A move made here shows its folder at once; one on the store thread at the tick that finds it.
    settle_place(context.session);
    rebuild_places();
    rebuild_presets(context.session);
    return reply::Handled{};
}

}  // namespace ondrel::browser
