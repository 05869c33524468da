#pragma once

// The editor's one clock: milliseconds since the first time anyone asked, from a monotonic source.
namespace ondrel_host_native::clock_ms {

double now() noexcept;

}  // namespace ondrel_host_native::clock_ms
