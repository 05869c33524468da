#pragma once
#include <string>

#include "ondrel-core/input/input.h"
#include "ondrel/panels/panel.h"

// Raw events for driving panels in tests, and the context they are driven in.
namespace ondrel_test::events {

using namespace ondrel_core::input;

inline RawKind press(float x, float y, bool shift = false) {
    return raw::Press{Modifiers{static_cast<std::uint8_t>(shift), 0, 0, 0}, {x, y}};
}
inline RawKind release(float x, float y) { return raw::Release{Modifiers::none(), {x, y}}; }
inline RawKind move(float x, float y) { return raw::Move{Modifiers::none(), {x, y}}; }
inline RawKind wheel(float lines) { return raw::Wheel{Modifiers::none(), {0, 0}, {0, lines}}; }
inline RawKind key(Key::Named n, bool shift = false, bool down = true) {
    return raw::Key{Key::named(n), Modifiers{static_cast<std::uint8_t>(shift), 0, 0, 0}, down};
}
inline RawKind chr(char32_t c, bool ctrl = false) {
    return raw::Key{Key::character(c),
                    Modifiers{0, 0, static_cast<std::uint8_t>(ctrl), static_cast<std::uint8_t>(ctrl)}, true};
}

inline std::string tag(const ondrel::panel::Reply& r) { return r.debug_text(); }

// The editor as the kit's panels see it: they only hand it on to their owners' callbacks.
struct NoEditor final : ondrel::panel::Context {};

}  // namespace ondrel_test::events
