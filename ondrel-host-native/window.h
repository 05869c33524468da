#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "base/shared.h"

namespace ondrel::editor {
class EditorState;
}

// The editor window inside the host's parent window. Main thread.
namespace ondrel_host_native::window {

struct WindowOptions {
    std::string title;
    float width = 0.0f;  // the layout's logical size
    float height = 0.0f;
    float zoom = 1.0f;
    bool floating = false;             // a child of the host's window, never a window of its own
    bool keys_only_while_text = true;  // keys reach the editor only while its top panel takes text
};

class EmbeddedWindow {
public:
    virtual ~EmbeddedWindow() = default;  // closing happens when the window is dropped
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void tick() = 0;
    virtual void set_zoom(float zoom) = 0;
    virtual void set_badge(std::string_view text) = 0;
};

using OpenResult = std::variant<std::unique_ptr<EmbeddedWindow>, std::string>;

// Opens the editor as a child of the X11 window `parent`; the error text otherwise.
OpenResult open_embedded(unsigned long parent, const WindowOptions& options,
                         base::Shared<ondrel::editor::EditorState> state);

}  // namespace ondrel_host_native::window
