// The editor under hosts' main loops: which thread drives it under the VST3 face, and what the
// host is left watching when the display connection dies, the plug-in is destroyed or the VST3
// component ends with the editor still open. Hosts of our own, in a real X server.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "base/testing/scratch.h"
#include "base/testing/threads.h"
#include "platform/vst3/component.h"
#include "platform/vst3/idle_thread.h"
#include "qel7d-plugin/tests/editor/x11_host.h"
#include "testkit-plugin/load_cycles.h"
#include "testkit-plugin/module_fixtures.h"
#include "testkit-plugin/vst3_host.h"
#include "tools/test-host/module.h"

namespace {

using namespace clap_abi;
using x11_host::Editor;
using x11_host::Parent;

constexpr const char PLUGIN_ID[] = "labs.korvane.qel7d";

// Ends the X connection of the client that made `window`, as xkill does.
void kill_client_of(const Parent& parent, xcb_window_t window) {
    xcb_kill_client(parent.c, window);
    std::free(xcb_get_input_focus_reply(parent.c, xcb_get_input_focus(parent.c), nullptr));  // a round trip
}

// ---- which thread ticks the editor under the VST3 face ---------------------------------------------

// The module's plug-in behind a table of our own whose timer and descriptor callbacks note the
// calling thread before passing the call on; everything else is the plug-in's own.
struct Recorded {
    clap_plugin face;  // first member: the face's address is the record's
    const clap_plugin* real;
};

struct Ticks {
    std::mutex mutex;
    std::map<std::thread::id, int> by_thread;
    void note() {
        std::lock_guard lock(mutex);
        ++by_thread[std::this_thread::get_id()];
    }
    std::map<std::thread::id, int> take() {
        std::lock_guard lock(mutex);
        return std::exchange(by_thread, {});
    }
};
Ticks ticks;
const clap_plugin_factory* real_factory = nullptr;

const clap_plugin* real_of(const clap_plugin* p) { return reinterpret_cast<const Recorded*>(p)->real; }

template <class Ext>
const Ext* real_ext(const clap_plugin* p, const char* id) {
    const clap_plugin* r = real_of(p);
    return static_cast<const Ext*>(r->get_extension(r, id));
}

void recorded_on_timer(const clap_plugin* p, clap_id id) {
    ticks.note();
    real_ext<clap_plugin_timer_support>(p, CLAP_EXT_TIMER_SUPPORT)->on_timer(real_of(p), id);
}
void recorded_on_fd(const clap_plugin* p, int fd, clap_posix_fd_flags flags) {
    ticks.note();
    real_ext<clap_plugin_posix_fd_support>(p, CLAP_EXT_POSIX_FD_SUPPORT)->on_fd(real_of(p), fd, flags);
}
constexpr clap_plugin_timer_support RECORDED_TIMER{.on_timer = &recorded_on_timer};
constexpr clap_plugin_posix_fd_support RECORDED_FD{.on_fd = &recorded_on_fd};

const void* recorded_extension(const clap_plugin* p, const char* id) {
    const clap_plugin* r = real_of(p);
    const void* ext = r->get_extension(r, id);
    if (ext != nullptr && std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &RECORDED_TIMER;
    if (ext != nullptr && std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0) return &RECORDED_FD;
    return ext;
}
void recorded_destroy(const clap_plugin* p) {
    const clap_plugin* r = real_of(p);
    delete reinterpret_cast<const Recorded*>(p);
    r->destroy(r);
}
const clap_plugin* recorded_create(const clap_plugin_factory*, const clap_host* host, const char* id) {
    const clap_plugin* r = real_factory->create_plugin(real_factory, host, id);
    if (r == nullptr) return nullptr;
    auto* rec = new Recorded{*r, r};
    rec->face.get_extension = &recorded_extension;
    rec->face.destroy = &recorded_destroy;
    return &rec->face;
}
constexpr clap_plugin_factory RECORDED_FACTORY{
    .get_plugin_count = [](const clap_plugin_factory*) { return real_factory->get_plugin_count(real_factory); },
    .get_plugin_descriptor = [](const clap_plugin_factory*,
                                std::uint32_t i) { return real_factory->get_plugin_descriptor(real_factory, i); },
    .create_plugin = &recorded_create};

// One VST3 instance of the face over the recorded plug-in, active, its editor open in `parent`.
struct OpenVst3 {
    OpenVst3(vst3_host::HostApplication& app, vst3_host::PlugFrame& frame, xcb_window_t parent) {
        using namespace vst3_face;
        EXPECT_EQ(c->initialize(&app), kResultOk);
        ProcessSetup setup{kRealtime, kSample32, 256, 48000.0};
        EXPECT_EQ(c->setupProcessing(setup), kResultOk);
        EXPECT_EQ(c->setActive(true), kResultOk);
        view = c->createView("editor");
        if (view == nullptr) return;
        view->setFrame(&frame);
        attached =
            view->attached(reinterpret_cast<void*>(std::uintptr_t{parent}), kPlatformTypeX11EmbedWindowID) == kResultOk;
    }
    ~OpenVst3() {
        if (view != nullptr) {
            if (attached) view->removed();
            view->release();
        }
        c->setActive(false);
        c->terminate();
        c->release();
    }
    void close() { attached = attached && view->removed() != vst3_face::kResultOk; }
    vst3_face::Component* c = new vst3_face::Component(&RECORDED_FACTORY, PLUGIN_ID);
    vst3_face::IPlugView* view = nullptr;
    bool attached = false;
};

TEST(EditorThread, Vst3EditorsTickOnlyOnTheThreadOfTheHostRunLoop) {
    TESTKIT_REQUIRE_MODULE(path, "QEL7D_MODULE");
    test_host::Module module(path);
    real_factory = &module.factory();
    // The host offers its run loop only through the frame, as hosts do; the instances are active.
    vst3_host::HostApplication app;
    vst3_host::RunLoop loop;
    vst3_host::PlugFrame frame_a(loop), frame_b(loop);
    Parent parent_a, parent_b;
    ticks.take();
    {
        OpenVst3 a(app, frame_a, parent_a.window);
        OpenVst3 b(app, frame_b, parent_b.window);
        ASSERT_TRUE(a.attached && b.attached);
        EXPECT_FALSE(vst3_face::IdleThread::instance().running()) << "no helper while every editor is open";
        loop.run(500);
        const auto seen = ticks.take();
        ASSERT_FALSE(seen.empty());
        for (const auto& [thread, n] : seen)
            EXPECT_EQ(thread, std::this_thread::get_id()) << n << " editor ticks ran on another thread";

        // Once an active instance has no editor, the helper stands in for the run loop again.
        a.close();
        EXPECT_TRUE(vst3_face::IdleThread::instance().running());
        loop.run(200);
        for (const auto& [thread, n] : ticks.take())
            EXPECT_EQ(thread, std::this_thread::get_id()) << n << " editor ticks ran on another thread";
    }
    EXPECT_FALSE(vst3_face::IdleThread::instance().running());
    real_factory = nullptr;
}

// A host that scans in one process loads the module, opens an instance's editor, whose ticks read
// the user presets on the module's store thread, and unloads it: no thread of the module's is left.
TEST(EditorThread, LoadCyclesLeaveNoThreadOfTheModule) {
    TESTKIT_REQUIRE_MODULE(path, "QEL7D_MODULE");
    base::testing::TempDir data;
    const base::testing::EnvVar xdg{"XDG_DATA_HOME", data.path().string()};
    Parent parent;
    const std::size_t before = base::testing::thread_count();
    for (int i = 0; i < 5; ++i)
        ASSERT_NO_THROW(testkit::load_cycle(path, {.vst3 = false, .instance = true, .editor_parent = parent.window}));
    EXPECT_EQ(base::testing::thread_count(), before);
}

// ---- the display connection under a host that watches it -------------------------------------------

struct DisplayConnection : Editor {
    void SetUp() override {
        Editor::SetUp();
        host.options().offer_posix_fd = true;
    }
};

TEST_F(DisplayConnection, IsWatchedWhileTheEditorIsOpenAndLetGoWhenTheConnectionIsKilled) {
    ASSERT_NE(plugin->extension<clap_plugin_posix_fd_support>(CLAP_EXT_POSIX_FD_SUPPORT), nullptr);
    Parent parent;
    EXPECT_TRUE(host.record().fds.empty()) << "nothing to watch before the editor opens";
    ASSERT_TRUE(open(parent.window));
    ASSERT_EQ(host.record().fds.size(), 1u);
    plugin->run_loop(100);
    const auto kids = parent.children(parent.window);
    ASSERT_EQ(kids.size(), 1u);

    kill_client_of(parent, kids[0]);
    const int calls = plugin->run_loop(300);
    EXPECT_LE(calls, 3) << "the host's loop spins on a dead connection";
    const auto after = host.record();
    EXPECT_TRUE(after.fds.empty());
    EXPECT_EQ(after.fds_closed_while_watched, 0);
    EXPECT_EQ(after.timers.size(), 1u) << "the timer stays until the host destroys the editor";
    EXPECT_TRUE(parent.children(parent.window).empty());

    // The host closes the editor and opens it again: a new connection, watched again.
    gui->destroy(plugin->plugin());
    EXPECT_TRUE(host.record().timers.empty());
    ASSERT_TRUE(open(parent.window));
    EXPECT_EQ(host.record().fds.size(), 1u);
    plugin->run_loop(50);
    gui->destroy(plugin->plugin());
    const auto closed = host.record();
    EXPECT_TRUE(closed.fds.empty());
    EXPECT_EQ(closed.fd_registrations, 2);
    EXPECT_EQ(closed.fds_closed_while_watched, 0);
}

TEST_F(DisplayConnection, DestroyingThePluginWithTheEditorOpenLetsGoOfEverythingFirst) {
    Parent parent;
    ASSERT_TRUE(open(parent.window));
    plugin->run_loop(50);
    ASSERT_EQ(host.record().fds.size(), 1u);
    plugin.reset();
    const auto after = host.record();
    EXPECT_TRUE(after.fds.empty());
    EXPECT_EQ(after.fds_closed_while_watched, 0) << "unregistered after the descriptor was closed";
    EXPECT_TRUE(after.timers.empty());
    EXPECT_TRUE(parent.children(parent.window).empty());
}

// The module's VST3 face with a frame that offers the host's run loop.
struct Vst3DisplayConnection : testkit::Vst3ModuleTest {
    Vst3DisplayConnection() : Vst3ModuleTest("QEL7D_MODULE", PLUGIN_ID) {}
    bool attach(xcb_window_t parent) {
        using namespace vst3_face;
        auto& p = make();
        p.setup(48000.0, 256);
        p.activate(true);
        view = p.controller->createView("editor");
        if (view == nullptr) return false;
        view->setFrame(&frame);
        return view->attached(reinterpret_cast<void*>(std::uintptr_t{parent}), kPlatformTypeX11EmbedWindowID) ==
               kResultOk;
    }
    void TearDown() override {
        if (view != nullptr) view->release();
        Vst3ModuleTest::TearDown();
    }
    vst3_host::RunLoop loop;
    vst3_host::PlugFrame frame{loop};
    vst3_face::IPlugView* view = nullptr;
};

TEST_F(Vst3DisplayConnection, TerminateWithTheEditorOpenUnregistersEverything) {
    Parent parent;
    ASSERT_TRUE(attach(parent.window));
    loop.run(50);
    ASSERT_EQ(loop.watches.size(), 1u);
    ASSERT_FALSE(loop.timers.empty());
    EXPECT_EQ(plug->component->terminate(), vst3_face::kResultOk);
    EXPECT_TRUE(loop.watches.empty());
    EXPECT_TRUE(loop.timers.empty());
    EXPECT_EQ(loop.run(300), 0) << "calls between terminate and removed";
    view->removed();
    EXPECT_TRUE(parent.children(parent.window).empty());
}

TEST_F(Vst3DisplayConnection, AKilledConnectionIsNoLongerWatched) {
    Parent parent;
    ASSERT_TRUE(attach(parent.window));
    loop.run(50);
    ASSERT_EQ(loop.watches.size(), 1u);
    const auto kids = parent.children(parent.window);
    ASSERT_EQ(kids.size(), 1u);
    kill_client_of(parent, kids[0]);
    EXPECT_LE(loop.run(300), 3) << "the host's loop spins on a dead connection";
    EXPECT_TRUE(loop.watches.empty());
    EXPECT_EQ(view->removed(), vst3_face::kResultOk);
    EXPECT_TRUE(loop.timers.empty());
}

// A host that removes the view, terminates, or lets go of the view as well, from inside the face's
// registration of the view's timer or of the display connection, on its own thread or on another it
// waits for: the loop is left watching and ticking nothing, and nothing it was given is called.
TEST_F(Vst3DisplayConnection, WhatTheHostUndoesFromInsideARegistrationIsUndone) {
    enum class Undo { Remove, RemoveRelease, TerminateRelease };
    constexpr std::pair<Undo, const char*> UNDOS[] = {{Undo::Remove, "removed"},
                                                      {Undo::RemoveRelease, "removed and released"},
                                                      {Undo::TerminateRelease, "terminate and released"}};
    Parent parent;
    for (const char at : {'t', 'w'}) {
        for (const auto& [undo, name] : UNDOS) {
            for (const bool elsewhere : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << name << " inside " << (at == 't' ? "registerTimer" : "registerEventHandler")
                             << (elsewhere ? ", on another thread" : ""));
                loop.act_at = at;
                loop.act_elsewhere = elsewhere;
                loop.act = [&, undo = undo] {
                    if (undo == Undo::TerminateRelease) {
                        EXPECT_EQ(plug->component->terminate(), vst3_face::kResultOk);
                    } else {
                        EXPECT_EQ(view->removed(), vst3_face::kResultOk);
                    }
                    if (undo != Undo::Remove) std::exchange(view, nullptr)->release();
                };
                ASSERT_TRUE(attach(parent.window));
                EXPECT_EQ(loop.act_at, 0) << "the host did not act";
                EXPECT_TRUE(loop.watches.empty());
                EXPECT_TRUE(loop.timers.empty());
                EXPECT_EQ(loop.run(100), 0);
                EXPECT_TRUE(parent.children(parent.window).empty());
                if (view != nullptr) std::exchange(view, nullptr)->release();
                plug.reset();
            }
        }
    }
}

// The X server dies under both faces' editors at once (run alone: it ends the server).
struct ServerKilled : Vst3DisplayConnection {
    void SetUp() override {
        Vst3DisplayConnection::SetUp();
        if (HasFatalFailure()) return;
        clap_module = std::make_unique<test_host::Module>(path);
        clap_host.options().offer_posix_fd = true;
        clap_plugin = std::make_unique<test_host::PluginInstance>(*clap_module, clap_host);
    }
    void TearDown() override {
        clap_plugin.reset();
        clap_module.reset();
        Vst3DisplayConnection::TearDown();
    }
    test_host::TestHost clap_host;
    std::unique_ptr<test_host::Module> clap_module;
    std::unique_ptr<test_host::PluginInstance> clap_plugin;
};

TEST_F(ServerKilled, NeitherFaceLeavesTheHostWatchingTheDeadConnection) {
    const char* pid = std::getenv("QEL7D_XVFB_PID");
    if (pid == nullptr) GTEST_SKIP() << "not run under with_xvfb.sh";
    const auto* gui = clap_plugin->extension<clap_plugin_gui>(CLAP_EXT_GUI);
    ASSERT_NE(gui, nullptr);
    {
        Parent parent;
        ASSERT_TRUE(attach(parent.window));
        ASSERT_TRUE(gui->create(clap_plugin->plugin(), CLAP_WINDOW_API_X11, false));
        clap_window w{};
        w.api = CLAP_WINDOW_API_X11;
        w.x11 = parent.window;
        ASSERT_TRUE(gui->set_parent(clap_plugin->plugin(), &w));
        clap_plugin->run_loop(50);
        loop.run(50);
        ASSERT_EQ(clap_host.record().fds.size(), 1u);
        ASSERT_EQ(loop.watches.size(), 1u);
        ASSERT_TRUE(x11_host::kill_server(std::atoi(pid)));
    }
    EXPECT_LE(clap_plugin->run_loop(300), 3) << "the CLAP host's loop spins on a dead connection";
    EXPECT_LE(loop.run(300), 3) << "the VST3 host's loop spins on a dead connection";
    EXPECT_TRUE(clap_host.record().fds.empty());
    EXPECT_EQ(clap_host.record().fds_closed_while_watched, 0);
    EXPECT_TRUE(loop.watches.empty());
    gui->destroy(clap_plugin->plugin());
    EXPECT_TRUE(clap_host.record().timers.empty());
    EXPECT_EQ(view->removed(), vst3_face::kResultOk);
    EXPECT_TRUE(loop.timers.empty());
}

}  // namespace
