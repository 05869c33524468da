#pragma once
#include <atomic>
#include <optional>
#include <string>

#include "platform/dialogs/dialogs.h"

// The dialog back ends, run on a dialog's own thread. Each answers none when it cannot show a
// dialog at all, so the next one is tried.
namespace file_dialogs::detail {

// Asked by a running back end whether its dialog must close; `fd` becomes readable then.
struct Stop {
    const std::atomic<bool>* flag;
    int fd;
    bool requested() const noexcept { return flag->load(std::memory_order_acquire); }
};

// The session bus's address from the environment (or the usual per-user socket); empty: none.
// Read on the caller's thread: libdbus would cache the first address it sees for good.
std::string session_bus_address();
std::optional<Outcome> run_portal(const Request& request, const std::string& bus_address, const PortalWaits& waits,
                                  const Stop& stop);
std::optional<Outcome> run_zenity(const Request& request, const std::string& command, const Stop& stop);

}  // namespace file_dialogs::detail
