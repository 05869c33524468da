// The editor through the VST3 face under hosts that do what hosts met in use do: make two views of
// one instance, or lay out the plug-in's window themselves. The module in a real X server, our
// VST3 test host around it.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/testing/watchdog.h"
#include "qel7d-plugin/tests/editor/x11_host.h"
#include "testkit-plugin/child.h"
#include "testkit-plugin/hostile_hosts.h"
#include "testkit-plugin/module_fixtures.h"
#include "testkit-plugin/vst3_host.h"

namespace {

using namespace vst3_face;
using x11_host::Parent;
using Size = std::pair<int, int>;

// A frame that offers the host's run loop; how it answers a resize request is each host's own.
struct FrameOnLoop : IPlugFrame {
    explicit FrameOnLoop(vst3_host::RunLoop& loop) : loop(loop) {}
    virtual ~FrameOnLoop() = default;
    tresult queryInterface(const char* iid, void** obj) override {
        if (linux_ui::IRunLoop::IID.matches(iid)) {
            *obj = static_cast<linux_ui::IRunLoop*>(&loop);
            return kResultOk;
        }
        if (IPlugFrame::IID.matches(iid) || FUnknown::IID.matches(iid)) {
            *obj = static_cast<IPlugFrame*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    vst3_host::RunLoop& loop;
};

// The frame of a host that sizes views under the lock it holds around state loads and notices,
// answering a resize request as the SDK's host does (onSize with the size asked for).
struct LockingFrame final : FrameOnLoop {
    LockingFrame(vst3_host::RunLoop& loop, std::mutex& lock) : FrameOnLoop(loop), lock(lock) {}
    tresult resizeView(IPlugView* view, ViewRect* r) override {
        std::lock_guard<std::mutex> held(lock);
        resizes.push_back({r->right - r->left, r->bottom - r->top});
        return view->onSize(r);
    }
    std::mutex& lock;
    std::vector<Size> resizes;
};

// The frame of a host on a screen too small for the editor: it answers each resizeView with
// onSize a few pixels smaller than asked, from inside the call.
struct ShrinkingFrame final : FrameOnLoop {
    using FrameOnLoop::FrameOnLoop;
    tresult resizeView(IPlugView* view, ViewRect* r) override {
        asked.push_back({r->right - r->left, r->bottom - r->top});
        ViewRect given{0, 0, r->right - r->left - 4, r->bottom - r->top - 4};
        return view->onSize(&given);
    }
    std::vector<Size> asked;
};

// The frame of a host that sizes its window to each size asked for and gives it with onSize, as the
// SDK's host does, after refusing the first `refuse` requests with no size in answer.
struct SizingFrame final : FrameOnLoop {
    SizingFrame(vst3_host::RunLoop& loop, const Parent& host) : FrameOnLoop(loop), host(host) {}
    tresult resizeView(IPlugView* view, ViewRect* r) override {
        asked.push_back({r->right - r->left, r->bottom - r->top});
        if (refuse > 0) {
            --refuse;
            return kResultFalse;
        }
        give(view, asked.back());
        return kResultOk;
    }
    // The host sizes its window and tells the view.
    void give(IPlugView* view, Size s) const {
        host.resize(host.window, s);
        ViewRect r{0, 0, s.first, s.second};
        EXPECT_EQ(view->onSize(&r), kResultOk);
    }
    const Parent& host;
    int refuse = 0;
    std::vector<Size> asked;
};

struct Vst3Views : testkit::Vst3ModuleTest {
    Vst3Views() : Vst3ModuleTest("QEL7D_MODULE", "labs.korvane.qel7d") {}
    void TearDown() override {
        for (IPlugView* v : views) v->release();
        Vst3ModuleTest::TearDown();
    }
    IPlugView* view(IPlugFrame& frame) {
        IPlugView* v = plug->controller->createView("editor");
        EXPECT_NE(v, nullptr);
        if (v == nullptr) return nullptr;
        views.push_back(v);
        IPlugViewContentScaleSupport* scale = nullptr;
        if (v->queryInterface(IPlugViewContentScaleSupport::IID.data(), reinterpret_cast<void**>(&scale)) ==
            kResultOk) {
            EXPECT_EQ(scale->setContentScaleFactor(1.0f), kResultOk);  // sizes in steps of the layout
            scale->release();
        }
        EXPECT_EQ(v->setFrame(&frame), kResultOk);
        return v;
    }
    static tresult attach(IPlugView* v, const Parent& parent) {
        return v->attached(reinterpret_cast<void*>(std::uintptr_t{parent.window}), kPlatformTypeX11EmbedWindowID);
    }
    // Errors and a broken connection are what the host would see of an X error its calls caused.
    static bool x_errors(const Parent& parent) {
        bool any = xcb_connection_has_error(parent.c) != 0;
        std::free(xcb_get_input_focus_reply(parent.c, xcb_get_input_focus(parent.c), nullptr));  // a round trip
        while (xcb_generic_event_t* e = xcb_poll_for_event(parent.c)) {
            any = any || e->response_type == 0;
            std::free(e);
        }
        return any;
    }
    // Runs the loop until the host's window, the editor's window and the view agree on two checks in
    // a row (a first draw at a new size may hold the loop up for a while); answers whether they do.
    static bool settled(vst3_host::RunLoop& loop, const Parent& host, IPlugView* v) {
        const xcb_window_t editor = host.children(host.window).at(0);
        int agreed = 0;
        return base::testing::eventually([&] {
            loop.run(50);
            ViewRect r{};
            const Size shown = v->getSize(&r) == kResultOk ? Size{r.right - r.left, r.bottom - r.top} : Size{};
            agreed = host.size(host.window) == shown && host.size(editor) == shown ? agreed + 1 : 0;
            return agreed >= 2;
        });
    }
    std::vector<IPlugView*> views;
};

// One editor per instance: a second view cannot take it from the first, and removing a view
// closes only the editor that view opened.
TEST_F(Vst3Views, ASecondViewOfOneInstanceLeavesTheFirstItsEditor) {
    make();
    vst3_host::RunLoop loop_a, loop_b;
    vst3_host::PlugFrame frame_a(loop_a), frame_b(loop_b);
    IPlugView* a = view(frame_a);
    IPlugView* b = view(frame_b);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    Parent parent_a(1200, 700), parent_b(1200, 700);

    ASSERT_EQ(attach(a, parent_a), kResultOk);
    const auto shown = parent_a.children(parent_a.window);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(attach(b, parent_b), kResultFalse);
    EXPECT_EQ(parent_a.children(parent_a.window), shown);
    EXPECT_TRUE(parent_b.children(parent_b.window).empty());
    EXPECT_TRUE(loop_b.timers.empty());
    EXPECT_TRUE(loop_b.watches.empty());

    // The refused view has nothing to remove; the first still shows and runs the editor.
    EXPECT_EQ(b->removed(), kResultFalse);
    loop_a.run(50);
    EXPECT_EQ(parent_a.children(parent_a.window), shown);
    EXPECT_EQ(parent_a.size(shown[0]), (Size{1060, 586}));
    EXPECT_EQ(loop_a.timers.size(), 1u);
    EXPECT_EQ(loop_a.watches.size(), 1u);

    // Once the first view is removed, the instance opens a view again.
    ASSERT_EQ(a->removed(), kResultOk);
    EXPECT_TRUE(parent_a.children(parent_a.window).empty());
    EXPECT_TRUE(loop_a.timers.empty());
    EXPECT_TRUE(loop_a.watches.empty());
    ASSERT_EQ(attach(b, parent_b), kResultOk);
    ASSERT_EQ(parent_b.children(parent_b.window).size(), 1u);
    loop_b.run(50);
    EXPECT_EQ(parent_b.size(parent_b.children(parent_b.window)[0]), (Size{1060, 586}));
    EXPECT_EQ(attach(a, parent_a), kResultFalse);
    EXPECT_TRUE(parent_a.children(parent_a.window).empty());
    EXPECT_EQ(b->removed(), kResultOk);
    EXPECT_TRUE(parent_b.children(parent_b.window).empty());

    EXPECT_FALSE(x_errors(parent_a));
    EXPECT_FALSE(x_errors(parent_b));
}

// Two registrations under way at once on two threads of the host, with the instrument's editor:
// thread A inside the instance's registerTimer (from initialize), this thread inside the view's
// registerTimer or registerEventHandler (from attached). The host terminates the instance (and
// initializes it again) from inside one of them, and A's ends first. Every call into a loop comes
// while the face holds a reference to it (the host frees its loops at their last release), and what
// was registered is undone.
TEST_F(Vst3Views, TwoRegistrationsOnTwoThreadsKeepTheirLoopsUntilTheirCallsAreMade) {
    for (const char b_at : {'t', 'w'}) {
        for (const bool inside_a : {false, true}) {
            for (const bool initialize : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "B inside the view's " << (b_at == 't' ? "registerTimer" : "registerEventHandler")
                             << ", the host terminates" << (initialize ? " and initializes" : "") << " inside "
                             << (inside_a ? "A" : "B"));
                const auto end = testkit::run_in_child([&] {
                    vst3_host::RunLoop context_loop, frame_loop;
                    vst3_host::HostApplication with_loop(&context_loop);
                    auto& p = make(&with_loop);
                    vst3_host::PlugFrame frame(frame_loop);
                    IPlugView* v = view(frame);
                    ASSERT_NE(v, nullptr);
                    Parent parent(1600, 900);
                    IComponent* component = p.component;
                    ASSERT_EQ(component->terminate(), kResultOk);
                    const auto undo = [&] {
                        EXPECT_EQ(component->terminate(), kResultOk);
                        if (initialize) {
                            EXPECT_EQ(component->initialize(&with_loop), kResultOk);
                        }
                    };
                    const auto [initialized, attached] = vst3_host::two_registrations(
                        context_loop, frame_loop, b_at, inside_a, undo,
                        [&] { return component->initialize(&with_loop); }, [&] { return attach(v, parent); });
                    EXPECT_EQ(initialized, kResultOk);
                    ASSERT_EQ(attached, kResultOk);
                    EXPECT_EQ(context_loop.unheld_calls.load(), 0) << "the instance's loop";
                    EXPECT_EQ(frame_loop.unheld_calls.load(), 0) << "the view's loop";
                    EXPECT_EQ(frame_loop.timers.size() + frame_loop.watches.size(), 0u);
                    (void)v->removed();
                    plug.reset();
                    EXPECT_EQ(context_loop.timers.size(), 0u);
                    EXPECT_EQ(context_loop.refs.load() + frame_loop.refs.load(), 0);
                    EXPECT_EQ(context_loop.unheld_calls.load() + frame_loop.unheld_calls.load(), 0);
                });
                EXPECT_EQ(end, testkit::ChildEnd::Passed);
            }
        }
    }
}

// A view that is not attached, while another view shows the editor, changes nothing of it: its
// content scale waits for its own turn, and it has no size to give or take meanwhile.
TEST_F(Vst3Views, AViewThatIsNotAttachedLeavesTheOtherViewsEditorAlone) {
    make();
    vst3_host::RunLoop loop_a, loop_b;
    vst3_host::PlugFrame frame_a(loop_a), frame_b(loop_b);
    IPlugView* a = view(frame_a);
    IPlugView* b = view(frame_b);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    IPlugViewContentScaleSupport* b_scale = nullptr;
    ASSERT_EQ(b->queryInterface(IPlugViewContentScaleSupport::IID.data(), reinterpret_cast<void**>(&b_scale)),
              kResultOk);
    Parent parent_a(2300, 1300), parent_b(2300, 1300);
    ASSERT_EQ(attach(a, parent_a), kResultOk);
    const xcb_window_t editor = parent_a.children(parent_a.window).at(0);
    loop_a.fire();
    frame_a.resizes.clear();
    const auto size_of = [](IPlugView* v) {
        ViewRect r{};
        return v->getSize(&r) == kResultOk ? Size{r.right - r.left, r.bottom - r.top} : Size{0, 0};
    };

    EXPECT_EQ(b_scale->setContentScaleFactor(2.0f), kResultOk);
    ViewRect larger{0, 0, 2120, 1172};
    EXPECT_EQ(b->onSize(&larger), kResultFalse);
    ViewRect asked{0, 0, 1400, 800};
    EXPECT_EQ(b->checkSizeConstraint(&asked), kResultFalse);
    EXPECT_EQ(asked.right, 1400);
    EXPECT_EQ(size_of(b), (Size{0, 0}));
    for (int tick = 0; tick < 5; ++tick) {
        loop_a.fire();
        loop_b.fire();
    }
    EXPECT_EQ(size_of(a), (Size{1060, 586}));
    EXPECT_EQ(parent_a.size(editor), (Size{1060, 586}));
    EXPECT_TRUE(frame_a.resizes.empty());
    EXPECT_TRUE(frame_b.resizes.empty());

    // Its turn: the editor opens in it at the factor it was given.
    ASSERT_EQ(a->removed(), kResultOk);
    EXPECT_EQ(size_of(b), (Size{2120, 1172}));
    ASSERT_EQ(attach(b, parent_b), kResultOk);
    const auto shown = parent_b.children(parent_b.window);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(base::testing::eventually([&] {
        loop_b.fire();
        return parent_b.size(shown[0]) == Size{2120, 1172};
    }));
    EXPECT_EQ(size_of(a), (Size{0, 0}));
    EXPECT_EQ(b->removed(), kResultOk);
    b_scale->release();
    EXPECT_FALSE(x_errors(parent_a));
    EXPECT_FALSE(x_errors(parent_b));
}

// A host on a screen too small for the editor answers each resizeView with a smaller onSize. The
// editor takes the host's size, showing the largest step that fits it, asks for each smaller step
// at most once and never again for the size just refused: the sizes settle.
TEST_F(Vst3Views, SizesTheHostAnswersWithLessSettle) {
    struct Case {
        const char* what;
        float scale;   // the content scale the host gives with the editor open; 0: none
        Size offered;  // the size the host then gives; none: 0 x 0
        std::vector<Size> asked;
    };
    const Case cases[] = {
        {"the host's container", 0.0f, {2000, 1100}, {{1590, 879}, {1325, 733}, {1060, 586}, {795, 440}}},
        {"a larger content scale", 2.0f, {0, 0}, {{2120, 1172}, {1590, 879}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make();
        vst3_host::RunLoop loop;
        ShrinkingFrame frame(loop);
        IPlugView* v = view(frame);
        ASSERT_NE(v, nullptr);
        Parent parent(2300, 1300);
        ASSERT_EQ(attach(v, parent), kResultOk);
        const xcb_window_t editor = parent.children(parent.window).at(0);
        if (c.scale > 0.0f) {
            IPlugViewContentScaleSupport* scale = nullptr;
            ASSERT_EQ(v->queryInterface(IPlugViewContentScaleSupport::IID.data(), reinterpret_cast<void**>(&scale)),
                      kResultOk);
            EXPECT_EQ(scale->setContentScaleFactor(c.scale), kResultOk);
            scale->release();
        }
        if (c.offered.first > 0) {
            ViewRect r{0, 0, c.offered.first, c.offered.second};
            EXPECT_EQ(v->onSize(&r), kResultOk);
        }
        for (int tick = 0; tick < 200; ++tick) loop.fire();
        EXPECT_EQ(frame.asked, c.asked);
        ViewRect r{};
        ASSERT_EQ(v->getSize(&r), kResultOk);
        EXPECT_EQ((Size{r.right - r.left, r.bottom - r.top}), c.asked.back());
        // The editor's window is sized over its own connection: waited for, as a host would.
        EXPECT_TRUE(base::testing::eventually([&] {
            loop.fire();
            return parent.size(editor) == c.asked.back();
        }));
        EXPECT_EQ(frame.asked, c.asked);
        EXPECT_EQ(v->removed(), kResultOk);
        EXPECT_FALSE(x_errors(parent));
    }
}

// A host that lays out the plug-in's window itself drops the resizeView the editor sends from
// inside onSize; the editor asks again after onSize has returned, so the host's window, the
// editor's window and the view end at the same zoom step, without an empty band.
TEST_F(Vst3Views, AHostThatLaysOutTheWindowEndsAtTheStepTheEditorShows) {
    make();
    vst3_host::RunLoop loop;
    vst3_host::AllocatingFrame frame(loop);
    IPlugView* v = view(frame);
    ASSERT_NE(v, nullptr);
    Parent host(1060, 586);
    ASSERT_EQ(attach(v, host), kResultOk);
    const xcb_window_t editor = host.children(host.window).at(0);
    frame.size_host = [&](int32 w, int32 h) { host.resize(host.window, {w, h}); };
    frame.size_embedded = [&](int32 w, int32 h) { host.resize(editor, {w, h}); };
    const auto view_size = [&] {
        ViewRect r{};
        EXPECT_EQ(v->getSize(&r), kResultOk);
        return Size{r.right - r.left, r.bottom - r.top};
    };
    loop.run(50);

    struct Drag {
        Size to, step;
    };
    const Drag drags[] = {
        {{1400, 800}, {1325, 733}},   // between 1.25 and 1.5
        {{2000, 1000}, {1590, 879}},  // between 1.5 and 2.0
        {{1000, 700}, {795, 440}},    // below 1.0: the smallest step
        {{1060, 586}, {1060, 586}},   // a step: nothing to ask for
    };
    for (const Drag& d : drags) {
        SCOPED_TRACE(testing::Message() << d.to.first << " x " << d.to.second);
        frame.dropped.clear();
        frame.taken.clear();
        frame.allocate(v, d.to.first, d.to.second);
        (void)settled(loop, host, v);  // what it settled on is checked below
        EXPECT_TRUE(frame.dropped.empty());
        EXPECT_EQ(frame.taken.size(), d.to == d.step ? 0u : 1u);
        EXPECT_EQ(host.size(host.window), d.step);
        EXPECT_EQ(host.size(editor), d.step);
        EXPECT_EQ(view_size(), d.step);
        if (d.step == Size{1325, 733}) host.screenshot(host.window, "editor_vst3_laid_out_by_host.png");
    }
    EXPECT_EQ(v->removed(), kResultOk);
    EXPECT_FALSE(x_errors(host));
}

// A host that loads presets, hears notices and sizes views under one lock, with the editor open:
// the notice and the size of the preset's zoom reach it at the next tick of the frame's run loop,
// after the load has returned. A notice still held when the view is removed is dropped.
TEST_F(Vst3Views, APresetLoadReachesALockingHostAtTheViewsNextTick) {
    const auto end = testkit::run_in_child([&] {
        auto& p = make();
        vst3_host::LockingHost host;
        host.controller = p.controller;
        host.watched = {19};
        ASSERT_EQ(p.controller->setComponentHandler(&host), kResultOk);
        vst3_host::RunLoop loop;
        LockingFrame frame(loop, host.lock);
        IPlugView* v = view(frame);
        ASSERT_NE(v, nullptr);
        Parent parent(1600, 900);
        ASSERT_EQ(attach(v, parent), kResultOk);
        loop.run(50);
        const ParamValue cutoff = p.controller->plainParamToNormalized(19, 555.0);
        ASSERT_EQ(p.controller->setParamNormalized(19, cutoff), kResultOk);
        const auto saved = p.state();  // at zoom 1.0
        ASSERT_EQ(p.controller->setParamNormalized(19, p.controller->plainParamToNormalized(19, 5000.0)), kResultOk);
        ViewRect larger{0, 0, 1325, 733};  // zoom 1.25
        ASSERT_EQ(v->onSize(&larger), kResultOk);
        loop.run(50);
        frame.resizes.clear();
        const auto before = host.notices().size();

        ASSERT_EQ(host.load_preset(p, saved), kResultOk);
        EXPECT_NEAR(p.controller->getParamNormalized(19), cutoff, 1e-6);
        EXPECT_EQ(host.notices().size(), before);
        EXPECT_TRUE(frame.resizes.empty());
        loop.run(50);
        const auto got = host.notices();
        ASSERT_EQ(got.size(), before + 1);
        EXPECT_EQ(got.back().flags, kParamValuesChanged);
        ASSERT_EQ(got.back().values.size(), 1u);
        EXPECT_NEAR(got.back().values[0], cutoff, 1e-6);
        EXPECT_EQ(frame.resizes, (std::vector<Size>{{1060, 586}}));

        ASSERT_EQ(host.load_preset(p, saved), kResultOk);
        ASSERT_EQ(v->removed(), kResultOk);
        ASSERT_EQ(attach(v, parent), kResultOk);
        loop.run(50);
        EXPECT_EQ(host.notices().size(), before + 1);
        EXPECT_EQ(v->removed(), kResultOk);
    });
    EXPECT_EQ(end, testkit::ChildEnd::Passed);
}


// A host that loses the editor's request: it gives its size again before the request has gone (a
// host may, a few milliseconds after a corner drag), or refuses the request with no size in answer.
// The plug-in counts that size as asked all the same; the request is made again at the host's next
// size, so the host's window and the editor end at the same step, with no empty band.
TEST_F(Vst3Views, ARequestTheHostNeverGotIsMadeAgainAtItsNextSize) {
    make();
    vst3_host::RunLoop loop;
    Parent host(1060, 586);
    SizingFrame frame(loop, host);
    IPlugView* v = view(frame);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(attach(v, host), kResultOk);
    loop.run(50);
    struct Case {
        const char* host;
        int gives, refuse;  // the host's size given before the next tick; requests refused
        Size to, step;
    };
    const Case cases[] = {
        {"gives its size twice", 2, 0, {2040, 1104}, {1590, 879}},
        {"refuses, then gives its size again", 1, 1, {1400, 800}, {1325, 733}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        frame.asked.clear();
        frame.refuse = c.refuse;
        for (int i = 0; i < c.gives; ++i) frame.give(v, c.to);
        if (c.refuse > 0) {
            ASSERT_TRUE(base::testing::eventually([&] {
                loop.run(20);
                return !frame.asked.empty();
            }));
            frame.give(v, c.to);
        }
        EXPECT_TRUE(settled(loop, host, v));
        EXPECT_EQ(frame.asked, std::vector<Size>(static_cast<std::size_t>(c.refuse) + 1, c.step));
        EXPECT_EQ(host.size(host.window), c.step);
        host.screenshot(host.window, "editor_vst3_asked_again_" + std::to_string(c.step.first) + ".png");
    }
    EXPECT_EQ(v->removed(), kResultOk);
    EXPECT_FALSE(x_errors(host));
}

// A host that resizes its window without a word to the view (no onSize), as hosts that lay their
// window out themselves do: the editor fits the window's new size with the largest step that fits
// and asks for that step's size, which this host takes; the editor then fills its window.
TEST_F(Vst3Views, AWindowTheHostResizesWithoutAWordIsFitted) {
    if (!x11_host::have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
    make();
    vst3_host::RunLoop loop;
    Parent host(1060, 586);
    SizingFrame frame(loop, host);
    IPlugView* v = view(frame);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(attach(v, host), kResultOk);
    loop.run(50);
    for (const auto& c : x11_host::UNTOLD_RESIZES) {
        SCOPED_TRACE(testing::Message() << c.to.first << " x " << c.to.second);
        frame.asked.clear();
        ASSERT_TRUE(x11_host::resize_window(host.window, c.to));
        EXPECT_TRUE(settled(loop, host, v));
        EXPECT_EQ(frame.asked, (c.to == c.step ? std::vector<Size>{} : std::vector<Size>{c.step}));
        EXPECT_EQ(host.size(host.window), c.step);
        host.screenshot(host.window, "editor_vst3_fits_its_window_" + std::to_string(c.step.first) + ".png");
    }
    EXPECT_EQ(v->removed(), kResultOk);
    EXPECT_FALSE(x_errors(host));
}

}  // namespace
