/*
 * Keeps model events in a growable ring buffer addressed by absolute sequence numbers. push
 * appends and doubles the ring when it is full. read hands a reader everything from its cursor to
 * the newest as up to two spans and advances the cursor. compact discards what the slowest cursor
 * has passed by moving head_ and base_. Positions are masked with ring_.size() - 1, which relies
 * on the ring size being 0, then 64, then doubling, so it stays a power of two.
 */
#include "ondrel-model/log.h"

#include <algorithm>

namespace ondrel_model::log {

void EventLog::push(const ModelEvent& event) {
    // A full ring, including the empty one on the first push, grows before the write; a growing
    // push reallocates the storage that earlier read spans point into.
    if (size_ == ring_.size()) {
        // Grow by unrolling into a fresh ring twice the size, oldest first.
        std::vector<ModelEvent> bigger(ring_.empty() ? 64 : ring_.size() * 2);
        // Unrolls wrapped events so the oldest lands at index 0: with ring 64 and head 60,
        // positions 60..63 then 0..59 become bigger[0..63].
        for (std::size_t i = 0; i < size_; ++i) bigger[i] = ring_[(head_ + i) & (ring_.size() - 1)];
        ring_ = std::move(bigger);
        head_ = 0;
    }
    // Writes to the slot after the newest, wrapping: with ring 64, head 60 and size 10, (60 + 10)
    // & 63 = 6.
    ring_[(head_ + size_) & (ring_.size() - 1)] = event;
    ++size_;
}

LogSlices EventLog::read(std::uint64_t& cursor) const noexcept {
    // Converts the cursor to an offset from the oldest kept event; a cursor behind base_, whose
    // events were compacted away, restarts at the oldest kept one.
    const std::uint64_t start = cursor < base_ ? 0 : cursor - base_;
    // Set before the empty check, so a cursor beyond end() is pulled back to end().
    cursor = base_ + size_;
    if (start >= size_) return {};
    const std::size_t count = size_ - static_cast<std::size_t>(start);
    const std::size_t first_pos = (head_ + static_cast<std::size_t>(start)) & (ring_.size() - 1);
    // The first piece runs to the ring's end and the rest wraps to index 0: ring 64, head 60, size
    // 10, start 2 gives count 8, first_pos 62, first_len 2 and a second piece of 6.
    const std::size_t first_len = std::min(count, ring_.size() - first_pos);
    return {std::span<const ModelEvent>(ring_.data() + first_pos, first_len),
            std::span<const ModelEvent>(ring_.data(), count - first_len)};
}

void EventLog::compact(std::span<const std::uint64_t> cursors) noexcept {
    if (cursors.empty()) return;
    const std::uint64_t m = *std::min_element(cursors.begin(), cursors.end());
    // Drops how far the slowest cursor is past base_, capped at the kept count: base 100, size 20,
    // cursor 130 drops 20; a cursor at or behind base_ drops nothing.
    const std::uint64_t drop = m <= base_ ? 0 : std::min<std::uint64_t>(m - base_, size_);
    if (drop == 0) return;
    head_ = (head_ + static_cast<std::size_t>(drop)) & (ring_.size() - 1);
    size_ -= static_cast<std::size_t>(drop);
    base_ += drop;
    // base_ keeps counting, so existing cursors stay meaningful after the ring position restarts
    // at 0.
    if (size_ == 0) head_ = 0;
}

}  // namespace ondrel_model::log
