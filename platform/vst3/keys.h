#pragma once
#include <string>
#include <string_view>

#include "platform/clap/gui_keys.h"
#include "platform/vst3/abi.h"

// The keys a VST3 host hands a plug-in view (IPlugView::onKeyDown and onKeyUp: the character, the
// SDK's virtual key code, its modifier bits) in the form the plug-in's window takes them.
namespace vst3_face {

struct ForwardedKey {
    std::string text;       // what the key types, printable only; with Control, the shortcut's letter
    std::string_view name;  // a named key's standard name, else empty (then `text` may say what it types)
    bool down = true;
    bool shift = false, alt = false, control = false;

    // Valid while this lives.
    clap_abi::gui_key as_gui_key() const noexcept;
};

// A character the host gave decides what is typed; a key code decides a named key, and types its
// character when the host gave none (keypad digits, letters by their ASCII code). Control
// characters name their keys (Enter, Escape, Tab, Backspace, Delete) or, with Control, the letter.
ForwardedKey forwarded_key(char16 key, int16 key_code, int16 modifiers, bool down);

}  // namespace vst3_face
