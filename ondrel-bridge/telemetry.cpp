/*
 * Implements the lock-free telemetry block. TelemetryTap writes it on the audio thread and
 * TelemetryReader reads it on the editor's thread, both addressing words from a base. The tap
 * keeps private copies of the scope counter and frame sequence, seeded from the block when it is
 * made, so each write ends in one release store of the shared word. Peaks and meters rise by
 * atomic maximum and are taken with a swap to 0. The scope is read as the whole ring rotated by
 * the counter, and a frame copy is kept only if the sequence held still during it.
 * telemetry_with_frame makes one block, stores its frame capacity and builds both ends.
 */
#include "ondrel-bridge/telemetry.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/invariant.h"
#include "ondrel-bridge/messages.h"

namespace ondrel_bridge::telemetry {

namespace {

// Clears the sign bit, so a stored level is |value| and unsigned order follows value order.
constexpr std::uint32_t ABS_MASK = 0x7FFF'FFFFu;

std::uint32_t bits(float v) noexcept { return std::bit_cast<std::uint32_t>(v); }
float from_bits(std::uint32_t w) noexcept { return std::bit_cast<float>(w); }

}  // namespace

std::size_t frame_room(std::size_t len, std::size_t base) noexcept {
    // The guard keeps the unsigned subtraction from wrapping. For a block of 2*10 + 4128 = 4148
    // words at base 0, (4148 - 4126) / 2 = 11, and less 1 gives 10. The 1 is the room the two
    // length words take.
    if (len < base || len - base < FRAME_BUFFERS) return 0;
    const std::size_t half = (len - base - FRAME_BUFFERS) / 2;
    return half > 1 ? half - 1 : 0;
}

float peak_abs(std::span<const float> x) noexcept {
    // Eight independent maxima so the loop vectorises; `a > m` is false for NaN, which skips it.
    float m[8] = {};
    std::size_t i = 0;
    for (; i + 8 <= x.size(); i += 8) {
        for (std::size_t j = 0; j < 8; ++j) {
            const float a = std::fabs(x[i + j]);
            m[j] = a > m[j] ? a : m[j];
        }
    }
    // The tail of fewer than 8 samples reuses maxima 0 to j, so j stays below 8.
    for (std::size_t j = 0; i < x.size(); ++i, ++j) {
        const float a = std::fabs(x[i]);
        m[j] = a > m[j] ? a : m[j];
    }
    float r = 0.0f;
    for (float v : m) r = v > r ? v : r;
    return r;
}

// ---- TelemetryTap

TelemetryTap::TelemetryTap(words::SharedBlock block, std::size_t base, std::size_t frame_capacity) noexcept
    : block_(std::move(block)), base_(base), frame_capacity_(frame_capacity) {
    // The tap resumes from the block's own words, so a tap made over a written block continues the
    // counter and sequence rather than restarting at 0.
    counter_ = word(SCOPE_COUNTER).load(std::memory_order_relaxed);
    frame_seq_ = word(FRAME_SEQ).load(std::memory_order_relaxed);
}

void TelemetryTap::ring_store(std::uint32_t at, float sample) noexcept {
    // Relaxed: the counter's release store below publishes the samples it covers.
    word(SCOPE + (at % SCOPE_LEN)).store(bits(sample), std::memory_order_relaxed);
}

void TelemetryTap::write_scope(std::span<const float> samples) noexcept {
    // Only the newest 4096 of a long run survive in the ring; the counter still counts them all.
    const std::size_t skip = samples.size() > SCOPE_LEN ? samples.size() - SCOPE_LEN : 0;
    // The ring's words found once for the run rather than once per sample.
    std::atomic<std::uint32_t>* const ring = &word(SCOPE);
    // Sample j lands at counter + j whatever the skip. For 5000 samples, samples 904 to 4999 are
    // written. Because 4096 divides 2^32, the slot stays in step even when the counter wraps.
    for (std::size_t j = skip; j < samples.size(); ++j) {
        // Relaxed: the counter's release store below publishes the samples it covers.
        ring[(counter_ + static_cast<std::uint32_t>(j)) % SCOPE_LEN].store(bits(samples[j]), std::memory_order_relaxed);
    }
    counter_ += static_cast<std::uint32_t>(samples.size());
    word(SCOPE_COUNTER).store(counter_, std::memory_order_release);
}

void TelemetryTap::write_outputs(std::span<const std::span<const float>> channels, bool mix_to_scope) noexcept {
    // Only the first two channels count, and the shortest sets n, so no channel is read past its
    // end.
    const std::size_t c = std::min<std::size_t>(channels.size(), 2);
    if (c == 0) return;
    std::size_t n = channels[0].size();
    for (std::size_t k = 1; k < c; ++k) n = std::min(n, channels[k].size());

    if (mix_to_scope) {
        const std::size_t skip = n > SCOPE_LEN ? n - SCOPE_LEN : 0;
        for (std::size_t i = skip; i < n; ++i) {
            // Two channels are averaged into one scope sample, and a single channel is stored as
            // it is.
            const float mix = c == 2 ? (channels[0][i] + channels[1][i]) / 2.0f : channels[0][i];
            ring_store(counter_ + static_cast<std::uint32_t>(i), mix);
        }
        counter_ += static_cast<std::uint32_t>(n);
        word(SCOPE_COUNTER).store(counter_, std::memory_order_release);
    }
    if (n > 0) {
        // Relaxed: each peak word stands alone and publishes nothing else.
        for (std::size_t k = 0; k < c; ++k) {
            // peak_abs is never negative, so its bits order as numbers in the unsigned maximum.
            words::atomic_fetch_max(word(PEAKS + k), bits(peak_abs(channels[k].first(n))), std::memory_order_relaxed);
        }
    }
    // Stored even when n is 0, so take_peaks knows how many peak words to take.
    word(CHANNELS).store(static_cast<std::uint32_t>(c), std::memory_order_relaxed);
}

void TelemetryTap::merge_meter(std::uint32_t pair, float first, float second) noexcept {
    // Pair p uses words METERS + 2p and + 1, so pair 2 uses words 8 and 9.
    if (pair >= METER_PAIRS) return;
    // A NaN's bits would beat every real level in the unsigned maximum, so it does not count.
    if (!std::isnan(first)) {
        words::atomic_fetch_max(word(METERS + 2 * pair), bits(first) & ABS_MASK, std::memory_order_relaxed);
    }
    if (!std::isnan(second)) {
        words::atomic_fetch_max(word(METERS + 2 * pair + 1), bits(second) & ABS_MASK, std::memory_order_relaxed);
    }
}

void TelemetryTap::store_value(std::uint32_t index, float value) noexcept {
    if (index >= VALUE_COUNT) return;
    word(VALUES + index).store(bits(value), std::memory_order_relaxed);
}

void TelemetryTap::write_frame(std::span<const std::uint32_t> data) noexcept {
    if (frame_capacity_ == 0) return;
    std::uint32_t next = frame_seq_ + 1;
    if (next == 0) next = 2;  // never 0 again, and the parity still alternates
    const std::size_t len = std::min(data.size(), frame_capacity_);
    // Odd sequences fill buffer 1 and even ones buffer 0. With F = 10, sequence 3 writes its
    // length at 4126 + 11 = 4137.
    const std::size_t at = FRAME_BUFFERS + (next % 2) * (frame_capacity_ + 1);
    // Orders the previous sequence store before these data stores: a reader that sees any of them
    // then sees a sequence number that differs from the one it started with.
    std::atomic_thread_fence(std::memory_order_release);
    word(at).store(static_cast<std::uint32_t>(len), std::memory_order_relaxed);
    for (std::size_t j = 0; j < len; ++j) word(at + 1 + j).store(data[j], std::memory_order_relaxed);
    frame_seq_ = next;
    // The release store publishes the length and data, and the reader picks the buffer from this
    // number's parity.
    word(FRAME_SEQ).store(next, std::memory_order_release);
}

// ---- TelemetryReader

TelemetryReader::TelemetryReader(std::unique_ptr<words::SharedWords> words, std::size_t base, std::size_t capacity)
    : words_(std::move(words)), base_(base), capacity_(capacity), scratch_(capacity) {
    // assign in poll_frame then stays within the reserved storage.
    frame_.reserve(capacity);
}

TelemetryReader TelemetryReader::over(std::unique_ptr<words::SharedWords> words, std::size_t base) {
    const std::size_t room = frame_room(words->len(), base);
    std::size_t capacity = 0;
    // A block too short to hold word base + 4125 gives capacity 0. Otherwise the stored F is cut
    // to frame_room, so buffer offsets stay within len.
    if (words->len() > base && words->len() - base > FRAME_CAP) {
        capacity = std::min<std::size_t>(words->load(base + FRAME_CAP), room);
    }
    return TelemetryReader(std::move(words), base, capacity);
}

Peaks TelemetryReader::take_peaks() {
    Peaks p;
    // The stored count is capped at 2. A count of 0 leaves both peaks at 0 and their words
    // untouched.
    p.channels = std::min<std::uint32_t>(words_->load(base_ + CHANNELS), 2);
    if (p.channels > 0) p.first = from_bits(words_->swap(base_ + PEAKS, 0));
    if (p.channels > 1) p.second = from_bits(words_->swap(base_ + PEAKS + 1, 0));
    return p;
}

MeterPair TelemetryReader::take_engine_peaks(std::uint32_t pair) {
    if (pair >= METER_PAIRS) return {};
    // The two swaps are separate, so a level merged into the first word between them shows up at
    // the next take.
    return {from_bits(words_->swap(base_ + METERS + 2 * pair, 0)),
            from_bits(words_->swap(base_ + METERS + 2 * pair + 1, 0))};
}

std::array<float, VALUE_COUNT> TelemetryReader::engine_values() const {
    std::array<std::uint32_t, VALUE_COUNT> w{};
    words_->load_range(base_ + VALUES, w);
    std::array<float, VALUE_COUNT> out{};
    for (std::size_t i = 0; i < VALUE_COUNT; ++i) out[i] = from_bits(w[i]);
    return out;
}

bool TelemetryReader::scope(std::span<float, SCOPE_LEN> dest) {
    const std::uint32_t w = words_->load(base_ + SCOPE_COUNTER);  // acquire: the samples it covers
    std::array<std::uint32_t, SCOPE_LEN> ring;
    words_->load_range(base_ + SCOPE, ring);
    // With w = 4100, dest[0] is slot 4, the oldest sample, which the next write replaces.
    for (std::size_t j = 0; j < SCOPE_LEN; ++j) dest[j] = from_bits(ring[(w + j) % SCOPE_LEN]);
    // seen_ holds the counter from the last call, so only samples written in between give true.
    const bool moved = w != seen_;
    seen_ = w;
    return moved;
}

std::uint32_t TelemetryReader::written() const { return words_->load(base_ + SCOPE_COUNTER); }

bool TelemetryReader::poll_frame() {
    std::uint32_t s = words_->load(base_ + FRAME_SEQ);
    for (int attempt = 0; attempt < 4; ++attempt) {
        // 0 means no frame yet, and equal to last_seq_ means this frame was already copied.
        if (s == 0 || s == last_seq_) return false;
        const std::size_t at = base_ + FRAME_BUFFERS + (s % 2) * (capacity_ + 1);
        // The stored length is cut to capacity_, the size of scratch_.
        const std::size_t len = std::min<std::size_t>(words_->load(at), capacity_);
        words_->load_range(at + 1, std::span<std::uint32_t>(scratch_.data(), len));
        // Pairs with the writer's release fence: data from a later frame implies a later sequence.
        std::atomic_thread_fence(std::memory_order_acquire);
        const std::uint32_t again = words_->load(base_ + FRAME_SEQ);
        // A moved sequence means the writer may have refilled this buffer during the copy, so the
        // copy is dropped and the new sequence tried. After four tries the next poll starts over.
        if (again == s) {
            // Only a copy with the same sequence on both sides reaches frame_. Otherwise frame()
            // keeps the previous frame.
            frame_.assign(scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(len));
            last_seq_ = s;
            return true;
        }
        s = again;
    }
    return false;
}

std::string TelemetryReader::debug_text() const {
    return "TelemetryReader { base: " + std::to_string(base_) + ", seen: " + std::to_string(seen_) + " }";
}

// ---- creation

Telemetry telemetry_with_frame(std::size_t frame) {
    if (frame > MAX_FRAME) base::stop(messages::fill(messages::FRAME_OVER_MAX, frame));
    // 2F + 4128 words, so F = 10 gives 4148.
    words::SharedBlock block(2 * frame + FIXED_WORDS);
    // Stored before the reader is built, since over reads this word.
    block.store(FRAME_CAP, static_cast<std::uint32_t>(frame));
    auto reader = TelemetryReader::over(std::make_unique<words::SharedBlock>(block), 0);
    // frame_room of this block gives back F, so the tap's capacity matches the reader's. F = 0
    // gives 0.
    const std::size_t capacity = std::min(frame, frame_room(block.len(), 0));
    return {TelemetryTap(block, 0, capacity), std::move(reader)};
}

}  // namespace ondrel_bridge::telemetry
