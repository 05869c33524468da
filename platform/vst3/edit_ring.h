#pragma once
#include <array>
#include <atomic>
#include <cstdint>

#include "platform/vst3/abi.h"

// Edits the plug-in reports while processing, on their way from the audio thread to the host's
// component handler on the UI thread: a fixed single-producer single-consumer ring. A full ring
// refuses the edit and counts it; nothing here allocates, locks or throws.
namespace vst3_face {

struct Edit {
    enum class Kind : std::uint8_t { Begin, Value, End };
    Kind kind = Kind::Value;
    ParamID id = 0;
    ParamValue normalized = 0.0;
};

class EditRing {
public:
    static constexpr std::uint32_t CAPACITY = 1024;  // a power of two

    bool try_push(const Edit& e) noexcept {
        const std::uint32_t w = write_.load(std::memory_order_relaxed);
        if (w - read_.load(std::memory_order_acquire) == CAPACITY) {
            lost_.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        slots_[w & (CAPACITY - 1)] = e;
        write_.store(w + 1, std::memory_order_release);
        return true;
    }
    bool try_pop(Edit& e) noexcept {
        const std::uint32_t r = read_.load(std::memory_order_relaxed);
        if (r == write_.load(std::memory_order_acquire)) return false;
        e = slots_[r & (CAPACITY - 1)];
        read_.store(r + 1, std::memory_order_release);
        return true;
    }
    // Consumer: edits refused since the last take.
    std::uint64_t take_lost() noexcept { return lost_.exchange(0, std::memory_order_relaxed); }

private:
    std::array<Edit, CAPACITY> slots_{};
    alignas(64) std::atomic<std::uint32_t> write_{0};
    alignas(64) std::atomic<std::uint32_t> read_{0};
    std::atomic<std::uint64_t> lost_{0};
};

}  // namespace vst3_face
