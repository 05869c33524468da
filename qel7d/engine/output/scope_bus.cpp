/*
 * The audio thread fills the ring and counts every sample. drain_since copies from the cursor up
 * to the count into a stack chunk and hands each chunk to the sink. clear bumps the generation, so
 * every cursor made before it restarts from 0.
 */
#include "qel7d/engine/output/scope_bus.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qel7d_engine::output {

ScopeBus::ScopeBus() : samples_(new float[RING]()) {}

bool ScopeBus::set_source(ScopeSource source) noexcept {
    // exchange returns the previous source. An unchanged source leaves the ring and the readers
    // alone.
    if (source_.exchange(source, std::memory_order_relaxed) == source) return false;
    clear();
    return true;
}

void ScopeBus::clear() noexcept {
    std::fill_n(samples_.get(), RING, 0.0f);
    write_count_ = 0;
    ++generation_;
}

void ScopeBus::drain_since(ScopeCursor& cursor, base::FnRef<void(std::span<const float>)> sink) noexcept {
    const std::uint64_t count = write_count_;
    // With 10000 samples written the oldest still held is 10000 - 8192 = 1808; with fewer than
    // 8192 it is 0.
    const std::uint64_t oldest = count > RING ? count - RING : 0;
    if (cursor.generation != generation_) {
        cursor.generation = generation_;
        cursor.next = 0;
    }
    // A cursor past the count, or behind samples already overwritten, moves to the oldest sample
    // still held.
    if (cursor.next > count || cursor.next < oldest) cursor.next = oldest;
    std::array<float, CHUNK> chunk;
    while (cursor.next < count) {
        const std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(count - cursor.next, CHUNK));
        // Copying through a chunk gives the sink one contiguous span even where the ring wraps.
        for (std::size_t i = 0; i < len; ++i) chunk[i] = samples_[(cursor.next + i) % RING];
        sink(std::span<const float>(chunk.data(), len));
        // The cursor moves on only after the sink returns, so inside the sink cursor.next is still
        // the chunk's first index.
        cursor.next += len;
    }
}

}  // namespace qel7d_engine::output
