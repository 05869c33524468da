#pragma once
#include <span>
#include <string_view>

#include "ondrel-core/input/layout.h"
#include "ondrel-core/widget.h"
#include "ondrel-model/model.h"
#include "ondrel-model/param.h"
#include "ondrel/panels/list.h"
#include "ondrel/panels/tooltip.h"

// A drop-down control: the field shows its parameter's current label; clicking it opens a menu of
// all the labels under (or over) the control, and picking one sets the parameter as one gesture.
// Editor thread only.
namespace ondrel::dropdown {

// The stock field in the current theme's colours, with the label of the widget state's value.
// Holds no state of its own: value and step count come from the widget state every frame.
class DropDownField final : public ondrel_core::widget::Widget {
public:
    DropDownField(ondrel_model::param::Labels labels, tooltip::Lettering lettering);

    // The label shown for a normalised value and a step count; none past the label list.
    static std::optional<std::size_t> shown_index(float value, std::uint16_t steps, std::size_t labels) noexcept;
    // `hover` composited over `background`, alpha from the background.
    static theme::Rgba hot_fill(const theme::Theme& theme) noexcept;

    // --- Widget
    void draw(::raster::PixmapMut& pixmap, const ondrel_core::geom::Rect& rect, const ::raster::Transform& t,
              const ondrel_core::widget::WidgetState& state) override;

private:
    ondrel_model::param::Labels labels_;
    tooltip::Lettering lettering_;
};

// The menu of a control's parameter, placed below the control (above when fewer than four rows,
// and fewer than all, fit below and there is more room above), at most 12 rows, kept 2 px inside
// the layout. `scale` is the compositor's, so label widths match what is drawn. The control and
// the parameter must exist.
list::List menu(const ondrel_core::layout::Layout& layout, const ondrel_model::model::Model& model,
                ondrel_core::layout::ControlId control, ondrel_model::param::ParamIndex param, float scale);

}  // namespace ondrel::dropdown
