#pragma once
#include <string_view>

#include "platform/clap/abi.h"

// Small helpers over a host table. Safe with a null host, a host without get_extension, and a host
// that answers null; callable from any thread the host allows the extension on.
namespace clap_abi {

// The host's extension table for `id` cast to T, or null.
template <class T>
const T* host_extension(const clap_host* host, const char* id) noexcept {
    if (host == nullptr || host->get_extension == nullptr || id == nullptr) return nullptr;
    return static_cast<const T*>(host->get_extension(host, id));
}

// One line through the host's "clap.log" when it offers one, else standard error. The text is cut
// to 1023 bytes (on a character boundary); nothing is allocated, so the audio thread may log.
void log(const clap_host* host, clap_log_severity severity, std::string_view text) noexcept;

// "<what>: <message>" at error severity: how a failed host call is reported.
void log_failure(const clap_host* host, const char* what, const char* message) noexcept;

}  // namespace clap_abi
