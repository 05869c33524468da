#pragma once
#include <cstdint>

#include "platform/clap/abi/core.h"

// Our declarations of the CLAP 1.2 C ABI. Extension: timer support, plug-in and host side.
namespace clap_abi {

extern "C" {

constexpr const char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";

struct clap_plugin_timer_support {
    void (*on_timer)(const clap_plugin* plugin, clap_id timer_id);
};

struct clap_host_timer_support {
    bool (*register_timer)(const clap_host* host, std::uint32_t period_ms, clap_id* timer_id);
    bool (*unregister_timer)(const clap_host* host, clap_id timer_id);
};

}  // extern "C"

}  // namespace clap_abi
