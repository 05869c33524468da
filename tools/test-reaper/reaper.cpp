#include "tools/test-reaper/reaper.h"

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

namespace test_reaper {

namespace {

struct Entry {
    pid_t parent = 0;
    bool live = false;  // neither a zombie nor being torn down
};

// One process's parent and state from /proc/<pid>/stat; its name may hold spaces and parentheses,
// so the fields are read after the last ')'.
bool read_stat(pid_t pid, Entry& entry) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return false;
    const auto name_end = line.rfind(')');
    if (name_end == std::string::npos || name_end + 4 >= line.size()) return false;
    const char state = line[name_end + 2];
    entry.parent = static_cast<pid_t>(std::strtol(line.c_str() + name_end + 4, nullptr, 10));
    entry.live = state != 'Z' && state != 'X' && state != 'x';
    return true;
}

std::map<pid_t, Entry> all_processes() {
    std::map<pid_t, Entry> out;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return out;
    while (const dirent* e = ::readdir(proc)) {
        if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
        const auto pid = static_cast<pid_t>(std::strtol(e->d_name, nullptr, 10));
        if (Entry entry; read_stat(pid, entry)) out[pid] = entry;
    }
    ::closedir(proc);
    return out;
}

std::string command_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    while (!text.empty() && text.back() == '\0') text.pop_back();
    std::replace(text.begin(), text.end(), '\0', ' ');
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
