#pragma once
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "base/testing/watchdog.h"

// Ending whatever a test started, together: the test starts each helper process as the leader of a
// process group of its own, so that all the helper starts in turn (a service a bus activates, a
// shell's children) goes with it, whether or not it has told the test who it started.
namespace base::testing {

// One process as /proc/<pid>/stat shows it, or none once it is gone.
struct ProcessStat {
    pid_t parent = 0;
    pid_t group = 0;
    bool live = false;  // neither a zombie nor being torn down
};
inline std::optional<ProcessStat> process_stat(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    const auto name_end = line.rfind(')');  // the name may hold spaces and parentheses
    if (name_end == std::string::npos || name_end + 4 >= line.size()) return std::nullopt;
    const char state = line[name_end + 2];
    char* rest = nullptr;
    ProcessStat stat;
    stat.parent = static_cast<pid_t>(std::strtol(line.c_str() + name_end + 4, &rest, 10));
    stat.group = static_cast<pid_t>(std::strtol(rest, nullptr, 10));
    stat.live = state != 'Z' && state != 'X' && state != 'x';
    return stat;
}

// A process's command line, its arguments separated by spaces; empty for a zombie or one gone.
inline std::string process_command(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/cmdline", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    while (!text.empty() && text.back() == '\0') text.pop_back();
    std::replace(text.begin(), text.end(), '\0', ' ');  // the arguments are NUL-separated
    return text;
}

// Calls f(pid) with each process's number, as /proc names it.
template <class F>
void each_process(F&& f) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) f(name);
    }
}

// Whether a live process (a zombie has ended) is in process group `group`.
inline bool group_alive(pid_t group) {
    bool alive = false;
    each_process([&](const std::string& pid) {
        const auto stat = process_stat(pid);
        alive = alive || (stat && stat->group == group && stat->live);
    });
    return alive;
}

// Whether a live process has `part` in its command line (a zombie's is empty): for a
// process whose number the test does not know, such as a daemon a mount helper starts.
inline bool command_running(const std::string& part) {
    bool running = false;
    each_process(
        [&](const std::string& pid) { running = running || process_command(pid).find(part) != std::string::npos; });
    return running;
}

// Once `leader`, a child of this process and its group's leader, has ended (the caller kills it
// first to end it early): kills what is left of the group, reaps the leader, and waits until no
// member is alive, however busy the machine. Reaping the leader last keeps the group's number
// from being reused meanwhile. Answers the leader's wait status (-1 when someone else reaped it).
inline int end_group(pid_t leader) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(leader), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    ::kill(-leader, SIGKILL);
    int status = -1;
    while (::waitpid(leader, &status, 0) < 0 && errno == EINTR) {
    }
    eventually([&] { return !group_alive(leader); });
    return status;
}

}  // namespace base::testing
