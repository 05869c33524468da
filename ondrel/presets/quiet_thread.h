#pragma once
#include <pthread.h>
#include <signal.h>

#include <thread>
#include <utility>

namespace ondrel::presets {

// A thread of the plug-in's own that takes none of the host's signals: they go to the host's own
// threads (what ours call that a signal interrupts is tried again anyway). Throws as std::thread.
template <class F>
std::thread quiet_thread(F&& f) {
    sigset_t all, old;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    struct Restore {
        sigset_t& old;
        ~Restore() { ::pthread_sigmask(SIG_SETMASK, &old, nullptr); }
    } restore{old};
    return std::thread(std::forward<F>(f));
}

}  // namespace ondrel::presets
