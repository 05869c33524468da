#include "ondrel-host-native/window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fakes.h"
#include "ondrel-host-native/clock.h"
#include "ondrel-host-native/messages.h"
#include "ondrel/editor/tests/fixture.h"
#include "ondrel/panels/confirm.h"

namespace {

namespace w = ondrel_host_native::window;
namespace xs = x11_shell;
namespace in = ondrel_core::input;

struct WindowTest : ::testing::Test {
    w::OpenResult open(float zoom = 1.0f, unsigned long parent = 0x400001, double scale = 1.0) {
        return w::open_embedded_with(fakes::Shell::PLATFORM, parent, {"qel-7d", 1060, 586, zoom, scale}, state,
                                     nullptr);
    }
    std::unique_ptr<w::EmbeddedWindow> opened(float zoom = 1.0f, double scale = 1.0) {
        auto r = open(zoom, 0x400001, scale);
        if (auto* e = std::get_if<std::string>(&r)) ADD_FAILURE() << *e;
        return std::move(std::get<std::unique_ptr<w::EmbeddedWindow>>(r));
    }
    fakes::Shell shell;
    base::Shared<ondrel::editor::EditorState> state = fakes::editor_state();
};

TEST_F(WindowTest, ABuilderOnAnotherThreadFailsAndLeavesNothingBehind) {
    shell.build_elsewhere = true;
    auto r = open();
    ASSERT_TRUE(std::holds_alternative<std::string>(r));
    EXPECT_EQ(std::get<std::string>(r), ondrel_host_native::messages::BUILDER_ON_OTHER_THREAD);
    EXPECT_EQ(shell.windows, 0);
    EXPECT_FALSE(shell.view.alive);
    EXPECT_EQ(state.use_count(), 1u);  // nothing kept the editor state
    ASSERT_TRUE(state.try_borrow_mut());

    shell.build_elsewhere = false;  // and it opens later
    auto again = opened();
    EXPECT_EQ(shell.windows, 1);
}

TEST_F(WindowTest, OpeningSizesPresentsAndStartsTheWindowTimer) {
    auto win = opened(1.25f, 2.0);
    EXPECT_EQ(shell.resizes.front(), (std::pair{2650u, 1465u}));  // base × zoom × scale, in pixels
    EXPECT_EQ(shell.view.scale, 2.5);
    EXPECT_EQ(shell.timers, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 16}}));
    EXPECT_EQ(shell.surface.width, 2650u);
    EXPECT_EQ(shell.surface.height, 1465u);
    ASSERT_EQ(shell.surface.presents.size(), 1u);  // the first frame, whole
    EXPECT_EQ(shell.surface.presents[0][0].w, 2650);
    EXPECT_EQ(shell.surface.pixels[0], 0x00123456u);
}

TEST_F(WindowTest, InvalidParentsAreRefused) {
    for (unsigned long parent : {0UL, 0x1'0000'0000UL}) {
        auto r = open(1.0f, parent);
        ASSERT_TRUE(std::holds_alternative<std::string>(r));
        EXPECT_TRUE(std::get<std::string>(r).starts_with(ondrel_host_native::messages::INVALID_PARENT));
    }
    EXPECT_EQ(state.use_count(), 1u);
}

TEST_F(WindowTest, HostTicksAreThrottledToOnePer8Ms) {
    auto win = opened();
    const double first = ondrel_host_native::clock_ms::now();
    win->tick();
    win->tick();
    // Unless a machine this slow let 8 ms pass between the two, the second is dropped.
    if (ondrel_host_native::clock_ms::now() - first < 8.0) {
        EXPECT_EQ(shell.view.ticks, 1);
    }
    EXPECT_GE(shell.view.ticks, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(9));
    const int before = shell.view.ticks;
    win->tick();
    EXPECT_EQ(shell.view.ticks, before + 1);
}

TEST_F(WindowTest, ZoomResizesTheShellAndTheViewFollowsItsResize) {
    auto win = opened();
    const auto before = shell.resizes.size();
    win->set_zoom(1.0f);
    EXPECT_EQ(shell.resizes.size(), before);
    win->set_zoom(1.25f);
    ASSERT_EQ(shell.resizes.size(), before + 1);
    EXPECT_EQ(shell.resizes.back(), (std::pair{1325u, 733u}));
    EXPECT_EQ(shell.view.scale, 1.0);  // until the shell answers
    EXPECT_FALSE(shell.handler->resize({1325, 733, 1.0}));
    EXPECT_EQ(shell.view.scale, 1.25);
    EXPECT_EQ(shell.surface.width, 1325u);
}

TEST_F(WindowTest, ADrawWhileBusyBecomesAFullPresentAtTheNextTimer) {
    auto win = opened();
    shell.view.on_handle = [&] { EXPECT_FALSE(shell.handler->draw()); };  // re-entrant draw
    shell.handler->event(xs::ev::PointerMoved{10, 10, {}});
    shell.view.on_handle = nullptr;
    const auto presents = shell.surface.presents.size();
    EXPECT_FALSE(shell.handler->draw());  // no damage: an empty list is a full present anyway
    shell.handler->timer(0);
    shell.view.damage = true;  // a small repaint after the timer still presents the whole frame
    EXPECT_FALSE(shell.handler->draw());
    ASSERT_GT(shell.surface.presents.size(), presents);
    EXPECT_EQ(shell.surface.presents.back()[0].w, 1060);
    shell.view.damage = true;
    EXPECT_FALSE(shell.handler->draw());
    EXPECT_EQ(shell.surface.presents.back()[0].w, 4);  // and then damage only
}

TEST_F(WindowTest, KeysReachTheViewOnlyWhileItWantsThem) {
    auto win = opened();
    EXPECT_EQ(shell.handler->event(xs::ev::Key{"a", "", true, {}}), xs::EventStatus::Ignored);
    EXPECT_TRUE(shell.view.handled.empty());
    shell.view.wants_keys = true;
    EXPECT_EQ(shell.handler->event(xs::ev::Key{"a", "", true, {}}), xs::EventStatus::Captured);
    ASSERT_EQ(shell.view.handled.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<in::raw::Key>(shell.view.handled[0]));
}

// Keys a host passes on reach the view as the shell's own do, and count as used only while it takes
// keys; a key the shell handed on to the host and the host passed back stays the host's. While the
// view takes keys the window asks for the keyboard and takes it back from the host's windows at
// each tick.
TEST_F(WindowTest, KeysAHostPassesOnReachTheViewWhileItTakesThem) {
    auto win = opened();
    const xs::ev::Key a{"a", "", true, {}};
    EXPECT_FALSE(win->key(a));
    EXPECT_TRUE(shell.view.handled.empty());
    win->tick();
    EXPECT_TRUE(shell.keyboard_wishes.empty());
    EXPECT_TRUE(shell.takes_back.empty());

    shell.view.wants_keys = true;
    EXPECT_TRUE(win->key(a));
    ASSERT_EQ(shell.view.handled.size(), 1u);
    const auto* key = std::get_if<in::raw::Key>(&shell.view.handled[0]);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->key, in::Key::from_name("a"));
    EXPECT_EQ(shell.keyboard_wishes, std::vector<bool>{true});
    win->tick();
    EXPECT_EQ(shell.takes_back, std::vector<bool>{false});  // inside the host's top-level window only

    shell.handed_on = 1;
    EXPECT_FALSE(win->key(a));
    EXPECT_EQ(shell.view.handled.size(), 1u);
    EXPECT_TRUE(win->key(xs::ev::Key{"", "Enter", true, {}}));
    EXPECT_EQ(shell.view.handled.size(), 2u);

    shell.view.wants_keys = false;
    EXPECT_FALSE(win->key(a));
    win->tick();
    EXPECT_EQ(shell.keyboard_wishes, (std::vector<bool>{true, false}));
    EXPECT_EQ(shell.takes_back.size(), 1u);
}

// The framework's own view in the window: a dialog that takes no text still gets Enter and Escape,
// and with no panel open the keys go back to the host.
TEST_F(WindowTest, KeysReachTheEditorViewWhileAnyPanelIsOpen) {
    static constexpr w::Platform REAL_VIEW{&fakes::Shell::open, &fakes::Shell::surface_maker, &w::make_editor_view};
    ondrel_test::FakeLink::Log log;
    auto editor = base::Shared<ondrel::editor::EditorState>::make(ondrel_test::make_state(log));
    int confirmed = 0;
    editor.try_borrow_mut().value()->set_panel(ondrel_test::MENU, [&](auto&&...) -> ondrel::panel::BoxedPanel {
        return std::make_unique<ondrel::dialog::Confirm>(ondrel::panel::Rect{50, 50, 260, 74}, "Sure?", "Do",
                                                         [&](auto&) {
                                                             ++confirmed;
                                                             return ondrel::panel::Reply(ondrel::panel::reply::Close{});
                                                         });
    });
    auto opened = w::open_embedded_with(REAL_VIEW, 0x400001, {"tiny", 400, 300, 1.0f}, editor,
                                        std::shared_ptr<ondrel_core::raster::RasterSource>(ondrel_test::faceplate()));
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<w::EmbeddedWindow>>(opened));
    auto& h = *shell.handler;
    const auto open_dialog = [&] {
        h.event(xs::ev::PointerMoved{270, 128, {}});  // over the panel button
        h.event(xs::ev::ButtonPressed{});
        h.event(xs::ev::ButtonReleased{});
    };
    const xs::ev::Key enter{"", "Enter", true, {}}, escape{"", "Escape", true, {}};

    EXPECT_EQ(h.event(enter), xs::EventStatus::Ignored);
    open_dialog();
    EXPECT_EQ(h.event(xs::ev::Key{"a", "", true, {}}), xs::EventStatus::Captured);  // the dialog ignores it
    EXPECT_EQ(h.event(enter), xs::EventStatus::Captured);
    EXPECT_EQ(confirmed, 1);
    EXPECT_EQ(h.event(enter), xs::EventStatus::Ignored);  // closed by its reply

    open_dialog();
    EXPECT_EQ(h.event(escape), xs::EventStatus::Captured);
    EXPECT_EQ(h.event(escape), xs::EventStatus::Ignored);
    EXPECT_EQ(confirmed, 1);
}

TEST_F(WindowTest, DragsAreAcceptedAsCopiesAndCursorsFollowTheView) {
    auto win = opened();
    EXPECT_EQ(shell.handler->event(xs::ev::DragEntered{1, 1}), xs::EventStatus::AcceptCopy);
    EXPECT_EQ(shell.handler->event(xs::ev::DragMoved{2, 2}), xs::EventStatus::AcceptCopy);
    EXPECT_EQ(shell.handler->event(xs::ev::PointerEntered{}), xs::EventStatus::Captured);
    shell.view.cursor = in::Cursor::VerticalDrag;
    shell.handler->event(xs::ev::PointerMoved{5, 5, {}});
    shell.handler->event(xs::ev::PointerMoved{6, 5, {}});  // same cursor: not set again
    shell.view.cursor = in::Cursor::Text;
    shell.handler->event(xs::ev::PointerMoved{7, 5, {}});
    EXPECT_EQ(shell.cursors, (std::vector<xs::MouseCursor>{xs::MouseCursor::NsResize, xs::MouseCursor::Text}));
}

TEST_F(WindowTest, ClosingEndsTheGestureAndDropsTheExchange) {
    auto win = opened();
    EXPECT_TRUE((*state.try_borrow())->presets().io());  // the native exchange, for this window
    win->set_badge("v0.1.4 abcdef0 12:00");
    EXPECT_EQ(shell.view.badge, "v0.1.4 abcdef0 12:00");
    win.reset();
    EXPECT_FALSE(shell.view.alive);
    EXPECT_EQ(shell.view.cancels, 1);
    EXPECT_EQ(shell.windows, 0);
    EXPECT_EQ(state.use_count(), 1u);
    EXPECT_FALSE((*state.try_borrow())->presets().io());
}

// A host that calls set_parent again opens the new window before the old one closes.
TEST_F(WindowTest, ReparentingKeepsTheNewWindowsExchange) {
    auto first = opened();
    auto second = opened();
    const auto exchange = (*state.try_borrow())->presets().io();
    ASSERT_TRUE(exchange);
    first.reset();
    EXPECT_TRUE((*state.try_borrow())->presets().io().same_as(exchange));
    second.reset();
    EXPECT_FALSE((*state.try_borrow())->presets().io());
}

TEST_F(WindowTest, AScaleChangeResizesTheWindowAndTheViewTakesItAtOnce) {
    auto win = opened(1.5f);
    win->set_scale(2.0);
    EXPECT_EQ(shell.scale, 2.0);
    EXPECT_EQ(shell.resizes.back(), (std::pair{3180u, 1758u}));
    EXPECT_EQ(shell.view.scale, 3.0);
    EXPECT_EQ(shell.surface.width, 3180u);
    // The shell's resize callback with the same factor keeps the frame it has.
    shell.surface.pixels[0] = 0xabcdef;
    EXPECT_FALSE(shell.handler->resize({3180, 1758, 2.0}));
    EXPECT_EQ(shell.surface.pixels[0], 0xabcdefu);
    const auto resizes = shell.resizes.size();
    win->set_scale(2.0);
    EXPECT_EQ(shell.resizes.size(), resizes);
}

TEST_F(WindowTest, ABusyEditorStateSkipsWorkButNeverFails) {
    auto win = opened();
    {
        auto busy = state.try_borrow_mut();
        ASSERT_TRUE(busy);
        shell.handler->event(xs::ev::PointerMoved{5, 5, {}});
        win->tick();
        EXPECT_FALSE(shell.handler->draw());
        EXPECT_TRUE(shell.view.handled.empty());
        EXPECT_EQ(shell.view.ticks, 0);
    }
    win.reset();
}

}  // namespace
