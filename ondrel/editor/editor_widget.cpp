/*
 * Draws and updates the live widgets: the compositor adapter that draws a shared live widget, a
 * meter fed from the state's meter source, and a scope fed from the state's triggered window. The
 * view calls update once per sync and repaints a control only when it returns true, and the
 * compositor later calls draw. Each update copies new data into a shared cell that draw reads, so
 * the two must never overlap: a borrow still held when the other runs stops the program.
 */
#include "ondrel/editor/editor_widget.h"

#include <fmt/format.h>

#include "base/invariant.h"
#include "ondrel/editor/editor_state.h"
#include "ondrel/messages.h"

namespace ondrel::widget {

void Drawn::draw(::raster::PixmapMut& pixmap, const Rect& rect, const ::raster::Transform& t,
                 const WidgetState& state) {
    // The cell is borrowed only for this draw; if it is already borrowed elsewhere, the access
    // overlaps and the program stops with the already-borrowed message.
    const auto widget = widget_.try_borrow();
    if (!widget) base::stop(fmt::format(fmt::runtime(messages::ALREADY_BORROWED), "live widget"));
    (**widget)->draw(pixmap, rect, t, state);
}

LiveMeter::LiveMeter(ondrel_core::layout::ControlId control, const ondrel_core::telemetry::MeterStyle& style)
    : meter_(ondrel_core::telemetry::Meter::make_default()), control_(control) {
    meter_.style = style;
}

bool LiveMeter::update(const editor::EditorState& state) {
    const auto* source = state.live.meter(control_);
    // No source for the control, or the generation already copied, means no repaint. seen_ starts
    // empty, so the first reading counts as new even at generation 0.
    if (source == nullptr || seen_ == source->reading_gen) return false;
    seen_ = source->reading_gen;
    auto levels = meter_.levels.try_borrow_mut();
    if (!levels) base::stop(fmt::format(fmt::runtime(messages::ALREADY_BORROWED), "meter levels"));
    (*levels)->channels = source->reading.channels;
    (*levels)->level = source->reading.levels;
    (*levels)->peak = source->reading.peaks;
    return true;
}

void LiveMeter::draw(::raster::PixmapMut& pixmap, const Rect& rect, const ::raster::Transform& t,
                     const WidgetState& state) const {
    meter_.draw(pixmap, rect, t, state);
}

LiveScope::LiveScope(const ondrel_core::telemetry::Scope& style) : scope_(style) {
    // The style's own sample list stays with the style.
    scope_.samples = base::Shared<std::vector<float>>::make();
}

bool LiveScope::update(const editor::EditorState& state) {
    // scope_gen moves only when Live::read got a window with different samples, so an unchanged
    // trace costs no copy and no repaint.
    if (seen_ == state.live.scope_gen) return false;
    seen_ = state.live.scope_gen;
    auto samples = scope_.samples.try_borrow_mut();
    if (!samples) base::stop(fmt::format(fmt::runtime(messages::ALREADY_BORROWED), "scope samples"));
    **samples = state.live.scope;
    return true;
}

void LiveScope::draw(::raster::PixmapMut& pixmap, const Rect& rect, const ::raster::Transform& t,
                     const WidgetState& state) const {
    scope_.draw(pixmap, rect, t, state);
}

}  // namespace ondrel::widget
