/*
 * Implements the plain word block: the words are zeroed once at construction, and each checked
 * operation runs the bounds check and then one atomic operation per word, with the order the
 * interface names.
 */
#include "ondrel-bridge/words.h"

#include "base/invariant.h"
#include "ondrel-bridge/messages.h"

namespace ondrel_bridge::words {

AtomicWords::AtomicWords(std::size_t count)
    : count_(count), words_(std::make_unique<std::atomic<std::uint32_t>[]>(count)) {
    // Explicit relaxed zero stores give the all-zero start; no other thread can reach the block
    // while it is being built.
    for (std::size_t i = 0; i < count; ++i) words_[i].store(0, std::memory_order_relaxed);
}

void AtomicWords::check(std::size_t index, std::size_t count) const {
    // The run test is written as count > count_ - index so it cannot overflow, because the first
    // test makes the subtraction safe. With 4 words, index 3 and count 2 stops, since 2 > 1. The
    // message names the index and the block size, not the run length.
    if (index >= count_ || count > count_ - index) {
        base::stop(messages::fill(messages::WORD_OUTSIDE, index, count_));
    }
}

std::uint32_t AtomicWords::load(std::size_t index) const {
    check(index);
    return words_[index].load(std::memory_order_acquire);
}

void AtomicWords::store(std::size_t index, std::uint32_t value) {
    check(index);
    words_[index].store(value, std::memory_order_release);
}

std::uint32_t AtomicWords::swap(std::size_t index, std::uint32_t value) {
    check(index);
    return words_[index].exchange(value, std::memory_order_acq_rel);
}

std::uint32_t AtomicWords::fetch_or(std::size_t index, std::uint32_t value) {
    check(index);
    return words_[index].fetch_or(value, std::memory_order_acq_rel);
}

std::uint32_t AtomicWords::fetch_add(std::size_t index, std::uint32_t value) {
    check(index);
    return words_[index].fetch_add(value, std::memory_order_acq_rel);
}

Exchange AtomicWords::compare_exchange(std::size_t index, std::uint32_t expected, std::uint32_t desired) {
    check(index);
    // On failure compare_exchange_strong writes the word it found into seen. On success seen keeps
    // expected, which equalled the word, so previous is the prior word in both cases.
    std::uint32_t seen = expected;
    const bool ok =
        words_[index].compare_exchange_strong(seen, desired, std::memory_order_acq_rel, std::memory_order_acquire);
    return {ok, seen};
}

std::uint32_t AtomicWords::fetch_max(std::size_t index, std::uint32_t value) {
    check(index);
    return atomic_fetch_max(words_[index], value, std::memory_order_acq_rel);
}

void AtomicWords::load_range(std::size_t index, std::span<std::uint32_t> dest) const {
    if (dest.empty()) {
        // An empty run may start at count_ itself; any index past that stops through check.
        if (index > count_) check(index);
        return;
    }
    check(index, dest.size());
    // Each word is read by its own acquire load, so a run read while other threads write is not
    // one snapshot.
    for (std::size_t j = 0; j < dest.size(); ++j) dest[j] = words_[index + j].load(std::memory_order_acquire);
}

}  // namespace ondrel_bridge::words
