/*
 * Holds one float per slot as atomic bits. peak and deepest drop offers that are not finite or
 * have the wrong sign, then offer() moves the word only toward a larger or a smaller value through
 * a compare-exchange loop. take reads a slot and zeroes it in one exchange, and clear zeroes every
 * slot. All accesses are relaxed, so they order nothing beyond each word itself.
 */
#include "qel7d/engine/output/meter_bus.h"

#include <bit>
#include <cassert>
#include <cmath>

namespace qel7d_engine::output {
namespace {

// The empty value. A fresh or taken slot compares against 0, so the first positive peak or
// negative depth always wins.
constexpr std::uint32_t ZERO_BITS = std::bit_cast<std::uint32_t>(0.0f);

// Replaces the word's value by `value` while `better(value, held)` holds; a failed exchange re-reads
// the held value and tests again.
template <class Better>
void offer(std::atomic<std::uint32_t>& word, float value, Better better) noexcept {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    std::uint32_t held = word.load(std::memory_order_relaxed);
    // On failure compare_exchange_weak loads the current word into held, so the loop tests again
    // against the newest value. A spurious failure only repeats the test. The loop ends once the
    // held value is at least as good as the offer.
    while (better(value, std::bit_cast<float>(held))) {
        if (word.compare_exchange_weak(held, bits, std::memory_order_relaxed)) return;
    }
}

}  // namespace

MeterBus::MeterBus() noexcept {
    for (auto& w : words_) w.store(ZERO_BITS, std::memory_order_relaxed);
}

void MeterBus::peak(std::size_t slot, float value) noexcept {
    assert(slot < SLOTS);
    // !(value > 0.0f) also rejects NaN, 0 and -0, so a slot never holds anything but 0 or a
    // positive peak.
    if (slot >= SLOTS || !std::isfinite(value) || !(value > 0.0f)) return;
    offer(words_[slot], value, [](float offered, float held) { return offered > held; });
}

void MeterBus::deepest(std::size_t slot, float value) noexcept {
    assert(slot < SLOTS);
    if (slot >= SLOTS || !std::isfinite(value) || !(value < 0.0f)) return;
    offer(words_[slot], value, [](float offered, float held) { return offered < held; });
}

float MeterBus::take(std::size_t slot) noexcept {
    assert(slot < SLOTS);
    if (slot >= SLOTS) return 0.0f;
    // One exchange instead of a load and then a store, so an offer that lands between the two
    // cannot be wiped unseen.
    return std::bit_cast<float>(words_[slot].exchange(ZERO_BITS, std::memory_order_relaxed));
}

void MeterBus::clear() noexcept {
    for (auto& w : words_) w.store(ZERO_BITS, std::memory_order_relaxed);
}

}  // namespace qel7d_engine::output
