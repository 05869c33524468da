#pragma once
#include <cstdint>

#include "platform/clap/abi/core.h"

// Our declarations of the CLAP 1.2 C ABI. Extension: file descriptors the host watches for the
// plug-in's main thread (an editor's display connection).
namespace clap_abi {

extern "C" {

constexpr const char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";

using clap_posix_fd_flags = std::uint32_t;
constexpr clap_posix_fd_flags CLAP_POSIX_FD_READ = 1u << 0;
constexpr clap_posix_fd_flags CLAP_POSIX_FD_WRITE = 1u << 1;
constexpr clap_posix_fd_flags CLAP_POSIX_FD_ERROR = 1u << 2;

struct clap_plugin_posix_fd_support {
    void (*on_fd)(const clap_plugin* plugin, int fd, clap_posix_fd_flags flags);
};

struct clap_host_posix_fd_support {
    bool (*register_fd)(const clap_host* host, int fd, clap_posix_fd_flags flags);
    bool (*modify_fd)(const clap_host* host, int fd, clap_posix_fd_flags flags);
    bool (*unregister_fd)(const clap_host* host, int fd);
};

}  // extern "C"

}  // namespace clap_abi
