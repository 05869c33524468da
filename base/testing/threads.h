#pragma once
#include <cstddef>
#include <filesystem>
#include <thread>

// Counting this process's threads, for tests that show an operation leaves none behind.
namespace base::testing {

// Threads of this process now. A sanitizer may start a thread of its own when the program starts
// its first one (the thread sanitizer does): the first count starts and joins a thread, so that
// the sanitizer's is there before any count rather than appearing between two.
inline std::size_t thread_count() {
    static const bool started = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)started;
    std::size_t n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) n += task.exists() ? 1 : 0;
    return n;
}

}  // namespace base::testing
