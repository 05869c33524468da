// What the face sends its host (edits, restart requests, sizes for the view), under a host that
// loads state and takes edits and notices under one lock, and records where each call came from:
// every one comes from the host's UI thread after the face has let go of its own lock, none from
// inside a state load, from the helper thread or after terminate.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/vst3/idle_thread.h"
#include "platform/vst3/tests/fixture.h"
#include "testkit-plugin/child.h"
#include "testkit-plugin/hostile_hosts.h"

namespace vst3_face {
namespace {

using testkit::ChildEnd;
using testkit::fake::GAIN;
using testkit::fake::WAVE;
using Calls = std::vector<vst3_host::LockingHost::Call>;

constexpr auto LIMIT = base::testing::WATCHDOG;

class NoticeTest : public FaceTest {
protected:
    explicit NoticeTest(testkit::fake::Gui gui = testkit::fake::Gui::None) : FaceTest(gui) {}
    // The instance's state with Gain and Wave at the given values; afterwards they are elsewhere,
    // so a load shows. The instance is inactive.
    static std::vector<std::uint8_t> preset(vst3_host::Plug& p, ParamValue gain, ParamValue wave) {
        EXPECT_EQ(p.controller->setParamNormalized(GAIN, gain), kResultOk);
        EXPECT_EQ(p.controller->setParamNormalized(WAVE, wave), kResultOk);
        auto bytes = p.state();
        EXPECT_EQ(p.controller->setParamNormalized(GAIN, 1.0 - gain), kResultOk);
        EXPECT_EQ(p.controller->setParamNormalized(WAVE, 1.0 - wave), kResultOk);
        return bytes;
    }
    static void watch(vst3_host::LockingHost& host, vst3_host::Plug& p) {
        host.component = p.component;
        host.controller = p.controller;
        host.watched = {GAIN, WAVE};
        ASSERT_EQ(p.controller->setComponentHandler(&host), kResultOk);
    }
    // The kinds of the calls in order, like "bper".
    static std::string kinds(const Calls& calls) {
        std::string out;
        for (const auto& c : calls) out += c.kind;
        return out;
    }
    // Every call came from this thread, the host's UI thread, with the face's lock let go.
    static void expect_from_ui_thread_unlocked(const Calls& calls) {
        for (const auto& c : calls) {
            SCOPED_TRACE(testing::Message() << "call " << c.kind);
            EXPECT_EQ(c.thread, std::this_thread::get_id());
            EXPECT_FALSE(c.face_locked);
        }
    }
    // The instrument's editor gesture (an edit of Gain to 0.5), reported while processing on an
    // audio thread of its own.
    static void edit_on_audio_thread(vst3_host::Plug& p) {
        std::thread audio([&] {
            p.events.note_on(3, 0, 127, 1.0f);
            EXPECT_EQ(p.process(64), kResultOk);
        });
        audio.join();
    }
};

// With the host's run loop, the values notice of a load goes out at the loop's next tick; edits the
// instance had pending meanwhile go at the end of the host's next call after the load, not at its end.
TEST_F(NoticeTest, APresetLoadReachesALockingHostAtTheRunLoopsNextTick) {
    const auto end = testkit::run_in_child(
        [&] {
            vst3_host::RunLoop loop;
            vst3_host::HostApplication with_loop(&loop);
            auto& p = make(&with_loop);
            vst3_host::LockingHost host;
            watch(host, p);
            const auto first = preset(p, 0.25, 1.0);
            const auto second = preset(p, 0.75, 0.0);
            ASSERT_EQ(p.setup(48000.0, 128), kResultOk);
            ASSERT_EQ(p.activate(true), kResultOk);
            edit_on_audio_thread(p);

            ASSERT_EQ(host.load_preset(p, first), kResultOk);
            EXPECT_TRUE(host.calls().empty()) << "nothing from inside the load";
            EXPECT_DOUBLE_EQ(p.controller->getParamNormalized(GAIN), 0.25);
            EXPECT_DOUBLE_EQ(p.controller->getParamNormalized(WAVE), 1.0);
            EXPECT_EQ(kinds(host.calls()), "bpe") << "the notice waits for the loop's next tick";
            loop.fire();
            auto got = host.calls();
            ASSERT_EQ(kinds(got), "bper");
            EXPECT_DOUBLE_EQ(got[1].value, 0.25);
            EXPECT_EQ(got[3].flags, kParamValuesChanged);
            EXPECT_EQ(got[3].values, (std::vector<ParamValue>{0.25, 1.0}));
            expect_from_ui_thread_unlocked(got);

            // Two loads before a tick: the newer notice stands for both.
            ASSERT_EQ(host.load_preset(p, second), kResultOk);
            ASSERT_EQ(host.load_preset(p, first), kResultOk);
            loop.fire();
            loop.fire();
            got = host.notices();
            ASSERT_EQ(got.size(), 2u);
            EXPECT_EQ(got[1].values, (std::vector<ParamValue>{0.25, 1.0}));
            expect_from_ui_thread_unlocked(got);

            // A notice the face holds when it is terminated is dropped.
            ASSERT_EQ(host.load_preset(p, second), kResultOk);
            ASSERT_EQ(p.activate(false), kResultOk);
            ASSERT_EQ(p.component->terminate(), kResultOk);
            ASSERT_EQ(p.component->initialize(&with_loop), kResultOk);
            ASSERT_EQ(p.controller->setComponentHandler(&host), kResultOk);
            loop.fire();
            EXPECT_EQ(host.notices().size(), 2u);
            plug.reset();
        },
        LIMIT);
    EXPECT_EQ(end, ChildEnd::Passed);
}

// Without a run loop, the values notice of a load is dropped: the host that loaded the state reads
// the values itself. The helper thread that drives the active instance sends nothing, also while
// the host holds its lock and terminates the instance, and it starts and stops with activation.
TEST_F(NoticeTest, WithoutARunLoopALoadsNoticeIsDroppedAndTheHelperSendsNothing) {
    const auto end = testkit::run_in_child(
        [&] {
            auto& p = make();
            vst3_host::LockingHost host;
            watch(host, p);
            const auto bytes = preset(p, 0.25, 1.0);
            ASSERT_EQ(p.setup(48000.0, 128), kResultOk);
            ASSERT_EQ(p.activate(true), kResultOk);
            ASSERT_TRUE(IdleThread::instance().running());

            ASSERT_EQ(host.load_preset(p, bytes), kResultOk);
            std::this_thread::sleep_for(std::chrono::milliseconds(10 * HELPER_PERIOD_MS));
            EXPECT_DOUBLE_EQ(p.controller->getParamNormalized(GAIN), 0.25);
            EXPECT_DOUBLE_EQ(p.controller->getParamNormalized(WAVE), 1.0);

            // The helper stops with deactivation and starts again for the next activation.
            ASSERT_EQ(p.activate(false), kResultOk);
            EXPECT_FALSE(IdleThread::instance().running());
            ASSERT_EQ(p.activate(true), kResultOk);
            EXPECT_TRUE(IdleThread::instance().running());
            const int ticks = testkit::fake::probe().timer_ticks.load();
            EXPECT_TRUE(eventually([&] { return testkit::fake::probe().timer_ticks.load() > ticks; }));

            // A host that goes on holding its lock after a load and ends the instance meanwhile.
            {
                std::lock_guard<std::mutex> held(host.lock);
                vst3_host::MemoryStream s(bytes);
                ASSERT_EQ(p.component->setState(&s), kResultOk);
                std::this_thread::sleep_for(std::chrono::milliseconds(10 * HELPER_PERIOD_MS));
                EXPECT_EQ(p.activate(false), kResultOk);
                EXPECT_FALSE(IdleThread::instance().running());
                EXPECT_EQ(p.component->terminate(), kResultOk);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10 * HELPER_PERIOD_MS));
            EXPECT_EQ(kinds(host.calls()), "");
            plug.reset();
        },
        LIMIT);
    EXPECT_EQ(end, ChildEnd::Passed);
}

// Edits the plug-in reports, while processing or in a flush of a parameter the host set, reach the
// host at the end of its next call on the UI thread with the face's lock let go; meanwhile another
// thread of the host loads a preset under the lock the host takes in performEdit.
TEST_F(NoticeTest, EditsReachTheHostOnItsUiThreadWhileItsOtherThreadLoadsAPreset) {
    for (const bool audio : {true, false}) {
        SCOPED_TRACE(audio ? "reported while processing" : "reported in a parameter flush");
        const auto end = testkit::run_in_child(
            [&] {
                auto& p = make();
                vst3_host::LockingHost host;
                watch(host, p);
                host.load_on_next_edit(preset(p, 0.75, 1.0));
                if (audio) {
                    ASSERT_EQ(p.setup(48000.0, 128), kResultOk);
                    ASSERT_EQ(p.activate(true), kResultOk);
                    edit_on_audio_thread(p);
                    EXPECT_TRUE(host.calls().empty()) << "never from the audio thread";
                    (void)p.controller->getParamNormalized(WAVE);
                } else {
                    testkit::fake::probe().edit_in_flush = true;
                    ASSERT_EQ(p.controller->setParamNormalized(WAVE, 0.0), kResultOk);
                }
                const auto got = host.calls();
                ASSERT_EQ(kinds(got), "bpe");
                for (const auto& c : got) EXPECT_EQ(c.id, GAIN);
                EXPECT_DOUBLE_EQ(got[1].value, 0.25);
                expect_from_ui_thread_unlocked(got);
                EXPECT_EQ(host.loads.load(), 1);
                EXPECT_DOUBLE_EQ(p.controller->getParamNormalized(GAIN), 0.75);
                if (audio) {
                    EXPECT_EQ(p.activate(false), kResultOk);
                }
                plug.reset();
            },
            LIMIT);
        EXPECT_EQ(end, ChildEnd::Passed);
    }
}

// A host that loads plug-ins in the background initializes the instance on a loader thread and
// makes every other call from its UI thread, which ticks the run loop: each load's values notice
// reaches it there, at the tick after the load.
TEST_F(NoticeTest, AHostThatInitializesOnALoaderThreadGetsEachLoadsNoticeOnItsUiThread) {
    const auto end = testkit::run_in_child(
        [&] {
            vst3_host::RunLoop loop;
            vst3_host::HostApplication with_loop(&loop);
            std::thread loader([&] { make(&with_loop); });
            loader.join();
            auto& p = *plug;
            vst3_host::LockingHost host;
            watch(host, p);
            for (int i = 0; i < 5; ++i) {
                SCOPED_TRACE(testing::Message() << "load " << i);
                const ParamValue gain = 0.1 * (i + 1);
                ASSERT_EQ(host.load_preset(p, preset(p, gain, 1.0)), kResultOk);
                loop.fire();
                const auto got = host.notices();
                ASSERT_EQ(got.size(), static_cast<std::size_t>(i + 1));
                EXPECT_EQ(got.back().values, (std::vector<ParamValue>{gain, 1.0}));
            }
            expect_from_ui_thread_unlocked(host.calls());
            plug.reset();
        },
        LIMIT);
    EXPECT_EQ(end, ChildEnd::Passed);
}

// A second thread of the host sets parameters while the UI thread's run loop hands the host the
// edits the plug-in reports: they arrive whole, in order, on the UI thread (and, under the thread
// sanitizer, with no data race).
TEST_F(NoticeTest, ASecondHostThreadCallingMeanwhileLeavesTheSendingToTheUiThread) {
    constexpr int BLOCKS = 200;
    vst3_host::RunLoop loop;
    vst3_host::HostApplication with_loop(&loop);
    auto& p = make(&with_loop);
    vst3_host::LockingHost host;
    host.controller = p.controller;
    ASSERT_EQ(p.controller->setComponentHandler(&host), kResultOk);
    ASSERT_EQ(p.setup(48000.0, 128), kResultOk);
    ASSERT_EQ(p.activate(true), kResultOk);
    std::atomic<bool> stop{false};
    std::thread other([&] {
        for (int i = 0; !stop.load(); ++i) (void)p.controller->setParamNormalized(WAVE, (i % 4) / 3.0);
    });
    for (int b = 0; b < BLOCKS; ++b) {
        edit_on_audio_thread(p);
        loop.fire();
    }
    stop = true;
    other.join();
    const auto got = host.calls();
    std::string want;
    for (int b = 0; b < BLOCKS; ++b) want += "bpe";
    EXPECT_EQ(kinds(got), want);
    expect_from_ui_thread_unlocked(got);
    EXPECT_EQ(p.activate(false), kResultOk);
    plug.reset();
}

class NoticeViewTest : public NoticeTest {
protected:
    NoticeViewTest() : NoticeTest(testkit::fake::Gui::X11) {}
};

// A size the editor asks for reaches the host's frame on the UI thread with the face's lock let go:
// at the end of the call it was asked in, or, asked inside onSize, at the run loop's next tick or
// without a run loop at the end of the host's next call.
TEST_F(NoticeViewTest, SizesTheEditorAsksForReachTheFrameOnTheUiThreadUnlocked) {
    for (const bool run_loop : {true, false}) {
        SCOPED_TRACE(run_loop ? "run loop" : "no run loop");
        auto& p = make();
        vst3_host::RunLoop loop;
        vst3_host::LockingHost host;
        host.component = p.component;
        host.frame.loop = run_loop ? &loop : nullptr;
        IPlugView* v = p.controller->createView("editor");
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(v->setFrame(&host.frame), kResultOk);
        ASSERT_EQ(v->attached(reinterpret_cast<void*>(std::uintptr_t{1}), kPlatformTypeX11EmbedWindowID), kResultOk);
        EXPECT_EQ(component().driven_by_run_loop(), run_loop);

        IPlugViewContentScaleSupport* scale = nullptr;
        ASSERT_EQ(v->queryInterface(IPlugViewContentScaleSupport::IID.data(), reinterpret_cast<void**>(&scale)),
                  kResultOk);
        EXPECT_EQ(scale->setContentScaleFactor(2.0f), kResultOk);
        scale->release();
        auto got = host.calls();
        ASSERT_EQ(kinds(got), "z");
        EXPECT_EQ(got[0].rect.right - got[0].rect.left, 200);

        ViewRect r{0, 0, 300, 150};
        EXPECT_EQ(v->onSize(&r), kResultOk);  // the instrument asks for the size it was given
        EXPECT_EQ(kinds(host.calls()), "z") << "never from inside onSize";
        if (run_loop) {
            // A host's own size handling asks for the size after onSize: still nothing from within it.
            ASSERT_EQ(v->getSize(&r), kResultOk);
            EXPECT_EQ(kinds(host.calls()), "z") << "pending until the tick";
            loop.fire();
        } else {
            ASSERT_EQ(v->getSize(&r), kResultOk);
        }
        got = host.calls();
        ASSERT_EQ(kinds(got), "zz");
        EXPECT_EQ(got[1].rect.right - got[1].rect.left, 300);
        expect_from_ui_thread_unlocked(got);

        EXPECT_EQ(v->removed(), kResultOk);
        v->release();
        plug.reset();
    }
}

// The same host opens the editor on its UI thread: each size the editor asks for reaches the frame
// there, at the tick after it was asked for or, with no run loop, at the end of that call.
TEST_F(NoticeViewTest, AHostThatInitializesOnALoaderThreadGetsEachSizeOnItsUiThread) {
    for (const bool run_loop : {true, false}) {
        SCOPED_TRACE(run_loop ? "run loop" : "no run loop");
        vst3_host::RunLoop loop;
        std::thread loader([&] { make(); });
        loader.join();
        auto& p = *plug;
        vst3_host::LockingHost host;
        host.frame.loop = run_loop ? &loop : nullptr;
        IPlugView* v = p.controller->createView("editor");
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(v->setFrame(&host.frame), kResultOk);
        ASSERT_EQ(v->attached(reinterpret_cast<void*>(std::uintptr_t{1}), kPlatformTypeX11EmbedWindowID), kResultOk);
        IPlugViewContentScaleSupport* scale = nullptr;
        ASSERT_EQ(v->queryInterface(IPlugViewContentScaleSupport::IID.data(), reinterpret_cast<void**>(&scale)),
                  kResultOk);
        for (int i = 1; i <= 5; ++i) {
            EXPECT_EQ(scale->setContentScaleFactor(static_cast<float>(i)), kResultOk);
            loop.fire();
            const auto got = host.calls();
            ASSERT_EQ(got.size(), static_cast<std::size_t>(i));
            EXPECT_EQ(got.back().rect.right - got.back().rect.left, 200);  // the editor's size
        }
        scale->release();
        expect_from_ui_thread_unlocked(host.calls());
        EXPECT_EQ(v->removed(), kResultOk);
        v->release();
        plug.reset();
    }
}

}  // namespace
}  // namespace vst3_face
