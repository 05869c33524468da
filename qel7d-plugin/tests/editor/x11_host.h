#pragma once
// A small X11 host for the editor's end-to-end tests: a parent window of its own connection, the
// module loaded through its CLAP face, the editor opened in the parent, and pictures of windows.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/testing/process_group.h"
#include "base/testing/watchdog.h"
#include "platform/raster/png.h"
#include "testkit-plugin/module_fixtures.h"

namespace x11_host {

using namespace clap_abi;

// The host's window; it hears the keys the editor hands back.
struct Parent {
    explicit Parent(std::uint16_t width = 2300, std::uint16_t height = 1300) : c(xcb_connect(nullptr, nullptr)) {
        screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        window = xcb_generate_id(c);
        const std::uint32_t events = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, width, height, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &events);
        xcb_map_window(c, window);
        xcb_flush(c);
    }
    ~Parent() { xcb_disconnect(c); }
    Parent(const Parent&) = delete;
    Parent& operator=(const Parent&) = delete;

    std::vector<xcb_window_t> children(xcb_window_t of) const {
        std::vector<xcb_window_t> out;
        if (auto* t = xcb_query_tree_reply(c, xcb_query_tree(c, of), nullptr)) {
            const auto* w = xcb_query_tree_children(t);
            out.assign(w, w + xcb_query_tree_children_length(t));
            std::free(t);
        }
        return out;
    }
    std::size_t all_windows(xcb_window_t of) const {
        std::size_t n = 0;
        for (auto w : children(of)) n += 1 + all_windows(w);
        return n;
    }
    // Sizes a window as a host does, through its own connection.
    void resize(xcb_window_t w, std::pair<int, int> to) const {
        const std::uint32_t size[] = {static_cast<std::uint32_t>(to.first), static_cast<std::uint32_t>(to.second)};
        xcb_configure_window(c, w, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        xcb_flush(c);
    }
    std::pair<int, int> size(xcb_window_t w) const {
        auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
        if (g == nullptr) return {0, 0};
        std::pair<int, int> s{g->width, g->height};
        std::free(g);
        return s;
    }
    // The window's pixels, 0x00RRGGBB row by row; empty when the window cannot be read.
    std::vector<std::uint32_t> pixels(xcb_window_t w) const {
        const auto [width, height] = size(w);
        auto* img =
            xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, width, height, ~0u), nullptr);
        if (img == nullptr) return {};
        const auto* px = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(img));
        std::vector<std::uint32_t> out(px, px + std::size_t(width) * height);
        std::free(img);
        for (auto& p : out) p &= 0xffffffu;
        return out;
    }
    // Writes the window's pixels as a PNG into the build folder.
    void screenshot(xcb_window_t w, const std::string& name) const { write_png(w, pixels(w), name); }
    void write_png(xcb_window_t w, const std::vector<std::uint32_t>& px, const std::string& name) const {
        const auto [width, height] = size(w);
        ASSERT_EQ(px.size(), std::size_t(width) * height);
        std::vector<std::uint8_t> rgba(px.size() * 4);
        for (std::size_t i = 0; i < px.size(); ++i) {
            rgba[i * 4] = static_cast<std::uint8_t>(px[i] >> 16);
            rgba[i * 4 + 1] = static_cast<std::uint8_t>(px[i] >> 8);
            rgba[i * 4 + 2] = static_cast<std::uint8_t>(px[i]);
            rgba[i * 4 + 3] = 255;
        }
        auto pixmap = ::raster::Pixmap::from_vec(std::move(rgba), width, height);
        ASSERT_TRUE(pixmap);
        auto png = ::raster::encode_png(pixmap->as_ref());
        ASSERT_TRUE(png);
        const char* dir = std::getenv("QEL7D_SHOTS");
        const std::filesystem::path folder = dir != nullptr ? dir : ".";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());
    }
    // Key presses the editor handed on to this window since the last call.
    int keys_handed_back() {
        int n = 0;
        while (auto* e = xcb_poll_for_event(c)) {
            const auto* k = reinterpret_cast<const xcb_key_press_event_t*>(e);
            if ((e->response_type & 0x7f) == XCB_KEY_PRESS && k->event == window) ++n;
            std::free(e);
        }
        return n;
    }
    xcb_connection_t* c;
    xcb_screen_t* screen;
    xcb_window_t window;
};

// xdotool's input through XTEST, as a user's.
inline bool xdotool(const std::string& args) {
    return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
}
inline bool have_xdotool() { return std::system("command -v xdotool >/dev/null 2>&1") == 0; }

// Resizes a window as a host that lays out its own window does: through the X server, with no word
// to the editor inside it.
inline bool resize_window(std::uint32_t window, std::pair<int, int> size) {
    return xdotool("windowsize " + std::to_string(window) + " " + std::to_string(size.first) + " " +
                   std::to_string(size.second));
}

// Sizes such a host gives its window, and the zoom step the editor then fits into it.
struct UntoldResize {
    std::pair<int, int> to, step;
};
inline constexpr UntoldResize UNTOLD_RESIZES[] = {
    {{1400, 800}, {1325, 733}},  // larger: between 1.25 and 1.5
    {{1000, 560}, {795, 440}},   // smaller than 1.0: the smallest step
    {{1590, 879}, {1590, 879}},  // a step: nothing to ask for
};

// Kills the private X server and waits until it has ended (a zombie until its parent reaps it, its
// connections closed), however long a busy machine takes.
inline bool kill_server(pid_t pid) {
    if (::kill(pid, SIGKILL) != 0) return false;
    return base::testing::eventually([&] {
        const auto stat = base::testing::process_stat(std::to_string(pid));
        return !stat || !stat->live;
    });
}

// The module loaded through its CLAP face, its editor opened in a parent window.
struct Editor : testkit::ClapModuleTest {
    Editor() : ClapModuleTest("QEL7D_MODULE") {}
    void SetUp() override {
        ClapModuleTest::SetUp();
        if (HasFatalFailure()) return;
        gui = plugin->extension<clap_plugin_gui>(CLAP_EXT_GUI);
        ASSERT_NE(gui, nullptr);
    }
    bool open(xcb_window_t parent) {
        if (!gui->create(plugin->plugin(), CLAP_WINDOW_API_X11, false)) return false;
        clap_window w{};
        w.api = CLAP_WINDOW_API_X11;
        w.x11 = parent;
        return gui->set_parent(plugin->plugin(), &w);
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) {
            plugin->fire_timers();
            usleep(2000);
        }
    }
    const clap_plugin_gui* gui = nullptr;
};

}  // namespace x11_host
