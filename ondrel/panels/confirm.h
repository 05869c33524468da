#pragma once
#include <functional>
#include <optional>
#include <string>

#include "ondrel/panels/panel.h"
#include "ondrel/panels/tooltip.h"

// Asks before a destructive action: one message line, "Cancel" and an action button. Confirming
// (the action button or Enter) runs the owner's callback and answers its reply, so the callback
// decides whether the dialog closes; it may run more than once. Cancel closes; Escape and a press
// outside are the view's. Editor thread only.
namespace ondrel::dialog {

using panel::Rect;
using panel::Reply;

// The two buttons of a dialog's bottom row, 72 × 22, 10 px from the right and bottom edges.
Rect cancel_button(const Rect& dialog) noexcept;
Rect action_button(const Rect& dialog) noexcept;
// Which of the two a point is on: 0 Cancel, 1 the action, none.
std::optional<int> button_at(const Rect& dialog, float px, float py) noexcept;
// The rectangles of the buttons whose hover look changed, the old one first.
std::vector<Rect> hover_change(const Rect& dialog, std::optional<int> before, std::optional<int> after);

class Confirm final : public panel::Panel {
public:
    using OnConfirm = std::function<Reply(panel::Context& context)>;

    Confirm(const Rect& rect, std::string message, std::string action, OnConfirm on_confirm);

    const std::string& message() const noexcept { return message_; }
    std::optional<int> hovered() const noexcept { return hovered_; }

    // --- Panel
    Rect rect() const override { return rect_; }
    void draw(::raster::PixmapMut& pixmap, const ::raster::Transform& t) const override;
    panel::Cursor cursor(float x, float y) const override;
    Reply input(const panel::RawKind& event, double time_ms, panel::Context& context) override;
    std::optional<Rect> opaque() const override;

private:
    std::string message_;
    std::string action_;
    OnConfirm on_confirm_;
    std::optional<int> hovered_;
    tooltip::Lettering lettering_;
    Rect rect_;
};

}  // namespace ondrel::dialog
