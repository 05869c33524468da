#pragma once
#include <cstdint>
#include <span>

#include "base/fn_ref.h"
#include "qel7d/engine/output/scope_bus.h"

// The adapter's reading side of the scope bus: where the last drain stopped and how many host
// frames were rendered since. Audio thread; no allocation.
namespace qel7d_engine::bridge {

class ScopeTap {
public:
    static constexpr std::size_t CHUNK = output::ScopeBus::CHUNK;

    void rendered(std::uint64_t frames) noexcept { frames_since_scope_ += frames; }

    // Hands out the bus's new samples in chunks of at most 256. With no source selected nothing is
    // handed out (the shell then shows the output mix). When the source wrote nothing since the
    // last drain but frames were rendered, as many zeros as frames go out instead, so the display
    // keeps scrolling and the shell does not substitute the output mix.
    void drain(output::ScopeBus& bus, base::FnRef<void(std::span<const float>)> sink) noexcept;

    const output::ScopeCursor& cursor() const noexcept { return cursor_; }
    std::uint64_t frames_since_scope() const noexcept { return frames_since_scope_; }

private:
    output::ScopeCursor cursor_{};
    std::uint64_t frames_since_scope_ = 0;
};

}  // namespace qel7d_engine::bridge
