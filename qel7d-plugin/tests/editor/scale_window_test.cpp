// The editor's size in a real X server under the desktop's factor (Xft.dpi, set with xrdb as a
// desktop session does) and the host's own factor, through the CLAP face and the VST3 face, and
// hosts that send sizes between the zoom steps or open the editor twice.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/testing/watchdog.h"
#include "qel7d-plugin/tests/editor/vst3_frame.h"
#include "qel7d-plugin/tests/editor/x11_host.h"
#include "testkit-plugin/module_fixtures.h"

namespace {

using namespace clap_abi;
using x11_host::Parent;
using Size = std::pair<int, int>;

bool have_xrdb() { return std::system("command -v xrdb >/dev/null 2>&1") == 0; }

// The desktop's Xft.dpi in the test server; none removes the resource.
void xft_dpi(std::optional<int> dpi) {
    const std::string command =
        dpi ? "echo 'Xft.dpi: " + std::to_string(*dpi) + "' | xrdb -nocpp -load -" : std::string("xrdb -nocpp -remove");
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

const double BAD_SCALES[] = {0.0,  -1.0, std::numeric_limits<double>::quiet_NaN(),
                             1e-9, 1e9,  std::numeric_limits<double>::infinity()};

// The CLAP face in a host of ours; each case gets a fresh instance, as a host that opens a plug-in.
struct EditorScale : x11_host::Editor {
    void SetUp() override {
        if (!have_xrdb()) GTEST_SKIP() << "xrdb is not installed";
        Editor::SetUp();
    }
    void TearDown() override {
        if (have_xrdb()) xft_dpi(std::nullopt);
        Editor::TearDown();
    }
    void fresh() {
        if (plugin) gui->destroy(plugin->plugin());
        plugin = std::make_unique<test_host::PluginInstance>(*module, host);
        gui = plugin->extension<clap_plugin_gui>(CLAP_EXT_GUI);
        ASSERT_NE(gui, nullptr);
    }
    Size size() {
        std::uint32_t w = 0, h = 0;
        EXPECT_TRUE(gui->get_size(plugin->plugin(), &w, &h));
        return {static_cast<int>(w), static_cast<int>(h)};
    }
    // A fresh instance at factor 1 with its editor open in `parent`, and the editor's window.
    void open_fresh(const Parent& parent, xcb_window_t& child) {
        xft_dpi(std::nullopt);
        fresh();
        ASSERT_TRUE(gui->set_scale(plugin->plugin(), 1.0));
        ASSERT_TRUE(open(parent.window));
        child = parent.children(parent.window).at(0);
    }
    // The resize requests the host had after the first `before` of them.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> requests_since(std::size_t before) {
        const auto all = host.record().resize_requests;
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end()};
    }
    // The zoom step `zoom` at the factor in force, as a host that asks first.
    void zoom_to(double zoom, double factor) {
        const auto w0 = std::ceil(1060 * zoom * factor), h0 = std::ceil(586 * zoom * factor);
        auto w = static_cast<std::uint32_t>(w0), h = static_cast<std::uint32_t>(h0);
        ASSERT_TRUE(gui->adjust_size(plugin->plugin(), &w, &h));
        ASSERT_TRUE(gui->set_size(plugin->plugin(), w, h));
    }
};

TEST_F(EditorScale, TheWindowIsTheSizeTheHostIsTold) {
    struct Case {
        std::optional<int> dpi;
        std::optional<double> host;  // set_scale
        double zoom;
        Size size;
    };
    const Case cases[] = {
        {192, 1.0, 1.0, {1060, 586}},            // the host's factor wins over the desktop's
        {std::nullopt, 2.0, 1.0, {2120, 1172}},  // and applies without one
        {192, std::nullopt, 1.0, {2120, 1172}},  // else the desktop's
        {96, std::nullopt, 1.25, {1325, 733}},  {144, std::nullopt, 0.75, {1193, 659}},
        {104, std::nullopt, 1.5, {1723, 952}},  // where the frame once came out a pixel larger
        {std::nullopt, 1.5, 2.0, {3180, 1758}},
    };
    Parent parent(3300, 1900);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.dpi.value_or(0)) + " dpi, host " + std::to_string(c.host.value_or(0)));
        xft_dpi(c.dpi);
        fresh();
        if (c.host) {
            ASSERT_TRUE(gui->set_scale(plugin->plugin(), *c.host));
        }
        zoom_to(c.zoom, c.host.value_or(c.dpi.value_or(96) / 96.0));
        EXPECT_EQ(size(), c.size);
        ASSERT_TRUE(open(parent.window));
        ticks(3);
        const auto kids = parent.children(parent.window);
        ASSERT_EQ(kids.size(), 1u);
        EXPECT_EQ(parent.size(kids[0]), c.size);
        EXPECT_EQ(size(), c.size);
        // The frame fills the window: its last row and column are drawn, not the window's background.
        // A loaded machine may present the first frame a few ticks late, so it is waited for.
        auto px = parent.pixels(kids[0]);
        base::testing::eventually([&] {
            if (px.empty() || px.back() != 0x202024u) return true;
            ticks(1);
            px = parent.pixels(kids[0]);
            return false;
        });
        ASSERT_EQ(px.size(), std::size_t(c.size.first) * c.size.second);
        EXPECT_NE(px.back(), 0x202024u);
        gui->destroy(plugin->plugin());
    }
}

TEST_F(EditorScale, TheHostsFactorAppliesToAnOpenEditorAndAbsurdOnesAreRefused) {
    xft_dpi(192);
    fresh();
    const Size desktop = size();
    EXPECT_EQ(desktop, (Size{2120, 1172}));
    for (const double bad : BAD_SCALES) {
        EXPECT_FALSE(gui->set_scale(plugin->plugin(), bad)) << bad;
        EXPECT_EQ(size(), desktop) << bad;
    }
    Parent parent(2300, 1300);
    ASSERT_TRUE(gui->set_scale(plugin->plugin(), 1.0));
    ASSERT_TRUE(open(parent.window));
    const xcb_window_t child = parent.children(parent.window).at(0);
    EXPECT_EQ(parent.size(child), (Size{1060, 586}));
    ASSERT_TRUE(gui->set_scale(plugin->plugin(), 2.0));
    ticks(5);
    EXPECT_EQ(size(), (Size{2120, 1172}));
    EXPECT_EQ(parent.size(child), (Size{2120, 1172}));
    for (const double bad : BAD_SCALES) EXPECT_FALSE(gui->set_scale(plugin->plugin(), bad)) << bad;
    ticks(3);
    EXPECT_EQ(parent.size(child), (Size{2120, 1172}));
    gui->destroy(plugin->plugin());
}

// Zoom 1.0 and 2.0 on a 96 and a 192 dpi desktop, to look at.
TEST_F(EditorScale, Screenshots) {
    Parent parent(4300, 2400);
    for (const int dpi : {96, 192}) {
        for (const double zoom : {1.0, 2.0}) {
            xft_dpi(dpi);
            fresh();
            zoom_to(zoom, dpi / 96.0);
            ASSERT_TRUE(open(parent.window));
            ticks(10);
            const xcb_window_t child = parent.children(parent.window).at(0);
            const Size want{static_cast<int>(std::lround(1060 * zoom * dpi / 96)),
                            static_cast<int>(std::lround(586 * zoom * dpi / 96))};
            EXPECT_EQ(parent.size(child), want);
            parent.screenshot(child,
                              "editor_dpi" + std::to_string(dpi) + "_zoom_" + (zoom == 1.0 ? "1.0" : "2.0") + ".png");
            gui->destroy(plugin->plugin());
        }
    }
}

// A host that sends its container's size as it is: the largest step that fits is shown and the
// host is asked to take that step's size.
TEST_F(EditorScale, ASizeBetweenStepsShowsTheLargestThatFitsAndAsksForIt) {
    xft_dpi(std::nullopt);
    fresh();
    Parent parent;
    ASSERT_TRUE(open(parent.window));
    const xcb_window_t child = parent.children(parent.window).at(0);
    host.clear_record();
    ASSERT_TRUE(gui->set_size(plugin->plugin(), 1200, 700));
    ticks(5);
    EXPECT_EQ(parent.size(child), (Size{1060, 586}));
    EXPECT_EQ(size(), (Size{1060, 586}));
    EXPECT_EQ(host.record().resize_requests, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1060, 586}}));

    ASSERT_TRUE(gui->set_size(plugin->plugin(), 1800, 1000));  // nearest would be 2.0: too large
    ticks(5);
    EXPECT_EQ(parent.size(child), (Size{1590, 879}));
    ASSERT_TRUE(gui->set_size(plugin->plugin(), 1325, 733));  // a step: nothing to ask
    ticks(5);
    EXPECT_EQ(parent.size(child), (Size{1325, 733}));
    EXPECT_EQ(host.record().resize_requests,
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1060, 586}, {1590, 879}}));
    gui->destroy(plugin->plugin());
}

// A host on a screen too small for the editor answers each size asked for with a few pixels less.
// The editor steps down to the largest step that fits each answer, asks for each step once, and
// stops at the smallest rather than asking for it again and again.
TEST_F(EditorScale, SizesAHostAnswersWithLessSettle) {
    xft_dpi(std::nullopt);
    fresh();
    ASSERT_TRUE(gui->set_scale(plugin->plugin(), 1.0));
    Parent parent;
    ASSERT_TRUE(open(parent.window));
    const xcb_window_t child = parent.children(parent.window).at(0);
    host.clear_record();
    ASSERT_TRUE(gui->set_size(plugin->plugin(), 2000, 1100));
    std::size_t answered = 0;
    for (int round = 0; round < 50; ++round) {
        const auto asked = host.record().resize_requests;
        if (answered == asked.size()) break;
        const auto [w, h] = asked[answered++];
        ASSERT_TRUE(gui->set_size(plugin->plugin(), w - 4, h - 4));
        ticks(1);
    }
    using Sizes = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    EXPECT_EQ(host.record().resize_requests, (Sizes{{1590, 879}, {1325, 733}, {1060, 586}, {795, 440}}));
    ticks(3);
    EXPECT_EQ(size(), (Size{795, 440}));
    EXPECT_EQ(parent.size(child), (Size{795, 440}));
    gui->destroy(plugin->plugin());
}

// A host that calls set_parent again (a new container) without destroying first keeps a whole
// editor: the preset browser still offers Export and Import.
TEST_F(EditorScale, ASecondSetParentKeepsThePresetExchange) {
    if (!x11_host::have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
    xft_dpi(std::nullopt);
    fresh();
    ASSERT_TRUE(gui->set_scale(plugin->plugin(), 1.0));
    Parent parent;
    // The browser's footer (its lower 29 rows: 520 × 29 at (270, 424)) with the editor opened
    // `times` times in a row.
    const auto footer = [&](int times) {
        for (int i = 0; i < times; ++i) EXPECT_TRUE(open(parent.window));
        const auto kids = parent.children(parent.window);
        EXPECT_EQ(kids.size(), 1u);
        const xcb_window_t child = kids.at(0);
        ticks(5);
        EXPECT_TRUE(x11_host::xdotool("mousemove --window " + std::to_string(child) + " 262 61"));
        ticks(3);
        EXPECT_TRUE(x11_host::xdotool("click 1"));
        ticks(10);
        parent.screenshot(child, "browser_after_" + std::to_string(times) + "_set_parent.png");
        const auto px = parent.pixels(child);
        std::vector<std::uint32_t> out;
        for (int y = 424; y < 453; ++y)
            for (int x = 270; x < 790; ++x) out.push_back(px.at(std::size_t(y) * 1060 + std::size_t(x)));
        gui->destroy(plugin->plugin());
        return out;
    };
    const auto once = footer(1);
    const auto twice = footer(2);
    EXPECT_TRUE(once == twice) << "the browser's footer differs after a second set_parent";
}

// A host that resizes its window without calling set_size (it lays the window out itself and only
// asks adjust_size): the editor fits the window's new size with the largest step that fits and asks
// for that step's size; once the host's window takes it, the editor fills the window.
TEST_F(EditorScale, AWindowTheHostResizesWithoutAWordIsFitted) {
    if (!x11_host::have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
    Parent parent(1060, 586);
    xcb_window_t child = 0;
    ASSERT_NO_FATAL_FAILURE(open_fresh(parent, child));
    using Sizes = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    for (const auto& c : x11_host::UNTOLD_RESIZES) {
        SCOPED_TRACE(testing::Message() << c.to.first << " x " << c.to.second);  // the record keeps the timers
        const auto requests = [&, before = host.record().resize_requests.size()] { return requests_since(before); };
        ASSERT_TRUE(x11_host::resize_window(parent.window, c.to));
        EXPECT_TRUE(base::testing::eventually([&] {
            ticks(1);
            return parent.size(child) == c.step && size() == c.step;
        }));
        const Sizes asked = requests();
        const Sizes step{{static_cast<std::uint32_t>(c.step.first), static_cast<std::uint32_t>(c.step.second)}};
        EXPECT_EQ(asked, c.to == c.step ? Sizes{} : step);
        if (!asked.empty()) {
            ASSERT_TRUE(x11_host::resize_window(parent.window, c.step));  // the host's window takes the size asked for
        }
        EXPECT_TRUE(base::testing::eventually([&] {
            ticks(1);
            return parent.size(parent.window) == c.step;
        }));
        ticks(5);
        EXPECT_EQ(parent.size(child), c.step);
        EXPECT_EQ(requests(), asked);
        parent.screenshot(parent.window, "editor_clap_fits_its_window_" + std::to_string(c.step.first) + ".png");
    }
    gui->destroy(plugin->plugin());
}

// A host that lays out its window itself: given room by the user (a maximised window cannot grow),
// it sizes the plug-in's window to what adjust_size answers within that room and never calls
// set_size; it accepts requests and does not carry them out. The answer fits the room, so the
// window takes it whole, the editor fills it and has nothing to ask.
TEST_F(EditorScale, AHostThatSizesItsWindowToAdjustSizeEndsSnug) {
    Parent parent(1060, 586);
    xcb_window_t child = 0;
    ASSERT_NO_FATAL_FAILURE(open_fresh(parent, child));
    struct Case {
        Size room, step;
    };
    const Case cases[] = {
        {{1600, 856}, {1325, 733}},    // the nearest step, 1590 x 879, is taller than the room
        {{1000, 560}, {795, 440}},     // the nearest, 1060 x 586, is larger
        {{2200, 1200}, {2120, 1172}},  // beyond the largest step
        {{1060, 586}, {1060, 586}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.room.first << " x " << c.room.second);
        const auto before = host.record().resize_requests.size();
        auto w = static_cast<std::uint32_t>(c.room.first), h = static_cast<std::uint32_t>(c.room.second);
        ASSERT_TRUE(gui->adjust_size(plugin->plugin(), &w, &h));
        const Size window{std::min(static_cast<int>(w), c.room.first), std::min(static_cast<int>(h), c.room.second)};
        parent.resize(parent.window, window);
        EXPECT_TRUE(base::testing::eventually([&] {
            ticks(1);
            return parent.size(parent.window) == window && parent.size(child) == c.step;
        }));
        ticks(20);  // the window watcher's periods
        EXPECT_EQ(window, c.step);
        EXPECT_EQ(parent.size(child), c.step);
        EXPECT_EQ(size(), c.step);
        EXPECT_EQ(requests_since(before), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{}));
        parent.screenshot(parent.window, "editor_clap_sized_to_adjust_size_" + std::to_string(c.room.first) + ".png");
    }
    gui->destroy(plugin->plugin());
}

// A host that accepts each request without carrying it out: it answers with set_size of the size
// asked for while its window keeps the user's size, then gives its window's size again, at every
// idle. The editor keeps the largest step that fits the window and asks for it once per size the
// window takes, never in a loop.
TEST_F(EditorScale, ARequestAcceptedButNotCarriedOutIsAskedOncePerWindowSize) {
    Parent parent(1060, 586);
    xcb_window_t child = 0;
    ASSERT_NO_FATAL_FAILURE(open_fresh(parent, child));
    struct Case {
        Size window, step;
    };
    const Case cases[] = {
        {{1400, 800}, {1325, 733}},
        {{1600, 856}, {1325, 733}},  // the same step in another window size
        {{1000, 560}, {795, 440}},
        {{1400, 800}, {1325, 733}},  // back to an earlier size
    };
    using Sizes = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.window.first << " x " << c.window.second);
        const auto requests = [&, before = host.record().resize_requests.size()] { return requests_since(before); };
        const auto w = static_cast<std::uint32_t>(c.window.first), h = static_cast<std::uint32_t>(c.window.second);
        parent.resize(parent.window, c.window);
        EXPECT_TRUE(base::testing::eventually([&] {
            ticks(1);
            return parent.size(parent.window) == c.window;
        }));
        ASSERT_TRUE(gui->set_size(plugin->plugin(), w, h));
        for (int idle = 0; idle < 20; ++idle) {
            ticks(2);
            if (requests().empty()) continue;
            const auto [aw, ah] = requests().back();
            ASSERT_TRUE(gui->set_size(plugin->plugin(), aw, ah));
            ticks(2);
            ASSERT_TRUE(gui->set_size(plugin->plugin(), w, h));
        }
        const std::pair step{static_cast<std::uint32_t>(c.step.first), static_cast<std::uint32_t>(c.step.second)};
        EXPECT_EQ(requests(), Sizes{step});
        EXPECT_EQ(parent.size(parent.window), c.window);
        EXPECT_EQ(parent.size(child), c.step);
        EXPECT_EQ(size(), c.step);
    }
    parent.screenshot(parent.window, "editor_clap_request_not_carried_out.png");
    gui->destroy(plugin->plugin());
}

// A host whose window manager holds its window's size while the user drags the window's corner: the
// host tells the editor each size and accepts each request, which the window cannot take then. The
// drag ends between steps. Once the user has let go and the size has held, the editor asks for its
// step once more: the host that carries it out ends with the editor at its step, snug; the one that
// never does hears at most two requests for the size its window settled at, however long it waits.
TEST_F(EditorScale, ADragThatEndsBetweenStepsEndsAtAStep) {
    if (!x11_host::have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
    using Sizes = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    for (const bool carries_out : {true, false}) {
        SCOPED_TRACE(carries_out ? "the host carries out a request made once the user let go" : "it never does");
        Parent parent(1060, 586);
        xcb_window_t child = 0;
        ASSERT_NO_FATAL_FAILURE(open_fresh(parent, child));
        const auto requests = [&, before = host.record().resize_requests.size()] { return requests_since(before); };
        // The drag, its button held away from both windows (and let go whatever fails).
        struct LetGo {
            ~LetGo() { (void)x11_host::xdotool("mouseup 1"); }
        } let_go;
        ASSERT_TRUE(x11_host::xdotool("mousemove 4000 2400 mousedown 1"));
        for (const Size& s : {Size{1200, 680}, Size{1350, 760}, Size{1400, 800}}) {
            parent.resize(parent.window, s);
            ASSERT_TRUE(base::testing::eventually([&] {
                ticks(1);
                return parent.size(parent.window) == s;
            }));
            ASSERT_TRUE(gui->set_size(plugin->plugin(), static_cast<std::uint32_t>(s.first),
                                      static_cast<std::uint32_t>(s.second)));
            ticks(2);
        }
        ticks(40);  // held still, the button still down: the drag is not over
        EXPECT_EQ(requests(), (Sizes{{1060, 586}, {1325, 733}}));
        EXPECT_EQ(parent.size(child), (Size{1325, 733}));

        // Let go at 1400 x 800, between 1.25 and 1.5: the step is asked for once more.
        ASSERT_TRUE(x11_host::xdotool("mouseup 1"));
        ASSERT_TRUE(base::testing::eventually([&] {
            ticks(1);
            return requests().size() >= 3;
        })) << "nothing asked for the step once the drag ended: "
            << testing::PrintToString(requests());
        EXPECT_EQ(requests().back(), (std::pair<std::uint32_t, std::uint32_t>{1325, 733}));
        if (carries_out) {
            parent.resize(parent.window, {1325, 733});
            ASSERT_TRUE(gui->set_size(plugin->plugin(), 1325, 733));
        }
        ticks(100);
        EXPECT_EQ(requests().size(), 3u) << "asked again and again";
        EXPECT_EQ(parent.size(child), (Size{1325, 733}));
        EXPECT_EQ(size(), (Size{1325, 733}));
        EXPECT_EQ(parent.size(parent.window), (carries_out ? Size{1325, 733} : Size{1400, 800}));
        parent.screenshot(parent.window,
                          std::string("editor_clap_drag_ended_") + (carries_out ? "carried_out" : "held") + ".png");
        gui->destroy(plugin->plugin());
    }
}

// ---- the VST3 face, in hosts that behave like the ones met ---------------------------------------

using Frame = x11_host::Vst3Frame;

struct Vst3EditorScale : testkit::Vst3ModuleTest {
    Vst3EditorScale() : Vst3ModuleTest("QEL7D_MODULE", "labs.korvane.qel7d") {}
    void SetUp() override {
        if (!have_xrdb()) GTEST_SKIP() << "xrdb is not installed";
        Vst3ModuleTest::SetUp();
        if (HasFatalFailure()) return;
        view = make().controller->createView("editor");
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->queryInterface(vst3_face::IPlugViewContentScaleSupport::IID.data(),
                                       reinterpret_cast<void**>(&scale)),
                  vst3_face::kResultOk);
        ASSERT_EQ(view->setFrame(&frame), vst3_face::kResultOk);
    }
    void TearDown() override {
        if (scale != nullptr) scale->release();
        if (view != nullptr) view->release();
        Vst3ModuleTest::TearDown();
        if (have_xrdb()) xft_dpi(std::nullopt);
    }
    Size size() {
        vst3_face::ViewRect r{};
        EXPECT_EQ(view->getSize(&r), vst3_face::kResultOk);
        return {r.right - r.left, r.bottom - r.top};
    }
    bool attach(const Parent& parent) {
        return view->attached(reinterpret_cast<void*>(std::uintptr_t{parent.window}),
                              vst3_face::kPlatformTypeX11EmbedWindowID) == vst3_face::kResultOk;
    }
    vst3_face::tresult on_size(int w, int h) {
        vst3_face::ViewRect r{0, 0, w, h};
        return view->onSize(&r);
    }
    vst3_face::IPlugView* view = nullptr;
    vst3_face::IPlugViewContentScaleSupport* scale = nullptr;
    Frame frame;
};

TEST_F(Vst3EditorScale, TheContentScaleWinsOverTheDesktopAndTheWindowFollowsIt) {
    using namespace vst3_face;
    xft_dpi(192);
    EXPECT_EQ(size(), (Size{2120, 1172}));  // no content scale yet: the desktop's
    for (const double bad : BAD_SCALES) EXPECT_EQ(scale->setContentScaleFactor(static_cast<float>(bad)), kResultFalse);
    ASSERT_EQ(scale->setContentScaleFactor(1.0f), kResultOk);
    EXPECT_EQ(size(), (Size{1060, 586}));
    Parent parent;
    ASSERT_TRUE(attach(parent));
    const xcb_window_t child = parent.children(parent.window).at(0);
    EXPECT_EQ(parent.size(child), (Size{1060, 586}));

    ASSERT_EQ(scale->setContentScaleFactor(2.0f), kResultOk);
    frame.pump(5);
    EXPECT_EQ(size(), (Size{2120, 1172}));
    EXPECT_EQ(parent.size(child), (Size{2120, 1172}));
    ASSERT_FALSE(frame.resizes.empty());
    EXPECT_EQ(frame.resizes.back(), (Size{2120, 1172}));
    EXPECT_EQ(view->removed(), kResultOk);
}

// Some hosts send the raw size of their container; the SDK's host keeps its own size after asking
// checkSizeConstraint. Either way the editor shows the largest step that fits and asks the host's
// frame for that step's size.
TEST_F(Vst3EditorScale, SizesBetweenStepsAreAnsweredWithAResizeRequest) {
    using namespace vst3_face;
    xft_dpi(std::nullopt);
    Parent parent;
    ASSERT_TRUE(attach(parent));
    const xcb_window_t child = parent.children(parent.window).at(0);

    frame.follow = false;  // the raw-size host
    EXPECT_EQ(on_size(1200, 700), kResultOk);
    frame.pump(5);
    EXPECT_EQ(parent.size(child), (Size{1060, 586}));
    EXPECT_EQ(frame.resizes, (std::vector<Size>{{1060, 586}}));

    frame.follow = true;  // the SDK's host
    ViewRect want{0, 0, 2000, 1100};
    ASSERT_EQ(view->checkSizeConstraint(&want), kResultTrue);
    EXPECT_EQ((Size{want.right, want.bottom}), (Size{1590, 879}));
    EXPECT_EQ(on_size(2000, 1100), kResultOk);  // its own size, not the one offered
    frame.pump(5);
    EXPECT_EQ(parent.size(child), (Size{1590, 879}));
    EXPECT_EQ(frame.resizes, (std::vector<Size>{{1060, 586}, {1590, 879}}));
    EXPECT_EQ(size(), (Size{1590, 879}));
    EXPECT_EQ(view->removed(), kResultOk);
}

// A host that answers a request from inside it with the size asked for (onSize) while its window
// manager holds the window at the user's size during a drag: the editor's request is taken, its
// window is not. Once the user has let go between steps, the editor asks again and the host's
// window takes the step; nothing more is asked however long it waits.
TEST_F(Vst3EditorScale, ADragThatEndsBetweenStepsEndsAtAStep) {
    using namespace vst3_face;
    if (!x11_host::have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
    xft_dpi(std::nullopt);
    ASSERT_EQ(scale->setContentScaleFactor(1.0f), kResultOk);
    Parent parent(1060, 586);
    ASSERT_TRUE(attach(parent));
    const xcb_window_t child = parent.children(parent.window).at(0);
    frame.pump(5);
    frame.resizes.clear();
    struct LetGo {
        ~LetGo() { (void)x11_host::xdotool("mouseup 1"); }
    } let_go;
    ASSERT_TRUE(x11_host::xdotool("mousemove 4000 2400 mousedown 1"));
    for (const Size& s : {Size{1200, 680}, Size{1400, 800}}) {
        parent.resize(parent.window, s);
        EXPECT_EQ(on_size(s.first, s.second), kResultOk);
        frame.pump(10);
    }
    frame.pump(50);
    const auto during = frame.resizes;
    EXPECT_FALSE(during.empty());
    for (const Size& r : during) EXPECT_NE(r, (Size{1400, 800}));
    EXPECT_EQ(parent.size(parent.window), (Size{1400, 800}));

    ASSERT_TRUE(x11_host::xdotool("mouseup 1"));
    ASSERT_TRUE(base::testing::eventually([&] {
        frame.pump(1);
        return frame.resizes.size() > during.size();
    })) << "nothing asked for the step once the drag ended";
    EXPECT_EQ(frame.resizes.back(), (Size{1325, 733}));
    parent.resize(parent.window, frame.resizes.back());  // the window manager lets the host's window take it
    const auto asked = frame.resizes.size();
    frame.pump(100);
    EXPECT_EQ(frame.resizes.size(), asked) << "asked again once the window took the step";
    EXPECT_EQ(parent.size(parent.window), (Size{1325, 733}));
    EXPECT_EQ(parent.size(child), (Size{1325, 733}));
    EXPECT_EQ(size(), (Size{1325, 733}));
    parent.screenshot(parent.window, "editor_vst3_drag_ended.png");
    EXPECT_EQ(view->removed(), kResultOk);
}

}  // namespace
