#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ondrel/panel.h"
#include "ondrel/theme.h"
#include "ondrel/tooltip.h"

// The kit's scrolling list of one-line rows: a modal panel, a menu, or a part another panel embeds
// and drives. Rows 18 pixels high; a selected row, a hovered row, optional dimmed rows and an
// optional glyph before each text. Picking a row (press and release on it, or Enter) calls the
// owner's callback, whose reply is passed on. Items never change; owners rebuild the list instead.
// Editor thread only.
namespace ondrel::list {

using ondrel_core::geom::Rect;
using panel::Reply;
using theme::Rgba;

// Draws a small mark for a row: (pixmap, rectangle, row index, colour, transform).
using Glyph = std::function<void(::raster::PixmapMut&, const Rect&, std::size_t, Rgba, const ::raster::Transform&)>;
using OnPick = std::function<Reply(std::size_t, editor::EditorState&)>;

inline constexpr float ROW = 18.0f;

// A plain (not rounded) rectangle in an RGBA colour.
void fill(::raster::PixmapMut& pixmap, const Rect& rect, Rgba colour, const ::raster::Transform& t);

class List final : public panel::Panel {
public:
    List(Rect rect, std::vector<std::string> items, OnPick on_pick);

    List&& with_glyph(Glyph glyph) &&;
    List&& with_dimmed(std::vector<bool> flags) &&;
    // Selects a row below the count and scrolls to centre it; anything else changes nothing.
    List&& with_selected(std::size_t index) &&;

    // --- Panel
    Rect rect() const override { return rect_; }
    void draw(::raster::PixmapMut& pixmap, const ::raster::Transform& t) const override;
    ondrel_core::input::Cursor cursor(float x, float y) const override;
    Reply input(const ondrel_core::input::RawKind& event, double time_ms, editor::EditorState& state) override;
    std::optional<Rect> opaque() const override;

    const std::vector<std::string>& items() const noexcept { return items_; }
    std::optional<std::size_t> selected() const noexcept { return selected_; }
    std::optional<std::size_t> hovered() const noexcept { return hovered_; }
    float scroll() const noexcept { return scroll_; }
    bool has_glyph() const noexcept { return static_cast<bool>(glyph_); }
    const std::vector<bool>& dimmed() const noexcept { return dimmed_; }
    // "List { rect: .., items: n, scroll: .., selected: .. }"
    std::string debug_text() const;

    // Metrics of the current rectangle and row count.
    float content() const noexcept { return ROW * static_cast<float>(items_.size()); }
    float visible() const noexcept { return rect_.h - 6.0f; }
    float overflow() const noexcept { return content() - visible(); }
    bool bar() const noexcept { return overflow() > 0.0f; }
    // (top, bottom) of the thumb, whole logical pixels.
    std::pair<float, float> thumb() const noexcept;

private:
    std::optional<std::size_t> row_at(float px, float py) const noexcept;
    std::optional<Rect> row_rect(std::size_t row) const noexcept;  // full width, clipped; none when hidden
    void reveal(std::size_t row) noexcept;

    Rect rect_;
    std::vector<std::string> items_;
    std::optional<std::size_t> selected_{};
    std::optional<std::size_t> hovered_{};
    std::optional<std::size_t> pressed_{};
    std::vector<bool> dimmed_{};
    tooltip::Lettering lettering_;
    OnPick on_pick_;
    Glyph glyph_{};
    std::optional<std::pair<float, float>> thumb_drag_{};  // pointer y and scroll at the grab
    float scroll_ = 0.0f;
};

}  // namespace ondrel::list
