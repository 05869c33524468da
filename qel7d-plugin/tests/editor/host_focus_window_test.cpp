// Keys typed into the instrument's editor in a host that keeps the keyboard focus on a window of its
// own: a top-level window holding the editor's container and, beside it, an input-only focus window
// that takes the keyboard on every click into the top-level (a passive grab, as a window manager's
// click-to-focus does). One host passes the keys it gets on to the view (onKeyDown/onKeyUp), the
// other keeps them all. The module through its VST3 face in a real X server, input through XTEST
// (xdotool); a stand-in Import dialog hands the keyboard to the host's focus window as it closes.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/testing/scratch.h"
#include "base/testing/watchdog.h"
#include "ondrel/presets/dir_store.h"
#include "qel7d-plugin/tests/editor/browser_layout.h"
#include "qel7d-plugin/tests/editor/x11_host.h"
#include "qel7d/factory/factory.h"
#include "testkit-plugin/module_fixtures.h"
#include "testkit-plugin/vst3_host.h"

namespace {

using namespace vst3_face;
namespace fs = std::filesystem;

// The VST3 character and key code of a keysym, as a host passes them on.
std::pair<char16, int16> vst3_key(xcb_keysym_t sym) {
    switch (sym) {
        case 0xff0d: return {u'\r', 4};  // Return
        case 0xff1b: return {0x1b, 6};   // Escape
        case 0xff08: return {0x08, 1};   // BackSpace
        case 0xff09: return {u'\t', 2};  // Tab
        case 0xff54: return {0, 14};     // Down
        case 0xff52: return {0, 12};     // Up
        case 0xffe1:                     // Shift
        case 0xffe2: return {0, 66};
        case 0xffe3:  // Control
        case 0xffe4: return {0, 67};
        case 0x20: return {u' ', 7};
        default: break;
    }
    if (sym > 0x20 && sym <= 0xff) return {static_cast<char16>(sym), 0};
    return {0, 0};
}

// The host: its top-level window (a Parent), the editor's container in it and the focus window.
struct FocusHost {
    explicit FocusHost(bool passes_keys) : passes_keys(passes_keys) {
        xcb_connection_t* c = top.c;
        container = xcb_generate_id(c);
        const std::uint32_t keys = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, container, top.window, 0, 0, 1200, 700, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, top.screen->root_visual, XCB_CW_EVENT_MASK, &keys);
        focus = xcb_generate_id(c);
        const std::uint32_t focus_events = keys | XCB_EVENT_MASK_FOCUS_CHANGE;
        xcb_create_window(c, 0, focus, top.window, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                          XCB_CW_EVENT_MASK, &focus_events);
        xcb_map_window(c, container);
        xcb_map_window(c, focus);
        // Every press into the top-level is held until the host has moved the keyboard to its window.
        xcb_grab_button(c, 0, top.window, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_SYNC, XCB_GRAB_MODE_ASYNC,
                        XCB_NONE, XCB_NONE, XCB_BUTTON_INDEX_ANY, XCB_MOD_MASK_ANY);
        const xcb_setup_t* setup = xcb_get_setup(c);
        min_keycode = setup->min_keycode;
        auto* map = xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1), nullptr);
        if (map != nullptr) {
            per_keycode = map->keysyms_per_keycode;
            const auto* syms = xcb_get_keyboard_mapping_keysyms(map);
            keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(map));
            std::free(map);
        }
        take_focus();
    }

    void take_focus() {
        xcb_set_input_focus(top.c, XCB_INPUT_FOCUS_PARENT, focus, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(top.c, xcb_get_input_focus(top.c), nullptr));  // taken when it returns
    }
    xcb_window_t focus_now() const {
        auto* r = xcb_get_input_focus_reply(top.c, xcb_get_input_focus(top.c), nullptr);
        const xcb_window_t w = r != nullptr ? r->focus : XCB_NONE;
        std::free(r);
        return w;
    }

    // One turn of the host's loop.
    void turn() {
        while (auto* e = xcb_poll_for_event(top.c)) {
            const auto type = e->response_type & 0x7f;
            if (type == XCB_BUTTON_PRESS) {
                const auto* b = reinterpret_cast<const xcb_button_press_event_t*>(e);
                xcb_set_input_focus(top.c, XCB_INPUT_FOCUS_PARENT, focus, b->time);
                xcb_allow_events(top.c, XCB_ALLOW_REPLAY_POINTER, b->time);
                xcb_flush(top.c);
                ++clicks;
            } else if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
                key(*reinterpret_cast<const xcb_key_press_event_t*>(e), type == XCB_KEY_PRESS);
            }
            std::free(e);
        }
    }
    void key(const xcb_key_press_event_t& k, bool down) {
        const std::size_t row = static_cast<std::size_t>(k.detail - min_keycode) * per_keycode;
        xcb_keysym_t sym = row < keysyms.size() ? keysyms[row] : 0;
        if ((k.state & XCB_MOD_MASK_SHIFT) != 0 && per_keycode > 1 && row + 1 < keysyms.size() && keysyms[row + 1] != 0)
            sym = keysyms[row + 1];
        bool used = false;
        if (passes_keys && view != nullptr) {
            const auto [character, code] = vst3_key(sym);
            const int16 modifiers = static_cast<int16>(((k.state & XCB_MOD_MASK_SHIFT) != 0 ? 1 : 0) |
                                                       ((k.state & XCB_MOD_MASK_1) != 0 ? 2 : 0) |
                                                       ((k.state & XCB_MOD_MASK_CONTROL) != 0 ? 4 : 0));
            used = (down ? view->onKeyDown(character, code, modifiers) : view->onKeyUp(character, code, modifiers)) ==
                   kResultTrue;
        }
        if (down && used) ++passed;
        if (down && !used) kept.push_back(fmt::format("{:#x}", sym));
    }

    const bool passes_keys;
    x11_host::Parent top{1200, 700};
    xcb_window_t container = 0;
    xcb_window_t focus = 0;
    IPlugView* view = nullptr;
    std::uint8_t min_keycode = 8;
    std::uint8_t per_keycode = 1;
    std::vector<xcb_keysym_t> keysyms;
    int clicks = 0;
    int passed = 0;                 // key presses the view took
    std::vector<std::string> kept;  // key presses the host kept as its own (its shortcuts)
};

struct Case {
    bool passes_keys;
};
void PrintTo(const Case& c, std::ostream* out) { *out << (c.passes_keys ? "passes keys on" : "keeps every key"); }

struct HostFocusWindow : testkit::Vst3ModuleTest, ::testing::WithParamInterface<Case> {
    HostFocusWindow() : Vst3ModuleTest("QEL7D_MODULE", "labs.korvane.qel7d") {}
    void SetUp() override {
        Vst3ModuleTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!x11_host::have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
        make();
        host.emplace(GetParam().passes_keys);
        view = plug->controller->createView("editor");
        ASSERT_NE(view, nullptr);
        IPlugViewContentScaleSupport* scale = nullptr;
        ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::IID.data(), reinterpret_cast<void**>(&scale)),
                  kResultOk);
        EXPECT_EQ(scale->setContentScaleFactor(1.0f), kResultOk);
        scale->release();
        ASSERT_EQ(view->setFrame(&frame), kResultOk);
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(std::uintptr_t{host->container}),
                                 kPlatformTypeX11EmbedWindowID),
                  kResultOk);
        host->view = view;
        child = host->top.children(host->container).at(0);
        ASSERT_TRUE(until([&] { return host->top.size(child) == std::pair{1060, 586}; }));
    }
    void TearDown() override {
        if (view != nullptr) {
            host->view = nullptr;
            view->removed();
            view->release();
        }
        host.reset();
        Vst3ModuleTest::TearDown();
    }

    // Runs the host's loop and the editor's until `done` holds; false when it does not before the
    // watchdog's time.
    bool until(const std::function<bool()>& done) {
        return base::testing::eventually([&] {
            host->turn();
            loop.run(10);
            host->turn();
            return done();
        });
    }
    void pump(int rounds) {
        for (int i = 0; i < rounds; ++i) {
            host->turn();
            loop.run(10);
        }
    }
    // A click at logical (x, y) as a user makes it: the host takes the keyboard to its focus window
    // before the editor sees the press.
    void click(const ondrel::panel::Rect& r, int button = 1) {
        const int clicks = host->clicks;
        ASSERT_TRUE(x11_host::xdotool(
            fmt::format("mousemove --window {} {} {}", child, std::lround(r.x + r.w / 2), std::lround(r.y + r.h / 2))));
        pump(3);
        ASSERT_TRUE(x11_host::xdotool(fmt::format("click {}", button)));
        ASSERT_TRUE(until([&] { return host->clicks > clicks; }));
        pump(3);
    }
    // Keys typed while the host's focus window has the keyboard, as after a click into the host's
    // window. A host that passes keys on gets them before the editor's next tick; with one that does
    // not, the editor takes the keyboard back first.
    void type(const std::string& keys) {
        host->take_focus();
        if (!GetParam().passes_keys) {
            ASSERT_TRUE(until([&] { return host->focus_now() == child; }));
        }
        ASSERT_TRUE(x11_host::xdotool(keys)) << keys;
        pump(3);
    }
    bool exists(const fs::path& p) const { return fs::exists(p); }

    base::testing::TempDir data;
    base::testing::EnvVar xdg{"XDG_DATA_HOME", data.path().string()};
    fs::path root = data.path() / "qel-7d" / "presets";
    vst3_host::RunLoop loop;
    vst3_host::PlugFrame frame{loop};
    std::optional<FocusHost> host;
    IPlugView* view = nullptr;
    xcb_window_t child = 0;
};

// New Folder, a name and Return make the folder; the folder's menu, Rename, a name and Return
// rename it. Every key reaches the editor and none is left to the host.
TEST_P(HostFocusWindow, NamesTypedInTheBrowserReachTheEditor) {
    click({250, 55, 24, 12});  // BROWSE
    ASSERT_TRUE(until([&] { return host->focus_now() == child; })) << "the browser did not take the keyboard";

    click(x11_host::BrowserLayout().place_row());
    ASSERT_TRUE(until([&] { return exists(root / "New Folder"); }));
    type("key ctrl+a");
    type("type Drums");
    type("key Return");
    EXPECT_TRUE(until([&] { return exists(root / "Drums") && !exists(root / "New Folder"); }));

    click(x11_host::BrowserLayout({"Drums"}).place_row("Drums"), 3);
    type("key Down Return");  // the menu's first item: Rename
    type("key ctrl+a");
    type("type Bass");
    type("key Return");
    EXPECT_TRUE(until([&] { return exists(root / "Bass") && !exists(root / "Drums"); }));
    pump(5);
    host->top.screenshot(child,
                         fmt::format("host_focus_window_rename_{}.png", GetParam().passes_keys ? "passed" : "kept"));

    EXPECT_EQ(host->kept, std::vector<std::string>{});
    if (GetParam().passes_keys) {
        EXPECT_GT(host->passed, 0);
    }
}

// Escape while an import runs, after the Import dialog handed the keyboard to the host's focus
// window, stops the import; a second closes the browser.
TEST_P(HostFocusWindow, EscapeAfterTheImportDialogStopsTheImport) {
    constexpr int PRESETS = 20000;
    const fs::path library = data.path() / "all.presetbank";
    {
        std::ofstream out(library);
        out << "# ondrel preset library\nlibrary = 1\n";
        for (int i = 0; i < PRESETS; ++i) out << fmt::format("\n[Pads/Pad {0:05}]\nname = Pad {0:05}\n", i);
    }
    const fs::path stub = data.path() / "zenity";
    std::ofstream(stub) << "#!/bin/sh\nxdotool windowfocus " << host->focus << "\necho '" << library.string() << "'\n";
    fs::permissions(stub, fs::perms::owner_all);
    base::testing::EnvVar path("PATH", data.path().string() + ":" + std::getenv("PATH"));
    base::testing::EnvVar bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (data.path() / "no-bus").string());
    const auto count = [&] {
        std::error_code ec;
        int n = 0;
        for (auto it = fs::directory_iterator(root / "Pads", ec); !ec && it != fs::directory_iterator(); ++it)
            n += it->path().extension() == ".preset";
        return n;
    };
    // Whether the store lets a preset be written into "Pads": not while the import holds the folder.
    const auto pads_free = [&] {
        return !ondrel::presets::DirStore(root).write(ondrel::presets::PresetPath::make("Pads", "After"),
                                                      qel7d::factory::FACTORY[0].text);
    };
    const x11_host::BrowserLayout layout;

    click({250, 55, 24, 12});  // BROWSE
    ASSERT_TRUE(until([&] { return host->focus_now() == child; })) << "the browser did not take the keyboard";
    click(layout.footer(ondrel::browser::FooterAction::Import));
    ASSERT_TRUE(until([&] { return count() > 0; })) << "the import did not start";
    EXPECT_FALSE(pads_free()) << "the import ended before it could be stopped";
    type("key Escape");
    ASSERT_TRUE(until(pads_free)) << "the import did not stop";
    EXPECT_LT(count(), PRESETS) << "Escape did not stop the import";
    pump(5);
    host->top.screenshot(child,
                         fmt::format("host_focus_window_import_{}.png", GetParam().passes_keys ? "passed" : "kept"));

    const auto browser = host->top.pixels(child);
    type("key Escape");
    EXPECT_TRUE(until([&] { return host->top.pixels(child) != browser; })) << "Escape did not close the browser";
    EXPECT_EQ(host->kept, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostFocusWindow, ::testing::Values(Case{true}, Case{false}));

}  // namespace
