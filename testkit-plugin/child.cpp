#include "testkit-plugin/child.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "base/testing/process_group.h"

namespace testkit {

namespace {

// In the child: only the body's own failures count, as it inherits those of the cases before it.
[[noreturn]] void run_body(const std::function<void()>& body) {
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

// Whether the child has ended, left unreaped so its group's number stays its own.
bool ended(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
}

}  // namespace

// The child leads a process group of its own and dies with this thread, so whatever the body
// starts ends with it, whether it finishes, hangs or the test process itself dies.
ChildEnd run_in_child(const std::function<void()>& body, std::chrono::milliseconds limit) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) return ChildEnd::Died;
    if (pid == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);
        run_body(body);
    }
    setpgid(pid, pid);  // whichever of the two runs first
    const auto end = std::chrono::steady_clock::now() + limit;
    bool timed_out = false;
    while (!ended(pid) && !timed_out) {
        timed_out = std::chrono::steady_clock::now() >= end;
        if (!timed_out) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (timed_out) kill(pid, SIGKILL);
    const int status = base::testing::end_group(pid);
    if (timed_out) return ChildEnd::TimedOut;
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
