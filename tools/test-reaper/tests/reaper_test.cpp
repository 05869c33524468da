#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "tools/test-reaper/reaper.h"

// The launcher end to end: each case runs a shell command under it as ctest would, and checks how
// the launcher ends, what it says, and that nothing it was given outlives it.
namespace {

struct Reaped {
    int status = -1;
    std::string output;
};

Reaped reaped(const std::string& command, const std::string& extra_arg = "") {
    const std::string line =
        "exec " + std::string(QEL7D_TEST_REAPER) + " sh -c '" + command + "' sh " + extra_arg + " 2>&1";
    Reaped run;
    FILE* out = ::popen(line.c_str(), "r");
    if (out == nullptr) return run;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out) != nullptr) run.output += buffer;
    run.status = ::pclose(out);
    return run;
}

// Whether any process's command line is exactly `command`.
bool running(const std::string& command) {
    for (const auto& p : test_reaper::descendants(0))
        if (p.command == command) return true;
    return false;
}

TEST(TestReaper, ATestThatEndsItsProcessesPassesAsItEnded) {
    const struct {
        const char* command;
        int code;
    } cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"exit 77", 77}, {"sleep 0.01 & wait; exit 0", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const Reaped run = reaped(c.command);
        ASSERT_TRUE(WIFEXITED(run.status));
        EXPECT_EQ(WEXITSTATUS(run.status), c.code);
        EXPECT_EQ(run.output, "");
    }
}

TEST(TestReaper, ATestKilledBySignalEndsTheLauncherTheSameWay) {
    const Reaped run = reaped("kill -SEGV $$");
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
}

// A child left running, one moved out of the test's session and orphaned, and one stopped: each
// is named with the test, killed, and fails the run, whatever the test's own exit.
TEST(TestReaper, AProcessLeftBehindIsNamedKilledAndFailsTheRun) {
    // Sleeps of this run alone, should another run of the suite be under way.
    const auto left = [](int n) { return fmt::format("sleep 600{}.{}", n, ::getpid()); };
    const struct {
        std::string command;
        std::string left;
    } cases[] = {
        {left(1) + " & exit 0", left(1)},
        {"(setsid " + left(2) + " &); exit 0", left(2)},
        {left(3) + " & kill -STOP $!; exit 77", left(3)},
        {left(4) + " & exit 5", left(4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const Reaped run = reaped(c.command, "--gtest_filter=Suite.Leaky");
        ASSERT_TRUE(WIFEXITED(run.status));
        EXPECT_EQ(WEXITSTATUS(run.status), 1);
        EXPECT_NE(run.output.find("Suite.Leaky left 1 process behind"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(c.left), std::string::npos) << run.output;
        EXPECT_FALSE(running(c.left));
    }
}

TEST(TestReaper, KnowsATestByItsFilterElseByItsCommand) {
    EXPECT_EQ(test_reaper::test_name({"/b/x_tests", "--gtest_filter=Portal.Drop", "--gtest_also_run_disabled_tests"}),
              "Portal.Drop");
    EXPECT_EQ(test_reaper::test_name({"/s/with_xvfb.sh", "/b/editor_tests"}), "/s/with_xvfb.sh /b/editor_tests");
}

}  // namespace
