#pragma once
#include <atomic>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "ondrel-bridge/engine.h"
#include "ondrel-bridge/engine_link.h"
#include "ondrel-bridge/event.h"
#include "ondrel-bridge/telemetry.h"
#include "platform/ring/spsc_ring.h"

// The two ends of the editor-audio link, made together by `bridge_with_frame`.
//
// Shared between them, fixed in size at creation (n parameters):
// - ui values: the newest value the editor holds for each parameter (written by `send` of a Value
//   before the event is pushed, by `load`, and by `poll_host` for each host value it reports);
// - host values and dirty bits: written by the audio end (`publish_host`: value first, then the
//   bit with a release or), taken by the editor (`poll_host`: acquire swap of a dirty word, then
//   the values), so a value published during a poll is reported again at the next poll;
// - overflow count, resync and loaded flags: raised by the editor (release) after the values they
//   cover are stored, taken by the audio end with an acq_rel swap, so each is acted on once and
//   the taker sees those values.
// ui values are relaxed stores: what publishes them is the ring push (release), the flags above,
// or, for a resync pass, the pop that discarded their event (acquire) before they are read.
namespace ondrel_bridge::native {

using event::EngineEvent;

// The block of per-parameter words both ends hold (reference-counted across the two threads).
class Shared {
public:
    explicit Shared(std::span<const float> defaults);

    std::size_t len() const noexcept { return n_; }
    std::size_t dirty_words() const noexcept { return (n_ + 63) / 64; }

    std::atomic<std::uint32_t>& ui(std::size_t i) noexcept {
        assert(i < n_);
        return ui_[i];
    }
    std::atomic<std::uint32_t>& host(std::size_t i) noexcept {
        assert(i < n_);
        return host_[i];
    }
    std::atomic<std::uint64_t>& dirty(std::size_t w) noexcept {
        assert(w < dirty_words());
        return dirty_[w];
    }
    std::atomic<std::uint64_t>& overflow() noexcept { return overflow_; }
    std::atomic<bool>& resync() noexcept { return resync_; }
    std::atomic<bool>& loaded() noexcept { return loaded_; }

    float ui_value(std::size_t i) noexcept { return std::bit_cast<float>(ui(i).load(std::memory_order_relaxed)); }
    bool is_dirty(std::size_t i) noexcept { return (dirty(i / 64).load(std::memory_order_relaxed) >> (i % 64)) & 1u; }

private:
    std::size_t n_;
    std::unique_ptr<std::atomic<std::uint32_t>[]> ui_;
    std::unique_ptr<std::atomic<std::uint32_t>[]> host_;
    std::unique_ptr<std::atomic<std::uint64_t>[]> dirty_;
    std::atomic<std::uint64_t> overflow_{0};
    std::atomic<bool> resync_{false};
    std::atomic<bool> loaded_{false};
};

// Editor end: held by the editor state behind `EngineLink` for the instance's whole life; used on
// the editor's thread only.
class UiLink final : public link::EngineLink {
public:
    UiLink(std::shared_ptr<Shared> shared, ring::Producer<EngineEvent> ring, telemetry::TelemetryReader reader);

    // ---- EngineLink
    void send(const EngineEvent& event) override;
    void poll_host(link::HostValueSink sink) override;
    void load(std::span<const float> values) override;
    telemetry::TelemetryReader& telemetry() override { return reader_; }

    std::uint64_t overflow_count() const noexcept { return shared_->overflow().load(std::memory_order_relaxed); }
    std::size_t len() const noexcept { return shared_->len(); }

private:
    std::shared_ptr<Shared> shared_;
    ring::Producer<EngineEvent> ring_;
    telemetry::TelemetryReader reader_;
};

// Audio end: owned by the shell's `Link`, used by one thread at a time (the audio thread while
// active, the main thread while inactive; handed over only when neither runs it). Nothing here
// blocks, allocates or throws.
class EngineEnd {
public:
    EngineEnd(std::shared_ptr<Shared> shared, ring::Consumer<EngineEvent> ring, telemetry::TelemetryTap tap,
              std::span<const float> defaults);

    std::size_t len() const noexcept { return last_.size(); }

    // A host value reached the audio side: it becomes the last value and the host value, then the
    // dirty bit is set. Index must be below len() (an outside index is ignored).
    void publish_host(std::uint32_t index, float value) noexcept;
    // The value a new engine starts with: the loaded ui value while a load is pending, else the last
    // value. Does not take the load.
    float seed(std::uint32_t index) noexcept;
    // set_param of every parameter with its seed value in index order, then reset.
    template <engine::Engine E>
    void seed_engine(E& engine) noexcept {
        for (std::uint32_t i = 0; i < len(); ++i) engine.set_param(i, seed(i));
        engine.reset();
    }

    telemetry::TelemetryTap& tap() noexcept { return tap_; }

    // ---- for the shell's Link
    bool take_loaded() noexcept { return shared_->loaded().exchange(false, std::memory_order_acq_rel); }
    bool take_resync() noexcept { return shared_->resync().exchange(false, std::memory_order_acq_rel); }
    [[nodiscard]] bool try_pop(EngineEvent& out) noexcept { return ring_.try_pop(out); }
    float ui_value(std::uint32_t i) noexcept { return shared_->ui_value(i); }
    bool host_pending(std::uint32_t i) noexcept { return shared_->is_dirty(i); }
    float last(std::uint32_t i) const noexcept { return last_[i]; }
    void set_last(std::uint32_t i, float v) noexcept { last_[i] = v; }

private:
    std::shared_ptr<Shared> shared_;
    ring::Consumer<EngineEvent> ring_;
    telemetry::TelemetryTap tap_;
    std::vector<float> last_;
};

struct Bridge {
    UiLink ui;
    EngineEnd engine;
};

// Main thread, once per instance: n parameters with their defaults (defaults.size() must be n),
// an event ring of `capacity` records (1024 in the product) and a telemetry block with an engine
// frame of `frame` words (above MAX_FRAME stops).
Bridge bridge_with_frame(std::span<const float> defaults, std::size_t n, std::size_t capacity, std::size_t frame);
inline Bridge bridge(std::span<const float> defaults, std::size_t n, std::size_t capacity) {
    return bridge_with_frame(defaults, n, capacity, 0);
}

}  // namespace ondrel_bridge::native
