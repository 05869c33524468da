// The instrument's editor in a real X server: the module loaded through its CLAP face by a host
// that owns a parent window and drives the 16 ms timer.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/raster/png.h"
#include "testkit/module_path.h"
#include "tools/test-host/module.h"
#include "tools/test-host/plugin.h"

namespace {

using namespace clap_abi;

std::size_t count_entries(const char* dir) {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) n += e.exists() ? 1 : 0;
    return n;
}

std::size_t shm_segments() {
    std::ifstream in("/proc/sysvipc/shm");
    std::size_t lines = 0;
    for (std::string l; std::getline(in, l);) ++lines;
    return lines == 0 ? 0 : lines - 1;
}

struct Parent {
    Parent() : c(xcb_connect(nullptr, nullptr)) {
        screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 2300, 1300, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(c, window);
        xcb_flush(c);
    }
    ~Parent() { xcb_disconnect(c); }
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
    std::pair<int, int> size(xcb_window_t w) const {
        auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
        if (g == nullptr) return {0, 0};
        std::pair<int, int> s{g->width, g->height};
        std::free(g);
        return s;
    }
    // Writes the window's pixels as a PNG into the build folder.
    void screenshot(xcb_window_t w, const std::string& name) const {
        const auto [width, height] = size(w);
        auto* img = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, width, height, ~0u), nullptr);
        ASSERT_NE(img, nullptr);
        const auto* px = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(img));
        std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4);
        for (std::size_t i = 0; i < std::size_t(width) * height; ++i) {
            rgba[i * 4] = static_cast<std::uint8_t>(px[i] >> 16);
            rgba[i * 4 + 1] = static_cast<std::uint8_t>(px[i] >> 8);
            rgba[i * 4 + 2] = static_cast<std::uint8_t>(px[i]);
            rgba[i * 4 + 3] = 255;
        }
        std::free(img);
        auto pixmap = ::raster::Pixmap::from_vec(std::move(rgba), width, height);
        ASSERT_TRUE(pixmap);
        auto png = ::raster::encode_png(pixmap->as_ref());
        ASSERT_TRUE(png);
        const char* dir = std::getenv("QEL7D_SHOTS");
        const std::filesystem::path folder = dir != nullptr ? dir : ".";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());
    }
    xcb_connection_t* c;
    xcb_screen_t* screen;
    xcb_window_t window;
};

struct Editor : ::testing::Test {
    void SetUp() override {
        if (testkit::module_path("QEL7D_MODULE").empty()) FAIL() << "QEL7D_MODULE is not set (run through ctest)";
        module = std::make_unique<test_host::Module>(testkit::module_path("QEL7D_MODULE"));
        plugin = std::make_unique<test_host::PluginInstance>(*module, host);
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
    // The peak of a note played for eight blocks.
    float play() {
        test_host::EventList notes, none;
        notes.note_on(0, 60, 1.0);
        test_host::OutputList out;
        float peak = 0;
        for (int b = 0; b < 8; ++b)
            for (float x : plugin->process(256, b == 0 ? notes : none, out).left) peak = std::max(peak, std::fabs(x));
        return peak;
    }
    bool logged(const std::string& part) const {
        for (const auto& t : host.log_texts())
            if (t.find(part) != std::string::npos) return true;
        return false;
    }
    test_host::TestHost host;
    std::unique_ptr<test_host::Module> module;
    std::unique_ptr<test_host::PluginInstance> plugin;
    const clap_plugin_gui* gui = nullptr;
};

using EditorWindow = Editor;

TEST_F(EditorWindow, OpensAtTheZoomedSizeSnapsResizesAndClosesWithoutTrace) {
    Parent parent;
    const auto threads = count_entries("/proc/self/task");
    ASSERT_TRUE(open(parent.window));
    ASSERT_EQ(host.record().timers.size(), 1u);
    EXPECT_EQ(host.record().timers.begin()->second, 16u);
    auto kids = parent.children(parent.window);
    ASSERT_EQ(kids.size(), 1u);
    EXPECT_EQ(parent.size(kids[0]), (std::pair{1060, 586}));
    EXPECT_EQ(count_entries("/proc/self/task"), threads);  // the editor runs on this thread
    ticks(10);
    parent.screenshot(kids[0], "editor_zoom_1.0.png");

    std::uint32_t w = 2000, h = 1100;
    ASSERT_TRUE(gui->adjust_size(plugin->plugin(), &w, &h));
    EXPECT_EQ(w, 2120u);
    EXPECT_EQ(h, 1172u);
    ASSERT_TRUE(gui->set_size(plugin->plugin(), w, h));
    ticks(10);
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
    EXPECT_EQ(count_entries("/proc/self/task"), threads);

    // Still a working instrument.
    ASSERT_TRUE(plugin->activate(48000.0));
    EXPECT_GT(play(), 0.01f);
}

TEST_F(EditorWindow, TwoHundredOpenAndCloseCyclesLeakNoXResources) {
    Parent parent;
    const auto windows = parent.all_windows(parent.screen->root);
    const auto segments = shm_segments();
    const auto fds = count_entries("/proc/self/fd");
    const auto threads = count_entries("/proc/self/task");
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(open(parent.window)) << i;
        plugin->fire_timers();
        gui->destroy(plugin->plugin());
    }
    EXPECT_EQ(parent.all_windows(parent.screen->root), windows);
    EXPECT_EQ(shm_segments(), segments);
    EXPECT_EQ(count_entries("/proc/self/fd"), fds);  // every X connection closed
    EXPECT_EQ(count_entries("/proc/self/task"), threads);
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

using ServerGone = Editor;

TEST_F(ServerGone, TheEditorGoesQuietAndTheHostLivesOn) {
    const char* pid = std::getenv("QEL7D_XVFB_PID");
    if (pid == nullptr) GTEST_SKIP() << "not run under with_xvfb.sh";
    {
        Parent parent;
        ASSERT_TRUE(open(parent.window));
        ticks(3);
        ASSERT_EQ(kill(std::atoi(pid), SIGKILL), 0);
        usleep(200000);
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
