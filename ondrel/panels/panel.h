#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/shared.h"
#include "ondrel-core/compositor.h"
#include "ondrel-core/input/geom.h"
#include "ondrel-core/input/input.h"
#include "platform/raster/pixmap.h"
#include "platform/raster/transform.h"

// Everything modal in the editor is a panel: it owns a rectangle of the faceplate, draws above the
// widgets, takes the input while it is on top of the editor view's stack, and answers each input
// with a Reply saying what to repaint and whether to close, open or replace panels. Panels never
// call back into the view (it holds them borrowed while they run) and never handle Escape: the view
// closes the top panel on Escape and on a press outside it. Editor thread only.
namespace ondrel::panel {

using ondrel_core::geom::Rect;
using ondrel_core::input::Cursor;
using ondrel_core::input::RawKind;

class Panel;
using BoxedPanel = std::unique_ptr<Panel>;

// What a panel is handed with every call: the editor showing it, as far as the kit knows it. The
// kit's own panels read nothing of it and never keep it; they pass it on to their owners'
// callbacks, which may recognise their editor's state in it.
class Context {
public:
    virtual ~Context() = default;
};

namespace reply {
struct Ignored {};
struct Handled {};
struct Repaint {
    std::vector<Rect> rects;  // logical
};
struct Close {};
struct Open {
    BoxedPanel panel;  // goes on top of the stack
};
struct Replace {
    BoxedPanel panel;  // goes in place of the top panel
};
}  // namespace reply

class Reply {
public:
    using Variant =
        std::variant<reply::Ignored, reply::Handled, reply::Repaint, reply::Close, reply::Open, reply::Replace>;

    Reply() = default;
    // clang-format off
    template <class V>
        requires std::is_constructible_v<Variant, V&&>
    Reply(V&& v) : value_(std::forward<V>(v)) {}  // NOLINT(google-explicit-constructor)
    // clang-format on

    // Ignored for an empty list.
    static Reply repaint(std::vector<Rect> rects);

    // Combines two replies, this one first: a Close, Open or Replace on the left wins; else the right
    // one wins when the left is Ignored or the right closes, opens or replaces; else an Ignored right
    // keeps the left; two Repaints join their rectangles; anything else is Handled.
    [[nodiscard]] Reply and_(Reply other) &&;

    // 0 Ignored, 1 Handled, 2 Repaint, 3 Close, 4 Open, 5 Replace.
    std::size_t tag() const noexcept { return value_.index(); }
    // "Ignored", "Handled", "Repaint(..)", "Close", "Open(..)", "Replace(..)".
    std::string debug_text() const;

    Variant& value() noexcept { return value_; }
    const Variant& value() const noexcept { return value_; }

private:
    bool changes_stack() const noexcept {
        return std::holds_alternative<reply::Close>(value_) || std::holds_alternative<reply::Open>(value_) ||
               std::holds_alternative<reply::Replace>(value_);
    }
    Variant value_{reply::Ignored{}};
};

// Routes an input to the handler that takes its kind (`const raw::Press&`, `const raw::Wheel&`, ...);
// a kind no handler takes is Ignored. Panels keep their one `input` entry point and split there, so
// press, move, release, wheel and keys each read as a function of their own.
template <class... Handlers>
Reply split(const RawKind& event, Handlers&&... handlers) {
    struct Overloads : std::decay_t<Handlers>... {
        using std::decay_t<Handlers>::operator()...;
    };
    const Overloads overloads{std::forward<Handlers>(handlers)...};
    return std::visit(
        [&](const auto& kind) -> Reply {
            if constexpr (std::is_invocable_v<const Overloads&, decltype(kind)>) return overloads(kind);
            else return reply::Ignored{};
        },
        event);
}

// What a panel's update answers during the view's sync.
struct PanelRefresh {
    enum class Kind : std::uint8_t { Nothing = 0, Rects = 1, Whole = 2 };
    Kind kind = Kind::Nothing;
    std::vector<Rect> rects{};  // logical; Rects only

    static PanelRefresh nothing() { return {}; }
    static PanelRefresh some(std::vector<Rect> rects) { return {Kind::Rects, std::move(rects)}; }
    static PanelRefresh whole() { return {Kind::Whole, {}}; }
};

class Panel {
public:
    virtual ~Panel() = default;

    // The panel's logical rectangle.
    virtual Rect rect() const = 0;
    // Logical coordinates; colours from the thread's current theme.
    virtual void draw(::raster::PixmapMut& pixmap, const ::raster::Transform& t) const = 0;
    // The cursor for a pointer inside the panel.
    virtual Cursor cursor(float x, float y) const = 0;
    virtual Reply input(const RawKind& event, double time_ms, Context& context) = 0;
    // A rectangle the panel covers completely.
    virtual std::optional<Rect> opaque() const { return std::nullopt; }
    // Whether the window should keep key input from the host while this panel is on top.
    virtual bool takes_text() const { return false; }
    // Once per view tick, top panel only.
    virtual Reply poll(Context&) { return {}; }
    // During every view sync, every open panel bottom to top, to follow model changes.
    virtual PanelRefresh update(Context&) { return {}; }
    // The view is about to drop the panel from its stack (closed, replaced, cancelled with the window):
    // a gesture the panel opened must end here.
    virtual void close(Context&) {}
};

// The view's stack holds each panel in a single-thread shared cell, so its overlay can borrow it for
// drawing.
using SharedPanel = base::Shared<BoxedPanel>;
using PanelStack = std::vector<SharedPanel>;

// The compositor's overlay for an open panel. It passes on the panel's opaque rectangle only when
// `opaque` is set (a fully opaque theme background), so widgets under a see-through panel repaint.
class Drawn final : public ondrel_core::compositor::Overlay {
public:
    Drawn(SharedPanel panel, bool opaque) : panel_(std::move(panel)), opaque_(opaque) {}

    // --- Overlay
    Rect rect() const override;
    void draw(::raster::PixmapMut& pixmap, const ::raster::Transform& t) override;
    std::optional<Rect> opaque() const override;

private:
    SharedPanel panel_;
    bool opaque_;
};

}  // namespace ondrel::panel
