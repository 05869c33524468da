/*
 * Turns a VST3 host key event into a ForwardedKey: modifier bits become flags, and a key code or
 * control character becomes a standard name. forwarded_key tries the code's name first, then the
 * character's, and returns with empty text as soon as either names the key. Only when neither does
 * it fold Control letters, fall back to the character the code types, and keep it if printable.
 * as_gui_key then exposes the result as pointers into the ForwardedKey's own strings.
 */
#include "platform/vst3/keys.h"

#include <array>
#include <utility>

#include "base/text.h"

namespace vst3_face {
namespace {

// The SDK's virtual key codes (pluginterfaces/base/keycodes.h) that have a name here.
constexpr std::array<std::pair<int16, std::string_view>, 17> NAMED{{
    {1, "Backspace"},
    {2, "Tab"},
    {4, "Enter"},
    {6, "Escape"},
    {9, "End"},
    {10, "Home"},
    {11, "ArrowLeft"},
    {12, "ArrowUp"},
    {13, "ArrowRight"},
    {14, "ArrowDown"},
    {15, "PageUp"},
    {16, "PageDown"},
    {19, "Enter"},
    {22, "Delete"},
    {66, "Shift"},
    {67, "Control"},
    {68, "Alt"},
}};
constexpr int16 KEY_SPACE = 7;
constexpr int16 KEY_NUMPAD0 = 24;
constexpr int16 KEY_MULTIPLY = 34;
constexpr int16 KEY_DIVIDE = 39;
constexpr int16 FIRST_ASCII = 128;
// Indexed by code - KEY_MULTIPLY, so the characters must stay in the order of codes 34 to 39; code
// 36 gives ','.
constexpr std::string_view KEYPAD_SIGNS = "*+,-./";  // KEY_MULTIPLY to KEY_DIVIDE

// The SDK's modifier bits: Shift, Alt, Command (Control off the Mac) and Control (the Mac's).
constexpr int16 SHIFT = 1 << 0, ALT = 1 << 1, COMMAND = 1 << 2, CONTROL = 1 << 3;

// An unknown code yields a default string_view, whose null data() as_gui_key turns into "".
std::string_view name_of(int16 code) {
    for (const auto& [c, name] : NAMED)
        if (c == code) return name;
    return {};
}

// The character a key code types when the host gave none.
char16 character_of(int16 code, bool shift) {
    if (code == KEY_SPACE) return u' ';
    // Ten consecutive codes give the digits; code 27 gives '3'.
    if (code >= KEY_NUMPAD0 && code < KEY_NUMPAD0 + 10) return static_cast<char16>(u'0' + (code - KEY_NUMPAD0));
    if (code >= KEY_MULTIPLY && code <= KEY_DIVIDE) return static_cast<char16>(KEYPAD_SIGNS[code - KEY_MULTIPLY]);
    if (code < FIRST_ASCII) return 0;
    // Codes from FIRST_ASCII carry an ASCII code offset by 128: code 193 is 'A' (65), typed as 'a'
    // unless Shift is held.
    const int ascii = code - FIRST_ASCII;
    if (ascii >= '0' && ascii <= '9') return static_cast<char16>(ascii);
    if (ascii >= 'A' && ascii <= 'Z') return static_cast<char16>(shift ? ascii : ascii - 'A' + 'a');
    return 0;
}

std::string_view control_name(char16 c) {
    switch (c) {
        case u'\r':
        case u'\n': return "Enter";
        case 0x1b: return "Escape";
        case u'\t': return "Tab";
        case 0x08: return "Backspace";
        case 0x7f: return "Delete";
        default: return {};
    }
}

// Rejects C0 controls, DEL, C1 controls and lone UTF-16 surrogates, so text never holds a control
// character or half a surrogate pair.
bool printable(char16 c) { return c >= 0x20 && c != 0x7f && !(c >= 0x80 && c < 0xa0) && !(c >= 0xd800 && c < 0xe000); }

}  // namespace

// The result points into this object's text and name, so it must not outlive it or a change to
// text.
clap_abi::gui_key ForwardedKey::as_gui_key() const noexcept {
    return {.text = text.c_str(),
            .name = name.data() != nullptr ? name.data() : "",
            .down = down,
            .shift = shift,
            .alt = alt,
            .control = control,
            .meta = false};
}

ForwardedKey forwarded_key(char16 key, int16 key_code, int16 modifiers, bool down) {
    ForwardedKey k;
    k.down = down;
    k.shift = (modifiers & SHIFT) != 0;
    k.alt = (modifiers & ALT) != 0;
    // Either bit sets control, so a Command shortcut and a Control shortcut arrive alike.
    k.control = (modifiers & (COMMAND | CONTROL)) != 0;
    k.name = name_of(key_code);
    if (k.name.empty()) k.name = control_name(key);
    // A named key carries no text, even when the host also gave a character.
    if (!k.name.empty()) return k;
    // Control+A arrives as the letter or as its control character (0x01).
    if (k.control && key >= 1 && key <= 26) key = static_cast<char16>(u'a' + key - 1);
    if (key == 0) key = character_of(key_code, k.shift);
    // An unprintable character leaves text empty.
    if (printable(key)) base::append_utf8(k.text, key);
    return k;
}

}  // namespace vst3_face
