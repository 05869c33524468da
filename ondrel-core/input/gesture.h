#pragma once
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "ondrel-core/input/input.h"
#include "ondrel-core/input/layout.h"

// Turns the raw input stream of one editor view into per-control gestures: presses, releases,
// counted clicks, drags past a dead zone, wheel steps, hover begin/end/hold, keys for the focused
// control and drops. Editor thread only. Knows controls only through the layout and its
// shown-pages rule; never sees panels, bindings or parameters.
namespace ondrel_core::gesture {

using input::Button;
using input::DropPayload;
using input::Modifiers;
using input::RawKind;
using layout::ControlId;
using layout::Layout;
using geom::Point;
using geom::Vec2;

namespace event {
struct DropFiles {
    DropPayload payload;
};
struct DropOther {
    DropPayload payload;
};
// A press on the control, and the release of the button that pressed it wherever the pointer is
// then: the raw events themselves, passed on unchanged.
using input::raw::Press;
using input::raw::Release;
// Left press and release without a drag; 1 single, 2 double, ... saturating at 255.
struct Click {
    Modifiers modifiers;
    std::uint8_t count = 1;
};
struct DragBegin {
    Modifiers modifiers;
    Point start;
};
// delta: movement since the previous Drag of this drag (the first: since the press point).
struct Drag {
    Modifiers modifiers;
    Vec2 delta;
    Point position;
};
// target: the control under the pointer at release; none when cancelled.
struct DragEnd {
    std::optional<ControlId> target;
    Modifiers modifiers;
};
struct Wheel {
    Modifiers modifiers;
    Vec2 delta;
};  // lines
struct HoverBegin {};
struct Move {
    Point position;
};
struct HoverEnd {};
struct HoverHold {};
struct Key {
    input::Key key;
    Modifiers modifiers;
    bool down = true;
};
}  // namespace event

using ControlEvent = std::variant<event::DropFiles, event::DropOther, event::Press, event::Release, event::Click,
                                  event::DragBegin, event::Drag, event::DragEnd, event::Wheel, event::HoverBegin,
                                  event::Move, event::HoverEnd, event::HoverHold, event::Key>;

// Owned and drained by the caller; the recognizer only appends.
using Output = std::vector<std::pair<ControlId, ControlEvent>>;

struct GestureConfig {
    double multi_click_ms = 400.0;
    double hover_hold_ms = 500.0;
    float drag_threshold = 3.0f;  // logical pixels; a drag starts strictly beyond it
};

class GestureRecognizer {
public:
    explicit GestureRecognizer(GestureConfig config = {}) : config_(config) {}

    void handle(const Layout& layout, const RawKind& raw, double time_ms, Output& out);
    // Emits a HoverHold once the pointer has rested on an idle hovered control long enough.
    void tick(Output& out, double now_ms);
    // Ends a drag without a target; always returns to idle. Focus and hover stay.
    void cancel(Output& out);
    // Forgets (silently) a hover or focus on a control that the new pages hide.
    void set_shown_pages(const Layout& layout, std::span<const std::uint16_t> pages);
    // The one place where the hovered control changes.
    void set_hover(std::optional<ControlId> control, Output& out, double time_ms);

    std::optional<ControlId> hovered() const noexcept { return hovered_; }
    std::optional<ControlId> focused() const noexcept { return focused_; }
    // The control held by a press or drag, if any.
    std::optional<ControlId> pressed() const noexcept;
    bool dragging() const noexcept { return std::holds_alternative<Dragging>(state_); }

private:
    struct Idle {};
    struct Pressed {
        Button button;
        std::uint8_t code;
        std::optional<ControlId> control;
    };
    struct PressedLeft {
        ControlId control;
        Point start;
    };
    struct Dragging {
        ControlId control;
        Point last;
    };
    struct LastClick {
        double released_ms;
        ControlId control;
        std::uint8_t count;
    };

    std::optional<ControlId> hit(const Layout& layout, Point p) const noexcept {
        return layout.hit_test_shown(shown_, p);
    }
    void on_press(const Layout& layout, const input::raw::Press& e, double time_ms, Output& out);
    void on_release(const Layout& layout, const input::raw::Release& e, double time_ms, Output& out);
    void on_move(const Layout& layout, const input::raw::Move& e, double time_ms, Output& out);

    GestureConfig config_;
    std::variant<Idle, Pressed, PressedLeft, Dragging> state_{Idle{}};
    double press_ms_ = 0.0;
    std::optional<LastClick> last_click_{};
    std::optional<ControlId> hovered_{};
    bool hold_armed_ = false;
    double hold_from_ms_ = 0.0;
    std::optional<ControlId> focused_{};
    std::vector<std::uint16_t> shown_{};
};

}  // namespace ondrel_core::gesture
