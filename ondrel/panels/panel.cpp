/*
 * Implements the reply helpers and the compositor overlay for an open panel. Reply::repaint and
 * and_ build the replies handlers return, and and_ appends both sides' rectangles when two
 * Repaints meet. Drawn holds its panel through the stack's shared cell and borrows it afresh for
 * each rect, draw and opaque call, stopping with a message when the cell is already borrowed.
 */
#include "ondrel/panels/panel.h"

#include <fmt/format.h>

#include "base/invariant.h"
#include "ondrel/messages.h"

namespace ondrel::panel {

Reply Reply::repaint(std::vector<Rect> rects) {
    // An empty list gives Ignored, so a handler that changed nothing visible can pass its
    // rectangles through unchecked.
    if (rects.empty()) return reply::Ignored{};
    return reply::Repaint{std::move(rects)};
}

Reply Reply::and_(Reply other) && {
    if (changes_stack()) return std::move(*this);
    if (std::holds_alternative<reply::Ignored>(value_) || other.changes_stack()) return other;
    if (std::holds_alternative<reply::Ignored>(other.value_)) return std::move(*this);
    auto* left = std::get_if<reply::Repaint>(&value_);
    auto* right = std::get_if<reply::Repaint>(&other.value_);
    if (left != nullptr && right != nullptr) {
        left->rects.insert(left->rects.end(), right->rects.begin(), right->rects.end());
        return std::move(*this);
    }
    return reply::Handled{};
}

std::string Reply::debug_text() const {
    // The order matches the Variant's alternatives, so the variant index picks the name directly.
    static constexpr const char* NAMES[] = {"Ignored", "Handled", "Repaint(..)", "Close", "Open(..)", "Replace(..)"};
    return NAMES[value_.index()];
}

Rect Drawn::rect() const {
    const auto panel = panel_.try_borrow();
    // The borrow fails while the cell is already borrowed, and that is treated as a stop, not as
    // an empty result.
    if (!panel) base::stop(fmt::format(fmt::runtime(messages::ALREADY_BORROWED), "panel"));
    return (**panel)->rect();
}

void Drawn::draw(::raster::PixmapMut& pixmap, const ::raster::Transform& t) {
    const auto panel = panel_.try_borrow();
    if (!panel) base::stop(fmt::format(fmt::runtime(messages::ALREADY_BORROWED), "panel"));
    (**panel)->draw(pixmap, t);
}

std::optional<Rect> Drawn::opaque() const {
    // Without the opaque flag the panel is not borrowed at all and nothing is reported as covered.
    if (!opaque_) return std::nullopt;
    const auto panel = panel_.try_borrow();
    if (!panel) base::stop(fmt::format(fmt::runtime(messages::ALREADY_BORROWED), "panel"));
    return (**panel)->opaque();
}

}  // namespace ondrel::panel
