#include "platform/dialogs/dialogs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <variant>

#include <fmt/format.h>

#include "base/text.h"
#include "platform/dialogs/messages.h"
#include "platform/dialogs/runners.h"

extern char** environ;

namespace file_dialogs {

namespace {

// One dialog on a thread of its own. The destructor asks the back end to close the dialog, wakes
// it and joins the thread.
class ThreadDialog final : public Dialog {
public:
    ThreadDialog(Request request, Backends backends) : bus_(backends.portal ? detail::session_bus_address() : "") {
        if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
            outcome_ = Failed{std::generic_category().message(errno)};
            wake_[0] = wake_[1] = -1;
            return;
        }
        thread_ = std::thread([this, request = std::move(request), backends = std::move(backends)] {
            const detail::Stop stop{&stop_, wake_[0]};
            Outcome outcome = run(request, backends, bus_, stop);
            const std::lock_guard lock(mutex_);
            outcome_ = std::move(outcome);
        });
    }
    ThreadDialog(const ThreadDialog&) = delete;
    ThreadDialog& operator=(const ThreadDialog&) = delete;

    ~ThreadDialog() override {
        stop_.store(true, std::memory_order_release);
        if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
        if (thread_.joinable()) thread_.join();
        for (const int fd : wake_)
            if (fd >= 0) ::close(fd);
    }

    std::optional<Outcome> poll() override {
        const std::lock_guard lock(mutex_);
        return outcome_;
    }

private:
    static Outcome run(const Request& request, const Backends& backends, const std::string& bus,
                       const detail::Stop& stop) {
        if (backends.portal && !bus.empty())
            if (auto outcome = detail::run_portal(request, bus, backends.portal_waits, stop)) return *outcome;
        if (backends.zenity && !stop.requested())
            if (auto outcome = detail::run_zenity(request, backends.zenity_command, stop)) return *outcome;
        return Failed{std::string(messages::NO_DIALOG)};
    }

    const std::string bus_;
    std::atomic<bool> stop_{false};
    int wake_[2] = {-1, -1};
    std::mutex mutex_;
    std::optional<Outcome> outcome_;
    std::thread thread_;
};

constexpr std::size_t ZENITY_ERRORS_KEPT = 4096;
constexpr int WAIT_SLICE_MS = 10;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::unique_ptr<Dialog> start(const Request& request, const Backends& backends) {
    return std::make_unique<ThreadDialog>(request, backends);
}

std::string clean_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const auto cp = base::decode_utf8_strict(text, pos);
        if (cp && *cp == 0) continue;
        base::append_utf8(out, cp.value_or(0xFFFD));
    }
    return out;
}

std::string portal_parent(unsigned long window) {
    return window == 0 ? std::string() : fmt::format("x11:{:x}", window);
}

std::optional<std::string> file_uri_path(std::string_view uri) {
    constexpr std::string_view SCHEME = "file://";
    if (uri.substr(0, SCHEME.size()) != SCHEME) return std::nullopt;
    uri.remove_prefix(SCHEME.size());
    if (uri.substr(0, 9) == "localhost") uri.remove_prefix(9);
    if (uri.empty() || uri.front() != '/') return std::nullopt;
    std::string path;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] == '%' && i + 2 < uri.size()) {
            const int hi = hex_digit(uri[i + 1]), lo = hex_digit(uri[i + 2]);
            if (hi >= 0 && lo >= 0) {
                path += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        path += uri[i];
    }
    if (path.find('\0') != std::string::npos) return std::nullopt;
    return path;
}

std::vector<std::string> zenity_arguments(const Request& request, const std::string& command) {
    std::vector<std::string> args{command, "--file-selection", "--title=" + clean_text(request.title)};
    // Asking before an existing file is replaced (newer zenity always asks and ignores the option).
    if (request.mode == Mode::Save) {
        args.emplace_back("--save");
        args.emplace_back("--confirm-overwrite");
    }
    if (request.suggested_name) args.push_back("--filename=" + clean_text(*request.suggested_name));
    std::string filter = clean_text(request.filter.name) + " |";
    for (const auto& ext : request.filter.extensions) filter += " *." + clean_text(ext);
    args.push_back("--file-filter=" + filter);
    if (request.parent != 0) args.push_back(fmt::format("--attach={}", request.parent));
    return args;
}

std::optional<Outcome> zenity_reply(std::optional<int> exit_code, std::string_view out, std::string_view errors) {
    if (!exit_code) return Failed{std::string(messages::DIALOG_FAILED)};
    // GTK's own words when it finds no display (not translated); zenity then exits as on a cancel.
    if (*exit_code != 0 && (errors.find("cannot open display") != std::string_view::npos ||
                            errors.find("Failed to open display") != std::string_view::npos))
        return std::nullopt;
    if (*exit_code == 1) return Cancelled{};
    if (*exit_code != 0) return Failed{std::string(messages::DIALOG_FAILED)};
    if (!out.empty() && out.back() == '\n') out.remove_suffix(1);
    if (out.empty()) return Cancelled{};
    // Anything but one absolute path is not a choice (a relative one would land in the host's
    // folder, a NUL would cut the path short).
    if (out.front() != '/' || out.find('\0') != std::string_view::npos)
        return Failed{std::string(messages::DIALOG_FAILED)};
    return Chosen{std::string(out)};
}

namespace detail {

namespace {

// A zenity that was started, with the read ends of its output and error pipes.
struct Child {
    pid_t pid = 0;
    int out = -1;
    int err = -1;
};
// Why zenity did not start: the outcome to report, or none when there is no zenity to run.
using NotStarted = std::optional<Outcome>;

// Two close-on-exec pipes; on failure neither stays open and the error number is answered.
int open_pipes(int (&out)[2], int (&err)[2]) {
    if (::pipe2(out, O_CLOEXEC) != 0) return errno;
    if (::pipe2(err, O_CLOEXEC) == 0) return 0;
    const int e = errno;
    ::close(out[0]);
    ::close(out[1]);
    return e;
}

// How zenity is started: its output and errors on our pipes, its input from /dev/null, none of
// the host's other descriptors (files, pipes, sockets it did not mark close-on-exec), and no
// blocked or ignored signal of the host's that would keep it from ending.
class SpawnSetup {
public:
    SpawnSetup(int out, int err) {
        posix_spawn_file_actions_init(&actions_);
        posix_spawn_file_actions_adddup2(&actions_, out, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions_, err, STDERR_FILENO);
        posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
        posix_spawnattr_init(&attr_);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigaddset(&defaults, SIGTERM);
        posix_spawnattr_setsigmask(&attr_, &none);
        posix_spawnattr_setsigdefault(&attr_, &defaults);
        posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attr_);
    }
    // posix_spawnp's answer: 0, or an error number.
    int spawn(pid_t& pid, const std::vector<std::string>& args) const {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        return ::posix_spawnp(&pid, argv[0], &actions_, &attr_, argv.data(), environ);
    }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attr_;
};

std::variant<Child, NotStarted> spawn_zenity(const std::vector<std::string>& args) {
    int out[2], err[2];
    if (const int e = open_pipes(out, err); e != 0) return NotStarted{Failed{std::generic_category().message(e)}};
    pid_t pid = 0;
    const int spawned = SpawnSetup(out[1], err[1]).spawn(pid, args);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned == 0) return Child{pid, out[0], err[0]};
    ::close(out[0]);
    ::close(err[0]);
    if (spawned == ENOENT || spawned == EACCES || spawned == ENOTDIR) return NotStarted{};
    return NotStarted{Failed{std::generic_category().message(spawned)}};
}

// Reads what one of zenity's pipes holds, keeping at most `limit` bytes; at the pipe's end `fd`
// becomes -1.
void read_some(int& fd, std::string& into, std::size_t limit) {
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return;
    if (n <= 0) {
        fd = -1;
        return;
    }
    into.append(buffer, std::min(static_cast<std::size_t>(n), limit - std::min(limit, into.size())));
}

// Collects the chosen path on standard output and the start of the error output (which tells a
// zenity that could not open a display from one whose dialog was cancelled) until both end;
// false when the dialog is dropped first.
bool read_replies(const Child& child, const Stop& stop, std::string& chosen, std::string& errors) {
    int open_fds[2] = {child.out, child.err};
    while (open_fds[0] >= 0 || open_fds[1] >= 0) {
        pollfd fds[3] = {{open_fds[0], POLLIN, 0}, {open_fds[1], POLLIN, 0}, {stop.fd, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (fds[2].revents != 0 || stop.requested()) return false;
        if (open_fds[0] >= 0 && fds[0].revents != 0) read_some(open_fds[0], chosen, SIZE_MAX);
        if (open_fds[1] >= 0 && fds[1].revents != 0) read_some(open_fds[1], errors, ZENITY_ERRORS_KEPT);
    }
    return true;
}

// Waits for zenity's exit once its output is closed; a child that stays on after that still gives
// way to a stop (false). One reaped by someone else (a host reaping every child) counts as a plain
// exit.
bool wait_exit(pid_t pid, const Stop& stop, int& status) {
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) return true;
        pollfd wake{stop.fd, POLLIN, 0};
        if (::poll(&wake, 1, WAIT_SLICE_MS) > 0 || stop.requested()) return false;
    }
}

// Ends a dropped dialog's zenity; one that lingers is killed, so the caller's join is short.
Outcome end_child(pid_t pid) {
    int status = 0;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return Cancelled{};
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return Cancelled{};
}

}  // namespace

std::optional<Outcome> run_zenity(const Request& request, const std::string& command, const Stop& stop) {
    auto spawned = spawn_zenity(zenity_arguments(request, command));
    if (const auto* not_started = std::get_if<NotStarted>(&spawned)) return *not_started;
    const Child child = std::get<Child>(spawned);
    std::string chosen, errors;
    const bool replied = read_replies(child, stop, chosen, errors);
    ::close(child.out);
    ::close(child.err);
    int status = 0;
    if (!replied || !wait_exit(child.pid, stop, status)) return end_child(child.pid);
    return zenity_reply(WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt, chosen, errors);
}

}  // namespace detail

}  // namespace file_dialogs
