/*
 * Checks how instances are driven on their main thread: timer periods are raised to a minimum, a
 * helper thread ticks active instances when the host gives no run loop, the host's run loop does
 * it when there is one, and an audio-thread log line waits for the main thread. Each test counts
 * events on the fake plug-in's probe and compares them with a baseline taken just before.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/vst3/idle_thread.h"
#include "platform/vst3/tests/fixture.h"

namespace vst3_face {
namespace {

using Clock = std::chrono::steady_clock;

using ThreadsTest = FaceTest;

TEST_F(ThreadsTest, TimerPeriodsAreRaisedToThirtyMilliseconds) {
    make();
    ASSERT_EQ(component().timer_periods(), std::vector<std::uint32_t>{MIN_TIMER_PERIOD_MS});
    EXPECT_EQ(MIN_TIMER_PERIOD_MS, 30u);
    // The fake asks for a shorter period than the minimum, so the one registered period shows that
    // it was raised.
    EXPECT_GT(MIN_TIMER_PERIOD_MS, testkit::fake::TIMER_PERIOD_MS);
}

TEST_F(ThreadsTest, HelperThreadDrivesActiveInstancesWithoutRunLoop) {
    auto& probe = testkit::fake::probe();
    auto& p = make();
    ASSERT_FALSE(component().driven_by_run_loop());
    ASSERT_EQ(p.setup(48000.0, 128), kResultOk);
    // Setup alone starts no helper thread; only activation does.
    EXPECT_FALSE(IdleThread::instance().running());

    ASSERT_EQ(p.activate(true), kResultOk);
    EXPECT_TRUE(IdleThread::instance().running());
    const int ticks = probe.timer_ticks.load();
    EXPECT_TRUE(eventually([&] { return probe.timer_ticks.load() > ticks; }));

    // A callback the plug-in asks for on the audio thread runs on the helper thread.
    const int callbacks = probe.main_callbacks.load();
    // This makes the fake ask for a main-thread callback from inside process.
    probe.request_callback_in_process = true;
    ASSERT_EQ(p.process(128), kResultOk);
    EXPECT_TRUE(eventually([&] { return probe.main_callbacks.load() > callbacks; }));

    // Meanwhile the UI thread keeps calling in: never two main threads at once.
    const auto until = Clock::now() + std::chrono::milliseconds(100);
    String128 text{};
    while (Clock::now() < until) {
        (void)p.controller->getParamNormalized(testkit::fake::GAIN);
        (void)p.controller->getParamStringByValue(testkit::fake::WAVE, 0.5, text);
    }
    // The helper thread and this thread both call in, so any overlap would show here.
    EXPECT_EQ(probe.overlapping_main_calls.load(), 0);

    ASSERT_EQ(p.activate(false), kResultOk);
    EXPECT_FALSE(IdleThread::instance().running());
    const int stopped = probe.timer_ticks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    // Once the only active instance is deactivated, the helper stops; 80 ms is more than two
    // minimum periods without a tick.
    EXPECT_EQ(probe.timer_ticks.load(), stopped) << "inactive instances are not called";
}

TEST_F(ThreadsTest, HostRunLoopDrivesTheInstanceInstead) {
    auto& probe = testkit::fake::probe();
    vst3_host::RunLoop loop;
    vst3_host::HostApplication with_loop(&loop);
    auto& p = make(&with_loop);
    ASSERT_TRUE(component().driven_by_run_loop());
    ASSERT_EQ(loop.timers.size(), 1u);
    // With a run loop, one timer is registered on it at the helper's period, and no helper thread
    // is started.
    EXPECT_EQ(loop.timers[0].ms, static_cast<linux_ui::TimerInterval>(HELPER_PERIOD_MS));

    ASSERT_EQ(p.setup(48000.0, 128), kResultOk);
    ASSERT_EQ(p.activate(true), kResultOk);
    EXPECT_FALSE(IdleThread::instance().running());

    const int ticks = probe.timer_ticks.load();
    // Sleeping past one minimum period makes sure the first fire finds the timer due.
    std::this_thread::sleep_for(std::chrono::milliseconds(MIN_TIMER_PERIOD_MS + 5));
    const auto first = Clock::now();
    loop.fire();
    EXPECT_GT(probe.timer_ticks.load(), ticks);
    loop.fire();  // not due again yet, unless a machine this slow let a whole period pass meanwhile
    // Exactly one tick is checked only when less than a period passed, so a slow machine cannot
    // fail the test.
    if (Clock::now() - first < std::chrono::milliseconds(MIN_TIMER_PERIOD_MS)) {
        EXPECT_EQ(probe.timer_ticks.load(), ticks + 1);
    }

    const int callbacks = probe.main_callbacks.load();
    probe.request_callback_in_process = true;
    ASSERT_EQ(p.process(128), kResultOk);
    loop.fire();
    // A callback asked for on the audio thread is run by the loop's next fire, exactly once.
    EXPECT_EQ(probe.main_callbacks.load(), callbacks + 1);

    plug.reset();
    EXPECT_TRUE(loop.timers.empty()) << "terminate unregisters its timer";
}

// The scheduling policy of this process's thread with the given name; -1 when there is none.
int policy_of_thread_named(const std::string& name) {
    // Each entry is one thread, named by its kernel id; its comm file holds the thread's name.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name)
            return sched_getscheduler(static_cast<pid_t>(std::stol(task.path().filename().string())));
    }
    return -1;
}

TEST_F(ThreadsTest, HelperThreadRunsAtNormalPriorityUnderItsOwnName) {
    auto& p = make();
    ASSERT_EQ(p.setup(48000.0, 128), kResultOk);
    // A host that activates from a thread of another policy (a real-time one needs privileges a
    // test does not have; batch shows the same inheritance).
    tresult activated = kInternalError;
    std::thread host_thread([&] {
        const sched_param none{};
        // SCHED_BATCH takes only priority 0, hence the zeroed parameters.
        ASSERT_EQ(pthread_setschedparam(pthread_self(), SCHED_BATCH, &none), 0);
        activated = p.activate(true);
    });
    host_thread.join();
    ASSERT_EQ(activated, kResultOk);
    ASSERT_TRUE(IdleThread::instance().running());
    // The helper must not inherit the activating thread's batch policy; eventually allows for the
    // thread still starting up.
    EXPECT_TRUE(eventually([] { return policy_of_thread_named(HELPER_THREAD_NAME) == SCHED_OTHER; }));
    ASSERT_EQ(p.activate(false), kResultOk);
}

TEST_F(ThreadsTest, TheAudioThreadLogsThroughTheMainThread) {
    vst3_host::RunLoop loop;
    vst3_host::HostApplication with_loop(&loop);
    auto& p = make(&with_loop);
    ASSERT_EQ(p.setup(48000.0, 128), kResultOk);
    ASSERT_EQ(p.activate(true), kResultOk);
    ::testing::internal::CaptureStderr();
    testkit::fake::probe().log_in_process = true;
    const tresult processed = p.process(128);
    const std::string during = ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    loop.fire();
    const std::string after = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(processed, kResultOk);
    // Stderr is captured around process alone, then around the loop's fire, so each capture shows
    // which thread wrote.
    EXPECT_EQ(during, "") << "stdio takes a lock: nothing written from the audio thread";
    EXPECT_EQ(after, std::string(testkit::fake::ID) + ": " + testkit::fake::LOG_LINE + "\n");
    plug.reset();  // terminate unregisters from the loop while it still exists
}

}  // namespace
}  // namespace vst3_face
