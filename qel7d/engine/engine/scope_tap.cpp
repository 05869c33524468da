/*
 * Hands a scope bus's new samples to a sink and tracks the frames rendered since the last drain.
 * If the bus has a source but delivered nothing non-empty, one zero per rendered frame goes out
 * instead, in chunks of at most CHUNK.
 */
#include "qel7d/engine/engine/scope_tap.h"

#include <algorithm>
#include <array>

namespace qel7d_engine::bridge {

namespace {
constexpr std::array<float, ScopeTap::CHUNK> ZEROS{};
}

void ScopeTap::drain(output::ScopeBus& bus, base::FnRef<void(std::span<const float>)> sink) noexcept {
    const std::uint64_t frames = frames_since_scope_;
    // The count is cleared before the no-source return, so frames rendered while no source was
    // selected never turn into zeros at a later drain.
    frames_since_scope_ = 0;
    if (bus.source() == output::ScopeSource::None) return;
    bool delivered = false;
    bus.drain_since(cursor_, [&](std::span<const float> chunk) {
        delivered = delivered || !chunk.empty();
        sink(chunk);
    });
    if (delivered) return;
    for (std::uint64_t left = frames; left > 0;) {
        // 300 pending frames with CHUNK 256 go out as a span of 256 zeros and then one of 44.
        const auto len = static_cast<std::size_t>(std::min<std::uint64_t>(left, CHUNK));
        sink(std::span<const float>(ZEROS.data(), len));
        left -= len;
    }
}

}  // namespace qel7d_engine::bridge
