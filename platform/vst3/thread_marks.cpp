#include "platform/vst3/thread_marks.h"

namespace vst3_face {

// Only the marked thread looks for its own id, and only it writes that id: relaxed order suffices.
ThreadMarks::Mark::Mark(ThreadMarks& marks) noexcept : marks_(marks) {
    const pthread_t self = pthread_self();
    for (auto& slot : marks.slots_) {
        pthread_t free = 0;
        if (slot.load(std::memory_order_relaxed) == free &&
            slot.compare_exchange_strong(free, self, std::memory_order_relaxed)) {
            slot_ = &slot;
            return;
        }
    }
    marks.beyond_.fetch_add(1, std::memory_order_relaxed);
}

ThreadMarks::Mark::~Mark() {
    if (slot_ != nullptr) slot_->store(0, std::memory_order_relaxed);
    else marks_.beyond_.fetch_sub(1, std::memory_order_relaxed);
}

bool ThreadMarks::here() const noexcept {
    if (beyond_.load(std::memory_order_relaxed) > 0) return true;
    const pthread_t self = pthread_self();
    for (const auto& slot : slots_)
        if (slot.load(std::memory_order_relaxed) == self) return true;
    return false;
}

}  // namespace vst3_face
