#pragma once
#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/invariant.h"

// A single-producer single-consumer ring of plain records with a capacity fixed at creation.
// `spsc_ring` (any thread, may allocate) makes the two ends; each end is then used by exactly one
// thread at a time and may be handed to another thread only while nobody uses it. Pushing and
// popping never block, allocate or throw: a full ring refuses the push, an empty one the pop.
//
// Exactly `capacity` records fit (any capacity from 1): the ends count pushes and pops on
// free-running 64-bit counters, so fullness is `tail - head == capacity` and no slot is wasted.
// Each end caches the other end's counter and reloads it only when the cache says full or empty,
// so a steady stream costs one shared-cache-line read per wrap instead of one per record.
namespace ring {

inline constexpr std::size_t CACHE_LINE = 64;
inline constexpr std::string_view ZERO_CAPACITY = "an SPSC ring needs a capacity of at least 1";

template <class T>
class Producer;
template <class T>
class Consumer;
template <class T>
std::pair<Producer<T>, Consumer<T>> spsc_ring(std::size_t capacity);

namespace detail {

template <class T>
struct Core {
    explicit Core(std::size_t cap) : capacity(cap), slots(std::make_unique<T[]>(cap)) {}

    const std::size_t capacity;
    const std::unique_ptr<T[]> slots;
    // tail: written by the producer (release: the slot is filled before the count says so), read
    // by the consumer (acquire). head: the mirror image, so a slot is reused only after its record
    // was copied out.
    alignas(CACHE_LINE) std::atomic<std::uint64_t> tail{0};
    alignas(CACHE_LINE) std::atomic<std::uint64_t> head{0};
};

}  // namespace detail

template <class T>
class Producer {
public:
    Producer() = default;

    // Producer thread. False (and nothing stored) when the ring is full.
    [[nodiscard]] bool try_push(const T& item) noexcept {
        assert(core_ != nullptr);
        const std::uint64_t tail = core_->tail.load(std::memory_order_relaxed);  // our own counter
        if (tail - head_cache_ == core_->capacity) {
            head_cache_ = core_->head.load(std::memory_order_acquire);
            if (tail - head_cache_ == core_->capacity) return false;
        }
        core_->slots[tail % core_->capacity] = item;
        core_->tail.store(tail + 1, std::memory_order_release);
        return true;
    }

    std::size_t capacity() const noexcept { return core_ == nullptr ? 0 : core_->capacity; }
    explicit operator bool() const noexcept { return core_ != nullptr; }

private:
    friend std::pair<Producer<T>, Consumer<T>> spsc_ring<T>(std::size_t);
    explicit Producer(std::shared_ptr<detail::Core<T>> core) : core_(std::move(core)) {}

    std::shared_ptr<detail::Core<T>> core_;
    std::uint64_t head_cache_ = 0;
};

template <class T>
class Consumer {
public:
    Consumer() = default;

    // Consumer thread. False (and `out` untouched) when the ring is empty.
    [[nodiscard]] bool try_pop(T& out) noexcept {
        assert(core_ != nullptr);
        const std::uint64_t head = core_->head.load(std::memory_order_relaxed);  // our own counter
        if (head == tail_cache_) {
            tail_cache_ = core_->tail.load(std::memory_order_acquire);
            if (head == tail_cache_) return false;
        }
        out = core_->slots[head % core_->capacity];
        core_->head.store(head + 1, std::memory_order_release);
        return true;
    }

    // Consumer thread: records queued now (more may arrive at any time).
    std::size_t size() const noexcept {
        assert(core_ != nullptr);
        return static_cast<std::size_t>(core_->tail.load(std::memory_order_acquire) -
                                        core_->head.load(std::memory_order_relaxed));
    }
    std::size_t capacity() const noexcept { return core_ == nullptr ? 0 : core_->capacity; }
    explicit operator bool() const noexcept { return core_ != nullptr; }

private:
    friend std::pair<Producer<T>, Consumer<T>> spsc_ring<T>(std::size_t);
    explicit Consumer(std::shared_ptr<detail::Core<T>> core) : core_(std::move(core)) {}

    std::shared_ptr<detail::Core<T>> core_;
    std::uint64_t tail_cache_ = 0;
};

// Any thread; allocates the slots once. A capacity of 0 is a violated invariant.
template <class T>
std::pair<Producer<T>, Consumer<T>> spsc_ring(std::size_t capacity) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_default_constructible_v<T>,
                  "ring records are plain data copied by value");
    if (capacity == 0) base::stop(ZERO_CAPACITY);
    auto core = std::make_shared<detail::Core<T>>(capacity);
    return {Producer<T>(core), Consumer<T>(core)};
}

}  // namespace ring
