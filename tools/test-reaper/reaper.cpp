#include "tools/test-reaper/reaper.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <thread>
#include <utility>

namespace test_reaper {

namespace {

using base::testing::ProcessStat;

// The processes below `root`, zombies too, read in one pass over /proc. A zombie's children are
// followed: the pass may have read a child before its parent ended and handed it on.
std::vector<std::pair<pid_t, ProcessStat>> below(pid_t root, const base::testing::Processes& processes) {
    std::map<pid_t, ProcessStat> all;
    base::testing::each_process(
        [&](const std::string& pid) {
            if (const auto stat = base::testing::process_stat(pid, processes))
                all[static_cast<pid_t>(std::strtol(pid.c_str(), nullptr, 10))] = *stat;
        },
        processes);
    std::vector<pid_t> parents{root};
    std::vector<std::pair<pid_t, ProcessStat>> out;
    for (std::size_t i = 0; i < parents.size(); ++i) {
        for (const auto& [pid, stat] : all) {
            if (stat.parent != parents[i]) continue;
            parents.push_back(pid);
            out.emplace_back(pid, stat);
        }
    }
    return out;
}

// Reaps the children of this process that have ended; answers whether any child is left.
bool reap_ended() {
    for (;;) {
        const pid_t pid = ::waitpid(-1, nullptr, WNOHANG | __WALL);
        if (pid == 0) return true;
        if (pid < 0 && errno != EINTR) return false;
    }
}

}  // namespace

std::vector<Process> descendants(pid_t root, const base::testing::Processes& processes) {
    std::vector<Process> out;
    for (const auto& [pid, stat] : below(root, processes)) {
        if (!stat.live) continue;
        if (auto name = base::testing::process_name(std::to_string(pid), processes)) out.push_back({pid, *name});
    }
    return out;
}

std::vector<Process> end_descendants() {
    std::vector<Process> found;
    std::set<pid_t> seen;
    // Until this process has no child left: whatever lives below it has a child of it above it, or
    // has been handed to it, while a pass over /proc may miss one being handed on.
    while (reap_ended()) {
        for (const auto& [pid, stat] : below(::getpid(), base::testing::this_machine())) {
            // Named before it is killed, which takes its command line. One that had begun to exit
            // when first found was not left running: it is waited for, not named. A zombie is
            // killed too, as what is left of its process may still run.
            if (seen.insert(pid).second && stat.live && !stat.ending)
                if (auto name = base::testing::process_name(std::to_string(pid))) found.push_back({pid, *name});
            ::kill(pid, SIGKILL);
        }
        // A killed process is gone once its parent (or this process) has reaped it.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return found;
}

std::string test_name(const std::vector<std::string>& command) {
    const std::string filter = "--gtest_filter=";
    std::string all;
    for (const auto& arg : command) {
        if (arg.rfind(filter, 0) == 0) return arg.substr(filter.size());
        all += (all.empty() ? "" : " ") + arg;
    }
    return all;
}

}  // namespace test_reaper
