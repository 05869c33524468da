/*
 * Builds and merges panel replies: an empty repaint list becomes Ignored, and two replies fold
 * into one by precedence, so one handler can answer for several steps.
 */
#include "ondrel/panel.h"

namespace ondrel::panel {

Reply Reply::repaint(std::vector<Rect> rects) {
    if (rects.empty()) return reply::Ignored{};
    return reply::Repaint{std::move(rects)};
}

// The left reply wins if changes_stack() holds for it, else the right one does; Ignored yields to
// the other side; two Repaints concatenate, e.g. [a] and [b] give [a, b]; any other mix becomes
// Handled.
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
    static constexpr const char* NAMES[] = {"Ignored", "Handled", "Repaint(..)", "Close", "Open(..)", "Replace(..)"};
    return NAMES[value_.index()];
}

}  // namespace ondrel::panel
