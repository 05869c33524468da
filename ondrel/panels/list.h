#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ondrel/panels/panel.h"
#include "ondrel/panels/theme.h"
#include "ondrel/panels/tooltip.h"

// The kit's scrolling list of one-line rows: pushed as a modal panel (menus, folder choices) or
// embedded in another panel that forwards events and draws it (the preset browser's columns).
// Rows are 18 px high; a scroll bar appears when they overflow. Picking a row (press and release
// on the same row, or Enter on the selection) calls the owner's pick callback, whose reply is
// passed through. Its items never change; owners rebuild the list instead. Editor thread only.
namespace ondrel::list {

using panel::Rect;
using panel::Reply;

using OnPick = std::function<Reply(std::size_t row, editor::EditorState& state)>;
// Draws a small mark before a row's text: (pixmap, rect, row, colour, transform).
using Glyph =
    std::function<void(::raster::PixmapMut&, const Rect&, std::size_t, theme::Rgba, const ::raster::Transform&)>;

inline constexpr float ROW = 18.0f;

// A plain (not rounded) rectangle; used for row and scroll-bar fills.
void fill(::raster::PixmapMut& pixmap, const Rect& rect, theme::Rgba colour, const ::raster::Transform& t);

class List final : public panel::Panel {
public:
    List(const Rect& rect, std::vector<std::string> items, OnPick on_pick);

    List with_glyph(Glyph glyph) &&;
    List with_dimmed(std::vector<bool> flags) &&;
    // Selects the row and scrolls to centre it; an index past the end changes nothing.
    List with_selected(std::size_t index) &&;

    const std::vector<std::string>& items() const noexcept { return items_; }
    std::optional<std::size_t> selected() const noexcept { return selected_; }
    std::optional<std::size_t> hovered() const noexcept { return hovered_; }
    float scroll() const noexcept { return scroll_; }
    bool has_glyph() const noexcept { return static_cast<bool>(glyph_); }
    const std::vector<bool>& dimmed() const noexcept { return dimmed_; }
    // The bar's track and thumb; meaningful only while the rows overflow.
    bool shows_bar() const noexcept { return overflow() > 0.0f; }
    Rect track() const noexcept;
    Rect thumb() const noexcept;
    // The row under a pointer, by the same test presses and hover use.
    std::optional<std::size_t> row_at(float px, float py) const noexcept;
    std::string debug_text() const;

    // --- Panel
    Rect rect() const override { return rect_; }
    void draw(::raster::PixmapMut& pixmap, const ::raster::Transform& t) const override;
    panel::Cursor cursor(float x, float y) const override;
    Reply input(const panel::RawKind& event, double time_ms, editor::EditorState& state) override;
    std::optional<Rect> opaque() const override;

private:
    float content() const noexcept { return ROW * static_cast<float>(items_.size()); }
    float visible() const noexcept { return rect_.h - 6.0f; }
    float overflow() const noexcept { return content() - visible(); }
    float row_width() const noexcept { return shows_bar() ? rect_.w - 10.0f : rect_.w - 2.0f; }
    // The row's rectangle over the whole row-area width (as hover repaints it), clipped to the row
    // area; none when wholly outside.
    std::optional<Rect> hover_rect(std::size_t row) const noexcept;
    void scroll_into_view(std::size_t row) noexcept;
    Reply key(const ondrel_core::input::raw::Key& k, editor::EditorState& state);

    Rect rect_;
    std::vector<std::string> items_;
    std::optional<std::size_t> selected_;
    std::optional<std::size_t> hovered_;
    std::optional<std::size_t> pressed_;
    std::vector<bool> dimmed_;
    tooltip::Lettering lettering_;
    OnPick on_pick_;
    Glyph glyph_;
    struct ThumbDrag {
        float y;
        float scroll;
    };
    std::optional<ThumbDrag> drag_;
    float scroll_ = 0.0f;
};

}  // namespace ondrel::list
