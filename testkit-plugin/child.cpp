#include "testkit-plugin/child.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

namespace testkit {

ChildEnd run_in_child(const std::function<void()>& body, std::chrono::milliseconds limit) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) return ChildEnd::Died;
    if (pid == 0) {
        // Only the body's own failures count: the child inherits those of the cases before it.
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const ::testing::TestResult* result = test != nullptr ? test->result() : nullptr;
        const int before = result != nullptr ? result->total_part_count() : 0;
        body();
        bool failed = result == nullptr && ::testing::Test::HasFailure();
        for (int i = before; result != nullptr && i < result->total_part_count(); ++i)
            failed = failed || result->GetTestPartResult(i).failed();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(failed ? 1 : 0);
    }
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0) return ChildEnd::Died;
        if (std::chrono::steady_clock::now() >= end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return ChildEnd::TimedOut;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!WIFEXITED(status)) return ChildEnd::Died;
    return WEXITSTATUS(status) == 0 ? ChildEnd::Passed : ChildEnd::Failed;
}

void PrintTo(ChildEnd end, std::ostream* out) {
    switch (end) {
        case ChildEnd::Passed: *out << "passed"; break;
        case ChildEnd::Failed: *out << "failed (see the child's messages above)"; break;
        case ChildEnd::TimedOut: *out << "did not finish in time (deadlocked), killed"; break;
        case ChildEnd::Died: *out << "died"; break;
    }
}

}  // namespace testkit
