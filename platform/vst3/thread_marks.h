#pragma once
#include <pthread.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <type_traits>

// Which threads are inside some kind of call, for every instance of the module, without
// thread-locals: initial-exec ones would take the module's whole TLS segment from the static
// reserve the host may have used up already (the module would then not load), and the C library
// allocates a loaded module's other thread-locals on each thread's first touch, which an audio
// thread must not do. A thread holds a slot of a fixed table while inside and gives it back when it
// leaves: no allocation, lock or system call, a new thread's first call included.
namespace vst3_face {

class ThreadMarks {
public:
    // Threads inside at once (a nested call takes a slot of its own) that the table tells apart.
    // Beyond them every thread counts as inside until they leave, which only holds back what waits
    // for a thread outside.
    static constexpr std::size_t SLOTS = 64;

    constexpr ThreadMarks() noexcept = default;
    ThreadMarks(const ThreadMarks&) = delete;
    ThreadMarks& operator=(const ThreadMarks&) = delete;

    // Marks the calling thread while it lives.
    class Mark {
    public:
        explicit Mark(ThreadMarks& marks) noexcept;
        ~Mark();
        Mark(const Mark&) = delete;
        Mark& operator=(const Mark&) = delete;

    private:
        ThreadMarks& marks_;
        std::atomic<pthread_t>* slot_ = nullptr;  // none: counted as beyond the table
    };

    // The calling thread holds a mark (or the table is full).
    bool here() const noexcept;

private:
    // A thread's id is the address of its control block: never 0, which marks a free slot.
    static_assert(std::is_integral_v<pthread_t> && std::atomic<pthread_t>::is_always_lock_free);
    std::array<std::atomic<pthread_t>, SLOTS> slots_{};
    std::atomic<std::size_t> beyond_{0};
};

}  // namespace vst3_face
