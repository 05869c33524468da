/*
 * Recovers the editor's typed context from the kit's opaque context.
 */
#include "ondrel/editor/editor_panel.h"

namespace ondrel::editor {

PanelContext& context_of(panel::Context& context) { return dynamic_cast<PanelContext&>(context); }

}  // namespace ondrel::editor
