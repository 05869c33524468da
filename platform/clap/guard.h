#pragma once
#include <exception>
#include <type_traits>
#include <utility>

#include "platform/clap/abi.h"
#include "platform/clap/host.h"
#include "platform/clap/messages.h"

// The one way a host call enters our code: run the work, and turn any failure into a line in the
// host's log and a neutral answer (false, 0, null, an error status). Nothing escapes into the host.
// `what` names the call in the log ("params.get_value"). The guard itself never allocates, so
// the audio thread's callbacks use it too.
namespace clap_abi {

// Runs fn(); on any exception logs "<what>: <message>" through `host` and answers `neutral`.
template <class R, class Fn>
R guarded(const clap_host* host, const char* what, R neutral, Fn&& fn) noexcept {
    try {
        return std::forward<Fn>(fn)();
    } catch (const std::exception& e) {
        log_failure(host, what, e.what());
    } catch (...) {
        log_failure(host, what, messages::UNKNOWN_EXCEPTION);
    }
    return neutral;
}

// The same for calls that answer nothing.
template <class Fn>
void guarded_void(const clap_host* host, const char* what, Fn&& fn) noexcept {
    try {
        std::forward<Fn>(fn)();
    } catch (const std::exception& e) {
        log_failure(host, what, e.what());
    } catch (...) {
        log_failure(host, what, messages::UNKNOWN_EXCEPTION);
    }
}

// Recovers the instance behind a plug-in table: plugin_data points to a T, which offers
// `const clap_host* host() const noexcept` for the log. Null plug-in or data gives null.
template <class T>
T* instance_of(const clap_plugin* plugin) noexcept {
    if (plugin == nullptr || plugin->plugin_data == nullptr) return nullptr;
    return static_cast<T*>(plugin->plugin_data);
}

// Trampoline form: fn(T&) on the instance behind `plugin`; a missing instance answers `neutral`
// without logging (there is no host to log to).
template <class T, class R, class Fn>
R guarded(const clap_plugin* plugin, const char* what, R neutral, Fn&& fn) noexcept {
    T* self = instance_of<T>(plugin);
    if (self == nullptr) return neutral;
    return guarded(self->host(), what, neutral, [&]() -> R { return std::forward<Fn>(fn)(*self); });
}

template <class T, class Fn>
void guarded_void(const clap_plugin* plugin, const char* what, Fn&& fn) noexcept {
    T* self = instance_of<T>(plugin);
    if (self == nullptr) return;
    guarded_void(self->host(), what, [&] { std::forward<Fn>(fn)(*self); });
}

}  // namespace clap_abi
