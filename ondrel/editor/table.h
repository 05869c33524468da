#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ondrel-model/model.h"
#include "ondrel-model/value_drag.h"
#include "ondrel/editor/editor_panel.h"
#include "ondrel/panels/list.h"
#include "ondrel/panels/panel.h"
#include "ondrel/panels/theme.h"
#include "ondrel/panels/tooltip.h"

// The editor's editable grid of parameter cells: a modal panel with a header of column titles, rows of
// cells bound to parameters, a vertical scroll bar and an optional close box. A toggle box flips, a
// choice opens a menu of the parameter's labels, a value bar is dragged, wheeled or reset, an action
// runs a callback; rows may be dimmed by a predicate. Only rows whose parameters or dimming changed
// are repainted. Every edit goes through the editor's parameters (origin Ui, then a flush of the link).
// Editor thread only.
namespace ondrel::table {

using ondrel_core::geom::Rect;
using ondrel_model::model::Edit;
using ondrel_model::model::Model;
using ondrel_model::param::ParamIndex;
using ondrel_model::param::ParamTable;
using panel::Reply;
using theme::Rgba;

inline constexpr float ROW = 20.0f;
inline constexpr float HEADER = 20.0f;
// A value bar dragged 300 px covers the whole range; shift is fine, as on the faceplate.
inline constexpr ondrel_model::value_drag::ValueDrag VALUE_DRAG{300.0f};

struct Column {
    std::string title;
    float width = 0.0f;  // logical pixels
};

// The picked label index goes through the owner's setter (inside one undo group).
using Setter = std::function<void(Edit&, std::size_t)>;
using GlyphDrawer = list::Glyph;
using ActionFn = std::function<void(editor::Parameters&)>;

namespace cell {
struct Label {
    std::string text;
};
struct Toggle {
    ParamIndex param;
};
struct Choice {
    ParamIndex param;
};
struct CustomChoice {
    Setter setter;
    ParamIndex param;
};
struct GlyphChoice {
    GlyphDrawer glyph;
    ParamIndex param;
};
struct Value {
    ParamIndex param;
};
struct Action {
    std::string label;
    ActionFn run;
};
}  // namespace cell

using Cell = std::variant<cell::Label, cell::Toggle, cell::Choice, cell::CustomChoice, cell::GlyphChoice, cell::Value,
                          cell::Action>;

// The parameter a cell edits; none for labels and actions.
std::optional<ParamIndex> param_of(const Cell& cell) noexcept;
// "Label(..)", "Toggle(3)", "Choice(3)" (also for CustomChoice), "GlyphChoice(3)", "Value(3)", "Action(..)".
std::string debug_text(const Cell& cell);

struct Row {
    using DimFn = std::function<bool(const Model&)>;

    std::vector<Cell> cells;  // one per column at least; extra cells are never drawn or hit
    DimFn dim{};

    static Row dim_when(Row row, DimFn predicate) {
        row.dim = std::move(predicate);
        return row;
    }
    // "Row { cells: [..] }"
    std::string debug_text() const;
};

// Where the parts of a table lie, worked out once from its rectangle (logical pixels). Each edge is
// kept as computed from the rectangle, so hits and repaints agree with what is drawn to the bit.
struct TableGeometry {
    explicit TableGeometry(const Rect& rect) noexcept;

    float left;         // the first column and the row area start here, 1 px in
    float right;        // the row area ends here, 1 px in
    float inner_w;      // the width between them
    Rect header;        // the column titles' band
    float rule_bottom;  // the line under the header ends here
    float rows_top;
    float rows_bottom;
    float visible;  // the row area's height
    Rect close_hit;
    Rect close_box;  // the drawn close mark
    Rect track;      // the scroll bar's track
};

class Table final : public editor::EditorPanel {
public:
    // Takes the parameter table from the model and runs one refresh. Menus stay inside the frame.
    Table(Rect rect, std::vector<Column> columns, std::vector<Row> rows, const Model& model, float frame_width,
          float frame_height);

    // The rows to repaint: those whose dimming or watched parameters changed since the last refresh.
    std::vector<std::size_t> refresh(const Model& model);
    float normalized(ParamIndex param) const;
    // The choice menu of a cell: a list of the parameter's labels placed below the cell (or above,
    // when there is more room there), at most 10 rows, kept 2 pixels inside the frame.
    list::List menu(ParamIndex param, const Rect& cell, float frame_width, float frame_height,
                    std::optional<Setter> setter, std::vector<bool> dimmed, std::optional<GlyphDrawer> glyph) const;
    // One line at size 11 from x, centred on the cell, clipped to the cell and to `clip`.
    static void text(const tooltip::Lettering& lettering, ::raster::PixmapMut& pixmap, std::string_view text,
                     const Rect& cell, float x, Rgba colour, const Rect& clip, const ::raster::Transform& t);

    // --- Panel
    Rect rect() const override { return rect_; }
    void draw(::raster::PixmapMut& pixmap, const ::raster::Transform& t) const override;
    ondrel_core::input::Cursor cursor(float x, float y) const override;
    std::optional<Rect> opaque() const override;

    void set_closable(bool closable) noexcept { closable_ = closable; }
    bool closable() const noexcept { return closable_; }
    float scroll() const noexcept { return scroll_; }
    bool dragging() const noexcept { return drag_.has_value(); }
    std::optional<std::pair<std::size_t, std::size_t>> hovered() const noexcept { return hovered_; }
    const std::vector<Row>& rows() const noexcept { return rows_; }
    const std::vector<Column>& columns() const noexcept { return columns_; }
    const std::vector<ParamIndex>& watched() const noexcept { return watched_; }
    // "Table { rect: .., rows: n, scroll: .. }"
    std::string debug_text() const;

    // Metrics.
    float rows_top() const noexcept { return geometry_.rows_top; }
    float rows_bottom() const noexcept { return geometry_.rows_bottom; }
    float visible() const noexcept { return geometry_.visible; }
    float content() const noexcept { return ROW * static_cast<float>(rows_.size()); }
    float max_scroll() const noexcept { return std::max(content() - visible(), 0.0f); }
    float column_x(std::size_t column) const noexcept;
    // The cell's rectangle, unclipped.
    Rect cell_rect(std::size_t row, std::size_t column) const noexcept;
    // The row's repaint rectangle clipped to the rows area; none when wholly outside.
    std::optional<Rect> row_rect(std::size_t row) const noexcept;
    std::optional<std::pair<std::size_t, std::size_t>> hit(float px, float py) const noexcept;
    Rect close_hit() const noexcept { return geometry_.close_hit; }

private:
    struct Drag {
        ParamIndex param;
        float start;  // normalized
        float start_x;
    };

    // --- EditorPanel
    Reply on_input(const ondrel_core::input::RawKind& event, double time_ms, editor::PanelContext& context) override;
    panel::PanelRefresh on_update(editor::PanelContext& context) override;
    // Ends an open value drag.
    void on_close(editor::PanelContext& context) override;

    Reply press(const ondrel_core::input::raw::Press& p, editor::Parameters& params);
    Reply moved(const ondrel_core::input::raw::Move& m, editor::Parameters& params);
    Reply release(editor::Parameters& params);
    Reply wheel(const ondrel_core::input::raw::Wheel& w, editor::Parameters& params);
    // The top of a row, as scrolled.
    float row_top(std::size_t row) const noexcept { return rows_top() + ROW * static_cast<float>(row) - scroll_; }
    void end_drag(editor::Parameters& params);
    std::optional<Rect> clipped_cell(std::size_t row, std::size_t column) const noexcept;
    // The rows area, which cell texts are clipped to.
    Rect rows_clip() const noexcept;
    bool within_rows(float y0, float y1) const noexcept;
    void draw_header(::raster::PixmapMut& pixmap, const theme::Theme& theme, const ::raster::Transform& t) const;
    void draw_row(::raster::PixmapMut& pixmap, std::size_t row, const theme::Theme& theme,
                  const ::raster::Transform& t) const;
    void draw_toggle(::raster::PixmapMut& pixmap, ParamIndex param, const Rect& cell, Rgba colour,
                     const theme::Theme& theme, const ::raster::Transform& t) const;
    void draw_value(::raster::PixmapMut& pixmap, ParamIndex param, const Rect& cell, Rgba colour,
                    const theme::Theme& theme, const ::raster::Transform& t) const;
    void draw_choice(::raster::PixmapMut& pixmap, const Cell& c, const Rect& cell, Rgba colour,
                     const ::raster::Transform& t) const;
    void draw_scroll_bar(::raster::PixmapMut& pixmap, const theme::Theme& theme, const ::raster::Transform& t) const;

    std::optional<std::pair<std::size_t, std::size_t>> hovered_{};
    std::vector<Column> columns_;
    std::vector<Row> rows_;
    std::vector<ParamIndex> watched_{};
    std::vector<float> cache_{};
    std::vector<bool> dim_cache_{};
    std::optional<Drag> drag_{};
    ParamTable specs_;
    tooltip::Lettering lettering_;
    Rect rect_;
    TableGeometry geometry_;
    float scroll_ = 0.0f;
    bool closable_ = false;
    bool close_hover_ = false;
    float frame_width_;
    float frame_height_;
};

}  // namespace ondrel::table
