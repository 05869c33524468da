#include "platform/vst3/thread_marks.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>

namespace vst3_face {
namespace {

// The calling thread, told apart from every other live thread and from the threads before it that
// had its pthread_t: the kernel's id (which the C library keeps in the thread's descriptor, where
// pthread_getcpuclockid reads it without a system call) beside the pthread_t's low half. Never 0.
std::uint64_t self_key() noexcept {
    const pthread_t self = pthread_self();
    clockid_t clock = 0;
    (void)pthread_getcpuclockid(self, &clock);
    return (std::uint64_t{static_cast<std::uint32_t>(clock)} << 32) |
           std::uint64_t{static_cast<std::uint32_t>(static_cast<std::uint64_t>(self))} | 1u;
}

}  // namespace

// Only the marked thread looks for its own key, and only it writes that key: relaxed order
// suffices. The blocks are linked with release and read with acquire.
ThreadMarks::Mark::Mark(ThreadMarks& marks) noexcept : marks_(marks) {
    const std::uint64_t self = self_key();
    marks.taken_.fetch_add(1, std::memory_order_relaxed);
    std::size_t index = 0;
    for (Block* b = &marks.first_; b != nullptr; b = b->next.load(std::memory_order_acquire)) {
        for (std::size_t i = 0; i < BLOCK; ++i, ++index) {
            std::atomic<std::uint64_t>& slot = b->threads[i];
            std::uint64_t free = 0;
            if (slot.load(std::memory_order_relaxed) != free ||
                !slot.compare_exchange_strong(free, self, std::memory_order_relaxed)) {
                continue;
            }
            slot_ = &slot;
            std::size_t used = marks.used_.load(std::memory_order_relaxed);
            while (used <= index && !marks.used_.compare_exchange_weak(used, index + 1, std::memory_order_relaxed)) {
            }
            return;
        }
    }
    marks.beyond_.fetch_add(1, std::memory_order_relaxed);
}

ThreadMarks::Mark::~Mark() {
    if (slot_ != nullptr) slot_->store(0, std::memory_order_relaxed);
    else marks_.beyond_.fetch_sub(1, std::memory_order_relaxed);
    marks_.taken_.fetch_sub(1, std::memory_order_relaxed);
}

// A thread sees its own count of marks taken: none, and it holds none.
bool ThreadMarks::here() const noexcept {
    if (taken_.load(std::memory_order_relaxed) == 0) return false;
    if (beyond_.load(std::memory_order_relaxed) > 0) return true;
    const std::uint64_t self = self_key();
    std::size_t left = used_.load(std::memory_order_relaxed);
    for (const Block* b = &first_; b != nullptr && left > 0; b = b->next.load(std::memory_order_acquire)) {
        const std::size_t n = std::min(left, BLOCK);
        for (std::size_t i = 0; i < n; ++i)
            if (b->threads[i].load(std::memory_order_relaxed) == self) return true;
        left -= n;
    }
    return false;
}

ThreadMarks::Room::Room(ThreadMarks& marks, std::size_t threads) : marks_(marks), threads_(threads) {
    marks.make_room(threads);
}

ThreadMarks::Room::~Room() { marks_.give_room(threads_); }

// A spare beyond the room promised: a slot left taken by a thread that never returned is not
// given back while any room is held.
void ThreadMarks::make_room(std::size_t threads) {
    std::lock_guard<std::mutex> lock(room_mutex_);
    const std::size_t wanted = room_ + threads + SPARE;
    Block* last = &first_;
    while (Block* next = last->next.load(std::memory_order_relaxed)) last = next;
    for (; blocks_ * BLOCK < wanted; ++blocks_) {
        Block* made = new Block;
        last->next.store(made, std::memory_order_release);
        last = made;
    }
    room_ += threads;
}

// Once no room is held, no call that marks or asks can be under way: every slot still taken is one
// a thread never gave back. They are freed, and the blocks beyond the first go.
void ThreadMarks::give_room(std::size_t threads) noexcept {
    std::lock_guard<std::mutex> lock(room_mutex_);
    room_ -= threads;
    if (room_ > 0) return;
    for (auto& slot : first_.threads) slot.store(0, std::memory_order_relaxed);
    Block* b = first_.next.exchange(nullptr, std::memory_order_relaxed);
    while (b != nullptr) {
        Block* next = b->next.load(std::memory_order_relaxed);
        delete b;
        b = next;
    }
    blocks_ = 1;
    used_.store(0, std::memory_order_relaxed);
    taken_.store(0, std::memory_order_relaxed);
    beyond_.store(0, std::memory_order_relaxed);
}

std::size_t ThreadMarks::slots() const noexcept {
    std::size_t n = 0;
    for (const Block* b = &first_; b != nullptr; b = b->next.load(std::memory_order_acquire)) n += BLOCK;
    return n;
}

}  // namespace vst3_face
