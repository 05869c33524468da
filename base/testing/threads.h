#pragma once
#include <cstddef>
#include <thread>

#include "base/testing/process_group.h"

// Counting this process's threads, for tests that show an operation leaves none behind.
namespace base::testing {

// Threads of this process now, less those that have begun to exit: a join returns once its
// thread has, while the kernel may still list it for a moment. A sanitizer may start a thread of
// its own when the program starts its first one (the thread sanitizer does): the first count
// starts and joins a thread, so that the sanitizer's is there before any count rather than
// appearing between two.
inline std::size_t thread_count(const Processes& processes = this_machine()) {
    static const bool started = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)started;
    std::size_t n = 0;
    for (const auto& tid : processes.numbers("self/task")) {
        const auto stat = process_stat("self/task/" + tid, processes);
        n += stat && stat->live && !stat->ending ? 1 : 0;
    }
    return n;
}

}  // namespace base::testing
