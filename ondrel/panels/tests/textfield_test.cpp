/*
 * Tests the single-line text field: key scripts, the 64-character limit, Enter submission, pointer
 * placement and drag selection, horizontal scrolling, and the panel defaults. Caret and anchor
 * count characters, not bytes, and the selection runs between them. The multi-byte cases and the
 * limit test show this counting. make's submit callback records the text and answers Close.
 */
#include "ondrel/panels/textfield.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>

#include "ondrel/panels/tests/kit_events.h"
#include "platform/raster/pixmap.h"

namespace {

using namespace ondrel_test::events;
using ondrel::panel::Rect;
using ondrel::panel::Reply;
using ondrel::textfield::TextField;

struct TextFieldTest : ::testing::Test {
    NoEditor context;
    std::vector<std::string> submitted;

    // The default field spans x 10 to 210, so the pointer tests press at 11 for far left and 205
    // for far right.
    TextField make(std::string text, Rect rect = {10, 10, 200, 20}) {
        return TextField(rect, std::move(text), [this](std::string t, ondrel::panel::Context&) -> Reply {
            submitted.push_back(std::move(t));
            return ondrel::panel::reply::Close{};
        });
    }
};

// One step of a key script: what to send, then the expected text, caret, anchor and reply.
struct Step {
    RawKind event;
    const char* text;
    std::size_t caret, anchor;
    // Most steps expect the default Handled and need not name a reply.
    const char* reply = "Handled";
};

TEST_F(TextFieldTest, KeyScripts) {
    struct Script {
        const char* name;
        const char* start;
        std::vector<Step> steps;
    };
    // A new field starts with all its text selected (caret at the end, anchor 0), so the first
    // character typed replaces it. With a selection, a bare arrow collapses to the selection's
    // edge rather than moving. Shift moves only the caret. Up and Down act as Home and End.
    // Controls, C1 codes and a lone surrogate are dropped.
    const Script scripts[] = {
        {"typing replaces the initial selection", "Hello", {{chr(U'x'), "x", 1, 1}, {chr(U'y'), "xy", 2, 2}}},
        {"arrows collapse then move",
         "abc",
         {{key(Key::ArrowLeft), "abc", 0, 0},
          {key(Key::ArrowRight), "abc", 1, 1},
          {key(Key::End), "abc", 3, 3},
          {key(Key::ArrowRight), "abc", 3, 3}}},
        {"shift+left three times selects the last three, right collapses",
         "abcdef",
         {{key(Key::End), "abcdef", 6, 6},
          {key(Key::ArrowLeft, true), "abcdef", 5, 6},
          {key(Key::ArrowLeft, true), "abcdef", 4, 6},
          {key(Key::ArrowLeft, true), "abcdef", 3, 6},
          {key(Key::ArrowRight), "abcdef", 6, 6}}},
        {"backspace and delete",
         "abc",
         {{key(Key::End), "abc", 3, 3},
          {key(Key::Backspace), "ab", 2, 2},
          {key(Key::Home), "ab", 0, 0},
          {key(Key::Backspace), "ab", 0, 0},
          {key(Key::Delete), "b", 0, 0},
          {key(Key::End), "b", 1, 1},
          {key(Key::Delete), "b", 1, 1}}},
        {"multi-byte characters count as one",
         "éü",
         {{key(Key::End), "éü", 2, 2},
          {key(Key::Backspace), "é", 1, 1},
          {chr(U'ß'), "éß", 2, 2},
          {key(Key::ArrowLeft), "éß", 1, 1},
          {key(Key::Delete), "é", 1, 1}}},
        {"ctrl+a selects all, ctrl+v does nothing",
         "abc",
         {{key(Key::Home), "abc", 0, 0}, {chr(U'a', true), "abc", 3, 0}, {chr(U'v', true), "abc", 3, 0, "Ignored"}}},
        {"home/up and end/down with shift",
         "abcd",
         {{key(Key::ArrowUp), "abcd", 0, 0},
          {key(Key::ArrowDown, true), "abcd", 4, 0},
          {key(Key::Home, true), "abcd", 0, 0}}},
        {"control characters are dropped",
         "",
         {{chr(U'\x01'), "", 0, 0},
          {chr(U'\x7f'), "", 0, 0},
          {chr(char32_t{0x85}), "", 0, 0},
          {chr(char32_t{0xD800}), "", 0, 0},
          {chr(U'a'), "a", 1, 1}}},
        {"named keys it does not use and key-ups",
         "ab",
         {{key(Key::Escape), "ab", 2, 0, "Ignored"},
          {key(Key::Tab), "ab", 2, 0, "Ignored"},
          {key(Key::PageUp), "ab", 2, 0, "Ignored"},
          {key(Key::ArrowLeft, false, false), "ab", 2, 0, "Ignored"}}},
    };
    for (const auto& s : scripts) {
        SCOPED_TRACE(s.name);
        TextField field = make(s.start);
        for (std::size_t i = 0; i < s.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Step& step = s.steps[i];
            // After every event the reply, text, caret and anchor are all checked, so a side
            // effect on any one of them is caught.
            EXPECT_EQ(tag(field.input(step.event, 0, context)), step.reply);
            EXPECT_EQ(field.text(), step.text);
            EXPECT_EQ(field.caret(), step.caret);
            EXPECT_EQ(field.anchor(), step.anchor);
        }
    }
}

TEST_F(TextFieldTest, LimitOfSixtyFourCharacters) {
    std::string long_text;
    for (int i = 0; i < 70; ++i) long_text += "é";
    TextField field = make("");
    // Seventy two-byte characters are cut to 64, which is 128 bytes, and all of the text is left
    // selected.
    field.set_text(long_text);
    EXPECT_EQ(TextField::len(field.text()), 64u);
    EXPECT_EQ(field.text().size(), 128u);  // never cut inside a character
    EXPECT_EQ(field.caret(), 64u);
    EXPECT_EQ(field.anchor(), 0u);

    field.input(key(Key::End), 0, context);
    field.input(chr(U'x'), 0, context);
    EXPECT_EQ(TextField::len(field.text()), 64u);  // full: ignored
    // A selection of three is replaced by one.
    for (int i = 0; i < 3; ++i) field.input(key(Key::ArrowLeft, true), 0, context);
    field.input(chr(U'x'), 0, context);
    // The field was full at 64, and three selected characters are replaced by one: 64 − 3 + 1 =
    // 62.
    EXPECT_EQ(TextField::len(field.text()), 62u);
    EXPECT_EQ(field.text().back(), 'x');

    // A starting text is held to the limit as well, cut between characters.
    for (const char* unit : {"é", "x", "\xf0\x9f\x8e\xb9"}) {
        std::string text;
        for (int i = 0; i < 8000; ++i) text += unit;
        TextField big = make(text);
        EXPECT_EQ(big.text().size(), 64 * std::string_view(unit).size()) << unit;
        EXPECT_TRUE(std::string_view(text).starts_with(big.text())) << unit;
        EXPECT_EQ(big.caret(), 64u);
        EXPECT_EQ(big.anchor(), 0u);
    }
}

TEST_F(TextFieldTest, EnterSubmitsACopyOfTheText) {
    TextField field = make("Pad");
    // The callback gets a copy of the text, so the field's text stays the same after the reply.
    EXPECT_EQ(tag(field.input(key(Key::Enter), 0, context)), "Close");
    EXPECT_EQ(submitted, (std::vector<std::string>{"Pad"}));
    EXPECT_EQ(field.text(), "Pad");
}

TEST_F(TextFieldTest, PointerPlacesTheCaretAndDragsASelection) {
    TextField field = make("abcdef");
    // Far left and far right of the text.
    EXPECT_EQ(tag(field.input(press(11, 20), 0, context)), "Handled");
    EXPECT_EQ(field.caret(), 0u);
    EXPECT_EQ(field.anchor(), 0u);
    // A move while the button is held drags the caret to the text's end, and the anchor stays
    // where the press put it.
    EXPECT_EQ(tag(field.input(move(205, 20), 0, context)), "Repaint(..)");
    EXPECT_EQ(field.caret(), 6u);
    EXPECT_EQ(field.anchor(), 0u);
    EXPECT_EQ(tag(field.input(release(205, 20), 0, context)), "Ignored");
    // After the release, moves no longer change the selection.
    EXPECT_EQ(tag(field.input(move(11, 20), 0, context)), "Ignored");  // no drag any more
    // A shift-press extends the selection from the anchor.
    field.input(key(Key::End), 0, context);
    field.input(press(11, 20, true), 0, context);
    EXPECT_EQ(field.caret(), 0u);
    EXPECT_EQ(field.anchor(), 6u);
    // The nearest boundary wins: half-way into the second character's advance goes to index 1 or 2.
    const float x1 = field.x_of(1), x2 = field.x_of(2);
    // x_of offsets are counted from the text's start, which is at x 16 in this field. 0.4 of the
    // way from boundary 1 to boundary 2 is nearer 1, and 0.6 of the way is nearer 2.
    field.input(press(16 + x1 + (x2 - x1) * 0.4f, 20), 0, context);
    EXPECT_EQ(field.caret(), 1u);
    field.input(press(16 + x1 + (x2 - x1) * 0.6f, 20), 0, context);
    EXPECT_EQ(field.caret(), 2u);

    // Across kerned pairs and wide letters the caret lands on the nearest boundary as measured
    // prefix by prefix, the first one on a tie.
    TextField kerned = make("AVAWa To\u00e9W");
    const std::size_t n = TextField::len(kerned.text());
    // Sweeps the pointer in 0.75 px steps and finds the nearest boundary by brute force. Only a
    // strictly smaller distance replaces the current one, so on a tie the first boundary wins.
    for (float px = 8.0f; px < 140.0f; px += 0.75f) {
        const float target = px - 16.0f;
        std::size_t nearest = 0;
        for (std::size_t i = 1; i <= n; ++i)
            if (std::abs(kerned.x_of(i) - target) < std::abs(kerned.x_of(nearest) - target)) nearest = i;
        kerned.input(press(px, 20), 0, context);
        // The release ends each drag, so the next press starts a fresh placement.
        kerned.input(release(px, 20), 0, context);
        EXPECT_EQ(kerned.caret(), nearest) << px;
    }
}

TEST_F(TextFieldTest, LongTextScrollsToKeepTheCaretInView) {
    TextField field = make("", {0, 0, 60, 20});
    // Thirty W's are wider than the view, so the text has to scroll.
    for (int i = 0; i < 30; ++i) field.input(chr(U'W'), 0, context);
    const float visible = 60.0f - 12.0f;
    EXPECT_GT(field.scroll(), 0.0f);
    const float caret = field.x_of(field.caret()) - field.scroll();
    EXPECT_GE(caret, 0.0f);
    EXPECT_LE(caret, visible);
    field.input(key(Key::Home), 0, context);
    EXPECT_EQ(field.scroll(), 0.0f);
    // A press at the right edge may pick a boundary past it; the text scrolls to show it.
    field.input(press(59, 10), 0, context);
    field.input(release(59, 10), 0, context);
    EXPECT_GT(field.caret(), 0u);
    EXPECT_GE(field.x_of(field.caret()) - field.scroll(), 0.0f);
    EXPECT_LE(field.x_of(field.caret()) - field.scroll(), visible);
    field.input(key(Key::End), 0, context);
    // Deleting back to a short text brings the scroll back to 0.
    for (int i = 0; i < 28; ++i) field.input(key(Key::Backspace), 0, context);
    EXPECT_EQ(field.scroll(), 0.0f);

    // Drawing at another scale re-measures and still keeps the caret in view.
    for (int i = 0; i < 30; ++i) field.input(chr(U'W'), 0, context);
    auto pixmap = raster::Pixmap::make(120, 40);
    auto target = pixmap->as_mut();
    field.draw(target, raster::Transform::from_row(2, 0, 0, 2, 0, 0));
    const float caret2 = field.x_of(field.caret()) - field.scroll();
    EXPECT_GE(caret2, 0.0f);
    EXPECT_LE(caret2, visible);
}

TEST_F(TextFieldTest, PanelDefaults) {
    TextField field = make("x");
    EXPECT_TRUE(field.takes_text());
    EXPECT_EQ(field.cursor(0, 0), ondrel::panel::Cursor::Text);
    // The field claims no opaque area. Wheel and focus-lost events pass through as Ignored for an
    // owner to handle.
    EXPECT_EQ(field.opaque(), std::nullopt);
    EXPECT_EQ(tag(field.input(wheel(1), 0, context)), "Ignored");
    EXPECT_EQ(tag(field.input(ondrel_core::input::raw::FocusLost{}, 0, context)), "Ignored");
}

}  // namespace
