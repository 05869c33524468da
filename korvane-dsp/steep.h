#pragma once
#include <array>
#include <cstddef>

#include "korvane-dsp/cpu_features.h"

// Steep 2:1 sample-rate converters: polyphase forms of one 85-tap low-pass with its transition just
// below the lower rate's Nyquist frequency and a near-minimum-phase delay (about 2 samples at the
// lower rate near DC). One instance per channel; everything runs on the audio thread, allocates
// nothing and never branches on the data. Plain values: copying one copies its history.
namespace korvane_dsp::steep {

inline constexpr std::size_t PROTOTYPE_TAPS = 85;

// The prototype at the higher rate, h[0] applied to the newest sample; DC gain 1.
inline constexpr std::array<float, PROTOTYPE_TAPS> PROTOTYPE = {
    0.0020858822f,  0.016102066f,    0.062333167f,    0.15652323f,      0.2764768f,      0.34575793f,
    0.2801995f,     0.08125621f,     -0.12398349f,    -0.17792898f,     -0.05381627f,    0.1008816f,
    0.118183374f,   -0.0020334597f,  -0.10037088f,    -0.060650606f,    0.04938639f,     0.08002858f,
    0.0015055215f,  -0.068160675f,   -0.036330514f,   0.04080863f,      0.05127495f,     -0.011010708f,
    -0.049454197f,  -0.012901712f,   0.03693811f,     0.02720266f,      -0.020091303f,   -0.0317491f,
    0.004024989f,   0.028651766f,    0.008071402f,    -0.020996133f,    -0.014950163f,   0.011824909f,
    0.016908381f,   -0.0034849772f,  -0.01519489f,    -0.0026513585f,   0.011409345f,    0.0061542843f,
    -0.007026579f,  -0.007302274f,   0.003112513f,    0.0067656855f,    -0.00023582626f, -0.005315358f,
    -0.0014815285f, 0.0035949114f,   0.0021946607f,   -0.0020537584f,   -0.002216923f,   0.000902024f,
    0.0018695513f,  -0.0001643815f,  -0.0013934793f,  -0.00022994909f,  0.0009361114f,   0.0003830315f,
    -0.0005678617f, -0.00039140892f, 0.00030685664f,  0.00032954584f,   -0.00014183966f, -0.00024635432f,
    4.948046e-05f,  0.00016871108f,  -5.2767664e-06f, -0.000107736254f, -1.090455e-05f,  6.503362e-05f,
    1.3143071e-05f, -3.7633483e-05f, -9.962244e-06f,  2.122328e-05f,    5.7532257e-06f,  -1.18748585e-05f,
    -2.279502e-06f, 6.681264e-06f,   -1.5750265e-07f, -3.7811037e-06f,  2.621577e-06f,   -7.7454075e-07f,
    8.9122025e-08f,
};

// Two samples in, one out. The history holds the last 85 inputs twice (at i and i + 85) so every
// window is contiguous and the dot product runs in vector lanes.
class SteepDecimatorF32 {
public:
    static constexpr std::size_t LENGTH = PROTOTYPE_TAPS;

    // x0 is the earlier of the two samples. Non-finite input propagates into the output until it
    // leaves the window (43 calls later).
    float process(float x0, float x1) noexcept;
    // n calls of process() at once, the same bits and the same state after: dst[k] from src[2k]
    // and src[2k + 1]. Faster, as no window is read right after its newest samples are written.
    void process_block(const float* src, float* dst, std::size_t n) noexcept;
    void clear() noexcept;
    // The same history and instruction set, bit for bit: the same input then gives the same output.
    bool same_state(const SteepDecimatorF32& other) const noexcept;

    // process_block in AVX2 instructions (the same bits); on by default where the processor has
    // them, tests switch it off.
    bool wide = cpu::has_avx2();

private:
    std::array<float, 2 * LENGTH> history_{};
    std::size_t pos_ = 0;  // 0 to 84: where the newest sample sits
};

// One sample in, two out: y0 from the even taps, y1 from the odd ones, both doubled to restore the
// level lost by inserting a zero between input samples.
class SteepInterpolatorF32 {
public:
    static constexpr std::size_t LENGTH = 48;

    struct Pair {
        float y0, y1;
    };
    Pair process(float x) noexcept;
    void clear() noexcept;

private:
    std::array<float, 2 * LENGTH> history_{};
    std::size_t pos_ = 0;  // 0 to 47
};

}  // namespace korvane_dsp::steep
