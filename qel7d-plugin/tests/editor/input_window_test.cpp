// The keyboard focus and typed text of the instrument's editor in a real X server: the module
// loaded through its CLAP face, a host window that holds the keyboard focus as a host's does, and
// input through XTEST (xdotool). Layouts are loaded into the server with setxkbmap.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/testing/scratch.h"
#include "base/testing/watchdog.h"
#include "qel7d-plugin/tests/editor/x11_host.h"
#include "qel7d/faceplate/faceplate.h"

namespace {

using namespace clap_abi;
using qel7d::faceplate::CONTROLS;

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

xcb_window_t focus_of(xcb_connection_t* c) {
    auto* r = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const xcb_window_t w = r != nullptr ? r->focus : 0;
    std::free(r);
    return w;
}

struct WindowInput : x11_host::Editor {
    void SetUp() override {
        x11_host::Editor::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!x11_host::have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
        if (!run("command -v setxkbmap")) GTEST_SKIP() << "setxkbmap is not installed";
        plugin = std::make_unique<test_host::PluginInstance>(*module, host);  // its user store in `data`
        gui = plugin->extension<clap_plugin_gui>(CLAP_EXT_GUI);
        ASSERT_NE(gui, nullptr);
        ASSERT_TRUE(run("setxkbmap us"));
        parent.emplace();
        // The host's window holds the keyboard focus and hears where it goes.
        const std::uint32_t events =
            XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_FOCUS_CHANGE;
        xcb_change_window_attributes(parent->c, parent->window, XCB_CW_EVENT_MASK, &events);
        xcb_set_input_focus(parent->c, XCB_INPUT_FOCUS_POINTER_ROOT, parent->window, XCB_CURRENT_TIME);
        xcb_flush(parent->c);
    }
    void TearDown() override {
        if (child != 0) gui->destroy(plugin->plugin());
        parent.reset();
        run("setxkbmap us");
    }
    void open_editor() {
        ASSERT_TRUE(gui->set_scale(plugin->plugin(), 1.0));
        ASSERT_TRUE(open(parent->window));
        child = parent->children(parent->window).at(0);
        pump_for(100);
    }

    // The host's side of one turn of its loop: keys it was handed, and the focus taken back once
    // when it leaves for the editor, as a host that keeps its own window focused does.
    void host_turn() {
        while (auto* e = xcb_poll_for_event(parent->c)) {
            const auto type = e->response_type & 0x7f;
            if (type == XCB_KEY_PRESS) ++keys_to_host;
            if (type == XCB_FOCUS_OUT && reclaim_focus &&
                reinterpret_cast<xcb_focus_out_event_t*>(e)->event == parent->window) {
                reclaim_focus = false;
                ++focus_taken_back;
                xcb_set_input_focus(parent->c, XCB_INPUT_FOCUS_POINTER_ROOT, parent->window, XCB_CURRENT_TIME);
                xcb_flush(parent->c);
            }
            std::free(e);
        }
    }
    // Runs the host's loop and the plug-in's timer until `done` holds; false when it does not
    // before the watchdog's time.
    bool until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + base::testing::WATCHDOG;
        for (;;) {
            host_turn();
            plugin->fire_timers();
            host_turn();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            usleep(2000);
        }
    }
    void pump_for(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        until([&] { return std::chrono::steady_clock::now() >= end; });
    }
    void xdo(const std::string& args) {
        ASSERT_TRUE(x11_host::xdotool(args)) << args;
        pump_for(60);
    }
    // The pointer at a control's centre, moved by (dx, dy), in the window's pixels at zoom 1.
    std::string at(std::string_view key, long dx = 0, long dy = 0) const {
        for (const auto& c : CONTROLS)
            if (c.key == key)
                return " --window " + std::to_string(child) + " " +
                       std::to_string(std::lround(c.rect.x + c.rect.w / 2) + dx) + " " +
                       std::to_string(std::lround(c.rect.y + c.rect.h / 2) + dy);
        ADD_FAILURE() << "no control " << key;
        return {};
    }
    // The names of the user presets on disk.
    // The presets saved, once the store is done with them: it saves on a thread of its own, and
    // what it is still working on lies under hidden names. None while any is there.
    std::vector<std::string> saved() const {
        namespace fs = std::filesystem;
        std::vector<std::string> names;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(data.path() / "qel-7d" / "presets", ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->path().filename().string().starts_with('.')) return {};
            if (it->path().extension() == ".preset") names.push_back(it->path().stem().string());
        }
        if (ec) return {};
        return names;
    }

    base::testing::TempDir data;
    base::testing::EnvVar xdg{"XDG_DATA_HOME", data.path().string()};
    std::optional<x11_host::Parent> parent;
    xcb_window_t child = 0;
    bool reclaim_focus = false;
    int focus_taken_back = 0;
    int keys_to_host = 0;
};

// A host that takes the keyboard focus back the moment it leaves its window (as some hosts do)
// still gets the first drag whole; the editor holds the focus only while a text field is open.
TEST_F(WindowInput, TheFocusStaysTheHostsAndTheFirstDragReachesIt) {
    open_editor();
    reclaim_focus = true;
    test_host::EventList none;
    test_host::OutputList drained;
    plugin->flush(none, drained);

    // The Layer 1 pan knob, dragged upwards.
    xdo("mousemove" + at("layer_pan_l1"));
    xdo("mousedown 1");
    for (long step = 1; step <= 5; ++step) xdo("mousemove" + at("layer_pan_l1", 0, -10 * step));
    xdo("mouseup 1");
    // What the host hears, until the gesture ends: a busy machine may take a while to pass it on.
    std::vector<std::string> seen;
    until([&] {
        test_host::OutputList out;
        plugin->flush(none, out);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const auto type = out.header(i).type;
            const char* kind = type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? "begin"
                               : type == CLAP_EVENT_PARAM_GESTURE_END ? "end"
                               : type == CLAP_EVENT_PARAM_VALUE       ? "value"
                                                                      : nullptr;
            if (kind != nullptr && (seen.empty() || seen.back() != kind)) seen.emplace_back(kind);
        }
        return !seen.empty() && seen.back() == "end";
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"begin", "value", "end"}));
    EXPECT_EQ(focus_of(parent->c), parent->window);  // the press left the focus where it was
    EXPECT_EQ(focus_taken_back, 0);
    reclaim_focus = false;

    // Save As opens a name field: the editor asks for the keyboard, and keys typed with the
    // pointer outside its window reach it; Escape closes the dialog and gives the focus back.
    xdo("mousemove" + at("save_as") + " click 1");
    ASSERT_TRUE(until([&] { return focus_of(parent->c) == child; }));
    xdo("mousemove --window " + std::to_string(parent->window) + " 1800 1100");
    keys_to_host = 0;
    xdo("key q");
    EXPECT_EQ(keys_to_host, 0);
    xdo("key Escape");
    ASSERT_TRUE(until([&] { return focus_of(parent->c) == parent->window; }));
    EXPECT_EQ(keys_to_host, 0);
    // With no text field open, keys are the host's.
    xdo("key q");
    EXPECT_TRUE(until([&] { return keys_to_host == 1; }));

    // Closing the editor with a text field open gives the keyboard back to the host: to where it
    // was (here the pointer-root focus of a desktop without a window manager) or, as X does when
    // the focused window goes, the host's window.
    xcb_set_input_focus(parent->c, XCB_INPUT_FOCUS_NONE, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME);
    // A round trip, so the server has taken it before the click below reaches the editor.
    ASSERT_EQ(focus_of(parent->c), xcb_window_t{XCB_INPUT_FOCUS_POINTER_ROOT});
    xdo("mousemove" + at("save_as") + " click 1");
    ASSERT_TRUE(until([&] { return focus_of(parent->c) == child; }));
    const xcb_window_t editor = child;
    gui->destroy(plugin->plugin());
    child = 0;
    // The editor's connection sent that last; the server may answer ours before it has read it.
    xcb_window_t focus = focus_of(parent->c);
    base::testing::eventually([&] { return (focus = focus_of(parent->c)) != editor; });
    EXPECT_TRUE(focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus == parent->window) << focus;
}

// Typed text in the Save As name field, saved and read back as the preset's file name: shortcuts
// by their key's symbol whatever the layout, dead keys through the compose rules, and a layout
// loaded while the editor is open.
TEST_F(WindowInput, KeysOnEveryLayout) {
    struct Case {
        const char* name;
        const char* layout;        // loaded before the editor opens
        const char* layout_while;  // loaded while the dialog is open, or none
        std::vector<const char*> keys;
        const char* text;
    };
    const Case cases[] = {
        {"ctrl+a selects all", "us", nullptr, {"a b c", "ctrl+a", "x"}, "x"},
        {"ctrl+a on a Cyrillic layout",
         "ru,us",
         nullptr,
         {"Cyrillic_a Cyrillic_be", "ctrl+Cyrillic_ef", "Cyrillic_ve"},
         "\u0432"},
        // No configured layout has a Latin letter there: the key's place on a Latin keyboard decides.
        {"ctrl+a on a lone Cyrillic layout",
         "ru",
         nullptr,
         {"Cyrillic_ghe Cyrillic_de", "ctrl+Cyrillic_ef", "Cyrillic_zhe"},
         "\u0436"},
        {"a dead acute composes", "es", nullptr, {"ntilde dead_acute e"}, "\u00f1\u00e9"},
        {"a layout loaded while open", "us", "de", {"z y"}, "zy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(run(std::string("setxkbmap ") + c.layout));
        open_editor();
        xdo("mousemove" + at("save_as") + " click 1");
        ASSERT_TRUE(until([&] { return focus_of(parent->c) == child; }));
        if (c.layout_while != nullptr) {
            ASSERT_TRUE(run(std::string("setxkbmap ") + c.layout_while));
        }
        for (const char* k : c.keys) xdo(std::string("key --delay 30 ") + k);
        xdo("key Return");
        EXPECT_TRUE(until([&] { return !saved().empty(); }));
        EXPECT_EQ(saved(), std::vector<std::string>{c.text});
        gui->destroy(plugin->plugin());
        child = 0;
        std::filesystem::remove_all(data.path() / "qel-7d");
        ASSERT_TRUE(run("setxkbmap us"));
    }
    EXPECT_EQ(keys_to_host, 0);
}

}  // namespace
