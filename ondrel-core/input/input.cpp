#include "ondrel-core/input/input.h"

#include <array>
#include <utility>

#include "base/text.h"

namespace ondrel_core::input {

Key Key::from_name(std::string_view name) noexcept {
    static constexpr std::array<std::pair<std::string_view, Named>, 13> NAMES = {{
        {"Enter", Enter}, {"Escape", Escape}, {"Backspace", Backspace}, {"Delete", Delete},
        {"Tab", Tab}, {"ArrowUp", ArrowUp}, {"ArrowDown", ArrowDown}, {"ArrowLeft", ArrowLeft},
        {"ArrowRight", ArrowRight}, {"Home", Home}, {"End", End}, {"PageUp", PageUp},
        {"PageDown", PageDown},
    }};
    static constexpr std::array<std::string_view, 7> MODIFIERS = {
        "Shift", "Control", "Alt", "AltGraph", "Meta", "Fn", "CapsLock"};
    for (const auto& [n, k] : NAMES)
        if (n == name) return named(k);
    for (const auto& n : MODIFIERS)
        if (n == name) return named(Modifier);
    if (!name.empty()) {
        std::size_t pos = 0;
        const char32_t c = base::decode_utf8(name, pos);
        // A malformed byte decodes as U+FFFD; only a well-formed single character counts.
        const bool malformed = c == 0xFFFD && name.substr(0, pos) != "\xEF\xBF\xBD";
        if (pos == name.size() && !malformed) return character(c);
    }
    return named(OtherNamed);
}

}  // namespace ondrel_core::input
