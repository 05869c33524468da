#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/clap/abi.h"

// The host table a test hands to a plug-in. It offers the log, params, timer-support and gui host
// extensions (each can be withheld) and, when asked, posix-fd-support, and records every call the
// plug-in makes into them. Calls may
// come from any thread; the record is guarded by a lock.
namespace test_host {

struct HostOptions {
    bool offer_log = true;
    bool offer_params = true;
    bool offer_timer_support = true;
    bool offer_gui = true;
    bool offer_posix_fd = false;  // watching the plug-in's descriptors is the test's own loop
    bool accept_timers = true;
    bool accept_resize = true;
};

struct LogLine {
    clap_abi::clap_log_severity severity;
    std::string text;
};

// Everything the plug-in asked of the host, in order.
struct HostRecord {
    std::vector<LogLine> logs;
    std::vector<std::uint32_t> rescans;                               // params rescan flags
    std::vector<std::pair<clap_abi::clap_id, std::uint32_t>> clears;  // params clear (id, flags)
    int flush_requests = 0;
    std::map<clap_abi::clap_id, std::uint32_t> timers;  // registered: id -> period in ms
    std::vector<clap_abi::clap_id> unregistered;
    std::map<int, clap_abi::clap_posix_fd_flags> fds;  // watched: descriptor -> flags
    int fd_registrations = 0;
    int fd_unregistrations = 0;
    int fds_closed_while_watched = 0;  // descriptors already closed when the plug-in unregistered them
    std::vector<std::pair<std::uint32_t, std::uint32_t>> resize_requests;
    int resize_hints_changed = 0;
    int show_requests = 0;
    int hide_requests = 0;
    std::vector<bool> closed;  // was_destroyed of each call
    int restart_requests = 0;
    int process_requests = 0;
    int callback_requests = 0;
};

class TestHost {
public:
    explicit TestHost(HostOptions options = {});
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    const clap_abi::clap_host* host() const noexcept { return &host_; }
    HostOptions& options() noexcept { return options_; }

    // A copy of the record (consistent even while a plug-in thread adds to it).
    HostRecord record() const;
    std::vector<std::string> log_texts() const;
    void clear_record();

private:
    static TestHost& self(const clap_abi::clap_host* host) noexcept;
    static const void* get_extension(const clap_abi::clap_host* host, const char* id);
    static void request_restart(const clap_abi::clap_host* host);
    static void request_process(const clap_abi::clap_host* host);
    static void request_callback(const clap_abi::clap_host* host);
    static void log(const clap_abi::clap_host* host, clap_abi::clap_log_severity s, const char* msg);
    static void rescan(const clap_abi::clap_host* host, std::uint32_t flags);
    static void clear(const clap_abi::clap_host* host, clap_abi::clap_id id, std::uint32_t flags);
    static void request_flush(const clap_abi::clap_host* host);
    static bool register_timer(const clap_abi::clap_host* host, std::uint32_t period_ms, clap_abi::clap_id* timer_id);
    static bool unregister_timer(const clap_abi::clap_host* host, clap_abi::clap_id timer_id);
    static void resize_hints_changed(const clap_abi::clap_host* host);
    static bool request_resize(const clap_abi::clap_host* host, std::uint32_t w, std::uint32_t h);
    static bool request_show(const clap_abi::clap_host* host);
    static bool request_hide(const clap_abi::clap_host* host);
    static void closed(const clap_abi::clap_host* host, bool was_destroyed);
    static bool register_fd(const clap_abi::clap_host* host, int fd, clap_abi::clap_posix_fd_flags flags);
    static bool modify_fd(const clap_abi::clap_host* host, int fd, clap_abi::clap_posix_fd_flags flags);
    static bool unregister_fd(const clap_abi::clap_host* host, int fd);

    clap_abi::clap_host host_;
    HostOptions options_;
    mutable std::mutex mutex_;
    HostRecord record_;
    clap_abi::clap_id next_timer_ = 1;
};

}  // namespace test_host
