#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// The editor's window shell: a child window inside a host's X11 window, built on the thread that
// opens it, with every callback delivered on that thread while the owner pumps it (from the host's
// timer, or when the connection's file descriptor turns readable). Nothing here blocks on input.
namespace x11_shell {

// Physical size in pixels and the scale factor of the screen.
struct WindowInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double scale = 1.0;
    bool operator==(const WindowInfo&) const = default;
};

struct Modifiers {
    bool shift = false;
    bool alt = false;
    bool control = false;
    bool meta = false;
    bool operator==(const Modifiers&) const = default;
};

enum class MouseButton : std::uint8_t { Left, Right, Middle, Back, Forward, Other };

namespace ev {
struct PointerMoved {
    double x = 0, y = 0;
    Modifiers modifiers;
};  // physical pixels
struct ButtonPressed {
    MouseButton button = MouseButton::Left;
    std::uint8_t number = 0;
    Modifiers modifiers;
};
struct ButtonReleased {
    MouseButton button = MouseButton::Left;
    std::uint8_t number = 0;
    Modifiers modifiers;
};
// Positive y scrolls up, positive x to the right.
struct WheelScrolled {
    double dx = 0, dy = 0;
    bool lines = true;
    Modifiers modifiers;
};
struct PointerEntered {};
struct PointerLeft {};
// `name` is the key's standard name ("Enter", "ArrowUp", "Shift" …) or empty; `text` what it types.
struct Key {
    std::string text;
    std::string name;
    bool down = true;
    Modifiers modifiers;
};
struct FocusGained {};
struct FocusLost {};
struct DragEntered {
    double x = 0, y = 0;
};
struct DragMoved {
    double x = 0, y = 0;
};
struct DragLeft {};
struct FilesDropped {
    std::vector<std::string> paths;
    double x = 0, y = 0;
};
struct Resized {
    WindowInfo info;
};
struct Closing {};
}  // namespace ev

using Event = std::variant<ev::PointerMoved, ev::ButtonPressed, ev::ButtonReleased, ev::WheelScrolled,
                           ev::PointerEntered, ev::PointerLeft, ev::Key, ev::FocusGained, ev::FocusLost,
                           ev::DragEntered, ev::DragMoved, ev::DragLeft, ev::FilesDropped, ev::Resized, ev::Closing>;

// How the handler took an event; AcceptCopy answers a drag that may drop its files here.
enum class EventStatus : std::uint8_t { Captured, Ignored, AcceptCopy };

enum class MouseCursor : std::uint8_t { Default, PointingHand, Grabbing, NsResize, EwResize, Text };

// What the presenter needs: the xcb connection and the window.
struct Handles {
    void* connection = nullptr;  // xcb_connection_t*
    std::uint32_t window = 0;
};

// Errors are texts; none means success.
using Error = std::optional<std::string>;

// What the window calls back: the editor's side of the window. The builder makes it and the window
// owns it from then on. Every call comes on the thread that opened the window, from inside
// Window::pump, so a handler needs no locking; it may use the context it was built with. A
// returned error is logged by the shell and never closes the window.
class Handler {
public:
    // Runs while the window closes, before the window and its connection go away, so the handler
    // may still present into it.
    virtual ~Handler() = default;
    // Paints and presents the frame: once per pump at most, after the pump's events and timers,
    // when a redraw was asked for (Context::request_redraw, an exposure, a resize).
    virtual Error draw() = 0;
    // The X server lost part of the window's content (an exposure); the next draw must present
    // more than its own damage. A draw follows in the same pump.
    virtual void damage() = 0;
    // The window took a new size (given in physical pixels with the current scale factor); called
    // before the matching Resized event, and a draw follows.
    virtual Error resize(const WindowInfo& info) = 0;
    // Input, focus, drag-and-drop, resize and closing events in the order they arrived. The status
    // matters only for a drag: AcceptCopy lets its files be dropped here.
    virtual EventStatus event(const Event& event) = 0;
    // A timer added through Context::add_timer came due; a late pump fires it once, not once per
    // missed period.
    virtual void timer(std::uint32_t id) = 0;
};

// The window as its handler sees it. Valid while the window lives.
class Context {
public:
    virtual ~Context() = default;
    // The handler's draw runs at the end of this pump (or the next, when asked from outside one).
    virtual void request_redraw() = 0;
    // Resizes to a logical size times the scale factor; the handler's resize follows once the
    // server reports the new size.
    virtual Error resize(double logical_width, double logical_height) = 0;
    virtual Error set_cursor(MouseCursor cursor) = 0;
    // The size the window has now, in physical pixels, with the scale factor.
    virtual WindowInfo size() const = 0;
    virtual std::optional<double> scale_factor() const = 0;
    // A repeating timer; the same id again changes its period.
    virtual Error add_timer(std::uint32_t id, std::uint32_t period_ms) = 0;
    virtual Handles handles() const = 0;
    // The window never takes the keyboard focus on a press (hosts that take it straight back would
    // cut the press short); it asks for it while it takes keys and hands it back after.
    virtual void want_keyboard(bool) {}
    // While the window wants the keyboard: takes the focus back from the host's windows inside the
    // host's top-level window (a host may move it to a focus window of its own on every click), or
    // from nowhere; never from another program's window. `any_top_level` widens it to the host's
    // other top-level windows, where a window manager puts the focus when a dialog closes.
    virtual void take_keyboard_back(bool /*any_top_level*/) {}
    // Whether a key a host passes on to the window is one the window's connection delivered and the
    // handler left to the host (Ignored): those are counted, and each answers true once, until the
    // focus leaves the window or the window's wish for the keyboard changes.
    virtual bool handed_on_key() { return false; }
};

// The open window; destroying it closes the window and destroys its handler first.
class Window {
public:
    virtual ~Window() = default;
    virtual Error show() = 0;
    virtual Error hide() = 0;
    // Physical pixels: the opener rounds its sizes once, the same way for the window and its frame.
    virtual Error resize(std::uint32_t width, std::uint32_t height) = 0;
    // The scale factor the next window information carries (the host's, or the desktop's changed).
    virtual void set_scale(double scale) = 0;
    // Delivers pending events, due timers and a requested redraw; never waits for input.
    virtual void pump() = 0;
    // The connection's file descriptor (readable when events wait), -1 when there is none.
    virtual int fd() const = 0;
    // False once the window or its connection is gone; pumping then does nothing.
    virtual bool alive() const = 0;
    // The host's window's size in physical pixels as the server last reported it: a host may
    // resize it without telling the plug-in. Follows the pumps.
    virtual std::pair<std::uint32_t, std::uint32_t> parent_size() const = 0;
    // Whether a pointer button is held anywhere on the screen: a user's resize of the host's window
    // through the window manager is under way until it is let go.
    virtual bool pointer_pressed() { return false; }
};

struct Settings {
    std::string title;
    std::uint32_t width = 0;  // physical pixels
    std::uint32_t height = 0;
    double scale = 1.0;  // the factor the opener sized the window with
};

// The desktop's scale factor (Xft.dpi / 96) read from the display's resources; none without a
// display or the resource, or when it is outside 48 to 960 dpi.
std::optional<double> desktop_scale();

using BuildResult = std::variant<std::unique_ptr<Handler>, std::string>;
using Builder = std::function<BuildResult(Context&)>;
using OpenResult = std::variant<std::unique_ptr<Window>, std::string>;

// Creates a child of the X11 window `parent` and runs `builder` with its context on the calling
// thread before returning; the builder's error is the result when it fails.
OpenResult open_child(std::uint64_t parent, const Settings& settings, const Builder& builder);

// How the shell opens windows; tests give the editor window a fake one.
using OpenChild = OpenResult (*)(std::uint64_t parent, const Settings& settings, const Builder& builder);

}  // namespace x11_shell
