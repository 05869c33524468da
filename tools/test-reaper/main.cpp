#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/test-reaper/reaper.h"

extern char** environ;

// qel7d-test-reaper PROGRAM [ARGS...]
// Runs one test as the child subreaper of every process it starts, so none it leaves behind can
// slip away to init. Once the test has ended, any process still alive below this one is named with
// the test and killed, and the run fails (exit 1); otherwise the test's own exit passes through
// unchanged, a death by signal included. The suite's tests all run under it (see cmake/component.cmake).
namespace {

volatile sig_atomic_t test_pid = 0;

// An interrupt or stop meant for the test reaches it; this process goes on to clean up after it.
void pass_on_signal(int sig) {
    if (test_pid > 0) ::kill(test_pid, sig);
}

void forward_signals() {
    struct sigaction action {};
    action.sa_handler = pass_on_signal;
    sigemptyset(&action.sa_mask);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(sig, &action, nullptr);
}

// Waits for the test, reaping on the way whatever the test orphaned that has ended.
int wait_for(pid_t pid) {
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(-1, &status, 0);
        if (done == pid) return status;
        if (done < 0 && errno != EINTR) return W_EXITCODE(127, 0);
    }
}

// Ends as the test ended: with its exit code, or by the same signal (without a second core dump).
int end_as(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    const int sig = WTERMSIG(status);
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(sig);
    return 128 + sig;
}

void report(const std::string& test, const std::vector<test_reaper::Process>& left) {
    std::fprintf(stderr, "qel7d-test-reaper: %s left %zu process%s behind, killed now:\n", test.c_str(), left.size(),
                 left.size() == 1 ? "" : "es");
    for (const auto& p : left) std::fprintf(stderr, "  %d %s\n", static_cast<int>(p.pid), p.command.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: qel7d-test-reaper PROGRAM [ARGS...]\n");
        return 2;
    }
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) std::perror("qel7d-test-reaper: cannot become a subreaper");
    forward_signals();
    pid_t pid = 0;
    if (const int e = ::posix_spawnp(&pid, argv[1], nullptr, nullptr, argv + 1, environ); e != 0) {
        std::fprintf(stderr, "qel7d-test-reaper: cannot run %s: %s\n", argv[1], std::strerror(e));
        return 127;
    }
    test_pid = pid;
    const int status = wait_for(pid);
    test_pid = 0;
    const auto left = test_reaper::end_descendants();
    if (left.empty()) return end_as(status);
    report(test_reaper::test_name(std::vector<std::string>(argv + 1, argv + argc)), left);
    return 1;
}
