/*
 * A clap_host table for tests: get_extension hands out one static clap.log table, and its log
 * callback finds the LogHost through host_data and stores each severity and message.
 */
#pragma once
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/clap/abi.h"

// A host table that offers only "clap.log" (when asked to) and records every line.
namespace clap_abi::testing {

class LogHost {
public:
    explicit LogHost(bool offers_log = true) : offers_log_(offers_log) {
        host_.clap_version = CLAP_VERSION;
        host_.host_data = this;
        host_.name = "log host";
        // Empty strings rather than null for the table's text fields.
        host_.vendor = host_.url = host_.version = "";
        host_.get_extension = &LogHost::get_extension;
    }
    LogHost(const LogHost&) = delete;
    LogHost& operator=(const LogHost&) = delete;

    const clap_host* host() const { return &host_; }
    const std::vector<std::pair<clap_log_severity, std::string>>& lines() const { return lines_; }

private:
    static const void* get_extension(const clap_host* h, const char* id) {
        auto* self = static_cast<LogHost*>(h->host_data);
        // strcmp compares the full id, so only exactly "clap.log" is answered, and only when
        // offered.
        if (self->offers_log_ && std::strcmp(id, CLAP_EXT_LOG) == 0) return &LOG;
        return nullptr;
    }
    static void log(const clap_host* h, clap_log_severity severity, const char* msg) {
        static_cast<LogHost*>(h->host_data)->lines_.emplace_back(severity, msg);
    }
    // One table serves every LogHost; host_data routes each call to its own instance.
    static constexpr clap_host_log LOG{.log = &LogHost::log};

    clap_host host_{};
    bool offers_log_;
    std::vector<std::pair<clap_log_severity, std::string>> lines_;
};

}  // namespace clap_abi::testing
