/*
 * Checks how forwarded_key turns a host's character, key code and modifier bits into typed text, a
 * key name and Shift, Alt and Control flags, one row of a table at a time. Each result is also
 * turned into a gui_key with as_gui_key, which must carry the same text and name, and whose down
 * flag follows forwarded_key's last argument.
 */
#include "platform/vst3/keys.h"

#include <gtest/gtest.h>

#include <string>

namespace vst3_face {
namespace {

// What hosts hand onKeyDown: the character, the SDK's key code, its modifier bits (Shift 1, Alt 2,
// Command 4, Control 8), as the editor's window takes them.
TEST(ForwardedKeys, CharactersCodesAndModifiers) {
    // An empty text or name means the key types nothing or has no name; the flags default to
    // false, so most rows leave them out.
    struct Case {
        const char* what;
        char16 key;
        int16 code;
        int16 modifiers;
        std::string text;
        std::string name;
        bool shift = false, alt = false, control = false;
    };
    // Both Command (4) with a control character and Control (8) with a letter are expected to set
    // control and to type the plain lowercase letter.
    const Case cases[] = {
        {"a letter", u'a', 0, 0, "a", ""},
        {"a capital with Shift", u'D', 0, 1, "D", "", true},
        {"beyond ASCII", u'\u00e9', 0, 0, "\u00e9", ""},
        {"beyond Latin-1", u'\u0436', 0, 0, "\u0436", ""},
        {"Return by its code", u'\r', 4, 0, "", "Enter"},
        {"the keypad's Enter", 0, 19, 0, "", "Enter"},
        {"Escape by its code", 0, 6, 0, "", "Escape"},
        {"Escape by its character only", 0x1b, 0, 0, "", "Escape"},
        {"Backspace", 0x08, 1, 0, "", "Backspace"},
        {"Delete", 0, 22, 0, "", "Delete"},
        {"an arrow", 0, 12, 0, "", "ArrowUp"},
        {"Shift alone", 0, 66, 1, "", "Shift", true},
        {"space by its code", 0, 7, 0, " ", ""},
        {"a keypad digit", 0, 24 + 7, 0, "7", ""},
        {"a letter by its ASCII code", 0, 128 + 'Q', 0, "q", ""},
        {"Control+A as a control character", 0x01, 0, 4, "a", "", false, false, true},
        {"Control+A as the letter, the Mac's Control bit", u'a', 128 + 'A', 8, "a", "", false, false, true},
        {"Alt", u'x', 0, 2, "x", "", false, true},
        {"a lone surrogate types nothing", 0xd83d, 0, 0, "", ""},
        {"a control character without a name", 0x02, 0, 0, "", ""},
        {"a key with no name or character", 0, 45, 0, "", ""},  // F6
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The last argument marks a key press rather than a release.
        const ForwardedKey k = forwarded_key(c.key, c.code, c.modifiers, true);
        EXPECT_EQ(k.text, c.text);
        EXPECT_EQ(k.name, c.name);
        EXPECT_EQ(k.shift, c.shift);
        EXPECT_EQ(k.alt, c.alt);
        EXPECT_EQ(k.control, c.control);
        // The gui_key's text and name are read back as C strings, so they must hold the same
        // characters as the ForwardedKey's.
        const clap_abi::gui_key g = k.as_gui_key();
        EXPECT_EQ(std::string(g.text), c.text);
        EXPECT_EQ(std::string(g.name), c.name);
        EXPECT_TRUE(g.down);
    }
    // A release gives down false.
    EXPECT_FALSE(forwarded_key(u'a', 0, 0, false).as_gui_key().down);
}

}  // namespace
}  // namespace vst3_face
