#include "korvane-dsp/steep.h"

#include <algorithm>

#include "korvane-dsp/avx2_target.h"
#include "korvane-dsp/lanes.h"

namespace korvane_dsp::steep {

namespace {

using lanes::F4;

constexpr std::size_t EVEN_TAPS = 43;  // h[0], h[2], ... h[84]
constexpr std::size_t ODD_TAPS = 42;   // h[1], h[3], ... h[83]

struct PhaseTaps {
    std::array<float, EVEN_TAPS> even;
    std::array<float, ODD_TAPS> odd;
};

// Doubling is exact, so these are the prototype's phases times two to the bit.
constexpr PhaseTaps make_phase_taps() noexcept {
    PhaseTaps t{};
    for (std::size_t k = 0; k < EVEN_TAPS; ++k) t.even[k] = 2.0f * PROTOTYPE[2 * k];
    for (std::size_t k = 0; k < ODD_TAPS; ++k) t.odd[k] = 2.0f * PROTOTYPE[2 * k + 1];
    return t;
}

constexpr PhaseTaps PHASE_TAPS = make_phase_taps();

// Dot product of N taps with N contiguous samples in one fixed order, so that a scalar model can
// reproduce it bit for bit: the N / 4 four-wide chunks go round-robin into ACCS accumulators (each
// starting from its first product), the accumulators are added left to right, the four lanes are
// summed as (l0 + l1) + (l2 + l3), and the N mod 4 remaining products are added last, in order.
// Several accumulators keep the adds from forming one long dependency chain.
template <std::size_t N, std::size_t ACCS>
inline float dot(const float* __restrict taps, const float* __restrict x) noexcept {
    constexpr std::size_t CHUNKS = N / 4;
    static_assert(CHUNKS >= ACCS && CHUNKS % ACCS == 0);
    F4 acc[ACCS];
    for (std::size_t a = 0; a < ACCS; ++a) acc[a] = lanes::load(taps + 4 * a) * lanes::load(x + 4 * a);
    for (std::size_t c = ACCS; c < CHUNKS; c += ACCS) {
        for (std::size_t a = 0; a < ACCS; ++a) {
            const std::size_t i = 4 * (c + a);
            acc[a] = acc[a] + lanes::load(taps + i) * lanes::load(x + i);
        }
    }
    F4 total = acc[0];
    for (std::size_t a = 1; a < ACCS; ++a) total = total + acc[a];
    float y = lanes::hsum(total);
    for (std::size_t i = 4 * CHUNKS; i < N; ++i) y = y + taps[i] * x[i];
    return y;
}

}  // namespace

// dot<PROTOTYPE_TAPS, 3> in AVX2 instructions, the same bits: the first two accumulators side by
// side in one eight-lane register, as their chunks lie side by side in memory.
KORVANE_AVX2_BEGIN
namespace {

[[gnu::noinline]] float prototype_dot_avx2(const float* __restrict x) noexcept {
    using lanes::F8;
    const float* taps = PROTOTYPE.data();
    constexpr std::size_t CHUNKS = PROTOTYPE_TAPS / 4;
    F8 acc01 = lanes::load<F8>(taps) * lanes::load<F8>(x);
    F4 acc2 = lanes::load(taps + 8) * lanes::load(x + 8);
    for (std::size_t c = 3; c < CHUNKS; c += 3) {
        acc01 = acc01 + lanes::load<F8>(taps + 4 * c) * lanes::load<F8>(x + 4 * c);
        acc2 = acc2 + lanes::load(taps + 4 * c + 8) * lanes::load(x + 4 * c + 8);
    }
    const F4 total = lanes::fold(acc01) + acc2;
    float y = lanes::hsum(total);
    for (std::size_t i = 4 * CHUNKS; i < PROTOTYPE_TAPS; ++i) y = y + taps[i] * x[i];
    return y;
}

}  // namespace
KORVANE_AVX2_END

float SteepDecimatorF32::process(float x0, float x1) noexcept {
    const std::size_t i = pos_ == 0 ? LENGTH - 1 : pos_ - 1;
    history_[i] = x0;
    history_[i + LENGTH] = x0;
    const std::size_t j = i == 0 ? LENGTH - 1 : i - 1;
    history_[j] = x1;
    history_[j + LENGTH] = x1;
    pos_ = j;
    return dot<PROTOTYPE_TAPS, 3>(PROTOTYPE.data(), history_.data() + j);
}

void SteepDecimatorF32::process_block(const float* src, float* dst, std::size_t n) noexcept {
    constexpr std::size_t OUTS = 32;  // outputs per pass
    // Newest first: the pass's inputs, then the window before them.
    float rev[2 * OUTS + LENGTH];
    while (n > 0) {
        const std::size_t m = std::min(n, OUTS);
        for (std::size_t t = 0; t < 2 * m; ++t) rev[2 * m - 1 - t] = src[t];
        std::copy_n(history_.data() + pos_, LENGTH, rev + 2 * m);
        if (wide) {
            for (std::size_t k = 0; k < m; ++k) dst[k] = prototype_dot_avx2(rev + 2 * (m - 1 - k));
        } else {
            for (std::size_t k = 0; k < m; ++k)
                dst[k] = dot<PROTOTYPE_TAPS, 3>(PROTOTYPE.data(), rev + 2 * (m - 1 - k));
        }
        // The ring as m calls leave it: the newest sample at the new position, older ones after it.
        pos_ = (pos_ + 2 * LENGTH - 2 * m % LENGTH) % LENGTH;
        // rev[k] goes to ring index (pos_ + k) mod 85: two runs, each stored in both copies.
        const std::size_t head = LENGTH - pos_;
        std::copy_n(rev, head, history_.data() + pos_);
        std::copy_n(rev, head, history_.data() + pos_ + LENGTH);
        std::copy_n(rev + head, pos_, history_.data());
        std::copy_n(rev + head, pos_, history_.data() + LENGTH);
        src += 2 * m;
        dst += m;
        n -= m;
    }
}

void SteepDecimatorF32::clear() noexcept {
    history_.fill(0.0f);
    pos_ = 0;
}

SteepInterpolatorF32::Pair SteepInterpolatorF32::process(float x) noexcept {
    pos_ = pos_ == 0 ? LENGTH - 1 : pos_ - 1;
    history_[pos_] = x;
    history_[pos_ + LENGTH] = x;
    const float* window = history_.data() + pos_;
    return {dot<EVEN_TAPS, 2>(PHASE_TAPS.even.data(), window), dot<ODD_TAPS, 2>(PHASE_TAPS.odd.data(), window)};
}

void SteepInterpolatorF32::clear() noexcept {
    history_.fill(0.0f);
    pos_ = 0;
}

}  // namespace korvane_dsp::steep
