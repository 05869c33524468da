#include "ondrel-host-native/clock.h"

#include <chrono>

namespace ondrel_host_native::clock_ms {

double now() noexcept {
    using C = std::chrono::steady_clock;
    static const C::time_point ORIGIN = C::now();
    const auto since = C::now() - ORIGIN;
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
    return (static_cast<double>(secs.count()) + static_cast<double>(nanos.count()) / 1e9) * 1000.0;
}

}  // namespace ondrel_host_native::clock_ms
