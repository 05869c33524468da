#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/shared.h"
#include "ondrel-core/input/geom.h"
#include "ondrel-core/input/layout.h"
#include "ondrel-core/input/widget_state.h"
#include "ondrel-core/telemetry.h"
#include "ondrel-core/widget.h"
#include "platform/raster/pixmap.h"
#include "platform/raster/transform.h"

namespace ondrel::editor {
class EditorState;
}

// Live widgets: controls that show what the engine does (scopes, meters, the preset field, a
// product's own live views). The editor view asks each one once per sync whether its control must
// be repainted, and the compositor draws it through a widget adapter that shares it. Editor thread
// only.
namespace ondrel::widget {

using ondrel_core::geom::Rect;
using ondrel_core::widget::WidgetState;

class EditorWidget {
public:
    virtual ~EditorWidget() = default;

    // Looks at the state; true when the control must be repainted.
    virtual bool update(const editor::EditorState& state) = 0;
    // As a compositor widget draws: rect logical, t logical to pixmap pixels.
    virtual void draw(::raster::PixmapMut& pixmap, const Rect& rect, const ::raster::Transform& t,
                      const WidgetState& state) const = 0;
};

using BoxedEditorWidget = std::unique_ptr<EditorWidget>;
// Shared between the view's live list and the compositor's widget that draws it.
using SharedEditorWidget = base::Shared<BoxedEditorWidget>;
// Builds the live widget of a control (registered with EditorState::set_widget).
using WidgetFactory = std::function<BoxedEditorWidget(const editor::EditorState&)>;

// The compositor's widget for a live one: draws it through the shared cell.
class Drawn final : public ondrel_core::widget::Widget {
public:
    explicit Drawn(SharedEditorWidget widget) : widget_(std::move(widget)) {}

    // --- Widget
    void draw(::raster::PixmapMut& pixmap, const Rect& rect, const ::raster::Transform& t,
              const WidgetState& state) override;

private:
    SharedEditorWidget widget_;
};

// A level meter fed by the state's meter source for its control; repaints when the source's
// reading moved on.
class LiveMeter final : public EditorWidget {
public:
    LiveMeter(ondrel_core::layout::ControlId control, const ondrel_core::telemetry::MeterStyle& style);

    // --- EditorWidget
    bool update(const editor::EditorState& state) override;
    void draw(::raster::PixmapMut& pixmap, const Rect& rect, const ::raster::Transform& t,
              const WidgetState& state) const override;

private:
    std::optional<std::uint64_t> seen_;
    mutable ondrel_core::telemetry::Meter meter_;  // drawing leaves it unchanged
    ondrel_core::layout::ControlId control_;
};

// The scope trace of the state's triggered window; repaints when a new window arrived.
class LiveScope final : public EditorWidget {
public:
    explicit LiveScope(const ondrel_core::telemetry::Scope& style);

    // --- EditorWidget
    bool update(const editor::EditorState& state) override;
    void draw(::raster::PixmapMut& pixmap, const Rect& rect, const ::raster::Transform& t,
              const WidgetState& state) const override;

private:
    std::optional<std::uint64_t> seen_;
    mutable ondrel_core::telemetry::Scope scope_;  // drawing leaves it unchanged
};

}  // namespace ondrel::widget
