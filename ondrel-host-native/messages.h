#pragma once

namespace ondrel_host_native::messages {

inline constexpr const char* BUILDER_ON_OTHER_THREAD =
    "ondrel: the window builder ran on another thread; embedded editors are not supported on this platform yet";

}  // namespace ondrel_host_native::messages
