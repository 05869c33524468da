/*
 * Builds the audio log's ring in the constructor. push assembles a fixed-size line locally and
 * offers it to the ring without waiting or allocating.
 */
#include "platform/vst3/audio_log.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"

namespace vst3_face {

AudioLog::AudioLog() { std::tie(in_, out_) = ring::spsc_ring<Line>(CAPACITY); }

void AudioLog::push(std::string_view text, std::string_view detail) noexcept {
    Line line;
    std::size_t n = 0;
    // base::cut_utf8 cuts each piece to the room left, so n never exceeds LINE_BYTES.
    auto append = [&](std::string_view piece) {
        const std::string_view fit = base::cut_utf8(piece, LINE_BYTES - n);
        std::memcpy(line.bytes.data() + n, fit.data(), fit.size());
        n += fit.size();
    };
    append(text);
    if (!detail.empty()) {
        append(": ");
        append(detail);
    }
    line.size = static_cast<std::uint16_t>(n);
    // When the ring is full, the line is dropped and counted for take_lost.
    if (!in_.try_push(line)) lost_.fetch_add(1);
}

}  // namespace vst3_face
