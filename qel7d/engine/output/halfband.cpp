#include "qel7d/engine/output/halfband.h"

namespace qel7d_engine::output {

float HalfbandFir::process(float x0, float x1) noexcept {
    const std::size_t w = pos_;
    ring_[w] = x0;
    ring_[(w + 1) & MASK] = x1;
    pos_ = (w + 2) & MASK;
    const std::size_t c = (w + CENTRE_OFFSET) & MASK;
    // From the centre outwards: a constant 1 then settles at 0.99999994.
    float y = centre_ * ring_[c];
    for (std::size_t k = 0; k < SIDE_TAPS; ++k) {
        y = y + taps_[SIDE_TAPS - 1 - k] * (ring_[(c - 1 - 2 * k) & MASK] + ring_[(c + 1 + 2 * k) & MASK]);
    }
    return y;
}

void HalfbandFir::reset() noexcept {
    ring_.fill(0.0f);
    pos_ = 0;
}

}  // namespace qel7d_engine::output
