#include "tools/test-reaper/reaper.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include "base/testing/process_group.h"

namespace test_reaper {

namespace {

using base::testing::ProcessStat;

std::map<pid_t, ProcessStat> all_processes() {
    std::map<pid_t, ProcessStat> out;
    base::testing::each_process([&](const std::string& pid) {
        if (const auto stat = base::testing::process_stat(pid))
            out[static_cast<pid_t>(std::strtol(pid.c_str(), nullptr, 10))] = *stat;
    });
    return out;
}

// The command line, or the kernel's name for a process without one ("[kworker]").
std::string command_of(pid_t pid) {
    std::string text = base::testing::process_command(std::to_string(pid));
    if (!text.empty()) return text;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::getline(comm, text);
    return "[" + text + "]";
}

void reap_waiting() {
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

}  // namespace

std::vector<Process> descendants(pid_t root) {
    const auto processes = all_processes();
    std::vector<pid_t> below{root};
    std::vector<Process> out;
    for (std::size_t i = 0; i < below.size(); ++i) {
        for (const auto& [pid, entry] : processes) {
            if (entry.parent != below[i] || !entry.live) continue;
            below.push_back(pid);
            out.push_back({pid, command_of(pid)});
        }
    }
    return out;
}

std::vector<Process> end_descendants() {
    std::vector<Process> found;
    for (;;) {
        reap_waiting();
        const auto now = descendants(::getpid());
        if (now.empty()) return found;
        for (const auto& p : now) {
            ::kill(p.pid, SIGKILL);
            const bool seen = std::any_of(found.begin(), found.end(), [&](const Process& f) { return f.pid == p.pid; });
            if (!seen) found.push_back(p);
        }
        // A killed process is gone once its parent (or this process) has reaped it.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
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
