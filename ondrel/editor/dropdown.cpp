/*
 * Draws a drop-down field that shows the label for the widget's current value in the current
 * theme's colours, and builds the list menu that opens for a control. The menu is sized to its
 * widest label and placed below or above the control inside the layout. Picking a row sets the
 * parameter to that row's index in a single edit and closes the menu.
 */
#include "ondrel/editor/dropdown.h"

#include <algorithm>
#include <cmath>

#include "base/numbers.h"
#include "ondrel/editor/editor_panel.h"
#include "ondrel/panels/dialog.h"
#include "ondrel/panels/theme.h"

namespace ondrel::dropdown {

namespace {

// Blends one 8-bit channel with rounding. For example, top 255, bottom 0 and alpha 128 give (32640
// + 127) / 255, which is 128.
std::uint8_t over(std::uint8_t top, std::uint8_t bottom, unsigned alpha) noexcept {
    return static_cast<std::uint8_t>((alpha * top + (255u - alpha) * bottom + 127u) / 255u);
}

}  // namespace

DropDownField::DropDownField(ondrel_model::param::Labels labels, tooltip::Lettering lettering)
    : labels_(labels), lettering_(std::move(lettering)) {}

std::optional<std::size_t> DropDownField::shown_index(float value, std::uint16_t steps, std::size_t labels) noexcept {
    // The clamped value is scaled by steps - 1 and rounded. For example, value 0.5 with 5 steps
    // gives 2. With 0 or 1 steps every value maps to index 0.
    const float last = static_cast<float>(std::max<int>(steps - 1, 0));
    const auto index = base::round_to<std::size_t>(base::clamp01(value) * last);
    if (index >= labels) return std::nullopt;
    return index;
}

theme::Rgba DropDownField::hot_fill(const theme::Theme& theme) noexcept {
    const theme::Rgba h = theme.hover, b = theme.background;
    // Each colour channel is blended by the hover colour's alpha, but the result keeps the
    // background's alpha.
    return {over(h.r, b.r, h.a), over(h.g, b.g, h.a), over(h.b, b.b, h.a), b.a};
}

void DropDownField::draw(::raster::PixmapMut& pixmap, const ondrel_core::geom::Rect& rect, const ::raster::Transform& t,
                         const ondrel_core::widget::WidgetState& state) {
    const theme::Theme theme = theme::current();
    ondrel_core::widget::Field field(
        {theme.background.color(), hot_fill(theme).color(), theme.outline.color(), theme.text.color()});
    field.draw(pixmap, rect, t, state);
    const auto index = shown_index(state.value, state.steps, labels_.size());
    // The field itself is always drawn first, so a value with no label, or a rect too small to
    // draw in, still shows an empty field.
    if (!index || !ondrel_core::widget::is_drawable(rect)) return;
    const auto [ascent, descent] = lettering_.line_metrics(dialog::TEXT_SIZE);
    // The label is clipped out of the rightmost strip, which is min(h, 16) px wide.
    const ondrel_core::geom::Rect clip{rect.x, rect.y, rect.w - std::min(rect.h, 16.0f), rect.h};
    lettering_.draw(pixmap, labels_[*index], theme.text.color(), dialog::TEXT_SIZE, t, rect.x + 6.0f,
                    rect.y + rect.h / 2.0f + (ascent + descent) / 2.0f, clip);
}

list::List menu(const ondrel_core::layout::Layout& layout, const ondrel_model::model::Model& model,
                ondrel_core::layout::ControlId control, ondrel_model::param::ParamIndex param, float scale) {
    const ondrel_core::geom::Rect r = layout.controls[control].rect;  // an indexing invariant
    const auto& spec = model.specs()[param];
    const auto labels = spec.label_texts();
    std::vector<std::string> items(labels.begin(), labels.end());

    const auto lettering = tooltip::Lettering::shared();
    float widest = 0.0f;
    for (const auto& item : items) widest = std::max(widest, lettering.width(item, dialog::TEXT_SIZE, scale));
    const float W = layout.width, H = layout.height;
    // The width is the widest label plus 26 px. It is never narrower than the control and never
    // wider than the layout minus 4 px.
    const float width = std::min(std::max(widest + 26.0f, r.w), W - 4.0f);

    const auto rows_for = [](float space, float n) { return std::min(n, std::max(1.0f, list::rows_in(space))); };
    // The menu gets between 1 and 12 rows, even when there are no items.
    const float n = std::max(1.0f, std::min(static_cast<float>(items.size()), 12.0f));
    const float below = H - 2.0f - (r.y + r.h + 2.0f);
    const float above = r.y - 4.0f;
    const float rows_below = rows_for(below, n);
    float top = 0.0f, height = 0.0f;
    // The menu goes below unless there is more room above and fewer than min(n, 4) rows fit below.
    // For example, with 12 items, if only 3 rows fit below and there is more space above, the menu
    // opens upward.
    if (above <= below || rows_below >= std::min(n, 4.0f)) {
        top = r.y + r.h + 2.0f;
        height = list::height_for(rows_below);
    } else {
        height = list::height_for(rows_for(above, n));
        top = r.y - 2.0f - height;
    }
    // The left edge is kept 2 px inside both sides. If the menu is too wide for both, the 2 px
    // left margin wins.
    const float x = std::max(std::min(r.x, W - 2.0f - width), 2.0f);

    // The rounded value is preselected only when it names an existing row. Negative values and
    // values past the list leave nothing selected.
    const float current = std::round(model.value(param));
    const std::size_t count = items.size();
    list::List menu({x, top, width, height}, std::move(items),
                    editor::on_pick([param](std::size_t row, editor::PanelContext& context) {
                        // The row index itself, as a float, becomes the parameter's value.
                        context.params.edit(editor::op::set_once(param, static_cast<float>(row)));
                        return panel::Reply{panel::reply::Close{}};
                    }));
    if (current >= 0.0f && current < static_cast<float>(count)) {
        return std::move(menu).with_selected(static_cast<std::size_t>(current));
    }
    return menu;
}

}  // namespace ondrel::dropdown
