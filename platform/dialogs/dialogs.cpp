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
#include <mutex>
#include <system_error>
#include <thread>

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
            if (auto outcome = detail::run_portal(request, bus, stop)) return *outcome;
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

std::optional<Outcome> run_zenity(const Request& request, const std::string& command, const Stop& stop) {
    const auto args = zenity_arguments(request, command);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return Failed{std::generic_category().message(errno)};
    if (::pipe2(err, O_CLOEXEC) != 0) {
        const int e = errno;
        ::close(out[0]);
        ::close(out[1]);
        return Failed{std::generic_category().message(e)};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The host's other descriptors (files, pipes, sockets it did not mark close-on-exec) stay
    // with the host.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
        ::close(out[0]);
        ::close(err[0]);
        if (spawned == ENOENT || spawned == EACCES || spawned == ENOTDIR) return std::nullopt;
        return Failed{std::generic_category().message(spawned)};
    }

    // The chosen path on standard output; the start of the error output, which tells a zenity
    // that could not open a display from one whose dialog was cancelled.
    std::string chosen, errors;
    bool stopped = false;
    int open_fds[2] = {out[0], err[0]};
    while (open_fds[0] >= 0 || open_fds[1] >= 0) {
        pollfd fds[3] = {{open_fds[0], POLLIN, 0}, {open_fds[1], POLLIN, 0}, {stop.fd, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            stopped = true;
            break;
        }
        if (fds[2].revents != 0 || stop.requested()) {
            stopped = true;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (open_fds[i] < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(open_fds[i], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                open_fds[i] = -1;
                continue;
            }
            if (i == 0) chosen.append(buffer, static_cast<std::size_t>(n));
            else if (errors.size() < ZENITY_ERRORS_KEPT)
                errors.append(buffer, std::min(static_cast<std::size_t>(n), ZENITY_ERRORS_KEPT - errors.size()));
        }
    }
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    // Its output is closed; a child that stays on after that still gives way to a stop. One
    // reaped by someone else (a host reaping every child) counts as a plain exit.
    for (bool reaped = false; !stopped && !reaped;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) {
            reaped = true;
            continue;
        }
        pollfd wake{stop.fd, POLLIN, 0};
        if (::poll(&wake, 1, WAIT_SLICE_MS) > 0 || stop.requested()) stopped = true;
    }
    if (stopped) {
        // Asked to go; one that lingers is killed, so the caller's join is short.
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
    return zenity_reply(WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt, chosen, errors);
}

}  // namespace detail

}  // namespace file_dialogs
