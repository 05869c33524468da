#pragma once
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "base/shared.h"
#include "ondrel-core/input/geom.h"
#include "ondrel-core/input/input.h"
#include "ondrel-core/raster.h"
#include "platform/raster/pixmap.h"

namespace ondrel::editor {
class EditorState;
}

// What the editor window drives: the editor view's tick, input, cursor, rendering and scale. The
// window calls it only while the editor state is free (not borrowed), so a view may borrow it.
namespace ondrel_host_native::window {

class View {
public:
    virtual ~View() = default;
    virtual void tick(double now_ms) = 0;
    virtual void handle(const ondrel_core::input::RawKind& event, double time_ms) = 0;
    virtual ondrel_core::input::Cursor cursor() = 0;
    // Whether keys go to the editor: while any panel is open, so Escape, Enter and the arrows reach
    // menus, lists, tables and dialogs, and the window holds the keyboard focus; with none open the
    // host gets them.
    virtual bool wants_keys() const = 0;
    // Paints the pending damage into `frame`; the physical rectangles repainted.
    virtual std::vector<ondrel_core::geom::IRect> render(::raster::PixmapMut frame) = 0;
    // The UI scale (zoom × the screen's scale factor); the whole frame becomes damaged.
    virtual void set_scale(double ui_scale) = 0;
    virtual std::pair<std::uint32_t, std::uint32_t> frame_size() const = 0;
    virtual bool has_damage() const = 0;
    virtual void set_badge(std::string_view text) = 0;
    // Ends a gesture in progress (the window is closing).
    virtual void cancel() = 0;
};

using RasterSourcePtr = std::shared_ptr<ondrel_core::raster::RasterSource>;
using ViewMaker = std::unique_ptr<View> (*)(base::Shared<ondrel::editor::EditorState> state, RasterSourcePtr source);

// The view the editor window builds when nothing else is asked for.
std::unique_ptr<View> make_editor_view(base::Shared<ondrel::editor::EditorState> state, RasterSourcePtr source);

}  // namespace ondrel_host_native::window
