/*
 * Chooses a chain by factor: 2 uses the steep stage alone, 4 puts first_ before it, and 8 puts
 * first_ and then second_ before it. Each half-band stage turns 2m inputs into m outputs. The
 * stages keep their history between calls, so consecutive blocks join without a seam, and reset
 * clears all three.
 */
#include "qel7d/engine/output/oversampler.h"

#include <algorithm>
#include <cassert>

namespace qel7d_engine::output {

void Oversampler::decimate(std::span<const float> src, std::span<float> dst, std::size_t factor) noexcept {
    assert(factor == 1 || factor == 2 || factor == 4 || factor == 8);
    assert(src.size() >= dst.size() * factor);
    if (factor != 2 && factor != 4 && factor != 8) factor = 1;  // release builds: never read past src
    // n is also limited by what src holds, so a short src leaves the tail of dst for the zero
    // fill.
    const std::size_t n = std::min(dst.size(), src.size() / factor);
    const float* s = src.data();
    // Runs of frames go through each stage in turn.
    constexpr std::size_t RUN = 32;
    // Stack buffers for one run of 32 output frames. At 8x a run reads 256 inputs, which give 128
    // quarter-rate samples, then 64 half-rate samples, then 32 outputs.
    float quarter[4 * RUN], half[2 * RUN];
    switch (factor) {
        case 2: steep_.process_block(s, dst.data(), n); break;
        case 4:
            // s moves a full run each pass, and the shorter final run m ends the loop before s is
            // read again.
            for (std::size_t i = 0; i < n; i += RUN, s += 4 * RUN) {
                const std::size_t m = std::min(RUN, n - i);
                first_.process_block(s, half, 2 * m);
                steep_.process_block(half, dst.data() + i, m);
            }
            break;
        case 8:
            for (std::size_t i = 0; i < n; i += RUN, s += 8 * RUN) {
                const std::size_t m = std::min(RUN, n - i);
                first_.process_block(s, quarter, 4 * m);
                second_.process_block(quarter, half, 2 * m);
                steep_.process_block(half, dst.data() + i, m);
            }
            break;
        default: std::copy_n(src.data(), n, dst.data()); break;
    }
    std::fill(dst.begin() + static_cast<std::ptrdiff_t>(n), dst.end(), 0.0f);  // never leave stale frames
}

bool Oversampler::same_state(const Oversampler& other) const noexcept {
    // All three stages must match, because any stage in a different state would give different
    // output.
    return first_.same_state(other.first_) && second_.same_state(other.second_) && steep_.same_state(other.steep_);
}

void Oversampler::reset() noexcept {
    first_.reset();
    second_.reset();
    steep_.clear();
}

}  // namespace qel7d_engine::output
