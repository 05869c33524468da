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
#include <string>

#include "base/testing/watchdog.h"

// Ending whatever a test started, together: the test starts each helper process as the leader of a
// process group of its own, so that all the helper starts in turn (a service a bus activates, a
// shell's children) goes with it, whether or not it has told the test who it started.
namespace base::testing {

// Whether a live process (a zombie has ended) is in process group `group`.
inline bool group_alive(pid_t group) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string line;
        if (!std::getline(in, line)) continue;
        const auto name_end = line.rfind(')');  // the name may hold spaces and parentheses
        if (name_end == std::string::npos || name_end + 2 >= line.size()) continue;
        const char state = line[name_end + 2];
        char* rest = nullptr;
        std::strtol(line.c_str() + name_end + 3, &rest, 10);  // the parent
        const auto pgrp = static_cast<pid_t>(std::strtol(rest, nullptr, 10));
        if (pgrp == group && state != 'Z' && state != 'X' && state != 'x') return true;
    }
    return false;
}

// Whether a live process has `part` in its command line (a zombie's is empty): for a
// process whose number the test does not know, such as a daemon a mount helper starts.
inline bool command_running(const std::string& part) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::string line((std::istreambuf_iterator<char>(in)), {});
        std::replace(line.begin(), line.end(), '\0', ' ');  // the arguments are NUL-separated
        if (line.find(part) != std::string::npos) return true;
    }
    return false;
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
