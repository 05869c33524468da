#pragma once
#include <functional>
#include <memory>

#include "base/shared.h"
#include "ondrel-core/input/geom.h"
#include "ondrel-core/input/widget_state.h"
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

}  // namespace ondrel::widget
