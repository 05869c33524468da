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
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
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
