// The face under hosts that take a lock of their own in whatever the plug-in calls, and that call it
// from several threads: no call of any kind reaches the host while the face holds its lock, one send
// runs at a time per instance and none inside another's, a replaced handler or frame hears no more,
// and a run-loop tick from inside process is not taken for the UI thread.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/vst3/tests/fixture.h"
#include "testkit-plugin/child.h"
#include "testkit-plugin/hostile_hosts.h"

namespace vst3_face {
namespace {

using testkit::ChildEnd;
using testkit::fake::GAIN;
using Calls = std::vector<vst3_host::LockedHost::Call>;

void* const PARENT = reinterpret_cast<void*>(std::uintptr_t{1});

// The handler's edits and notices among the calls, as "bper".
std::string sent(const Calls& calls) {
    static const std::map<std::string, char> KINDS = {{"handler.beginEdit", 'b'},
                                                      {"handler.performEdit", 'p'},
                                                      {"handler.endEdit", 'e'},
                                                      {"handler.restartComponent", 'r'}};
    std::string out;
    for (const auto& c : calls)
        if (const auto k = KINDS.find(c.what); k != KINDS.end()) out += k->second;
    return out;
}

// Each parameter's edits come as begin, performs, end.
int gesture_faults(const Calls& calls) {
    std::map<ParamID, bool> open;
    int faults = 0;
    for (const auto& c : calls) {
        if (c.what == "handler.beginEdit") faults += std::exchange(open[c.id], true) ? 1 : 0;
        if (c.what == "handler.performEdit") faults += open[c.id] ? 0 : 1;
        if (c.what == "handler.endEdit") faults += std::exchange(open[c.id], false) ? 0 : 1;
    }
    return faults;
}

IPlugViewContentScaleSupport* scale_of(IPlugView* view) {
    void* scale = nullptr;
    EXPECT_EQ(view->queryInterface(IPlugViewContentScaleSupport::IID.data(), &scale), kResultOk);
    return static_cast<IPlugViewContentScaleSupport*>(scale);
}

class HostLockTest : public FaceTest {
protected:
    HostLockTest() : FaceTest(testkit::fake::Gui::X11) {}
    void TearDown() override {
        testkit::fake::probe().gui_fd = -1;
        FaceTest::TearDown();
    }
    // The instrument's editor gesture (an edit of Gain), with a restart request when asked for,
    // reported while processing on an audio thread of its own.
    static void edit_on_audio_thread(vst3_host::Plug& p, bool restart = false) {
        std::thread audio([&] {
            testkit::fake::probe().restart_in_process = restart;
            p.events.note_on(3, 0, 127, 1.0f);
            EXPECT_EQ(p.process(64), kResultOk);
        });
        audio.join();
    }
    void watch_lock(vst3_host::LockedHost& host) {
        host.face_locked = [this] { return plug && component().main_held_here(); };
    }
};

// Every call into the host of a whole life (initialize, handler, view with a watched descriptor,
// edits, sizes, removal, terminate), with each host object in turn taking the host's lock that its
// worker holds around getState: nothing waits for itself and no call comes with the face's lock held.
TEST_F(HostLockTest, NoHostCallOfAnyKindComesWithTheFacesLockHeld) {
    enum class Taker { None, Context, Handler, Frame, Loop, Stream };
    constexpr std::array<std::pair<Taker, const char*>, 6> TAKERS = {{{Taker::None, "nothing"},
                                                                      {Taker::Context, "the context"},
                                                                      {Taker::Handler, "the handler"},
                                                                      {Taker::Frame, "the frame"},
                                                                      {Taker::Loop, "the run loop"},
                                                                      {Taker::Stream, "the state stream"}}};
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    for (const auto& [taker, name] : TAKERS) {
        SCOPED_TRACE(testing::Message() << "the lock taken in " << name);
        const auto end = testkit::run_in_child([&, taker = taker] {
            vst3_host::LockedHost host;
            auto& p = make();
            watch_lock(host);
            host.context.part.takes_lock = taker == Taker::Context;
            host.handler.part.takes_lock = taker == Taker::Handler;
            host.frame.part.takes_lock = taker == Taker::Frame;
            host.loop.part.takes_lock = taker == Taker::Loop;
            host.stream.part.takes_lock = taker == Taker::Stream;
            host.component = p.component;
            testkit::fake::probe().gui_fd = pipe_fds[0];
            ASSERT_EQ(p.component->terminate(), kResultOk);
            ASSERT_EQ(p.component->initialize(&host.context), kResultOk);
            ASSERT_EQ(p.controller->setComponentHandler(&host.handler), kResultOk);
            ASSERT_EQ(p.setup(48000.0, 128), kResultOk);
            ASSERT_EQ(p.activate(true), kResultOk);
            IPlugView* view = p.controller->createView("editor");
            ASSERT_NE(view, nullptr);
            ASSERT_EQ(view->setFrame(&host.frame), kResultOk);
            ASSERT_EQ(view->attached(PARENT, kPlatformTypeX11EmbedWindowID), kResultOk);
            EXPECT_EQ(host.loop.watches(), 1u);
            edit_on_audio_thread(p, true);
            host.loop.fire();
            ASSERT_EQ(p.component->getState(&host.stream), kResultOk);
            host.stream.rewind();
            ASSERT_EQ(p.component->setState(&host.stream), kResultOk);
            host.loop.fire();
            IPlugViewContentScaleSupport* scale = scale_of(view);
            EXPECT_EQ(scale->setContentScaleFactor(2.0f), kResultOk);
            scale->release();
            EXPECT_EQ(view->removed(), kResultOk);
            EXPECT_EQ(view->setFrame(nullptr), kResultOk);
            view->release();
            EXPECT_EQ(host.loop.watches(), 0u);
            ASSERT_EQ(p.activate(false), kResultOk);
            ASSERT_EQ(p.component->terminate(), kResultOk);
            EXPECT_EQ(host.loop.timers(), 0u);
            host.component = nullptr;

            const Calls calls = host.calls();
            EXPECT_EQ(sent(calls), "bperr");  // the second, the state load's values notice
            std::map<std::string, int> seen;
            for (const auto& c : calls) {
                ++seen[c.what];
                EXPECT_FALSE(c.face_locked) << c.what;
                EXPECT_EQ(c.thread, std::this_thread::get_id()) << c.what;
            }
            for (const char* what : {"context.queryInterface", "context.getName", "context.release", "handler.addRef",
                                     "handler.release", "frame.queryInterface", "frame.resizeView",
                                     "loop.registerTimer", "loop.unregisterTimer", "loop.registerEventHandler",
                                     "loop.unregisterEventHandler", "loop.release", "stream.read", "stream.write"}) {
                EXPECT_GT(seen[what], 0) << what;
            }
            plug.reset();
        });
        EXPECT_EQ(end, ChildEnd::Passed);
    }
    close(pipe_fds[0]);
    close(pipe_fds[1]);
}

// Parameter changes whose host ticks its run loop while the face reads them inside process.
class TickingChanges final : public IParameterChanges {
public:
    explicit TickingChanges(vst3_host::LockedHost::Loop& loop) : loop_(loop) {}
    tresult queryInterface(const char*, void** obj) override {
        if (obj != nullptr) *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    int32 getParameterCount() override {
        loop_.fire();
        return 0;
    }
    IParamValueQueue* getParameterData(int32) override { return nullptr; }
    IParamValueQueue* addParameterData(const ParamID&, int32&) override { return nullptr; }

private:
    vst3_host::LockedHost::Loop& loop_;
};

// A run-loop tick from inside process does not make the audio thread the UI thread: what the
// plug-in reported reaches the host at the next tick on its UI thread.
TEST_F(HostLockTest, ATickFromInsideProcessIsNotTakenForTheUiThread) {
    vst3_host::LockedHost host;
    auto& p = make(&host.context);
    watch_lock(host);
    ASSERT_EQ(p.controller->setComponentHandler(&host.handler), kResultOk);
    ASSERT_EQ(p.setup(48000.0, 128), kResultOk);
    ASSERT_EQ(p.activate(true), kResultOk);
    edit_on_audio_thread(p);
    TickingChanges ticking(host.loop);
    std::thread audio([&] {
        p.other_changes = &ticking;
        p.events.note_on(3, 0, 127, 1.0f);
        EXPECT_EQ(p.process(64), kResultOk);
        p.other_changes = nullptr;
    });
    audio.join();
    EXPECT_EQ(sent(host.calls()), "");
    host.loop.fire();
    const Calls calls = host.calls();
    EXPECT_EQ(sent(calls), "bpebpe");
    for (const auto& c : calls) EXPECT_EQ(c.thread, std::this_thread::get_id()) << c.what;
    ASSERT_EQ(p.activate(false), kResultOk);
    plug.reset();
}

// Inside process is known per thread for every instance: a run loop two instances share, ticked
// from inside one's process, makes neither send there nor take the audio thread for its UI thread.
TEST_F(HostLockTest, ATickInsideAnotherInstancesProcessSendsNothing) {
    vst3_host::LockedHost host;
    auto& ticked = make(&host.context);
    vst3_host::Plug processing(factory, class_id(), &host.context);
    ASSERT_EQ(ticked.controller->setComponentHandler(&host.handler), kResultOk);
    for (vst3_host::Plug* p : {&ticked, &processing}) {
        ASSERT_EQ(p->setup(48000.0, 128), kResultOk);
        ASSERT_EQ(p->activate(true), kResultOk);
    }
    edit_on_audio_thread(ticked);
    TickingChanges ticking(host.loop);
    std::thread audio([&] {
        processing.other_changes = &ticking;
        EXPECT_EQ(processing.process(64), kResultOk);
        processing.other_changes = nullptr;
    });
    audio.join();
    EXPECT_EQ(sent(host.calls()), "");
    host.loop.fire();
    const Calls calls = host.calls();
    EXPECT_EQ(sent(calls), "bpe");
    for (const auto& c : calls) EXPECT_EQ(c.thread, std::this_thread::get_id()) << c.what;
    for (vst3_host::Plug* p : {&ticked, &processing}) ASSERT_EQ(p->activate(false), kResultOk);
    plug.reset();
}

// A handler the host replaces or clears from another thread while a send is calling it hears
// nothing more of that send, and the replacing call does not wait for the send; the gesture it
// heard begin ends there at the next sending point, and the restart request goes to the new one.
TEST_F(HostLockTest, AHandlerReplacedDuringASendHearsNoMoreOfIt) {
    for (const char at : std::string("bpe")) {
        for (const bool cleared : {false, true}) {
            SCOPED_TRACE(testing::Message() << (cleared ? "cleared" : "replaced") << " inside '" << at << "'");
            const auto end = testkit::run_in_child([&] {
                vst3_host::LockedHost first, second;
                auto& p = make();
                ASSERT_EQ(p.controller->setComponentHandler(&first.handler), kResultOk);
                ASSERT_EQ(p.setup(48000.0, 128), kResultOk);
                ASSERT_EQ(p.activate(true), kResultOk);
                edit_on_audio_thread(p, true);
                const std::string kind = at == 'b'   ? "handler.beginEdit"
                                         : at == 'p' ? "handler.performEdit"
                                                     : "handler.endEdit";
                bool replaced = false;
                first.during = [&](const vst3_host::LockedHost::Call& c) {
                    if (c.what != kind || std::exchange(replaced, true)) return;
                    std::thread other([&] {
                        EXPECT_EQ(p.controller->setComponentHandler(cleared ? nullptr : &second.handler), kResultOk);
                    });
                    other.join();
                };
                (void)p.controller->getParamNormalized(GAIN);
                const std::string heard = std::string("bpe").substr(0, std::string("bpe").find(at) + 1);
                EXPECT_EQ(sent(first.calls()), heard);
                (void)p.controller->getParamNormalized(GAIN);
                EXPECT_EQ(sent(first.calls()), at == 'e' ? heard : heard + "e");
                EXPECT_EQ(sent(second.calls()), cleared ? "" : "r");
                ASSERT_EQ(p.activate(false), kResultOk);
                plug.reset();
            });
            EXPECT_EQ(end, ChildEnd::Passed);
        }
    }
}

// A host that calls a second instance from inside the first one's handler call hears nothing from
// the second there: its edits wait for its own next sending point.
TEST_F(HostLockTest, NoInstanceSendsFromInsideAnothersSend) {
    vst3_host::LockedHost first_host, second_host;
    auto& first = make();
    vst3_host::Plug second(factory, class_id(), &app);
    ASSERT_EQ(first.controller->setComponentHandler(&first_host.handler), kResultOk);
    ASSERT_EQ(second.controller->setComponentHandler(&second_host.handler), kResultOk);
    for (vst3_host::Plug* p : {&first, &second}) {
        ASSERT_EQ(p->setup(48000.0, 128), kResultOk);
        ASSERT_EQ(p->activate(true), kResultOk);
        edit_on_audio_thread(*p);
    }
    bool inside_first = false;
    int nested = 0;
    first_host.during = [&](const vst3_host::LockedHost::Call&) {
        inside_first = true;
        (void)second.controller->getParamNormalized(GAIN);
        inside_first = false;
    };
    second_host.during = [&](const vst3_host::LockedHost::Call&) { nested += inside_first ? 1 : 0; };
    (void)first.controller->getParamNormalized(GAIN);
    EXPECT_EQ(sent(first_host.calls()), "bpe");
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(sent(second_host.calls()), "");
    (void)second.controller->getParamNormalized(GAIN);
    EXPECT_EQ(sent(second_host.calls()), "bpe");
    for (vst3_host::Plug* p : {&first, &second}) {
        EXPECT_EQ(p->activate(false), kResultOk);
    }
    plug.reset();
}

// The host attaches and removes the editor on one thread, ticks its run loop on another and
// processes on a third, with a handler slow to answer: never two sends at once, so the handler
// never has two threads inside and every gesture comes in order.
TEST_F(HostLockTest, SendsOfOneInstanceNeverOverlap) {
    constexpr int GESTURES = 1500;
    constexpr int TICKERS = 3;
    vst3_host::LockedHost host;
    auto& p = make(&host.context);
    watch_lock(host);
    ASSERT_EQ(p.controller->setComponentHandler(&host.handler), kResultOk);
    ASSERT_EQ(p.setup(48000.0, 128), kResultOk);
    ASSERT_EQ(p.activate(true), kResultOk);
    std::atomic<int> gestures{0};
    host.during = [&](const vst3_host::LockedHost::Call& c) {
        if (c.what == "handler.beginEdit") ++gestures;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    };
    IPlugView* view = p.controller->createView("editor");
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->setFrame(&host.frame), kResultOk);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        while (!stop.load()) {
            p.events.note_on(3, 0, 127, 1.0f);
            (void)p.process(64);
            std::this_thread::sleep_for(std::chrono::microseconds(20));  // a short block's time, roughly
        }
    });
    std::vector<std::thread> tickers;
    for (int t = 0; t < TICKERS; ++t)
        tickers.emplace_back([&] {
            while (!stop.load()) host.loop.fire();
        });
    while (gestures.load() < GESTURES) {
        ASSERT_EQ(view->attached(PARENT, kPlatformTypeX11EmbedWindowID), kResultOk);
        ASSERT_EQ(view->removed(), kResultOk);
    }
    stop = true;
    audio.join();
    for (std::thread& t : tickers) t.join();
    const Calls calls = host.calls();
    int overlapped = 0;
    for (const auto& c : calls) {
        overlapped += c.overlapped ? 1 : 0;
        EXPECT_FALSE(c.face_locked) << c.what;
    }
    EXPECT_EQ(overlapped, 0);
    EXPECT_EQ(gesture_faults(calls), 0);
    EXPECT_EQ(view->setFrame(nullptr), kResultOk);
    view->release();
    ASSERT_EQ(p.activate(false), kResultOk);
    plug.reset();
}

// A frame the host can take away: once it is, a call is a fault (it stands for a freed frame).
class PoolFrame final : public IPlugFrame {
public:
    explicit PoolFrame(vst3_host::LockedHost::Loop& loop) : loop_(loop) {}
    tresult queryInterface(const char* iid, void** obj) override {
        if (obj == nullptr) return kInvalidArgument;
        *obj = linux_ui::IRunLoop::IID.matches(iid) ? static_cast<linux_ui::IRunLoop*>(&loop_) : nullptr;
        return *obj != nullptr ? kResultOk : kNoInterface;
    }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    tresult resizeView(IPlugView*, ViewRect*) override {
        (gone.load() ? faults : calls).fetch_add(1);
        if (std::this_thread::get_id() != attacher) elsewhere.fetch_add(1);
        return kResultOk;
    }
    std::atomic<bool> gone{false};
    std::thread::id attacher = std::this_thread::get_id();
    static inline std::atomic<int> calls{0};
    static inline std::atomic<int> faults{0};
    static inline std::atomic<int> elsewhere{0};

private:
    vst3_host::LockedHost::Loop& loop_;
};

// The host ticks its run loop on one thread, whose tick sends the notice of a state load, and on
// its UI thread, where it attached the view, takes the frame away (setFrame(nullptr), frees it,
// removed) as the notice returns: the size asked meanwhile goes only from the UI thread, at its next
// view call, and the freed frame is never called.
TEST_F(HostLockTest, AFrameTakenAwayIsNeverCalledAgain) {
    constexpr int ROUNDS = 1000;
    vst3_host::LockedHost host;
    auto& p = make(&host.context);
    ASSERT_EQ(p.controller->setComponentHandler(&host.handler), kResultOk);
    const auto bytes = p.state();
    IPlugView* view = p.controller->createView("editor");
    ASSERT_NE(view, nullptr);
    IPlugViewContentScaleSupport* scale = scale_of(view);
    std::vector<std::unique_ptr<PoolFrame>> frames;
    std::atomic<int> ticks{0}, ticked{0};
    std::atomic<bool> go{false}, stop{false};
    std::atomic<int> spins{0};
    host.during = [&](const vst3_host::LockedHost::Call& c) {
        if (c.what == "handler.restartComponent") go = true;
    };
    std::thread ticker([&] {
        for (int done = 0; !stop.load();) {
            if (ticks.load() == done) {
                std::this_thread::yield();
                continue;
            }
            host.loop.fire();
            ticked = ++done;
        }
    });
    const auto tick = [&] {
        const int n = ++ticks;
        while (ticked.load() != n) std::this_thread::yield();
    };
    for (int i = 0; i < ROUNDS; ++i) {
        frames.push_back(std::make_unique<PoolFrame>(host.loop));
        PoolFrame& frame = *frames.back();
        ASSERT_EQ(view->setFrame(&frame), kResultOk);
        ASSERT_EQ(view->attached(PARENT, kPlatformTypeX11EmbedWindowID), kResultOk);
        tick();  // the ticking thread is the UI thread now: what follows waits for its next tick
        ASSERT_EQ(scale->setContentScaleFactor(i % 2 == 0 ? 2.0f : 1.0f), kResultOk);
        vst3_host::MemoryStream state(bytes);
        ASSERT_EQ(p.component->setState(&state), kResultOk);
        go = false;
        ++ticks;
        while (!go.load()) std::this_thread::yield();
        // Rounds take the frame away at offsets that sweep the time the tick needs to reach it.
        for (int spin = 0; spin < i % 100; ++spin) spins.fetch_add(1, std::memory_order_relaxed);
        ViewRect size{};
        (void)view->getSize(&size);
        ASSERT_EQ(view->setFrame(nullptr), kResultOk);
        frame.gone = true;
        (void)view->removed();
        while (ticked.load() != ticks.load()) std::this_thread::yield();
    }
    stop = true;
    ticker.join();
    EXPECT_EQ(PoolFrame::faults.load(), 0);
    EXPECT_EQ(PoolFrame::elsewhere.load(), 0);
    EXPECT_GT(PoolFrame::calls.load(), 0);
    scale->release();
    view->release();
    plug.reset();
}

}  // namespace
}  // namespace vst3_face
