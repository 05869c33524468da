#pragma once
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "base/fn_ref.h"

// The scope samples of one selected layer: a ring of 8192 samples (sample n at n mod 8192), the
// count written since creation or the last clear, and the selected source. Created by the engine
// (allocates the ring); everything else runs on the audio thread without allocation or lock. The
// ring and the count are plain memory for the audio thread alone; only the source is atomic.
namespace qel7d_engine::output {

enum class ScopeSource : std::uint8_t { None = 0, Layer1 = 1, Layer2 = 2 };

// A reader's position. The generation ties it to one filling of the ring: after a clear (a change
// of source among them) the next drain starts again from the new source's first sample, wherever
// the position was.
struct ScopeCursor {
    std::uint64_t next = 0;
    std::uint64_t generation = 0;
};

class ScopeBus {
public:
    static constexpr std::size_t RING = 8192;
    static constexpr std::size_t CHUNK = 256;

    ScopeBus();
    ScopeBus(const ScopeBus&) = delete;
    ScopeBus& operator=(const ScopeBus&) = delete;

    // Exchanges the source; when it changed, clears the ring. Returns whether it changed.
    bool set_source(ScopeSource source) noexcept;
    ScopeSource source() const noexcept { return source_.load(std::memory_order_relaxed); }
    // Every sample 0, count 0.
    void clear() noexcept;

    // One sample at count mod 8192; a non-finite sample is stored as 0. Inline: the engine writes
    // one sample per frame.
    void write(float sample) noexcept {
        samples_[write_count_ % RING] = std::isfinite(sample) ? sample : 0.0f;
        ++write_count_;
    }
    std::uint64_t write_count() const noexcept { return write_count_; }

    // Hands out the samples from the cursor up to the count, in chunks of at most 256, advancing
    // the cursor after each. A cursor ahead of the count or older than the ring's oldest sample
    // moves to the oldest sample still held.
    void drain_since(ScopeCursor& cursor, base::FnRef<void(std::span<const float>)> sink) noexcept;

private:
    std::unique_ptr<float[]> samples_;
    std::uint64_t write_count_ = 0;
    std::uint64_t generation_ = 0;
    std::atomic<ScopeSource> source_{ScopeSource::None};
};

}  // namespace qel7d_engine::output
