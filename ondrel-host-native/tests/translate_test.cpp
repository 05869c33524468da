/*
 * Checks how Translator turns the shell's window events into raw editor input. Positions are
 * divided by the scale given first, and button and wheel events carry the last pointer position.
 * Keys become characters or named keys, dropped files keep their paths, and events with no meaning
 * for the editor give nothing.
 */
#include "ondrel-host-native/translate.h"

#include <gtest/gtest.h>

namespace {

namespace in = ondrel_core::input;
namespace ev = x11_shell::ev;
using ondrel_host_native::translate::Translator;

TEST(Translator, PositionsAreLogicalAndButtonsUseTheLastOne) {
    // No pointer move has been seen yet, so the press carries position (-1, -1).
    Translator t(2.0, 2.0);
    auto press = t.translate(ev::ButtonPressed{x11_shell::MouseButton::Left, 1, {}});
    ASSERT_TRUE(press);
    EXPECT_EQ(std::get<in::raw::Press>(*press).position.x, -1.0f);
    EXPECT_EQ(std::get<in::raw::Press>(*press).position.y, -1.0f);

    // At scale 2, (300, 101) becomes (150, 50.5).
    auto move = t.translate(ev::PointerMoved{300, 101, {.shift = true, .control = true}});
    const auto& m = std::get<in::raw::Move>(*move);
    EXPECT_EQ(m.position.x, 150.0f);
    EXPECT_EQ(m.position.y, 50.5f);
    EXPECT_EQ(m.modifiers, (in::Modifiers{1, 0, 1, 1}));

    // A Back button with raw code 8 becomes Other with code 3, while an Other button keeps its raw
    // code 12.
    auto back = t.translate(ev::ButtonReleased{x11_shell::MouseButton::Back, 8, {}});
    const auto& r = std::get<in::raw::Release>(*back);
    EXPECT_EQ(r.button, in::Button::Other);
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.position.x, 150.0f);
    auto other = t.translate(ev::ButtonPressed{x11_shell::MouseButton::Other, 12, {}});
    EXPECT_EQ(std::get<in::raw::Press>(*other).code, 12);

    t.set_scales(1.0, 1.0);  // a scale change forgets the position
    EXPECT_EQ(std::get<in::raw::Press>(*t.translate(ev::ButtonPressed{})).position.x, -1.0f);
}

TEST(Translator, WheelInLinesOrPixels) {
    Translator t(2.0, 2.0);
    // At scale 2, a 32-pixel scroll becomes a delta of 1; deltas given in lines pass through as
    // they are.
    auto px = t.translate(ev::WheelScrolled{0, 32, false, {}});
    EXPECT_EQ(std::get<in::raw::Wheel>(*px).delta.y, 1.0f);
    auto lines = t.translate(ev::WheelScrolled{-1, 2, true, {}});
    EXPECT_EQ(std::get<in::raw::Wheel>(*lines).delta.x, -1.0f);
    EXPECT_EQ(std::get<in::raw::Wheel>(*lines).delta.y, 2.0f);
}

TEST(Translator, KeysDropsAndEventsWithoutMeaning) {
    // The drop at (125, 250) lands at (100, 200): both coordinates are divided by the first
    // factor, 1.25.
    Translator t(1.25, 1.0);
    auto a = t.translate(ev::Key{"a", "", true, {}});
    EXPECT_EQ(std::get<in::raw::Key>(*a).key, in::Key::character(U'a'));
    auto enter = t.translate(ev::Key{"", "Enter", false, {}});
    EXPECT_EQ(std::get<in::raw::Key>(*enter).key, in::Key::named(in::Key::Enter));
    EXPECT_FALSE(std::get<in::raw::Key>(*enter).down);
    // A lone Shift key gives no event.
    EXPECT_FALSE(t.translate(ev::Key{"", "Shift", true, {}}));

    auto drop = t.translate(ev::FilesDropped{{"/a b", "/c"}, 125, 250});
    const auto& d = std::get<in::raw::DropFiles>(*drop);
    EXPECT_EQ(d.position.x, 100.0f);
    EXPECT_EQ(d.position.y, 200.0f);
    EXPECT_EQ(std::get<std::vector<std::string>>(d.payload.data), (std::vector<std::string>{"/a b", "/c"}));

    EXPECT_TRUE(std::holds_alternative<in::raw::Leave>(*t.translate(ev::PointerLeft{})));
    EXPECT_TRUE(std::holds_alternative<in::raw::FocusLost>(*t.translate(ev::FocusLost{})));
    for (const x11_shell::Event& e :
         {x11_shell::Event{ev::PointerEntered{}}, x11_shell::Event{ev::DragEntered{}},
          x11_shell::Event{ev::DragMoved{}}, x11_shell::Event{ev::DragLeft{}}, x11_shell::Event{ev::FocusGained{}},
          x11_shell::Event{ev::Resized{}}, x11_shell::Event{ev::Closing{}}})
        EXPECT_FALSE(t.translate(e));
}

}  // namespace
