// The instrument's editor in a real X server: the module loaded through its CLAP face by a host
// that owns a parent window and drives the 16 ms timer.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include <poll.h>

#include "base/testing/scratch.h"
#include "base/testing/threads.h"
#include "base/testing/watchdog.h"
#include "platform/vst3/uuid.h"
#include "qel7d-plugin/tests/editor/browser_layout.h"
#include "qel7d-plugin/tests/editor/vst3_frame.h"
#include "qel7d-plugin/tests/editor/x11_host.h"
#include "testkit-plugin/module_fixtures.h"
#include "tools/test-host/module.h"
#include "tools/test-host/plugin.h"

namespace {

using namespace clap_abi;
using x11_host::Editor;
using x11_host::Parent;
using x11_host::have_xdotool;
using x11_host::xdotool;

std::size_t count_entries(const char* dir) {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) n += e.exists() ? 1 : 0;
    return n;
}

// Shared-memory segments this process created that still exist.
std::size_t shm_segments() {
    std::ifstream in("/proc/sysvipc/shm");
    std::string line;
    std::getline(in, line);  // the column names
    std::size_t n = 0;
    for (; std::getline(in, line);) {
        std::istringstream fields(line);
        long key = 0, id = 0, perms = 0, size = 0, cpid = 0;
        if (fields >> key >> id >> perms >> size >> cpid && cpid == getpid()) ++n;
    }
    return n;
}

using EditorWindow = Editor;

// This process's threads but the module's preset store thread, which the editor's ticks start and
// which goes with the module's last instance, not with its editor.
std::size_t threads_but_the_store() {
    std::size_t store = 0;
    for (const auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(t.path() / "comm");
        std::string name;
        std::getline(comm, name);
        store += name == "preset store" ? 1 : 0;
    }
    return base::testing::thread_count() - store;
}

TEST_F(EditorWindow, OpensAtTheZoomedSizeSnapsResizesAndClosesWithoutTrace) {
    Parent parent;
    const auto threads = threads_but_the_store();
    ASSERT_TRUE(open(parent.window));
    ASSERT_EQ(host.record().timers.size(), 1u);
    EXPECT_EQ(host.record().timers.begin()->second, 16u);
    auto kids = parent.children(parent.window);
    ASSERT_EQ(kids.size(), 1u);
    EXPECT_EQ(parent.size(kids[0]), (std::pair{1060, 586}));
    EXPECT_EQ(threads_but_the_store(), threads);  // the editor runs on this thread
    ticks(10);
    parent.screenshot(kids[0], "editor_zoom_1.0.png");

    std::uint32_t w = 2200, h = 1200;
    ASSERT_TRUE(gui->adjust_size(plugin->plugin(), &w, &h));
    EXPECT_EQ(w, 2120u);
    EXPECT_EQ(h, 1172u);
    ASSERT_TRUE(gui->set_size(plugin->plugin(), w, h));
    ticks(10);
    // The editor's connection and ours reach the server apart: a busy one may take a while.
    base::testing::eventually([&] {
        ticks(1);
        return parent.size(kids[0]) == std::pair{2120, 1172};
    });
    EXPECT_EQ(parent.size(kids[0]), (std::pair{2120, 1172}));
    parent.screenshot(kids[0], "editor_zoom_2.0.png");
    std::uint32_t gw = 0, gh = 0;
    ASSERT_TRUE(gui->get_size(plugin->plugin(), &gw, &gh));
    EXPECT_EQ(gw, 2120u);
    EXPECT_EQ(gh, 1172u);

    EXPECT_TRUE(gui->hide(plugin->plugin()));
    EXPECT_TRUE(gui->show(plugin->plugin()));
    gui->destroy(plugin->plugin());
    EXPECT_TRUE(parent.children(parent.window).empty());
    EXPECT_EQ(host.record().unregistered.size(), 1u);
    EXPECT_EQ(threads_but_the_store(), threads);

    // Still a working instrument.
    ASSERT_TRUE(plugin->activate(48000.0));
    EXPECT_GT(play(), 0.01f);
}

TEST_F(EditorWindow, DraggingAKnobIsOneGestureTheHostSees) {
    if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
    Parent parent;
    ASSERT_TRUE(gui->set_scale(plugin->plugin(), 1.0));
    ASSERT_TRUE(open(parent.window));
    const xcb_window_t child = parent.children(parent.window).at(0);
    ticks(5);
    test_host::EventList none;
    test_host::OutputList drained;
    plugin->flush(none, drained);

    // The Layer 1 pan knob's centre, in the faceplate's logical pixels, at zoom 1.
    const std::string window = " --window " + std::to_string(child);
    ASSERT_TRUE(xdotool("mousemove" + window + " 1024 475"));
    ticks(3);
    ASSERT_TRUE(xdotool("mousedown 1"));
    ticks(3);
    for (int step = 1; step <= 5; ++step) {
        ASSERT_TRUE(xdotool("mousemove" + window + " 1024 " + std::to_string(475 - 10 * step)));
        ticks(3);
    }
    ASSERT_TRUE(xdotool("mouseup 1"));
    ticks(5);

    // What the host hears, until the gesture ends: a busy machine may take a while to pass it on.
    std::vector<std::string> seen;
    std::optional<clap_id> param;
    double last = 0.0;
    base::testing::eventually([&] {
        ticks(1);
        test_host::OutputList out;
        plugin->flush(none, out);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const auto& h = out.header(i);
            if (const auto* g = out.as<clap_event_param_gesture>(i)) {
                seen.push_back(h.type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? "begin" : "end");
                if (!param) param = g->param_id;
                EXPECT_EQ(g->param_id, *param);
            } else if (const auto* v = out.as<clap_event_param_value>(i)) {
                if (seen.empty() || seen.back() != "value") seen.push_back("value");
                EXPECT_EQ(v->param_id, param.value_or(v->param_id));
                last = v->value;
            }
        }
        return !seen.empty() && seen.back() == "end";
    });
    EXPECT_GT(host.record().flush_requests, 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"begin", "value", "end"}));
    ASSERT_TRUE(param);
    const auto now = plugin->param_value(*param);
    ASSERT_TRUE(now);
    EXPECT_EQ(*now, last);
    const auto info = plugin->param_info(*param);
    ASSERT_TRUE(info);
    EXPECT_STREQ(info->name, "L1 Layer Pan");
    EXPECT_GT(*now, info->default_value);  // dragged upwards
    gui->destroy(plugin->plugin());
}

TEST_F(EditorWindow, TwoHundredOpenAndCloseCyclesLeakNoXResources) {
    Parent parent;
    const auto windows = parent.all_windows(parent.screen->root);
    const auto segments = shm_segments();
    const auto fds = count_entries("/proc/self/fd");
    const auto threads = threads_but_the_store();
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(open(parent.window)) << i;
        plugin->fire_timers();
        if (i == 0) {
            EXPECT_EQ(shm_segments(), segments + 1);  // the frame's segment, while open
            EXPECT_EQ(parent.all_windows(parent.screen->root), windows + 1);
        }
        gui->destroy(plugin->plugin());
    }
    EXPECT_EQ(parent.all_windows(parent.screen->root), windows);
    EXPECT_EQ(shm_segments(), segments);
    EXPECT_EQ(count_entries("/proc/self/fd"), fds);  // every X connection closed
    EXPECT_EQ(threads_but_the_store(), threads);
    EXPECT_TRUE(host.record().timers.empty());
}

TEST_F(EditorWindow, BadParentsAreRefusedOrCloseTheEditor) {
    EXPECT_FALSE(open(0x3ffff01));  // no such window
    EXPECT_TRUE(logged("could not open the editor window"));
    EXPECT_TRUE(host.record().timers.empty());
    gui->destroy(plugin->plugin());

    Parent parent;
    ASSERT_TRUE(open(parent.window));
    ticks(3);
    xcb_destroy_window(parent.c, parent.window);  // the host drops its window under the editor
    xcb_flush(parent.c);
    ticks(10);
    EXPECT_TRUE(gui->set_size(plugin->plugin(), 1590, 879));
    ticks(3);
    gui->destroy(plugin->plugin());
}

// ---- the same editor through the VST3 face, in a small host of our own --------------------------

using Frame = x11_host::Vst3Frame;

struct Vst3Editor : testkit::Vst3ModuleTest {
    Vst3Editor() : Vst3ModuleTest("QEL7D_MODULE", "labs.korvane.qel7d") {}
    void SetUp() override {
        Vst3ModuleTest::SetUp();
        if (HasFatalFailure()) return;
        view = make().controller->createView("editor");
        ASSERT_NE(view, nullptr);
    }
    void TearDown() override {
        if (view != nullptr) view->release();
        Vst3ModuleTest::TearDown();
    }
    vst3_face::IPlugView* view = nullptr;
    Frame frame;
};

TEST_F(Vst3Editor, PlugViewEmbedsSnapsAndUsesTheHostRunLoop) {
    using namespace vst3_face;
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported("HWND"), kResultFalse);
    IPlugViewContentScaleSupport* scale = nullptr;
    ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::IID.data(), reinterpret_cast<void**>(&scale)),
              kResultOk);
    EXPECT_EQ(scale->setContentScaleFactor(1.0f), kResultOk);
    EXPECT_NE(scale->setContentScaleFactor(std::nanf("")), kResultOk);
    scale->release();
    ASSERT_EQ(view->setFrame(&frame), kResultOk);

    Parent parent;
    ViewRect r{};
    ASSERT_EQ(view->getSize(&r), kResultOk);
    EXPECT_EQ(r.right, 1060);
    EXPECT_EQ(r.bottom, 586);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(std::uintptr_t{parent.window}), kPlatformTypeX11EmbedWindowID),
              kResultOk);
    auto kids = parent.children(parent.window);
    ASSERT_EQ(kids.size(), 1u);
    EXPECT_EQ(parent.size(kids[0]), (std::pair{1060, 586}));
    ASSERT_EQ(frame.timers.size(), 1u);
    EXPECT_EQ(frame.timers[0].second, 16u);
    ASSERT_EQ(frame.fds.size(), 1u);  // the display connection, watched by the host
    frame.pump(5);

    ViewRect want{0, 0, 2200, 1200};
    EXPECT_EQ(view->checkSizeConstraint(&want), kResultTrue);
    EXPECT_EQ(want.right, 2120);
    EXPECT_EQ(want.bottom, 1172);
    EXPECT_EQ(view->onSize(&want), kResultOk);
    frame.pump(10);
    base::testing::eventually([&] {
        frame.pump(1);
        return parent.size(kids[0]) == std::pair{2120, 1172};
    });
    EXPECT_EQ(parent.size(kids[0]), (std::pair{2120, 1172}));
    ASSERT_EQ(view->getSize(&r), kResultOk);
    EXPECT_EQ(r.right, 2120);
    parent.screenshot(kids[0], "editor_vst3_zoom_2.0.png");

    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_TRUE(parent.children(parent.window).empty());
    EXPECT_TRUE(frame.timers.empty());
    EXPECT_TRUE(frame.fds.empty());
}

TEST_F(Vst3Editor, AParentThatDoesNotExistIsRefused) {
    using namespace vst3_face;
    view->setFrame(&frame);
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(std::uintptr_t{0x3ffff01}), kPlatformTypeX11EmbedWindowID),
              kResultFalse);
    EXPECT_EQ(view->attached(nullptr, kPlatformTypeX11EmbedWindowID), kResultFalse);
    EXPECT_TRUE(frame.timers.empty());
    EXPECT_EQ(view->removed(), kResultFalse);
}

// The preset browser as a user works it: opened from the faceplate, a search typed, a factory
// preset loaded, saved as a user preset, the file found on disk, renamed and deleted again.
TEST_F(EditorWindow, PresetBrowserFromTheFaceplate) {
    if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
    base::testing::TempDir data;
    base::testing::EnvVar xdg("XDG_DATA_HOME", data.path().string());
    plugin = std::make_unique<test_host::PluginInstance>(*module, host);  // its user store in `data`
    gui = plugin->extension<clap_plugin_gui>(CLAP_EXT_GUI);
    ASSERT_NE(gui, nullptr);
    const auto presets = data.path() / "qel-7d" / "presets";

    Parent parent;
    ASSERT_TRUE(gui->set_scale(plugin->plugin(), 1.0));
    ASSERT_TRUE(open(parent.window));
    const xcb_window_t child = parent.children(parent.window).at(0);
    const std::string window = " --window " + std::to_string(child);
    ticks(5);
    const auto click = [&](int x, int y, int button = 1) {
        ASSERT_TRUE(xdotool("mousemove" + window + " " + std::to_string(x) + " " + std::to_string(y)));
        ticks(3);
        ASSERT_TRUE(xdotool("click " + std::to_string(button)));
        ticks(8);
    };
    const auto type = [&](const std::string& text) {
        ASSERT_TRUE(xdotool("type --delay 5 '" + text + "'"));
        ticks(8);
    };
    const auto key = [&](const char* name) {
        ASSERT_TRUE(xdotool(std::string("key ") + name));
        ticks(8);
    };
    // The store makes its changes on a thread of its own; the editor takes them at a later tick.
    const auto until = [&](const std::function<bool()>& done) {
        const bool met = base::testing::eventually([&] {
            ticks(1);
            return done();
        });
        ticks(8);
        return met;
    };
    test_host::EventList none;
    test_host::OutputList drained;
    plugin->flush(none, drained);

    // The browser is 520 × 320 at (270, 133); rows of both columns are 18 high from y 172.
    const auto row = [](int i) { return 172 + 18 * i; };
    click(262, 61);  // BROWSE
    parent.screenshot(child, "browser_e2e_open.png");
    type("pad");
    parent.screenshot(child, "browser_e2e_search.png");

    // The first match is the factory preset "Dual Layer Pad": the sound changes and the host hears it.
    click(570, row(0));
    test_host::OutputList loaded;
    plugin->flush(none, loaded);
    EXPECT_GT(loaded.size(), 0u);
    parent.screenshot(child, "browser_e2e_loaded.png");

    // Save As proposes the preset's category as a new folder; Enter saves there.
    click(760, 438);  // "Save As…", the last footer button
    parent.screenshot(child, "browser_e2e_save_as.png");
    key("Return");
    const auto saved = presets / "Dual" / "Dual Layer Pad.preset";
    EXPECT_TRUE(until([&] { return std::filesystem::is_regular_file(saved); }));

    // Still searching "pad": the user copy is the fifth match. Rename it through its menu.
    click(570, row(4), 3);
    parent.screenshot(child, "browser_e2e_menu.png");
    click(600, row(4) + 12);  // "Rename"
    type("My Pad Copy");
    key("Return");
    const auto renamed = presets / "Dual" / "My Pad Copy.preset";
    EXPECT_TRUE(until([&] { return !std::filesystem::exists(saved) && std::filesystem::is_regular_file(renamed); }));
    parent.screenshot(child, "browser_e2e_renamed.png");

    // And delete it again, after confirming.
    click(570, row(4), 3);
    click(600, row(4) + 12 + 36);  // "Delete"
    parent.screenshot(child, "browser_e2e_delete.png");
    click(614, 309);  // the confirmation's "Delete" button
    EXPECT_TRUE(until([&] { return !std::filesystem::exists(renamed); }));
    EXPECT_TRUE(std::filesystem::is_directory(presets / "Dual"));
    parent.screenshot(child, "browser_e2e_deleted.png");
    gui->destroy(plugin->plugin());
}

xcb_window_t focus_of(const Parent& p) {
    auto* reply = xcb_get_input_focus_reply(p.c, xcb_get_input_focus(p.c), nullptr);
    const xcb_window_t focus = reply != nullptr ? reply->focus : XCB_NONE;
    std::free(reply);
    return focus;
}

// The Import dialog takes the keyboard and, once it is gone, the window manager hands the keyboard
// to the host's window, now or a moment later; the editor, which had it, takes it back so that
// Escape reaches it. A window the user turned to meanwhile keeps it. The dialog is a stand-in that
// hands the keyboard on as the window manager does, and is cancelled.
TEST_F(EditorWindow, TheKeyboardComesBackAfterADialog) {
    if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
    const auto import = x11_host::BrowserLayout().footer(ondrel::browser::FooterAction::Import);
    base::testing::TempDir data;
    base::testing::EnvVar xdg("XDG_DATA_HOME", data.path().string());
    Parent parent;
    const auto stub = data.path() / "zenity";
    const auto closed = data.path() / "closed";
    std::ofstream(stub) << "#!/bin/sh\nxdotool windowfocus " << parent.window << "\ntouch " << closed << "\nexit 1\n";
    std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
    base::testing::EnvVar path("PATH", data.path().string() + ":" + std::getenv("PATH"));
    base::testing::EnvVar bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (data.path() / "no-bus").string());
    plugin = std::make_unique<test_host::PluginInstance>(*module, host);
    gui = plugin->extension<clap_plugin_gui>(CLAP_EXT_GUI);
    ASSERT_NE(gui, nullptr);
    ASSERT_TRUE(gui->set_scale(plugin->plugin(), 1.0));
    ASSERT_TRUE(open(parent.window));
    const xcb_window_t child = parent.children(parent.window).at(0);
    const std::string window = " --window " + std::to_string(child);
    ticks(5);
    const auto click = [&](float x, float y) {
        ASSERT_TRUE(xdotool("mousemove" + window + " " + std::to_string(std::lround(x)) + " " +
                            std::to_string(std::lround(y))));
        ticks(3);
        ASSERT_TRUE(xdotool("click 1"));
        ticks(3);
    };
    const auto comes_back = [&] {
        return base::testing::eventually([&] {
            ticks(1);
            return focus_of(parent) == child;
        });
    };

    click(262, 61);  // BROWSE: its search field takes typing, so the editor asks for the keyboard
    ASSERT_TRUE(comes_back()) << "the browser did not take the keyboard";
    click(import.x + import.w / 2, import.y + import.h / 2);
    ASSERT_TRUE(base::testing::eventually([&] {
        ticks(1);
        return std::filesystem::exists(closed);
    })) << "the dialog never showed";
    EXPECT_TRUE(comes_back()) << "the keyboard stayed with the host's window after the dialog";

    // The user turns to another window: it keeps the keyboard.
    {
        Parent other(200, 100);
        xcb_set_input_focus(other.c, XCB_INPUT_FOCUS_PARENT, other.window, XCB_CURRENT_TIME);
        xcb_flush(other.c);
        ticks(10);
        EXPECT_EQ(focus_of(parent), other.window);
    }

    // A window manager that hands the keyboard to the host's window a little after the dialog went.
    xcb_set_input_focus(parent.c, XCB_INPUT_FOCUS_PARENT, parent.window, XCB_CURRENT_TIME);
    xcb_flush(parent.c);
    EXPECT_TRUE(comes_back()) << "the keyboard handed to the host's window late stayed there";

    // Escape reaches the editor: it closes the browser.
    ticks(3);
    const auto open_browser = parent.pixels(child);
    ASSERT_TRUE(xdotool("key Escape"));
    EXPECT_TRUE(base::testing::eventually([&] {
        ticks(1);
        return parent.pixels(child) != open_browser;
    })) << "Escape did not reach the editor";
    gui->destroy(plugin->plugin());
}

using ServerGone = Editor;

TEST_F(ServerGone, TheEditorGoesQuietAndTheHostLivesOn) {
    const char* pid = std::getenv("QEL7D_XVFB_PID");
    if (pid == nullptr) GTEST_SKIP() << "not run under with_xvfb.sh";
    {
        Parent parent;
        ASSERT_TRUE(open(parent.window));
        ticks(3);
        ASSERT_TRUE(x11_host::kill_server(std::atoi(pid)));
    }
    ticks(10);
    EXPECT_TRUE(gui->set_size(plugin->plugin(), 1590, 879));
    EXPECT_TRUE(gui->show(plugin->plugin()));
    gui->destroy(plugin->plugin());
    EXPECT_FALSE(open(0x400001));  // no server: a logged refusal
    EXPECT_TRUE(logged("could not open the editor window"));
    gui->destroy(plugin->plugin());
}

}  // namespace
