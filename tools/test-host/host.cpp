/*
 * Implements the host table handed to a plug-in. Each C callback finds its TestHost through
 * host_data, takes the mutex, adds to the record, and answers as the options say. get_extension
 * hands out static tables of function pointers; each pointer looks up its object per call, so one
 * table serves every TestHost. Timer ids come from a counter starting at 1, and watched
 * descriptors are kept in a map keyed by descriptor, so the record can be checked against what the
 * plug-in registered and released.
 */
#include "tools/test-host/host.h"

#include <fcntl.h>

#include <cstring>

namespace test_host {

using namespace clap_abi;

// host_data is this, so the object must keep its address while a plug-in holds host(); copying is
// deleted.
TestHost::TestHost(HostOptions options)
    : host_{.clap_version = CLAP_VERSION,
            .host_data = this,
            .name = "qel-7d test host",
            .vendor = "qel-7d",
            .url = "",
            .version = "1",
            .get_extension = &TestHost::get_extension,
            .request_restart = &TestHost::request_restart,
            .request_process = &TestHost::request_process,
            .request_callback = &TestHost::request_callback},
      options_(options) {}

// host must be a table this class built; the cast trusts host_data to point at a TestHost.
TestHost& TestHost::self(const clap_host* host) noexcept { return *static_cast<TestHost*>(host->host_data); }

const void* TestHost::get_extension(const clap_host* host, const char* id) {
    // Static and constexpr: built once and shared by every TestHost, since each callback finds its
    // object through the host argument it receives.
    static constexpr clap_host_log LOG{.log = &TestHost::log};
    static constexpr clap_host_params PARAMS{.rescan = &TestHost::rescan,
                                             .clear = &TestHost::clear,
                                             .request_flush = &TestHost::request_flush};
    static constexpr clap_host_timer_support TIMERS{.register_timer = &TestHost::register_timer,
                                                    .unregister_timer = &TestHost::unregister_timer};
    static constexpr clap_host_gui GUI{.resize_hints_changed = &TestHost::resize_hints_changed,
                                       .request_resize = &TestHost::request_resize,
                                       .request_show = &TestHost::request_show,
                                       .request_hide = &TestHost::request_hide,
                                       .closed = &TestHost::closed};
    static constexpr clap_host_posix_fd_support FDS{.register_fd = &TestHost::register_fd,
                                                    .modify_fd = &TestHost::modify_fd,
                                                    .unregister_fd = &TestHost::unregister_fd};
    // A null host or id yields no extension rather than dereferencing it.
    if (host == nullptr || id == nullptr) return nullptr;
    // Options are read on each query, so a change made through options() applies to the plug-in's
    // next query.
    const HostOptions& o = self(host).options_;
    // Ids must match exactly; an extension that is withheld and an unknown id both answer null.
    if (o.offer_log && std::strcmp(id, CLAP_EXT_LOG) == 0) return &LOG;
    if (o.offer_params && std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &PARAMS;
    if (o.offer_timer_support && std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &TIMERS;
    if (o.offer_gui && std::strcmp(id, CLAP_EXT_GUI) == 0) return &GUI;
    if (o.offer_posix_fd && std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0) return &FDS;
    return nullptr;
}

HostRecord TestHost::record() const {
    // Returns a copy taken under the lock, so the caller gets a consistent snapshot while a
    // plug-in thread keeps adding.
    std::lock_guard lock(mutex_);
    return record_;
}

std::vector<std::string> TestHost::log_texts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const LogLine& l : record_.logs) out.push_back(l.text);
    return out;
}

void TestHost::clear_record() {
    std::lock_guard lock(mutex_);
    // next_timer_ lives outside the record, so ids keep rising after a clear; the cleared record
    // forgets watched timers and descriptors, and a later unregister of them returns false.
    record_ = {};
}

void TestHost::request_restart(const clap_host* host) {
    std::lock_guard lock(self(host).mutex_);
    ++self(host).record_.restart_requests;
}

void TestHost::request_process(const clap_host* host) {
    std::lock_guard lock(self(host).mutex_);
    ++self(host).record_.process_requests;
}

void TestHost::request_callback(const clap_host* host) {
    std::lock_guard lock(self(host).mutex_);
    ++self(host).record_.callback_requests;
}

void TestHost::log(const clap_host* host, clap_log_severity s, const char* msg) {
    std::lock_guard lock(self(host).mutex_);
    // A null message is stored as empty text.
    self(host).record_.logs.push_back({s, msg != nullptr ? msg : ""});
}

void TestHost::rescan(const clap_host* host, std::uint32_t flags) {
    std::lock_guard lock(self(host).mutex_);
    self(host).record_.rescans.push_back(flags);
}

void TestHost::clear(const clap_host* host, clap_id id, std::uint32_t flags) {
    std::lock_guard lock(self(host).mutex_);
    self(host).record_.clears.emplace_back(id, flags);
}

void TestHost::request_flush(const clap_host* host) {
    std::lock_guard lock(self(host).mutex_);
    ++self(host).record_.flush_requests;
}

bool TestHost::register_timer(const clap_host* host, std::uint32_t period_ms, clap_id* timer_id) {
    TestHost& h = self(host);
    std::lock_guard lock(h.mutex_);
    // A refusal records nothing and leaves next_timer_ unchanged.
    if (!h.options_.accept_timers || timer_id == nullptr) return false;
    *timer_id = h.next_timer_++;
    h.record_.timers[*timer_id] = period_ms;
    return true;
}

bool TestHost::unregister_timer(const clap_host* host, clap_id timer_id) {
    TestHost& h = self(host);
    std::lock_guard lock(h.mutex_);
    // Every call is recorded, known id or not; the result is true only for an id that is
    // registered and not yet unregistered.
    h.record_.unregistered.push_back(timer_id);
    return h.record_.timers.erase(timer_id) == 1;
}

void TestHost::resize_hints_changed(const clap_host* host) {
    std::lock_guard lock(self(host).mutex_);
    ++self(host).record_.resize_hints_changed;
}

bool TestHost::request_resize(const clap_host* host, std::uint32_t w, std::uint32_t h) {
    std::lock_guard lock(self(host).mutex_);
    self(host).record_.resize_requests.emplace_back(w, h);
    // The request is recorded whatever the answer is.
    return self(host).options_.accept_resize;
}

bool TestHost::request_show(const clap_host* host) {
    std::lock_guard lock(self(host).mutex_);
    // Show and hide are always granted.
    ++self(host).record_.show_requests;
    return true;
}

bool TestHost::request_hide(const clap_host* host) {
    std::lock_guard lock(self(host).mutex_);
    ++self(host).record_.hide_requests;
    return true;
}

void TestHost::closed(const clap_host* host, bool was_destroyed) {
    std::lock_guard lock(self(host).mutex_);
    self(host).record_.closed.push_back(was_destroyed);
}


bool TestHost::register_fd(const clap_host* host, int fd, clap_posix_fd_flags flags) {
    TestHost& h = self(host);
    std::lock_guard lock(h.mutex_);
    // Counted before the checks, so fd_registrations includes refused calls.
    ++h.record_.fd_registrations;
    // A negative descriptor, or one already watched, is refused and keeps its earlier flags.
    if (fd < 0 || h.record_.fds.count(fd) != 0) return false;
    h.record_.fds[fd] = flags;
    return true;
}

bool TestHost::modify_fd(const clap_host* host, int fd, clap_posix_fd_flags flags) {
    TestHost& h = self(host);
    std::lock_guard lock(h.mutex_);
    const auto it = h.record_.fds.find(fd);
    // Only a watched descriptor can have its flags changed.
    if (it == h.record_.fds.end()) return false;
    it->second = flags;
    return true;
}

bool TestHost::unregister_fd(const clap_host* host, int fd) {
    TestHost& h = self(host);
    std::lock_guard lock(h.mutex_);
    ++h.record_.fd_unregistrations;
    // F_GETFD fails on a descriptor that is not open, so this counts descriptors the plug-in
    // closed before unregistering; the check runs for every call, watched descriptor or not.
    if (fcntl(fd, F_GETFD) == -1) ++h.record_.fds_closed_while_watched;
    return h.record_.fds.erase(fd) == 1;
}

}  // namespace test_host
