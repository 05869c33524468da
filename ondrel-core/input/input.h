#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ondrel-core/input/geom.h"

// Raw input events as the editor window hands them to the editor view (positions in logical
// pixels, each event delivered with its time in milliseconds), plus keys, modifiers and cursors.
namespace ondrel_core::input {

using geom::Point;
using geom::Vec2;

// On this platform `command` always mirrors `ctrl`.
struct Modifiers {
    std::uint8_t shift = 0;
    std::uint8_t alt = 0;
    std::uint8_t ctrl = 0;
    std::uint8_t command = 0;

    static constexpr Modifiers none() { return {}; }
    constexpr bool operator==(const Modifiers&) const = default;
};

// For Other, the press's one-byte code is the shell's button number (3 back, 4 forward); for
// the three main buttons the code means nothing.
enum class Button : std::uint8_t { Left, Right, Middle, Other };

// A Unicode scalar value, or NAMED_BASE plus a named-key number.
struct Key {
    enum Named : std::uint32_t {
        Enter,
        Escape,
        Backspace,
        Delete,
        Tab,
        ArrowUp,
        ArrowDown,
        ArrowLeft,
        ArrowRight,
        Home,
        End,
        PageUp,
        PageDown,
        OtherNamed,
        Modifier
    };
    static constexpr std::uint32_t NAMED_BASE = 0x110000;

    std::uint32_t code = 0;

    static constexpr Key character(char32_t c) { return Key{static_cast<std::uint32_t>(c)}; }
    static constexpr Key named(Named n) { return Key{NAMED_BASE + n}; }
    // Exact (case-sensitive) key names; one character gives that character; anything else,
    // the empty name included, is OtherNamed.
    static Key from_name(std::string_view name) noexcept;

    constexpr bool is_named() const { return code >= NAMED_BASE; }
    constexpr bool operator==(const Key&) const = default;
};

// The window only ever produces the file list; other payloads are carried through unchanged.
struct DropPayload {
    std::variant<std::vector<std::string>, std::vector<std::uint32_t>> data;
    bool operator==(const DropPayload&) const = default;
};

enum class Cursor : std::uint8_t { Arrow, Hand, Grabbing, VerticalDrag, HorizontalDrag, Text };

namespace raw {
struct DropFiles {
    DropPayload payload;
    Point position;
};
struct DropOther {
    DropPayload payload;
    Point position;
};
struct Press {
    Modifiers modifiers;
    Point position;
    Button button = Button::Left;
    std::uint8_t code = 0;
};
struct Release {
    Modifiers modifiers;
    Point position;
    Button button = Button::Left;
    std::uint8_t code = 0;
};
struct Move {
    Modifiers modifiers;
    Point position;
};
struct Leave {};
struct Wheel {
    Modifiers modifiers;
    Point position;
    Vec2 delta;
};  // delta in lines
struct Key {
    input::Key key;
    Modifiers modifiers;
    bool down = true;
};
struct FocusLost {};
}  // namespace raw

using RawKind = std::variant<raw::DropFiles, raw::DropOther, raw::Press, raw::Release, raw::Move, raw::Leave,
                             raw::Wheel, raw::Key, raw::FocusLost>;

}  // namespace ondrel_core::input
