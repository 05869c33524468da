#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/shared.h"
#include "ondrel-host-native/view.h"
#include "platform/x11/shell.h"
#include "platform/x11/surface.h"

// The editor window inside the host's parent window. Main thread.
namespace ondrel_host_native::window {

struct WindowOptions {
    std::string title;
    float width = 0.0f;  // the layout's logical size
    float height = 0.0f;
    float zoom = 1.0f;
    double scale = 1.0;                // the host's factor, else the desktop's
    bool floating = false;             // a child of the host's window, never a window of its own
    bool keys_only_with_panel = true;  // keys reach the editor only while it has a panel open
};

class EmbeddedWindow {
public:
    virtual ~EmbeddedWindow() = default;  // closing happens when the window is dropped
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void tick() = 0;
    virtual void set_zoom(float zoom) = 0;
    virtual void set_scale(double scale) = 0;
    virtual void set_badge(std::string_view text) = 0;
    // The shell's connection descriptor, for hosts that watch it (-1 when closed).
    virtual int fd() const = 0;
    // False once the display connection is lost or the host destroyed the window.
    virtual bool alive() const = 0;
    // The size of the host's window the editor sits in, in physical pixels, as of the last tick.
    virtual std::pair<std::uint32_t, std::uint32_t> parent_size() const = 0;
    // Whether a pointer button is held anywhere on the screen (a resize through the window manager
    // under way); false without a display.
    virtual bool pointer_pressed() = 0;
    // A key the host passed on (a host that keeps the keyboard focus on its own window does), as the
    // window's own connection would deliver it; whether the editor used it.
    virtual bool key(const x11_shell::ev::Key& key) = 0;
};

using OpenResult = std::variant<std::unique_ptr<EmbeddedWindow>, std::string>;

// The desktop's scale factor within the usable range (1.0 when it tells none).
double desktop_scale();

// Opens the editor as a child of the X11 window `parent`; the error text otherwise.
OpenResult open_embedded(unsigned long parent, const WindowOptions& options,
                         base::Shared<ondrel::editor::EditorState> state, RasterSourcePtr source);

using SurfaceMaker = std::variant<std::unique_ptr<x11_shell::Surface>, std::string> (*)(const x11_shell::Handles&);

// What the window is built with; tests replace parts of it with fakes.
struct Platform {
    x11_shell::OpenChild open_child = &x11_shell::open_child;
    SurfaceMaker make_surface = &default_surface;
    ViewMaker make_view = &make_editor_view;

    static std::variant<std::unique_ptr<x11_shell::Surface>, std::string> default_surface(const x11_shell::Handles& h) {
        return x11_shell::make_surface(h);
    }
};

OpenResult open_embedded_with(const Platform& platform, unsigned long parent, const WindowOptions& options,
                              base::Shared<ondrel::editor::EditorState> state, RasterSourcePtr source);

}  // namespace ondrel_host_native::window
