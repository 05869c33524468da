#pragma once
#include <cmath>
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

using OnPick = std::function<Reply(std::size_t row, panel::Context& context)>;
// Draws a small mark before a row's text: (pixmap, rect, row, colour, transform).
using Glyph =
    std::function<void(::raster::PixmapMut&, const Rect&, std::size_t, theme::Rgba, const ::raster::Transform&)>;

inline constexpr float ROW = 18.0f;
inline constexpr float FRAME_Y = 6.0f;  // the frame above and below the rows, together

// The height of a list showing `rows` rows, and how many whole rows a height has room for.
constexpr float height_for(float rows) noexcept { return rows * ROW + FRAME_Y; }
inline float rows_in(float height) noexcept { return std::floor((height - FRAME_Y) / ROW); }

// The thumb of a vertical scroll bar over content that overflows the visible height: at least
// 16 px high (at most the track), placed by how far the content is scrolled, its edges on whole
// pixels at `scale`.
Rect scroll_thumb(const Rect& track, float visible, float content, float scroll, float scale) noexcept;

// A plain (not rounded) rectangle; used for row and scroll-bar fills.
void fill(::raster::PixmapMut& pixmap, const Rect& rect, theme::Rgba colour, const ::raster::Transform& t);

// Where the parts of a list lie, worked out once from its rectangle (logical pixels). Each edge is
// kept as computed from the rectangle, so hits and repaints agree with what is drawn to the bit.
struct ListGeometry {
    explicit ListGeometry(const Rect& rect) noexcept;

    Rect rows;              // the row area: 1 px in from the sides, 3 px from top and bottom
    float rows_right;       // its right edge
    float rows_bottom;      // its bottom edge
    float rows_beside_bar;  // its width while the scroll bar shows
    float bar_left;         // the scroll bar's column starts here for hits (a pixel left of the track)
    float right;            // the list's right edge
    Rect track;             // the scroll bar's track
    float track_right;      // its right edge
    float text_x;           // where a row's text starts
    float glyph_text_x;     // where it starts after a glyph
    Rect glyph;             // a row's glyph box, at x; y relative to the row's top
};

class List final : public panel::Panel {
public:
    List(const Rect& rect, std::vector<std::string> items, OnPick on_pick);

    List with_glyph(Glyph glyph) &&;
    List with_dimmed(std::vector<bool> flags) &&;
    // Selects the row and scrolls to centre it; an index past the end changes nothing.
    List with_selected(std::size_t index) &&;
    // Selects the row (none, or an index past the end, selects nothing) and stays scrolled to
    // `scroll`, kept within the rows: a list rebuilt under a user keeps what the user was looking at.
    List with_view(std::optional<std::size_t> selected, float scroll) &&;

    const std::vector<std::string>& items() const noexcept { return items_; }
    std::optional<std::size_t> selected() const noexcept { return selected_; }
    std::optional<std::size_t> hovered() const noexcept { return hovered_; }
    float scroll() const noexcept { return scroll_; }
    bool has_glyph() const noexcept { return static_cast<bool>(glyph_); }
    const std::vector<bool>& dimmed() const noexcept { return dimmed_; }
    // The bar's track and thumb; meaningful only while the rows overflow.
    bool shows_bar() const noexcept { return overflow() > 0.0f; }
    Rect track() const noexcept { return geometry_.track; }
    Rect thumb() const noexcept;
    // The row under a pointer, by the same test presses and hover use.
    std::optional<std::size_t> row_at(float px, float py) const noexcept;
    std::string debug_text() const;

    // --- Panel
    Rect rect() const override { return rect_; }
    void draw(::raster::PixmapMut& pixmap, const ::raster::Transform& t) const override;
    panel::Cursor cursor(float x, float y) const override;
    Reply input(const panel::RawKind& event, double time_ms, panel::Context& context) override;
    std::optional<Rect> opaque() const override;

private:
    float content() const noexcept { return ROW * static_cast<float>(items_.size()); }
    float visible() const noexcept { return geometry_.rows.h; }
    float overflow() const noexcept { return content() - visible(); }
    float row_width() const noexcept { return shows_bar() ? geometry_.rows_beside_bar : geometry_.rows.w; }
    // The top of a row, as scrolled.
    float row_top(std::size_t row) const noexcept { return geometry_.rows.y + ROW * static_cast<float>(row) - scroll_; }
    // The row's rectangle over the whole row-area width (as hover repaints it), clipped to the row
    // area; none when wholly outside.
    std::optional<Rect> hover_rect(std::size_t row) const noexcept;
    void scroll_into_view(std::size_t row) noexcept;
    Reply press(const ondrel_core::input::raw::Press& p);
    Reply release(const ondrel_core::input::raw::Release& r, panel::Context& context);
    Reply moved(const ondrel_core::input::raw::Move& m);
    Reply wheel(const ondrel_core::input::raw::Wheel& w);
    Reply key(const ondrel_core::input::raw::Key& k, panel::Context& context);

    Rect rect_;
    ListGeometry geometry_;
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
