// The face under hosts that turn on it from inside the calls it makes them: a host that terminates,
// reloads or releases the instance, loads a state, removes the view, clears or replaces its frame or
// calls the face again from inside a handler, frame or run-loop registration call, on its own thread
// or on another it waits for. No call reaches the host after it ended the instance, nothing crashes
// or waits for itself or for the host, every gesture's calls come in order, what the host undid is
// undone in its run loop, and every reference the face took is let go.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <latch>
#include <map>
#include <memory>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/vst3/messages.h"
#include "platform/vst3/tests/fixture.h"
#include "testkit-plugin/child.h"
#include "testkit-plugin/hostile_hosts.h"

namespace vst3_face {
namespace {

using testkit::ChildEnd;
using testkit::fake::GAIN;
using Calls = std::vector<vst3_host::HostileHost::Call>;

void* const PARENT = reinterpret_cast<void*>(std::uintptr_t{1});

std::string kinds(const Calls& calls) {
    std::string out;
    for (const auto& c : calls) out += c.kind;
    return out;
}

// Each parameter's edits come as begin, performs, end; with `closed`, no gesture is left open.
void expect_gestures_in_order(const Calls& calls, bool closed) {
    std::map<ParamID, bool> open;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const auto& c = calls[i];
        SCOPED_TRACE(testing::Message() << "call " << i << " '" << c.kind << "' of " << kinds(calls));
        if (c.kind == 'b') {
            EXPECT_FALSE(std::exchange(open[c.id], true)) << "a begin inside a gesture";
        } else if (c.kind == 'p') {
            EXPECT_TRUE(open[c.id]) << "a perform outside a gesture";
        } else if (c.kind == 'e') {
            EXPECT_TRUE(std::exchange(open[c.id], false)) << "an end outside a gesture";
        }
    }
    if (!closed) return;
    for (const auto& [id, is_open] : open) EXPECT_FALSE(is_open) << "parameter " << id << " left open";
}

enum class Act {
    Terminate,
    Reload,
    Release,
    TerminateRelease,
    LoadState,
    RemoveView,
    Reenter,
    ClearFrame,  // with a view, inside its resizeView only
    SwapFrame,
    RemoveClearRelease,
};

const char* name_of(Act a) {
    switch (a) {
        case Act::Terminate: return "terminate";
        case Act::Reload: return "reload";
        case Act::Release: return "release";
        case Act::TerminateRelease: return "terminate and release";
        case Act::LoadState: return "load a state";
        case Act::RemoveView: return "remove the view";
        case Act::Reenter: return "call the face again";
        case Act::ClearFrame: return "clear the frame";
        case Act::SwapFrame: return "set another frame";
        case Act::RemoveClearRelease: return "remove the view, clear its frame and release it";
    }
    return "";
}

bool ends_instance(Act a) { return a == Act::Terminate || a == Act::Reload || a == Act::TerminateRelease; }
bool frame_act(Act a) { return a == Act::ClearFrame || a == Act::SwapFrame || a == Act::RemoveClearRelease; }

struct Setting {
    bool view;
    bool run_loop;   // the host context offers one (that counts no references)
    bool elsewhere;  // the act runs on another thread of the host
};

class HostileTest : public FaceTest {
protected:
    HostileTest() : FaceTest(testkit::fake::Gui::X11) {}

    // The instrument's editor gesture (an edit of Gain) and a restart request, reported while
    // processing on an audio thread of its own.
    static void edit_and_restart_on_audio_thread(vst3_host::Plug& p) {
        std::thread audio([&] {
            testkit::fake::probe().restart_in_process = true;
            p.events.note_on(3, 0, 127, 1.0f);
            EXPECT_EQ(p.process(64), kResultOk);
        });
        audio.join();
    }

    // One sending point of the host: a tick of the run loop's first timer (the component's; a
    // view's would be a second), or an ordinary call where no timer is left.
    static void send_point(vst3_host::RunLoop& loop, IEditController* controller) {
        if (!loop.timers.empty()) {
            loop.timers.front().handler->onTimer();
        } else {
            (void)controller->getParamNormalized(GAIN);
        }
    }

    // An outbox holding edits, a restart request and (with a view) a size goes to a host that acts
    // inside its call of kind `at`.
    void run(Act act, char at, Setting s) {
        vst3_host::RunLoop loop;
        loop.counts_references = false;
        vst3_host::HostApplication with_loop(&loop);
        FUnknown* context = s.run_loop ? static_cast<FUnknown*>(&with_loop) : &app;
        auto& p = make(context);
        vst3_host::HostileHost host, spare;
        const auto bytes = p.state();
        ASSERT_EQ(p.controller->setComponentHandler(&host), kResultOk);
        IPlugView* view = nullptr;
        if (s.view) {
            view = p.controller->createView("editor");
            ASSERT_NE(view, nullptr);
            ASSERT_EQ(view->setFrame(&host.frame), kResultOk);
            ASSERT_EQ(view->attached(PARENT, kPlatformTypeX11EmbedWindowID), kResultOk);
            // The editor asks for this size; inside onSize, it waits for the run loop's tick.
            ViewRect r{0, 0, 300, 150};
            if (s.run_loop) {
                ASSERT_EQ(view->onSize(&r), kResultOk);
            }
        }
        ASSERT_EQ(p.setup(48000.0, 128), kResultOk);
        ASSERT_EQ(p.activate(true), kResultOk);
        edit_and_restart_on_audio_thread(p);
        ASSERT_TRUE(host.calls.empty());

        IEditController* controller = p.controller;
        IComponent* component = p.component;
        host.at = at;
        host.act_elsewhere = s.elsewhere;
        host.act = [&] {
            switch (act) {
                case Act::Terminate:
                    host.ended = true;
                    EXPECT_EQ(component->terminate(), kResultOk);
                    break;
                case Act::Reload:
                    host.ended = true;
                    EXPECT_EQ(component->terminate(), kResultOk);
                    EXPECT_EQ(component->initialize(context), kResultOk);
                    EXPECT_EQ(controller->setComponentHandler(&host), kResultOk);
                    if (view != nullptr) {
                        EXPECT_EQ(view->attached(PARENT, kPlatformTypeX11EmbedWindowID), kResultOk);
                    }
                    break;
                case Act::Release: p.drop(); break;
                case Act::TerminateRelease:
                    host.ended = true;
                    EXPECT_EQ(component->terminate(), kResultOk);
                    p.drop();
                    break;
                case Act::LoadState: {
                    vst3_host::MemoryStream stream(bytes);
                    EXPECT_EQ(component->setState(&stream), kResultOk);
                    break;
                }
                case Act::RemoveView:
                    EXPECT_EQ(view->removed(), kResultOk);
                    view->release();
                    view = nullptr;
                    break;
                case Act::Reenter:
                    // A new edit, and a call that would send it from inside this one.
                    edit_and_restart_on_audio_thread(p);
                    (void)controller->getParamNormalized(GAIN);
                    break;
                case Act::ClearFrame: EXPECT_EQ(view->setFrame(nullptr), kResultOk); break;
                case Act::SwapFrame: EXPECT_EQ(view->setFrame(&spare.frame), kResultOk); break;
                case Act::RemoveClearRelease:
                    EXPECT_EQ(view->removed(), kResultOk);
                    EXPECT_EQ(view->setFrame(nullptr), kResultOk);
                    view->release();
                    view = nullptr;
                    break;
            }
        };
        const bool dropped = act == Act::Release || act == Act::TerminateRelease;
        if (s.view && !s.run_loop) {
            // Without a run loop, a new content scale's size goes at the end of its call.
            IPlugViewContentScaleSupport* scale = nullptr;
            ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::IID.data(), reinterpret_cast<void**>(&scale)),
                      kResultOk);
            EXPECT_EQ(scale->setContentScaleFactor(2.0f), kResultOk);
            scale->release();
        } else {
            send_point(loop, controller);
        }

        std::string all = s.view ? "bperz" : "bper";
        std::string want = all;
        if (ends_instance(act)) want = all.substr(0, all.find(at) + 1);
        if (act == Act::RemoveView && at != 'z') want = "bper";
        EXPECT_EQ(kinds(host.calls), want);
        for (const auto& c : host.calls) EXPECT_FALSE(c.after_end) << "a call after terminate: " << kinds(host.calls);
        EXPECT_EQ(kinds(spare.calls), "");
        expect_gestures_in_order(host.calls, !ends_instance(act));

        // Nothing from before the act is still waiting for the host; what arose during a re-entry
        // comes at the next sending point.
        if (!dropped) {
            send_point(loop, controller);
            const std::string later = kinds(host.calls).substr(want.size());
            if (act == Act::Reenter) {
                EXPECT_EQ(later, "bper");
            } else if (act == Act::LoadState && s.run_loop) {
                EXPECT_EQ(later, "r") << "the load's values notice";
            } else {
                EXPECT_EQ(later, "");
            }
            expect_gestures_in_order(host.calls, !ends_instance(act));
        }
        if (view != nullptr) {
            (void)view->removed();
            view->release();
        }
        plug.reset();
        EXPECT_EQ(host.refs.load(), 0) << "a reference to the handler was kept";
        EXPECT_EQ(loop.unheld_calls.load(), 0) << "a call into the loop with no reference held";
    }
};

TEST_F(HostileTest, AHostActingFromInsideEachCallGetsNothingAfterTerminateAndEveryGestureInOrder) {
    constexpr Act ACTS[] = {Act::Terminate,         Act::Reload,     Act::Release,
                            Act::TerminateRelease,  Act::LoadState,  Act::RemoveView,
                            Act::Reenter,           Act::ClearFrame, Act::SwapFrame,
                            Act::RemoveClearRelease};
    for (const Act act : ACTS) {
        for (const char at : std::string("bperz")) {
            if (frame_act(act) && at != 'z') continue;
            for (const bool view : {false, true}) {
                if (!view && (at == 'z' || act == Act::RemoveView)) continue;
                for (const bool run_loop : {false, true}) {
                    for (const bool elsewhere : {false, true}) {
                        const Setting s{view, run_loop, elsewhere};
                        SCOPED_TRACE(testing::Message()
                                     << name_of(act) << " inside '" << at << "'" << (view ? ", a view" : "")
                                     << (run_loop ? ", a run loop" : "") << (elsewhere ? ", on another thread" : ""));
                        if (std::getenv("HOSTILE_INLINE") != nullptr) {
                            run(act, at, s);
                            continue;
                        }
                        const auto end = testkit::run_in_child([&] { run(act, at, s); });
                        EXPECT_EQ(end, ChildEnd::Passed);
                    }
                }
            }
        }
    }
}

// Each order of the host's calls, with a handler and run loops the face takes references to. A loop
// that holds references to its timers keeps an instance alive until terminate unregisters them, so
// a host that never terminates has loops that hold none.
TEST_F(HostileTest, EveryReferenceTheFaceTakesIsLetGoWhateverTheOrderOfTheHostsCalls) {
    struct Order {
        const char* name;
        bool terminate_first;  // the host terminates before it sets the handler
        bool terminate;        // the host terminates before letting go
        bool view;             // a view on the frame's run loop, let go after the instance
    };
    constexpr Order ORDERS[] = {
        {"handler, terminate, release", false, true, false},
        {"terminate, handler, release", true, true, false},
        {"handler, release without terminate", false, false, false},
        {"handler and view, terminate, release, view released last", false, true, true},
        {"handler and view, release without terminate, view released last", false, false, true},
    };
    for (const Order& o : ORDERS) {
        SCOPED_TRACE(o.name);
        vst3_host::RunLoop context_loop, frame_loop;
        context_loop.counts_references = frame_loop.counts_references = o.terminate;
        vst3_host::HostApplication with_loop(&context_loop);
        vst3_host::HostileHost host, other;
        host.frame.loop = &frame_loop;
        auto& p = make(&with_loop);
        if (o.terminate_first) {
            ASSERT_EQ(p.component->terminate(), kResultOk);
        }
        ASSERT_EQ(p.controller->setComponentHandler(&other), kResultOk);
        ASSERT_EQ(p.controller->setComponentHandler(&host), kResultOk);
        IPlugView* view = nullptr;
        if (o.view) {
            view = p.controller->createView("editor");
            ASSERT_NE(view, nullptr);
            ASSERT_EQ(view->setFrame(&host.frame), kResultOk);
            ASSERT_EQ(view->attached(PARENT, kPlatformTypeX11EmbedWindowID), kResultOk);
        }
        if (o.terminate && !o.terminate_first) {
            ASSERT_EQ(p.component->terminate(), kResultOk);
        }
        p.drop();
        if (view != nullptr) view->release();
        EXPECT_EQ(host.refs.load(), 0);
        EXPECT_EQ(other.refs.load(), 0);
        EXPECT_EQ(context_loop.refs.load(), 0);
        EXPECT_EQ(frame_loop.refs.load(), 0);
        EXPECT_EQ(context_loop.unheld_calls.load() + frame_loop.unheld_calls.load(), 0);
    }
}

enum class Undo { Remove, RemoveRelease, Terminate, TerminateInitialize, TerminateRelease };
enum class Of { ViewTimer, ViewWatch, InstanceTimer };

struct UndoCase {
    Of of;
    Undo undo;
    const char* name;
};

// The host undoes, from inside a registration the face makes with its run loop, what the
// registration is for: the view's timer or descriptor watch at attached, the instance's timer at
// initialize. Both loops hold references to what they are given, as most hosts' do.
class RegistrationTest : public HostileTest {
protected:
    // The host's two loops, the context's and the frame's, while the plug-in's editor has a
    // descriptor to watch.
    struct Loops {
        Loops() {
            EXPECT_EQ(pipe(fds), 0);
            testkit::fake::probe().gui_fd = fds[0];
            host.frame.loop = &frame_loop;
        }
        ~Loops() {
            testkit::fake::probe().gui_fd = -1;
            close(fds[0]);
            close(fds[1]);
        }
        int fds[2] = {-1, -1};
        vst3_host::RunLoop context_loop, frame_loop;
        vst3_host::HostApplication with_loop{&context_loop};
        vst3_host::HostileHost host;
    };
    // An instance on the context's loop and a view of it on the host's frame.
    IPlugView* view_on(Loops& loops) {
        IPlugView* view = make(&loops.with_loop).controller->createView("editor");
        EXPECT_NE(view, nullptr);
        if (view != nullptr) {
            EXPECT_EQ(view->setFrame(&loops.host.frame), kResultOk);
        }
        return view;
    }
    void undo_inside(const UndoCase& u, bool elsewhere);
};

void RegistrationTest::undo_inside(const UndoCase& u, bool elsewhere) {
    Loops loops;
    vst3_host::RunLoop& context_loop = loops.context_loop;
    vst3_host::RunLoop& frame_loop = loops.frame_loop;
    vst3_host::HostApplication& with_loop = loops.with_loop;
    IPlugView* view = view_on(loops);
    ASSERT_NE(view, nullptr);
    auto& p = *plug;
    IComponent* component = p.component;
    vst3_host::RunLoop& loop = u.of == Of::InstanceTimer ? context_loop : frame_loop;
    loop.act_at = u.of == Of::ViewWatch ? 'w' : 't';
    loop.act_elsewhere = elsewhere;
    loop.act = [&] {
        if (u.undo == Undo::Remove || u.undo == Undo::RemoveRelease) {
            EXPECT_EQ(view->removed(), kResultOk);
        } else {
            EXPECT_EQ(component->terminate(), kResultOk);
        }
        if (u.undo == Undo::TerminateInitialize) {
            EXPECT_EQ(component->initialize(&with_loop), kResultOk);
        }
        if (u.undo == Undo::RemoveRelease || u.undo == Undo::TerminateRelease) std::exchange(view, nullptr)->release();
        if (u.undo == Undo::TerminateRelease) p.drop();
    };
    if (u.of == Of::InstanceTimer) {
        ASSERT_EQ(component->terminate(), kResultOk);
        ASSERT_EQ(component->initialize(&with_loop), kResultOk);
    } else {
        ASSERT_EQ(view->attached(PARENT, kPlatformTypeX11EmbedWindowID), kResultOk);
    }
    EXPECT_EQ(loop.act_at, 0) << "the host did not act";

    // The view's registrations are undone; the instance's timer is registered once while it lives.
    const bool instance_lives =
        u.undo == Undo::Remove || u.undo == Undo::RemoveRelease || u.undo == Undo::TerminateInitialize;
    EXPECT_EQ(frame_loop.timers.size(), 0u);
    EXPECT_EQ(frame_loop.watches.size(), 0u);
    EXPECT_EQ(context_loop.timers.size(), instance_lives ? 1u : 0u);
    frame_loop.fire();  // calls nothing that was let go
    context_loop.fire();
    if (view != nullptr) {
        (void)view->removed();
        view->release();
    }
    plug.reset();
    EXPECT_EQ(context_loop.timers.size() + frame_loop.timers.size() + frame_loop.watches.size(), 0u);
    EXPECT_EQ(context_loop.refs.load(), 0);
    EXPECT_EQ(frame_loop.refs.load(), 0);
    EXPECT_EQ(context_loop.unheld_calls.load() + frame_loop.unheld_calls.load(), 0);
}

TEST_F(RegistrationTest, IsUndoneWhateverTheHostDoesFromInsideIt) {
    constexpr UndoCase CASES[] = {
        {Of::ViewTimer, Undo::Remove, "removed inside the view's registerTimer"},
        {Of::ViewTimer, Undo::RemoveRelease, "removed and released inside the view's registerTimer"},
        {Of::ViewTimer, Undo::Terminate, "terminate inside the view's registerTimer"},
        {Of::ViewTimer, Undo::TerminateInitialize, "terminate and initialize inside the view's registerTimer"},
        {Of::ViewTimer, Undo::TerminateRelease,
         "terminate and every reference released inside the view's registerTimer"},
        {Of::ViewWatch, Undo::Remove, "removed inside registerEventHandler"},
        {Of::ViewWatch, Undo::RemoveRelease, "removed and released inside registerEventHandler"},
        {Of::ViewWatch, Undo::TerminateRelease, "terminate and every reference released inside registerEventHandler"},
        {Of::InstanceTimer, Undo::Terminate, "terminate inside the instance's registerTimer"},
        {Of::InstanceTimer, Undo::TerminateInitialize, "terminate and initialize inside the instance's registerTimer"},
        {Of::InstanceTimer, Undo::TerminateRelease,
         "terminate and every reference released inside the instance's registerTimer"},
    };
    for (const UndoCase& u : CASES) {
        for (const bool elsewhere : {false, true}) {
            SCOPED_TRACE(testing::Message() << u.name << (elsewhere ? ", on another thread" : ""));
            const auto end = testkit::run_in_child([&] { undo_inside(u, elsewhere); });
            EXPECT_EQ(end, ChildEnd::Passed);
        }
    }
}

// Two registrations under way at once, on two threads of the host: thread A inside the instance's
// registerTimer (from initialize), thread B inside the view's registerTimer or registerEventHandler
// (from attached). From inside one of them the host terminates the instance (and initializes it
// again), and A's registration ends first. Both loops are freed at their last release: every call
// into a loop comes while the face holds a reference to it, and everything registered is undone.
TEST_F(RegistrationTest, TwoRegistrationsOnTwoThreadsKeepTheirLoopsUntilTheirCallsAreMade) {
    struct Case {
        Of b;             // what thread B registers
        bool inside_a;    // the host acts inside A's registration, else inside B's
        bool initialize;  // and initializes the instance again
    };
    std::vector<Case> cases;
    for (const Of b : {Of::ViewTimer, Of::ViewWatch})
        for (const bool inside_a : {false, true})
            for (const bool initialize : {false, true}) cases.push_back({b, inside_a, initialize});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "B inside the view's "
                                        << (c.b == Of::ViewTimer ? "registerTimer" : "registerEventHandler")
                                        << ", the host terminates" << (c.initialize ? " and initializes" : "")
                                        << " inside " << (c.inside_a ? "A" : "B"));
        const auto end = testkit::run_in_child([&] {
            Loops loops;
            vst3_host::RunLoop& context_loop = loops.context_loop;
            vst3_host::RunLoop& frame_loop = loops.frame_loop;
            vst3_host::HostApplication& with_loop = loops.with_loop;
            IPlugView* view = view_on(loops);
            ASSERT_NE(view, nullptr);
            IComponent* component = plug->component;
            ASSERT_EQ(component->terminate(), kResultOk);
            const auto undo = [&] {
                EXPECT_EQ(component->terminate(), kResultOk);
                if (c.initialize) {
                    EXPECT_EQ(component->initialize(&with_loop), kResultOk);
                }
            };
            const auto [initialized, attached] = vst3_host::two_registrations(
                context_loop, frame_loop, c.b == Of::ViewWatch ? 'w' : 't', c.inside_a, undo,
                [&] { return component->initialize(&with_loop); },
                [&] { return view->attached(PARENT, kPlatformTypeX11EmbedWindowID); });
            EXPECT_EQ(initialized, kResultOk);
            ASSERT_EQ(attached, kResultOk);
            EXPECT_EQ(context_loop.unheld_calls.load(), 0) << "the instance's loop";
            EXPECT_EQ(frame_loop.unheld_calls.load(), 0) << "the view's loop";
            EXPECT_EQ(frame_loop.timers.size() + frame_loop.watches.size(), 0u);
            EXPECT_EQ(context_loop.timers.size(), c.initialize ? 1u : 0u);
            (void)view->removed();
            view->release();
            plug.reset();
            EXPECT_EQ(context_loop.timers.size(), 0u);
            EXPECT_EQ(context_loop.refs.load() + frame_loop.refs.load(), 0);
            EXPECT_EQ(context_loop.unheld_calls.load() + frame_loop.unheld_calls.load(), 0);
        });
        EXPECT_EQ(end, ChildEnd::Passed);
    }
}

// The view attached on one thread of the host, which then only calls, never ticks; a second thread
// ticks the run loop and a third gives the view a size, inside which the editor asks for one. That
// size goes to the frame at the attaching thread's next call, whatever its kind, and only there;
// the controller's state loads hold it for the call after them (a host may hold a lock around a
// load that its resizeView takes).
TEST_F(HostileTest, ASizeAskedOnAThirdThreadGoesAtTheAttachingThreadsNextCallOfAnyKind) {
    using Call = std::function<void(vst3_host::Plug&, IPlugView*)>;
    const auto query = [](FUnknown* object) {
        void* face = nullptr;
        if (object->queryInterface(IPlugViewContentScaleSupport::IID.data(), &face) == kResultOk)
            static_cast<FUnknown*>(face)->release();
    };
    const std::vector<std::pair<const char*, Call>> loads = {
        {"setComponentState",
         [](vst3_host::Plug& p, IPlugView*) {
             vst3_host::MemoryStream s;
             (void)p.controller->setComponentState(&s);
         }},
        {"controller setState",
         [](vst3_host::Plug& p, IPlugView*) {
             vst3_host::MemoryStream s;
             (void)p.controller->setState(&s);
         }},
    };
    std::vector<std::pair<const char*, Call>> calls = {
        {"controller getState",
         [](vst3_host::Plug& p, IPlugView*) {
             vst3_host::MemoryStream s;
             (void)p.controller->getState(&s);
         }},
        {"controller queryInterface", [&](vst3_host::Plug& p, IPlugView*) { query(p.controller); }},
        {"view queryInterface", [&](vst3_host::Plug&, IPlugView* v) { query(v); }},
        {"getSize",
         [](vst3_host::Plug&, IPlugView* v) {
             ViewRect r{};
             (void)v->getSize(&r);
         }},
        {"onFocus", [](vst3_host::Plug&, IPlugView* v) { (void)v->onFocus(true); }},
        {"canResize", [](vst3_host::Plug&, IPlugView* v) { (void)v->canResize(); }},
        {"getParamNormalized", [](vst3_host::Plug& p, IPlugView*) { (void)p.controller->getParamNormalized(GAIN); }},
        {"getParameterCount", [](vst3_host::Plug& p, IPlugView*) { (void)p.controller->getParameterCount(); }},
        {"getBusCount", [](vst3_host::Plug& p, IPlugView*) { (void)p.component->getBusCount(kAudio, kOutput); }},
        {"getUnitCount", [](vst3_host::Plug& p, IPlugView*) { (void)p.units->getUnitCount(); }},
    };
    calls.insert(calls.end(), loads.begin(), loads.end());
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        const bool load =
            std::any_of(loads.begin(), loads.end(), [&called = name](const auto& l) { return l.first == called; });
        vst3_host::RunLoop loop;
        vst3_host::HostileHost host;
        host.frame.loop = &loop;
        auto& p = make();
        IPlugView* view = p.controller->createView("editor");
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->setFrame(&host.frame), kResultOk);
        ASSERT_EQ(view->attached(PARENT, kPlatformTypeX11EmbedWindowID), kResultOk);
        ASSERT_EQ(loop.timers.size(), 1u);
        const auto tick_elsewhere = [&] {
            std::thread([&] {
                for (int i = 0; i < 20; ++i) loop.fire();
            }).join();
        };
        tick_elsewhere();
        std::thread([&] {
            ViewRect r{0, 0, 300, 150};
            EXPECT_EQ(view->onSize(&r), kResultOk);
        }).join();
        tick_elsewhere();
        EXPECT_EQ(kinds(host.calls), "") << "the frame is called only from the attaching thread";
        call(p, view);
        EXPECT_EQ(kinds(host.calls), load ? "" : "z");
        (void)view->canResize();
        EXPECT_EQ(kinds(host.calls), "z");
        EXPECT_EQ(view->removed(), kResultOk);
        view->release();
        plug.reset();
    }
}

// The host replaces the frame, or removes it, from a thread other than the one that attached the
// view while sizes flow: inside the old frame's resizeView, or inside a handler call that comes
// before the size in the same send. The replace waits for nothing (one that waited for the
// attaching thread would never return), and the old frame is never called once its replace has
// returned: the sizes that follow go to the new frame.
TEST_F(HostileTest, AFrameReplacedOnAnotherThreadIsNeverCalledAgain) {
    enum class Where { InsideItsResize, InsideAnEarlierHandlerCall };
    struct Case {
        const char* name;
        Where where;
        bool removed;  // set to none rather than to another frame
    };
    constexpr Case CASES[] = {
        {"replaced inside its resizeView", Where::InsideItsResize, false},
        {"removed inside its resizeView", Where::InsideItsResize, true},
        {"replaced inside an edit sent before the size", Where::InsideAnEarlierHandlerCall, false},
        {"removed inside an edit sent before the size", Where::InsideAnEarlierHandlerCall, true},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const auto end = testkit::run_in_child([&] {
            vst3_host::HostileHost host, other;
            auto& p = make();
            ASSERT_EQ(p.controller->setComponentHandler(&host), kResultOk);
            IPlugView* view = p.controller->createView("editor");
            ASSERT_NE(view, nullptr);
            ASSERT_EQ(view->setFrame(&host.frame), kResultOk);
            ASSERT_EQ(view->attached(PARENT, kPlatformTypeX11EmbedWindowID), kResultOk);
            IPlugViewContentScaleSupport* scale = nullptr;
            ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::IID.data(), reinterpret_cast<void**>(&scale)),
                      kResultOk);
            ASSERT_EQ(p.setup(48000.0, 128), kResultOk);
            ASSERT_EQ(p.activate(true), kResultOk);
            const auto replace_elsewhere = [&] {
                std::thread([&] {
                    EXPECT_EQ(view->setFrame(c.removed ? nullptr : &other.frame), kResultOk);
                    host.frame.replaced = true;
                }).join();
            };
            if (c.where == Where::InsideItsResize) {
                host.frame.during = [&] {
                    if (!host.frame.replaced.load()) replace_elsewhere();
                };
            } else {
                edit_and_restart_on_audio_thread(p);
                host.at = 'b';
                host.act = replace_elsewhere;
            }
            // Sizes flow: each new content scale asks for a size at the end of its call.
            for (int i = 0; i < 4; ++i) ASSERT_EQ(scale->setContentScaleFactor(i % 2 == 0 ? 2.0f : 1.0f), kResultOk);
            EXPECT_TRUE(host.frame.replaced.load()) << "the host did not replace the frame";
            EXPECT_EQ(host.frame.late_calls.load(), 0) << "calls after the replace returned";
            const std::string heard = kinds(other.calls);
            EXPECT_EQ(heard.find('z') != std::string::npos, !c.removed)
                << "the sizes after the replace go to the new frame";
            scale->release();
            EXPECT_EQ(view->removed(), kResultOk);
            view->release();
            ASSERT_EQ(p.activate(false), kResultOk);
            plug.reset();
        });
        EXPECT_EQ(end, ChildEnd::Passed);
    }
}

// A handler the host replaces, or clears, while gestures it got the begins of are open gets their
// ends at the end of that call; the new handler hears nothing of those gestures but the next whole
// one. A replaced handler that terminates the instance inside the first end gets no other.
TEST_F(HostileTest, AHandlerReplacedMidGestureGetsTheGesturesEnds) {
    auto& probe = testkit::fake::probe();
    enum class Case { Replaced, Cleared, TerminatedInsideAnEnd };
    for (const Case c : {Case::Replaced, Case::Cleared, Case::TerminatedInsideAnEnd}) {
        SCOPED_TRACE(static_cast<int>(c));
        auto& p = make();
        vst3_host::HostileHost first, second;
        ASSERT_EQ(p.controller->setComponentHandler(&first), kResultOk);
        probe.gesture_in_flush = 1;
        ASSERT_EQ(p.controller->setParamNormalized(testkit::fake::WAVE, 0.0), kResultOk);
        EXPECT_EQ(kinds(first.calls), "bb");
        if (c == Case::TerminatedInsideAnEnd) {
            first.at = 'e';
            first.act = [&] {
                first.ended = true;
                EXPECT_EQ(p.component->terminate(), kResultOk);
            };
        }
        ASSERT_EQ(p.controller->setComponentHandler(c == Case::Cleared ? nullptr : &second), kResultOk);
        if (c == Case::TerminatedInsideAnEnd) {
            EXPECT_EQ(kinds(first.calls), "bbe");
            for (const auto& call : first.calls) EXPECT_FALSE(call.after_end);
            EXPECT_EQ(kinds(second.calls), "");
            plug.reset();
            continue;
        }
        EXPECT_EQ(kinds(first.calls), "bbee");
        probe.gesture_in_flush = -1;  // the plug-in ends the gestures it began
        ASSERT_EQ(p.controller->setParamNormalized(testkit::fake::WAVE, 0.0), kResultOk);
        probe.edit_in_flush = true;
        ASSERT_EQ(p.controller->setParamNormalized(testkit::fake::WAVE, 0.0), kResultOk);
        EXPECT_EQ(kinds(first.calls), "bbee");
        EXPECT_EQ(kinds(second.calls), c == Case::Replaced ? "bpe" : "");
        expect_gestures_in_order(first.calls, true);
        expect_gestures_in_order(second.calls, true);
        plug.reset();
        EXPECT_EQ(first.refs.load(), 0);
        EXPECT_EQ(second.refs.load(), 0);
    }
}

// More edits in one block than the edit ring holds: the gesture whose end was lost is ended, the
// next block's edits arrive whole, and the log says the ring was full.
TEST_F(HostileTest, AFullEditRingLeavesNoGestureOpenAndTheLogNamesTheRing) {
    constexpr int GESTURES = 342;  // three edits each: two more than the ring holds
    static_assert(3 * GESTURES == EditRing::CAPACITY + 2);
    auto& p = make();
    vst3_host::HostileHost host;
    ASSERT_EQ(p.controller->setComponentHandler(&host), kResultOk);
    ASSERT_EQ(p.setup(48000.0, 128), kResultOk);
    ASSERT_EQ(p.activate(true), kResultOk);
    for (int i = 0; i < GESTURES; ++i) p.events.note_on(i % 128, 0, 127, 1.0f);
    ASSERT_EQ(p.process(128), kResultOk);
    ::testing::internal::CaptureStderr();
    (void)p.controller->getParamNormalized(GAIN);
    const std::string log = ::testing::internal::GetCapturedStderr();
    const std::string got = kinds(host.calls);
    EXPECT_EQ(std::count(got.begin(), got.end(), 'b'), GESTURES);
    EXPECT_EQ(std::count(got.begin(), got.end(), 'p'), GESTURES - 1);
    EXPECT_EQ(std::count(got.begin(), got.end(), 'e'), GESTURES);
    expect_gestures_in_order(host.calls, true);
    EXPECT_EQ(log, std::string(testkit::fake::ID) + ": " + messages::lost_edits(2) + "\n");

    host.calls.clear();
    p.events.note_on(0, 0, 127, 1.0f);
    ASSERT_EQ(p.process(128), kResultOk);
    (void)p.controller->getParamNormalized(GAIN);
    EXPECT_EQ(kinds(host.calls), "bpe");
    EXPECT_EQ(p.activate(false), kResultOk);
    plug.reset();
}

// Parameter changes through which the host acts from inside process: it holds the call until
// `go` (counting it in `inside` first), or, with `back` set, leaves it by siglongjmp there, as a
// crash guard does.
class HostInsideProcess final : public IParameterChanges {
public:
    tresult queryInterface(const char*, void** obj) override {
        if (obj != nullptr) *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    int32 getParameterCount() override {
        if (back != nullptr) siglongjmp(*back, 1);
        inside->count_down();
        go->wait();
        return 0;
    }
    IParamValueQueue* getParameterData(int32) override { return nullptr; }
    IParamValueQueue* addParameterData(const ParamID&, int32&) override { return nullptr; }

    std::latch* inside = nullptr;
    std::latch* go = nullptr;
    sigjmp_buf* back = nullptr;
};

// More host threads inside the process of instances of the module at once than a table of a fixed
// size would tell apart, while the UI thread changes the editor's scale: the size goes to the frame
// in that call, and the run loop's tick runs the plug-in's main-thread work.
TEST_F(HostileTest, ManyThreadsInsideProcessHoldBackNothingOnTheUiThread) {
    constexpr int THREADS = 100;
    vst3_host::RunLoop loop;
    vst3_host::HostApplication with_loop(&loop);
    vst3_host::HostileHost host;
    host.frame.loop = &loop;
    auto& p = make(&with_loop);
    IPlugView* view = p.controller->createView("editor");
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->setFrame(&host.frame), kResultOk);
    ASSERT_EQ(view->attached(PARENT, kPlatformTypeX11EmbedWindowID), kResultOk);
    loop.fire();
    host.calls.clear();
    std::vector<std::unique_ptr<vst3_host::Plug>> others;
    for (int i = 0; i < THREADS; ++i) {
        others.push_back(std::make_unique<vst3_host::Plug>(factory, class_id(), &with_loop));
        ASSERT_EQ(others.back()->setup(48000.0, 64), kResultOk);
        ASSERT_EQ(others.back()->activate(true), kResultOk);
    }
    std::latch inside(THREADS), go(1);
    HostInsideProcess held;
    held.inside = &inside;
    held.go = &go;
    std::vector<std::thread> audio;
    for (auto& o : others)
        audio.emplace_back([&held, &o = *o] {
            o.pass_context = false;  // the fake instrument books the transport it gets in one place for all
            o.other_changes = &held;
            EXPECT_EQ(o.process(64), kResultOk);
        });
    inside.wait();
    void* scale = nullptr;
    ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::IID.data(), &scale), kResultOk);
    EXPECT_EQ(static_cast<IPlugViewContentScaleSupport*>(scale)->setContentScaleFactor(2.0f), kResultOk);
    const std::string sent = kinds(host.calls);
    static_cast<IPlugViewContentScaleSupport*>(scale)->release();
    const int ticks = testkit::fake::probe().timer_ticks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(MIN_TIMER_PERIOD_MS + 5));  // the timers are due
    loop.fire();
    const int ticked = testkit::fake::probe().timer_ticks.load() - ticks;
    go.count_down();
    for (auto& t : audio) t.join();
    EXPECT_EQ(sent, "z");
    EXPECT_GT(ticked, 0);
    for (auto& o : others) EXPECT_EQ(o->activate(false), kResultOk);
    others.clear();
    EXPECT_EQ(view->removed(), kResultOk);
    view->release();
    plug.reset();
}

// A host thread left an instance's process by siglongjmp and ended; the next thread, which the C
// library gives the same id, makes the host's UI calls: what the plug-in has for the host reaches
// it there.
TEST_F(HostileTest, AThreadWithTheIdOfOneThatJumpedOutOfProcessSendsAsAnyOther) {
    vst3_host::RunLoop loop;
    vst3_host::HostApplication with_loop(&loop);
    vst3_host::HostileHost host;
    auto& p = make(&with_loop);
    ASSERT_EQ(p.controller->setComponentHandler(&host), kResultOk);
    ASSERT_EQ(p.setup(48000.0, 64), kResultOk);
    ASSERT_EQ(p.activate(true), kResultOk);
    pthread_t jumped{};
    std::thread([&] {
        jumped = pthread_self();
        sigjmp_buf back;
        HostInsideProcess jumping;
        jumping.back = &back;
        if (sigsetjmp(back, 1) == 0) {
            p.other_changes = &jumping;
            (void)p.process(64);
        }
        p.other_changes = nullptr;
    }).join();
    testkit::fake::probe().restart_in_process = true;
    p.events.note_on(3, 0, 127, 1.0f);
    ASSERT_EQ(p.process(64), kResultOk);
    pthread_t next{};
    std::thread([&] {
        next = pthread_self();
        loop.fire();
    }).join();
    ASSERT_TRUE(pthread_equal(jumped, next)) << "the C library gave the next thread another id";
    EXPECT_EQ(kinds(host.calls), "bper");
    EXPECT_EQ(p.activate(false), kResultOk);
    plug.reset();
}

}  // namespace
}  // namespace vst3_face
