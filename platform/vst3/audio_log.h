#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>

#include "platform/ring/spsc_ring.h"

// Lines logged on the audio thread, on their way to standard error: stdio takes a lock, so the
// audio thread only copies a line into a fixed ring, and the main thread writes it out later. A
// line longer than a slot is cut; a full ring loses the line and counts it.
namespace vst3_face {

class AudioLog {
public:
    static constexpr std::size_t CAPACITY = 64;     // lines
    static constexpr std::size_t LINE_BYTES = 248;  // per line, after "<plug-in id>: "

    struct Line {
        std::array<char, LINE_BYTES> bytes{};
        std::uint16_t size = 0;
        std::string_view text() const noexcept { return {bytes.data(), size}; }
    };

    AudioLog();  // allocates

    // Audio thread: `text`, and ": " and `detail` when there is one.
    void push(std::string_view text, std::string_view detail) noexcept;
    // Main thread: one waiting line; false when none waits.
    bool pop(Line& line) noexcept { return out_.try_pop(line); }
    // Main thread: lines lost to a full ring since the last take.
    std::uint64_t take_lost() noexcept { return lost_.exchange(0); }

private:
    ring::Producer<Line> in_;
    ring::Consumer<Line> out_;
    std::atomic<std::uint64_t> lost_{0};
};

}  // namespace vst3_face
