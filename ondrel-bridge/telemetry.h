#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ondrel-bridge/engine.h"
#include "ondrel-bridge/words.h"

// The telemetry block: what the editor shows of the sound, in one fixed block of atomic 32-bit
// words. The audio thread writes it through `TelemetryTap` at the end of every process call; the
// editor's thread reads it through `TelemetryReader`. Neither waits for the other: peaks and meters
// are merged with an atomic maximum and taken with an atomic swap to 0, the scope is a ring with a
// write counter stored after its samples, and engine frames use a sequence number over two buffers.
//
// Word layout, from a base (0 for the block the link makes):
//   0 scope write counter (samples ever written, wraps at 2^32)   1 output channel count, 0..2
//   2, 3 output peaks                                             4..11 engine meter pairs 0..3
//   12..27 engine values 0..15                                    28..4123 scope ring (4096 samples)
//   4124 frame sequence (0 = none yet; its parity picks the buffer)   4125 frame capacity F
//   4126.. buffer 0: length word + F words;  then buffer 1: length word + F words.
// Peak and meter words hold non-negative float bits only, so unsigned order is value order.
namespace ondrel_bridge::telemetry {

inline constexpr std::size_t SCOPE_COUNTER = 0;
inline constexpr std::size_t CHANNELS = 1;
inline constexpr std::size_t PEAKS = 2;
inline constexpr std::size_t METERS = 4;
inline constexpr std::size_t VALUES = 12;
inline constexpr std::size_t SCOPE = 28;
inline constexpr std::size_t SCOPE_LEN = 4096;
inline constexpr std::size_t FRAME_SEQ = SCOPE + SCOPE_LEN;    // 4124
inline constexpr std::size_t FRAME_CAP = FRAME_SEQ + 1;        // 4125
inline constexpr std::size_t FRAME_BUFFERS = FRAME_CAP + 1;    // 4126
inline constexpr std::size_t FIXED_WORDS = FRAME_BUFFERS + 2;  // 4128: the block with F = 0
inline constexpr std::size_t MAX_FRAME = 65536;
inline constexpr std::uint32_t METER_PAIRS = 4;
inline constexpr std::uint32_t VALUE_COUNT = 16;

// Room for frame data in a block of `len` words read from `base`: floor((len - base - 4126) / 2) - 1,
// 0 when that is not positive or the block is shorter than base + 4126.
std::size_t frame_room(std::size_t len, std::size_t base) noexcept;

// Largest |x| over the samples, NaN samples not counting; 0 for none. Eight running maxima.
float peak_abs(std::span<const float> samples) noexcept;

// Audio side. Made with the block (main thread); afterwards used by one thread at a time (the
// audio thread while active). Never blocks, allocates or throws.
class TelemetryTap {
public:
    TelemetryTap(words::SharedBlock block, std::size_t base, std::size_t frame_capacity) noexcept;

    // After the block's last batch: engine scope samples (else the output mix) into the ring, the
    // output peaks and channel count (skipped with no channel), the engine's meters and values,
    // and an engine frame when the engine writes one. `channels` may be longer than two (only the
    // first two count) and of differing lengths (the shortest decides).
    template <engine::Engine E>
    void write_block(E& engine, std::span<const std::span<const float>> channels) noexcept {
        bool engine_scope = false;
        engine.scope([&](std::span<const float> run) noexcept {
            engine_scope = true;
            write_scope(run);
        });
        if (!channels.empty()) write_outputs(channels, !engine_scope);
        engine.meters([this](std::uint32_t pair, float a, float b) noexcept { merge_meter(pair, a, b); });
        engine.values([this](std::uint32_t index, float v) noexcept { store_value(index, v); });
        engine::frame(engine, [this](std::span<const std::uint32_t> w) noexcept { write_frame(w); });
    }

    template <engine::Engine E>
    void write_block(E& engine, const engine::Outputs& out) noexcept {
        const std::uint32_t count = out.count < 2 ? out.count : 2;
        std::array<std::span<const float>, 2> runs;
        for (std::uint32_t k = 0; k < count; ++k) {
            runs[k] = out.channels[k] == nullptr ? std::span<const float>()
                                                 : std::span<const float>(out.channels[k], out.frames);
        }
        write_block(engine, std::span<const std::span<const float>>(runs.data(), count));
    }

    // The pieces of write_block, each usable alone.
    void write_scope(std::span<const float> samples) noexcept;
    void write_outputs(std::span<const std::span<const float>> channels, bool mix_to_scope) noexcept;
    void merge_meter(std::uint32_t pair, float first, float second) noexcept;  // |value|; NaN ignored
    void store_value(std::uint32_t index, float value) noexcept;               // index >= 16 ignored
    // Writes one frame (cut to the capacity) into the buffer the next sequence number selects, then
    // publishes that number. Nothing with a capacity of 0.
    void write_frame(std::span<const std::uint32_t> data) noexcept;

    std::size_t frame_capacity() const noexcept { return frame_capacity_; }

private:
    std::atomic<std::uint32_t>& word(std::size_t i) noexcept { return block_.words().word(base_ + i); }
    void ring_store(std::uint32_t at, float sample) noexcept;

    words::SharedBlock block_;
    std::size_t base_;
    std::size_t frame_capacity_;
    std::uint32_t counter_;
    std::uint32_t frame_seq_;
};

struct Peaks {
    std::uint32_t channels = 0;  // 0..2
    float first = 0.0f;
    float second = 0.0f;
};

struct MeterPair {
    float first = 0.0f;
    float second = 0.0f;
};

// Editor side: reads the block behind `SharedWords` on the editor's thread. Not thread-safe
// itself; its reads never block the writer.
class TelemetryReader {
public:
    // Capacity C = min(word base + 4125, frame_room(len, base)).
    static TelemetryReader over(std::unique_ptr<words::SharedWords> words, std::size_t base);

    // Channel count of the last block and its peaks, each taken (reset to 0); missing peaks are 0.
    Peaks take_peaks();
    // Pair 0..3 taken; a larger pair index gives (0, 0) and touches nothing.
    MeterPair take_engine_peaks(std::uint32_t pair);
    std::array<float, VALUE_COUNT> engine_values() const;
    // The ring oldest first (dest[j] = sample w + j, w the counter). True when the counter moved
    // since the last call.
    bool scope(std::span<float, SCOPE_LEN> dest);
    std::uint32_t written() const;
    // True when a new frame was copied (see frame()); false with no new frame, or when the writer
    // kept moving during four copies.
    bool poll_frame();
    std::span<const std::uint32_t> frame() const noexcept { return frame_; }

    std::size_t base() const noexcept { return base_; }
    std::uint32_t seen() const noexcept { return seen_; }
    std::size_t frame_capacity() const noexcept { return capacity_; }
    std::string debug_text() const;  // TelemetryReader { base: 0, seen: 0 }

private:
    TelemetryReader(std::unique_ptr<words::SharedWords> words, std::size_t base, std::size_t capacity);

    std::unique_ptr<words::SharedWords> words_;
    std::size_t base_;
    std::size_t capacity_;
    std::vector<std::uint32_t> frame_;
    std::vector<std::uint32_t> scratch_;
    std::uint32_t seen_ = 0;
    std::uint32_t last_seq_ = 0;
};

struct Telemetry {
    TelemetryTap tap;
    TelemetryReader reader;
};

// Any thread; allocates the block of 2F + 4128 zero words (word 4125 = F). F above MAX_FRAME
// stops with FRAME_OVER_MAX.
Telemetry telemetry_with_frame(std::size_t frame);
inline Telemetry telemetry() { return telemetry_with_frame(0); }

}  // namespace ondrel_bridge::telemetry
