/*
 * Converts the X11 shell's events into the editor's raw input through one Translator per window.
 * Pointer moves are divided by the UI scale into logical positions and remembered, so presses,
 * releases and wheel turns report the last move's position. Wheel pixel deltas become lines, keys
 * are looked up by text or name, and events with no counterpart yield nothing.
 */
#include "ondrel-host-native/translate.h"

#include <type_traits>

namespace ondrel_host_native::translate {
namespace {

namespace in = ondrel_core::input;
namespace ev = x11_shell::ev;

in::Modifiers modifiers(const x11_shell::Modifiers& m) {
    const std::uint8_t ctrl = m.control ? 1 : 0;
    // Control fills both the third and fourth fields.
    return {static_cast<std::uint8_t>(m.shift ? 1 : 0), static_cast<std::uint8_t>(m.alt ? 1 : 0), ctrl, ctrl};
}

std::pair<in::Button, std::uint8_t> button(x11_shell::MouseButton b, std::uint8_t number) {
    switch (b) {
        case x11_shell::MouseButton::Left: return {in::Button::Left, number};
        case x11_shell::MouseButton::Right: return {in::Button::Right, number};
        case x11_shell::MouseButton::Middle: return {in::Button::Middle, number};
        // Back and Forward become Other with the fixed codes 3 and 4, whatever number the shell
        // sent; an Other button keeps the shell's number.
        case x11_shell::MouseButton::Back: return {in::Button::Other, 3};
        case x11_shell::MouseButton::Forward: return {in::Button::Other, 4};
        case x11_shell::MouseButton::Other: break;
    }
    return {in::Button::Other, number};
}

}  // namespace

std::optional<in::RawKind> Translator::translate(const x11_shell::Event& event) {
    return std::visit(
        [&](const auto& e) -> std::optional<in::RawKind> {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, ev::PointerMoved>) {
                // E.g. x = 300 physical pixels at a UI scale of 1.5 gives 200 logical.
                last_ = {static_cast<float>(e.x / position_scale_), static_cast<float>(e.y / position_scale_)};
                return in::raw::Move{modifiers(e.modifiers), last_};
            } else if constexpr (std::is_same_v<E, ev::ButtonPressed>) {
                const auto [b, code] = button(e.button, e.number);
                // Before any move, or after set_scales, this position is (-1, -1).
                return in::raw::Press{modifiers(e.modifiers), last_, b, code};
            } else if constexpr (std::is_same_v<E, ev::ButtonReleased>) {
                const auto [b, code] = button(e.button, e.number);
                return in::raw::Release{modifiers(e.modifiers), last_, b, code};
            } else if constexpr (std::is_same_v<E, ev::WheelScrolled>) {
                // Line steps pass through unchanged; pixel deltas are divided by 16 ×
                // wheel_scale_, so dy = 32 at a scale of 2 gives one line.
                const double k = e.lines ? 1.0 : 1.0 / (16.0 * wheel_scale_);
                return in::raw::Wheel{modifiers(e.modifiers),
                                      last_,
                                      {static_cast<float>(e.dx * k), static_cast<float>(e.dy * k)}};
            } else if constexpr (std::is_same_v<E, ev::PointerLeft>) {
                return in::raw::Leave{};
            } else if constexpr (std::is_same_v<E, ev::FilesDropped>) {
                // A drop converts its own position and leaves last_ untouched.
                return in::raw::DropFiles{in::DropPayload{e.paths},
                                          {static_cast<float>(e.x / position_scale_),
                                           static_cast<float>(e.y / position_scale_)}};
            } else if constexpr (std::is_same_v<E, ev::Key>) {
                // The text wins when present; otherwise the key's name is looked up.
                const in::Key key = in::Key::from_name(e.text.empty() ? e.name : e.text);
                // Keys that resolve to the Modifier key produce no event.
                if (key == in::Key::named(in::Key::Modifier)) return std::nullopt;
                return in::raw::Key{key, modifiers(e.modifiers), e.down};
            } else if constexpr (std::is_same_v<E, ev::FocusLost>) {
                return in::raw::FocusLost{};
            } else {
                return std::nullopt;
            }
        },
        event);
}

}  // namespace ondrel_host_native::translate
