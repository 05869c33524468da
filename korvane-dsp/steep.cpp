#include "korvane-dsp/steep.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "korvane-dsp/avx2_target.h"
#include "korvane-dsp/lanes.h"

namespace korvane_dsp::steep {

namespace {

using lanes::F4;

constexpr std::size_t EVEN_TAPS = 43;  // h[0], h[2], ... h[84]
constexpr std::size_t ODD_TAPS = 42;   // h[1], h[3], ... h[83]
constexpr std::size_t PASS_OUTS = 32;  // outputs per pass of process_block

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

// dot<PROTOTYPE_TAPS, 3> for eight consecutive outputs at once in AVX2 instructions, one output
// per lane: every accumulator of dot() becomes four lane-wise chains, one per position in its
// chunks, so each lane adds the same products in the same order as dot() and gives its bits. The
// pass's samples are split into those at even and odd positions, so that the samples one tap
// takes for eight consecutive outputs lie side by side.
KORVANE_AVX2_BEGIN
namespace {

using lanes::F8;

// newest: the newest samples of eight consecutive outputs (two samples apart in the stream, side by
// side here); before: the sample before each. Tap I takes the sample I places before an output's
// newest, from `newest` for even I and from `before` for odd I.
template <std::size_t I>
[[gnu::always_inline]] inline F8 tap_times(const float* newest, const float* before) noexcept {
    return lanes::splat<F8>(PROTOTYPE[I]) * lanes::load<F8>((I % 2 == 0 ? newest : before) - I / 2);
}

// Position L of the chunks of accumulator A (chunks A, A + 3, ...), added in chunk order.
template <std::size_t A, std::size_t L, std::size_t... MORE>
[[gnu::always_inline]] inline F8 accumulate(const float* newest, const float* before,
                                            std::index_sequence<MORE...>) noexcept {
    F8 acc = tap_times<4 * A + L>(newest, before);
    ((acc = acc + tap_times<4 * (A + 3 * (MORE + 1)) + L>(newest, before)), ...);
    return acc;
}

template <std::size_t L>
[[gnu::always_inline]] inline F8 position_total(const float* newest, const float* before) noexcept {
    constexpr auto more = std::make_index_sequence<PROTOTYPE_TAPS / 4 / 3 - 1>{};
    return (accumulate<0, L>(newest, before, more) + accumulate<1, L>(newest, before, more)) +
           accumulate<2, L>(newest, before, more);
}

// newest[0] and before[0]: the first output's newest sample and the one before it.
[[gnu::always_inline]] inline F8 eight_outputs(const float* newest, const float* before) noexcept {
    static_assert(PROTOTYPE_TAPS / 4 == 21 && PROTOTYPE_TAPS % 4 == 1,
                  "three accumulators of seven chunks, one tap after");
    const F8 y = (position_total<0>(newest, before) + position_total<1>(newest, before)) +
                 (position_total<2>(newest, before) + position_total<3>(newest, before));
    return y + tap_times<PROTOTYPE_TAPS - 1>(newest, before);
}

// The m outputs of a pass: `window` holds the 85 samples before it, newest first, and src its
// 2m samples, oldest first.
[[gnu::noinline]] void pass_avx2(const float* window, const float* src, std::size_t m, float* dst) noexcept {
    // The pass's samples oldest first, split by the parity of their position: the window's oldest
    // is position 0, src[0] position 85, and output k's newest sample (src[2k + 1]) position
    // 2k + 86. Every output's newest sample is thus at an even position, so at_even feeds the even
    // taps and at_odd the odd ones. The last group of eight may read up to seven outputs past the
    // pass, from the zeros after it.
    constexpr std::size_t SPLIT = PASS_OUTS + PROTOTYPE_TAPS / 2 + 8;
    alignas(32) float at_even[SPLIT];
    alignas(32) float at_odd[SPLIT];
    // Eight of each from sixteen window samples, while a whole sixteen lies inside the window; the
    // window is newest first, so its samples are read last first.
    std::size_t j = 0;
    for (; 2 * j + 16 <= PROTOTYPE_TAPS; j += 8) {
        const float* w = window + PROTOTYPE_TAPS - 16 - 2 * j;
        const F8 a = lanes::load<F8>(w);
        const F8 b = lanes::load<F8>(w + 8);
        lanes::store(at_even + j, lanes::even_lanes_reversed(a, b));
        lanes::store(at_odd + j, lanes::odd_lanes_reversed(a, b));
    }
    for (std::size_t e = j; e <= PROTOTYPE_TAPS / 2; ++e) at_even[e] = window[PROTOTYPE_TAPS - 1 - 2 * e];
    for (std::size_t o = j; o < PROTOTYPE_TAPS / 2; ++o) at_odd[o] = window[PROTOTYPE_TAPS - 2 - 2 * o];
    // Each output's two samples: the earlier, src[2q], at an odd position, the later at an even one.
    float* const earlier = at_odd + PROTOTYPE_TAPS / 2;
    float* const later = at_even + PROTOTYPE_TAPS / 2 + 1;
    std::size_t q = 0;
    for (; q + 8 <= m; q += 8) {
        const F8 a = lanes::load<F8>(src + 2 * q);
        const F8 b = lanes::load<F8>(src + 2 * q + 8);
        lanes::store(earlier + q, lanes::even_lanes(a, b));
        lanes::store(later + q, lanes::odd_lanes(a, b));
    }
    for (; q < m; ++q) {
        earlier[q] = src[2 * q];
        later[q] = src[2 * q + 1];
    }
    std::fill_n(earlier + m, 7, 0.0f);
    std::fill_n(later + m, 7, 0.0f);
    for (std::size_t k = 0; k < m; k += 8) {
        alignas(32) float y[8];
        lanes::store(y, eight_outputs(later + k, earlier + k));
        std::copy_n(y, std::min<std::size_t>(8, m - k), dst + k);
    }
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
    while (n > 0) {
        const std::size_t m = std::min(n, PASS_OUTS);
        if (wide) {
            pass_avx2(history_.data() + pos_, src, m, dst);
        } else {
            // Newest first: the pass's samples, then the window before them.
            float rev[2 * PASS_OUTS + LENGTH];
            for (std::size_t t = 0; t < 2 * m; ++t) rev[2 * m - 1 - t] = src[t];
            std::copy_n(history_.data() + pos_, LENGTH, rev + 2 * m);
            for (std::size_t k = 0; k < m; ++k)
                dst[k] = dot<PROTOTYPE_TAPS, 3>(PROTOTYPE.data(), rev + 2 * (m - 1 - k));
        }
        // The ring as m calls leave it: the newest sample at the new position, older ones after
        // it, each in both copies; the window's older samples stay where they are.
        const std::size_t count = 2 * m;
        pos_ = (pos_ + LENGTH - count) % LENGTH;
        const std::size_t head = std::min(count, LENGTH - pos_);
        std::reverse_copy(src + count - head, src + count, history_.data() + pos_);
        std::reverse_copy(src, src + count - head, history_.data());
        std::copy_n(history_.data() + pos_, head, history_.data() + pos_ + LENGTH);
        std::copy_n(history_.data(), count - head, history_.data() + LENGTH);
        src += count;
        dst += m;
        n -= m;
    }
}

void SteepDecimatorF32::clear() noexcept {
    history_.fill(0.0f);
    pos_ = 0;
}

bool SteepDecimatorF32::same_state(const SteepDecimatorF32& other) const noexcept {
    return pos_ == other.pos_ && wide == other.wide &&
           std::memcmp(history_.data(), other.history_.data(), sizeof history_) == 0;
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
