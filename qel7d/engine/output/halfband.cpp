#include "qel7d/engine/output/halfband.h"

#include <algorithm>
#include <cstring>

#include "base/floats.h"
#include "korvane-dsp/lanes.h"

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

void HalfbandFir::process_block(const float* src, float* dst, std::size_t n) noexcept {
    using namespace korvane_dsp::lanes;
    constexpr std::size_t OUTS = 64;             // outputs per pass, a multiple of four
    constexpr std::size_t BACK = 2 * SIDE_TAPS;  // earlier samples each side reaches back, per parity
    // The input in time order, split by parity: the 2 BACK samples before the pass, then the pass.
    // Output t has its centre at even[BACK / 2 + t] and its side pairs in odd.
    float even[BACK + OUTS + 4] = {}, odd[BACK + OUTS + 4] = {};
    while (n > 0) {
        const std::size_t m = std::min(n, OUTS);
        for (std::size_t i = 0; i < BACK; ++i) {
            even[i] = ring_[(pos_ - 2 * BACK + 2 * i) & MASK];
            odd[i] = ring_[(pos_ - 2 * BACK + 2 * i + 1) & MASK];
        }
        for (std::size_t t = 0; t < m; ++t) {
            even[BACK + t] = src[2 * t];
            odd[BACK + t] = src[2 * t + 1];
        }
        for (std::size_t t = 0; t < m; t += 4) {
            const std::size_t c = BACK / 2 + t;
            F4 y = splat(centre_) * load(even + c);
            for (std::size_t k = 0; k < SIDE_TAPS; ++k)
                y = y + splat(taps_[SIDE_TAPS - 1 - k]) * (load(odd + c - 1 - k) + load(odd + c + k));
            if (m - t >= 4) {
                store(dst + t, y);
            } else {
                for (std::size_t l = 0; l < m - t; ++l) dst[t + l] = y[l];
            }
        }
        for (std::size_t i = 0; i < 2 * m; ++i) {
            ring_[pos_] = src[i];
            pos_ = (pos_ + 1) & MASK;
        }
        src += 2 * m;
        dst += m;
        n -= m;
    }
}

void HalfbandFir::reset() noexcept {
    ring_.fill(0.0f);
    pos_ = 0;
}

bool HalfbandFir::same_state(const HalfbandFir& other) const noexcept {
    return pos_ == other.pos_ && base::same_bits(centre_, other.centre_) &&
           std::memcmp(taps_.data(), other.taps_.data(), sizeof taps_) == 0 &&
           std::memcmp(ring_.data(), other.ring_.data(), sizeof ring_) == 0;
}

}  // namespace qel7d_engine::output
