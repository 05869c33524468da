#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ondrel/panels/panel.h"
#include "ondrel/panels/tooltip.h"

// The kit's single-line text editor: pushed as a panel (renames) or embedded in a dialog that
// forwards events (Save As name, browser search). Caret and selection anchor are character
// indices (Unicode scalars, never bytes); the text scrolls horizontally to keep the caret in view.
// Typing stops at 64 characters and drops control characters; there is no clipboard. Enter hands
// a copy of the text to the owner's submit callback; an owner waiting for something the field
// stands for may be asked at each tick while the field is on top. Editor thread only.
namespace ondrel::textfield {

using panel::Rect;
using panel::Reply;

class TextField final : public panel::Panel {
public:
    using OnSubmit = std::function<Reply(std::string text, panel::Context& context)>;
    // Asked once a tick while the field is on top: it may close the field or change its text.
    using OnPoll = std::function<Reply(TextField& field, panel::Context& context)>;

    static constexpr std::size_t LIMIT = 64;

    // Takes the first 64 characters of the text; caret at the end, anchor 0: all of it selected.
    TextField(const Rect& rect, std::string text, OnSubmit on_submit);

    TextField with_poll(OnPoll on_poll) && {
        on_poll_ = std::move(on_poll);
        return std::move(*this);
    }

    static std::size_t len(std::string_view text) noexcept;

    const std::string& text() const noexcept { return text_; }
    std::size_t caret() const noexcept { return caret_; }
    std::size_t anchor() const noexcept { return anchor_; }
    float scroll() const noexcept { return scroll_; }
    std::pair<std::size_t, std::size_t> selection() const noexcept {
        return {std::min(caret_, anchor_), std::max(caret_, anchor_)};
    }
    // Width at size 11 of the first `index` characters, at the measuring scale.
    float x_of(std::size_t index) const;
    // Control characters are dropped; at the limit with nothing selected, so is c.
    void insert(char32_t c);
    bool delete_selection();
    // Keeps the first 64 characters, all selected, scroll 0.
    void set_text(std::string_view text);
    std::string debug_text() const;

    // --- Panel
    Rect rect() const override { return rect_; }
    void draw(::raster::PixmapMut& pixmap, const ::raster::Transform& t) const override;
    panel::Cursor cursor(float, float) const override { return panel::Cursor::Text; }
    Reply input(const panel::RawKind& event, double time_ms, panel::Context& context) override;
    bool takes_text() const override { return true; }
    Reply poll(panel::Context& context) override { return on_poll_ ? on_poll_(*this, context) : Reply{}; }

private:
    std::size_t byte_of(std::size_t index) const noexcept;
    void keep_caret_visible() const;
    void caret_from(float px);
    Reply key(const ondrel_core::input::raw::Key& k, panel::Context& context);
    // A named key other than Enter; false for one the field does not take.
    bool named_key(std::uint32_t named, bool shift);
    // A character typed, or a shortcut; false for a shortcut the field does not take.
    bool character_key(char32_t c, const ondrel_core::input::Modifiers& modifiers);
    // The selection, else the character before (or after) the caret when there is one.
    void erase(bool before);
    // Arrow left or right: a selection collapses to that side unless shift extends it.
    void step(bool right, bool shift);
    // The caret to `to`; without shift the anchor follows and the selection empties.
    void move_caret(std::size_t to, bool shift);

    std::string text_;
    tooltip::Lettering lettering_;
    OnSubmit on_submit_;
    OnPoll on_poll_;
    Rect rect_;
    std::size_t caret_ = 0;
    std::size_t anchor_ = 0;
    std::size_t limit_ = LIMIT;
    std::vector<float> widths_;  // prefix widths of the last press or drag step, reused
    // Drawing measures at the last draw's scale, so widths match the drawn advances; a draw at a
    // new scale re-runs the caret rule, which is why these two may change in a const draw.
    mutable float scroll_ = 0.0f;
    mutable float measure_scale_ = 1.0f;
    bool dragging_ = false;
};

}  // namespace ondrel::textfield
