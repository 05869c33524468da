#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/testing/watchdog.h"

// Reading the processes of this machine from /proc, and ending whatever a test started, together:
// the test starts each helper process as the leader of a process group of its own, so that all the
// helper starts in turn (a service a bus activates, a shell's children) goes with it, whether or
// not it has told the test who it started.
namespace base::testing {

// The rest of an open file; none when a read fails. Plain reads, as a file of /proc whose process
// ends between the open and the read fails with ESRCH, which a stream would throw.
inline std::optional<std::string> read_rest(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) return text;
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (errno != EINTR) {
            return std::nullopt;
        }
    }
}

// The processes of this machine as /proc shows them, any of which may end while it is read; a
// test may stand in for it.
class Processes {
public:
    virtual ~Processes() = default;
    // The numbered entries of /proc/<under>: each process's number, or with "self/task" each
    // thread's of this process.
    virtual std::vector<std::string> numbers(const std::string& under = {}) const {
        std::vector<std::string> out;
        DIR* folder = ::opendir(("/proc/" + under).c_str());
        if (folder == nullptr) return out;
        while (const dirent* entry = ::readdir(folder)) {
            const std::string name = entry->d_name;
            if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) out.push_back(name);
        }
        ::closedir(folder);
        return out;
    }
    // The whole of /proc/<pid>/<file>, `pid` being a process's number or a thread's path such as
    // "self/task/<tid>"; none once it has gone.
    virtual std::optional<std::string> read(const std::string& pid, const char* file) const {
        const int fd = ::open(("/proc/" + pid + "/" + file).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return std::nullopt;
        auto text = read_rest(fd);
        ::close(fd);
        return text;
    }
};

inline const Processes& this_machine() {
    static const Processes processes;
    return processes;
}

// One process as /proc/<pid>/stat shows it, or none once it is gone.
struct ProcessStat {
    pid_t parent = 0;
    pid_t group = 0;
    bool live = false;    // neither a zombie nor being torn down
    bool ending = false;  // has begun to exit: ends without anyone's help, its command line gone
    bool kernel = false;  // a kernel thread, which has no command line
    // Its program is loaded, arguments and all (where its environment ends is known, which execve
    // sets after the arguments): false inside execve, and for a process whose memory /proc does
    // not show this reader.
    bool loaded = false;
};
inline std::optional<ProcessStat> process_stat(const std::string& pid, const Processes& processes = this_machine()) {
    const auto line = processes.read(pid, "stat");
    if (!line) return std::nullopt;
    const auto name_end = line->rfind(')');  // the name may hold spaces and parentheses
    if (name_end == std::string::npos) return std::nullopt;
    char state = 0;
    int parent = 0, group = 0;
    unsigned flags = 0;
    unsigned long env_end = 0;
    // The fields after the name: state, parent, group, three others, flags, forty-one others, and
    // the end of the environment (the stack's start is set before the arguments are, so it tells
    // nothing).
    const int read = std::sscanf(line->c_str() + name_end + 1,
                                 " %c %d %d %*d %*d %*d %u"
                                 " %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s"
                                 " %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s"
                                 " %*s %lu",
                                 &state, &parent, &group, &flags, &env_end);
    if (read < 4) return std::nullopt;
    constexpr unsigned EXITING = 0x4, KERNEL_THREAD = 0x200000;  // the kernel's PF_ flags
    ProcessStat stat;
    stat.parent = static_cast<pid_t>(parent);
    stat.group = static_cast<pid_t>(group);
    stat.live = state != 'Z' && state != 'X' && state != 'x';
    stat.ending = (flags & EXITING) != 0;
    stat.kernel = (flags & KERNEL_THREAD) != 0;
    stat.loaded = read == 5 && env_end != 0;
    return stat;
}

// A process's command line, its arguments separated by spaces; empty when it has none (a kernel
// thread, a zombie, one ending, one loaded without) or has gone. One caught inside execve has its
// new program's name but not yet its arguments, which follow a moment later, however busy the
// machine: it is read again until it has them (or, where /proc does not show whether its program
// is loaded, for up to the watchdog's time).
inline std::string process_command(const std::string& pid, const Processes& processes = this_machine()) {
    std::optional<std::string> text;
    eventually([&] {
        // The stat first: arguments read after a stat that shows none to come are the last.
        const auto stat = process_stat(pid, processes);
        if (!(text = processes.read(pid, "cmdline")) || !text->empty()) return true;
        return !stat || !stat->live || stat->ending || stat->kernel || stat->loaded;
    });
    if (!text) return {};
    while (!text->empty() && text->back() == '\0') text->pop_back();
    std::replace(text->begin(), text->end(), '\0', ' ');  // the arguments are NUL-separated
    return *text;
}

// What a process is called: its command line, else its short name in brackets ("[kworker/0:1]");
// none once it has gone.
inline std::optional<std::string> process_name(const std::string& pid, const Processes& processes = this_machine()) {
    std::string command = process_command(pid, processes);
    if (!command.empty()) return command;
    auto name = processes.read(pid, "comm");
    if (!name) return std::nullopt;
    if (!name->empty() && name->back() == '\n') name->pop_back();
    return "[" + *name + "]";
}

// Calls f(pid) with each process's number, as /proc names it.
template <class F>
void each_process(F&& f, const Processes& processes = this_machine()) {
    for (const auto& pid : processes.numbers()) f(pid);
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
