/*
 * Maps key names to Key values. Exact names from the named-key table are tried first, then the
 * modifier names, which all become Modifier. Next comes a single strictly decoded UTF-8 character;
 * anything else becomes OtherNamed.
 */
#include "ondrel-core/input/input.h"

#include <array>
#include <utility>

#include "base/text.h"

namespace ondrel_core::input {

Key Key::from_name(std::string_view name) noexcept {
    static constexpr std::array<std::pair<std::string_view, Named>, 13> NAMES = {{
        {"Enter", Enter},
        {"Escape", Escape},
        {"Backspace", Backspace},
        {"Delete", Delete},
        {"Tab", Tab},
        {"ArrowUp", ArrowUp},
        {"ArrowDown", ArrowDown},
        {"ArrowLeft", ArrowLeft},
        {"ArrowRight", ArrowRight},
        {"Home", Home},
        {"End", End},
        {"PageUp", PageUp},
        {"PageDown", PageDown},
    }};
    static constexpr std::array<std::string_view, 7> MODIFIERS = {"Shift", "Control", "Alt",     "AltGraph",
                                                                  "Meta",  "Fn",      "CapsLock"};
    for (const auto& [n, k] : NAMES)
        if (n == name) return named(k);
    for (const auto& n : MODIFIERS)
        if (n == name) return named(Modifier);
    if (!name.empty()) {
        std::size_t pos = 0;
        // Only a well-formed single character counts.
        const auto c = base::decode_utf8_strict(name, pos);
        // The character counts only if decoding consumed the whole name. "é" becomes that
        // character, while "ab" stops at pos 1 and falls through to OtherNamed.
        if (c && pos == name.size()) return character(*c);
    }
    return named(OtherNamed);
}

}  // namespace ondrel_core::input
