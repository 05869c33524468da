#pragma once
#include <chrono>
#include <thread>

// How long a test waits for what another thread or process does before it calls it a hang. It only
// turns a hang into a failure, never measures: no verdict may depend on how fast the machine is,
// so it is long enough for a loaded or sanitized one.
namespace base::testing {

inline constexpr std::chrono::seconds WATCHDOG{120};

// Polls until `done` holds, or the watchdog's time has passed; answers whether it holds.
template <class F>
bool eventually(F&& done) {
    for (const auto until = std::chrono::steady_clock::now() + WATCHDOG; !done();) {
        if (std::chrono::steady_clock::now() >= until) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace base::testing
