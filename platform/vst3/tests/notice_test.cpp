// Notices the plug-in raises while the host is inside one of its calls, under a host that loads
// state and hears notices under one lock: they reach it after the call, never from inside it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/vst3/idle_thread.h"
#include "platform/vst3/tests/fixture.h"
#include "testkit-plugin/child.h"

namespace vst3_face {
namespace {

using testkit::ChildEnd;
using testkit::fake::GAIN;
using testkit::fake::WAVE;

constexpr std::chrono::seconds LIMIT{20};

class NoticeTest : public FaceTest {
protected:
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
        host.controller = p.controller;
        host.watched = {GAIN, WAVE};
        ASSERT_EQ(p.controller->setComponentHandler(&host), kResultOk);
    }
};

// With the host's run loop the notice goes out at its next tick, on the loop's thread; without one,
// from the helper thread that drives the active instance. Either way the host reads the loaded
// values right after the load and again inside the notice.
TEST_F(NoticeTest, APresetLoadReachesALockingHostAfterTheLoad) {
    for (const bool run_loop : {true, false}) {
        SCOPED_TRACE(run_loop ? "run loop" : "helper thread");
        const auto end = testkit::run_in_child(
            [&] {
                vst3_host::RunLoop loop;
                vst3_host::HostApplication with_loop(&loop);
                auto& p = make(run_loop ? &with_loop : nullptr);
                vst3_host::LockingHost host;
                watch(host, p);
                const auto first = preset(p, 0.25, 1.0);
                const auto second = preset(p, 0.75, 0.0);
                ASSERT_EQ(p.setup(48000.0, 128), kResultOk);
                ASSERT_EQ(p.activate(true), kResultOk);

                ASSERT_EQ(host.load_preset(p, first), kResultOk);
                EXPECT_DOUBLE_EQ(p.controller->getParamNormalized(GAIN), 0.25);
                EXPECT_DOUBLE_EQ(p.controller->getParamNormalized(WAVE), 1.0);
                if (run_loop) {
                    EXPECT_TRUE(host.notices().empty()) << "not before the loop's next tick";
                    loop.fire();
                }
                ASSERT_TRUE(eventually([&] { return !host.notices().empty(); }));
                auto got = host.notices();
                ASSERT_EQ(got.size(), 1u);
                EXPECT_EQ(got[0].flags, kParamValuesChanged);
                EXPECT_EQ(got[0].values, (std::vector<ParamValue>{0.25, 1.0}));
                EXPECT_EQ(got[0].thread == std::this_thread::get_id(), run_loop);

                if (run_loop) {
                    // Two loads before a tick: the newer notice stands for both.
                    ASSERT_EQ(host.load_preset(p, second), kResultOk);
                    ASSERT_EQ(host.load_preset(p, first), kResultOk);
                    loop.fire();
                    loop.fire();
                    got = host.notices();
                    ASSERT_EQ(got.size(), 2u);
                    EXPECT_EQ(got[1].values, (std::vector<ParamValue>{0.25, 1.0}));

                    // A notice the face holds when it is terminated is dropped.
                    ASSERT_EQ(host.load_preset(p, second), kResultOk);
                    ASSERT_EQ(p.activate(false), kResultOk);
                    ASSERT_EQ(p.component->terminate(), kResultOk);
                    ASSERT_EQ(p.component->initialize(&with_loop), kResultOk);
                    ASSERT_EQ(p.controller->setComponentHandler(&host), kResultOk);
                    loop.fire();
                    EXPECT_EQ(host.notices().size(), 2u);
                }
                plug.reset();
            },
            LIMIT);
        EXPECT_EQ(end, ChildEnd::Passed);
    }
}

// A host may go on holding its lock after the load and deactivate the instance while the helper
// thread's notice waits for that lock: the helper stops without the host waiting for it.
TEST_F(NoticeTest, AHostHoldingItsLockStopsTheHelperWhileItsNoticeWaits) {
    const auto end = testkit::run_in_child(
        [&] {
            auto& p = make();
            vst3_host::LockingHost host;
            watch(host, p);
            const auto bytes = preset(p, 0.25, 1.0);
            ASSERT_EQ(p.setup(48000.0, 128), kResultOk);
            ASSERT_EQ(p.activate(true), kResultOk);
            {
                std::lock_guard<std::mutex> held(host.lock);
                vst3_host::MemoryStream s(bytes);
                ASSERT_EQ(p.component->setState(&s), kResultOk);
                ASSERT_TRUE(eventually([&] { return host.waiting.load() == 1; }));
                EXPECT_EQ(p.activate(false), kResultOk);
                EXPECT_FALSE(IdleThread::instance().running());
            }
            ASSERT_TRUE(eventually([&] { return host.notices().size() == 1; }));
            EXPECT_EQ(host.notices()[0].values, (std::vector<ParamValue>{0.25, 1.0}));
            // The helper starts again for the next activation.
            ASSERT_EQ(p.activate(true), kResultOk);
            EXPECT_TRUE(IdleThread::instance().running());
            const int ticks = testkit::fake::probe().timer_ticks.load();
            EXPECT_TRUE(eventually([&] { return testkit::fake::probe().timer_ticks.load() > ticks; }));
            plug.reset();
            EXPECT_FALSE(IdleThread::instance().running());
        },
        LIMIT);
    EXPECT_EQ(end, ChildEnd::Passed);
}

}  // namespace
}  // namespace vst3_face
