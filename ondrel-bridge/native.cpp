/*
 * Builds and runs both ends of the editor-audio parameter link over one reference-counted Shared
 * block. bridge_with_frame makes the telemetry block, the Shared words and an event ring, then
 * gives the producer and reader to UiLink and the consumer and tap to EngineEnd. Editor edits
 * travel as ui words plus ring events, with an overflow count and resync flag when the ring is
 * full. Host values travel back through host words and dirty bits, and load and seed meet through
 * the loaded flag.
 */
#include "ondrel-bridge/native.h"

#include <algorithm>

#include "base/invariant.h"
#include "ondrel-bridge/messages.h"

namespace ondrel_bridge::native {

namespace {

// Raw float bits, so floats fit the 32-bit atomic words and come back bit for bit.
std::uint32_t bits(float v) noexcept { return std::bit_cast<std::uint32_t>(v); }

}  // namespace

// Both value arrays start at the defaults and every dirty bit is clear. dirty_ can be sized here
// only because n_ is declared first and is already set when dirty_words() reads it.
Shared::Shared(std::span<const float> defaults)
    : n_(defaults.size()),
      ui_(std::make_unique<std::atomic<std::uint32_t>[]>(n_)),
      host_(std::make_unique<std::atomic<std::uint32_t>[]>(n_)),
      dirty_(std::make_unique<std::atomic<std::uint64_t>[]>(dirty_words())) {
    for (std::size_t i = 0; i < n_; ++i) {
        ui_[i].store(bits(defaults[i]), std::memory_order_relaxed);
        host_[i].store(bits(defaults[i]), std::memory_order_relaxed);
    }
    for (std::size_t w = 0; w < dirty_words(); ++w) dirty_[w].store(0, std::memory_order_relaxed);
}

// ---- UiLink

UiLink::UiLink(std::shared_ptr<Shared> shared, ring::Producer<EngineEvent> ring, telemetry::TelemetryReader reader)
    : shared_(std::move(shared)), ring_(std::move(ring)), reader_(std::move(reader)) {}

void UiLink::send(const EngineEvent& event) {
    // Only events that carry a parameter are range-checked, and a bad index stops before any word
    // or the ring is touched.
    if (event.has_param() && event.index >= shared_->len()) {
        base::stop(messages::fill(messages::PARAM_OUTSIDE, event.index, shared_->len()));
    }
    // The value is stored before the push, so a resync or load pass always finds the newest one.
    if (event.kind == event::EventKind::Value) {
        shared_->ui(event.index).store(bits(event.value), std::memory_order_relaxed);
    }
    // A full ring drops the event. The count records the loss, and the resync flag, released after
    // the ui store, tells the audio end to take values from the ui words.
    if (!ring_.try_push(event)) {
        shared_->overflow().fetch_add(1, std::memory_order_relaxed);
        shared_->resync().store(true, std::memory_order_release);
    }
}

void UiLink::poll_host(link::HostValueSink sink) {
    for (std::size_t w = 0; w < shared_->dirty_words(); ++w) {
        // The relaxed load skips clean words without a write. The acquire exchange pairs with
        // publish_host's release or, so the host values it covers are visible.
        if (shared_->dirty(w).load(std::memory_order_relaxed) == 0) continue;
        std::uint64_t taken = shared_->dirty(w).exchange(0, std::memory_order_acquire);
        while (taken != 0) {
            // Lowest set bit first, then cleared. taken = 0b1010 in word 1 reports index 66, then
            // 67.
            const auto bit = static_cast<std::size_t>(std::countr_zero(taken));
            taken &= taken - 1;
            const std::size_t i = 64 * w + bit;
            const std::uint32_t v = shared_->host(i).load(std::memory_order_relaxed);
            // The editor now holds this value, so a later resync must resend it, not an older edit.
            shared_->ui(i).store(v, std::memory_order_relaxed);
            sink(static_cast<std::uint32_t>(i), std::bit_cast<float>(v));
        }
    }
}

void UiLink::load(std::span<const float> values) {
    // Extra values are ignored, and parameters past the given values keep their ui words. loaded
    // is raised only after every store.
    const std::size_t count = std::min(values.size(), shared_->len());
    for (std::size_t i = 0; i < count; ++i) shared_->ui(i).store(bits(values[i]), std::memory_order_relaxed);
    shared_->loaded().store(true, std::memory_order_release);
}

// ---- EngineEnd

EngineEnd::EngineEnd(std::shared_ptr<Shared> shared, ring::Consumer<EngineEvent> ring, telemetry::TelemetryTap tap,
                     std::span<const float> defaults)
    : shared_(std::move(shared)),
      ring_(std::move(ring)),
      tap_(std::move(tap)),
      last_(defaults.begin(), defaults.end()) {}

void EngineEnd::publish_host(std::uint32_t index, float value) noexcept {
    if (index >= len()) return;
    last_[index] = value;
    shared_->host(index).store(bits(value), std::memory_order_relaxed);
    // The bit goes last with release. For example, index 70 sets bit 6 of word 1.
    shared_->dirty(index / 64).fetch_or(std::uint64_t{1} << (index % 64), std::memory_order_release);
}

float EngineEnd::seed(std::uint32_t index) noexcept {
    // Only reads the flag, so take_loaded still finds it set.
    if (shared_->loaded().load(std::memory_order_acquire)) return shared_->ui_value(index);
    return last_[index];
}

// ---- creation

Bridge bridge_with_frame(std::span<const float> defaults, std::size_t n, std::size_t capacity, std::size_t frame) {
    if (defaults.size() != n) base::stop(messages::fill(messages::DEFAULTS_COUNT, defaults.size(), n));
    if (capacity == 0) base::stop(messages::ZERO_RING);
    auto tel = telemetry::telemetry_with_frame(frame);
    auto shared = std::make_shared<Shared>(defaults);
    auto [tx, rx] = ring::spsc_ring<EngineEvent>(capacity);
    // Both ends hold the same shared pointer, so the block lives until the later of them is
    // destroyed.
    return {UiLink(shared, std::move(tx), std::move(tel.reader)),
            EngineEnd(shared, std::move(rx), std::move(tel.tap), defaults)};
}

}  // namespace ondrel_bridge::native
