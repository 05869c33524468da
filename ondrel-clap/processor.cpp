/*
 * Decides whether the host's first input and output buffers can be processed as 32-bit float, then
 * readies the output channels before the engine writes into them. widths_of classifies one side
 * and pair_of combines the two results. prepare_outputs is meant to run only after pairing gave
 * F32, and it seeds each chosen output from its input or from zeros.
 */
#include "ondrel-clap/processor.h"

namespace ondrel_clap::processor {

Widths widths_of(const clap_abi::clap_audio_buffer* side) noexcept {
    if (side == nullptr) return Widths::Both;
    const bool has32 = side->data32 != nullptr, has64 = side->data64 != nullptr;
    if (has32 && has64) return Widths::Both;
    if (has32) return Widths::F32;
    if (has64) return Widths::F64;
    // A side that announces channels but gives no buffer of either width is unusable; a side with
    // zero channels counts as a missing side.
    return side->channel_count == 0 ? Widths::Both : Widths::Broken;
}

BufferPair pair_of(Widths in, Widths out) noexcept {
    if (in == Widths::Broken || out == Widths::Broken) return BufferPair::Unpaired;
    const bool in32 = in == Widths::F32 || in == Widths::Both;
    const bool out32 = out == Widths::F32 || out == Widths::Both;
    if (in32 && out32) return BufferPair::F32;
    // A 64-bit-only side that could pair at 64 bits is reported as expecting f32, while F32
    // against F64, in either direction, stays Unpaired.
    if ((out == Widths::F64 && in == Widths::Both) ||
        (in == Widths::F64 && (out == Widths::F64 || out == Widths::Both)))
        return BufferPair::ExpectedF32;
    return BufferPair::Unpaired;
}

std::uint32_t prepare_outputs(const clap_abi::clap_audio_buffer* in, clap_abi::clap_audio_buffer* out,
                              std::uint32_t frames, std::array<float*, 2>& channels) noexcept {
    if (out == nullptr || out->data32 == nullptr) return 0;
    std::uint32_t count = 0;
    // Stops once two channels are chosen, and a null output channel is skipped without using a
    // slot: if channel 1 is null, output channels 0 and 2 become slots 0 and 1.
    for (std::uint32_t c = 0; c < out->channel_count && count < 2; ++c) {
        float* dst = out->data32[c];
        if (dst == nullptr) continue;
        const float* src = nullptr;
        if (in != nullptr && in->data32 != nullptr && c < in->channel_count) src = in->data32[c];
        if (src == nullptr) {
            std::memset(dst, 0, sizeof(float) * frames);
        } else if (src != dst) {
            std::memcpy(dst, src, sizeof(float) * frames);
        }
        channels[count++] = dst;
    }
    return count;
}

}  // namespace ondrel_clap::processor
