#pragma once
#include <array>
#include <bit>
#include <cstddef>

// One half-band decimate-by-two FIR stage: 31 taps, every second one zero, held as 8 side taps and
// a centre tap over a 64-sample ring. Its delay is 17 input samples (8.5 output samples). Audio
// thread; no allocation; a plain value.
namespace qel7d_engine::output {

class HalfbandFir {
public:
    static constexpr std::size_t SIDE_TAPS = 8;
    // Outermost pair first; with the centre they sum to 1.
    static constexpr std::array<float, SIDE_TAPS> DEFAULT_TAPS = {
        -0.00188788003f, 0.00386247993f, -0.00824247021f, 0.0159471091f,
        -0.0286765601f,  0.0507185608f,  -0.0980159119f,  0.315941751f,
    };
    static constexpr float DEFAULT_CENTRE = 0.500705779f;
    // The next power of two of at least 4 x taps + 1.
    static constexpr std::size_t RING = std::bit_ceil(4 * SIDE_TAPS + 1);

    // x0 is the earlier sample. The window is the 31 samples before x0, so x0 and x1 first count
    // in the next call.
    float process(float x0, float x1) noexcept;
    // n calls of process() at once, the same bits and the same state after: dst[k] from src[2k]
    // and src[2k + 1]. Neighbouring outputs run side by side in vector lanes.
    void process_block(const float* src, float* dst, std::size_t n) noexcept;
    void reset() noexcept;
    // The same taps and history, bit for bit: the same input then gives the same output.
    bool same_state(const HalfbandFir& other) const noexcept;

private:
    static constexpr std::size_t MASK = RING - 1;
    static constexpr std::size_t CENTRE_OFFSET = RING - 2 * SIDE_TAPS;

    std::array<float, SIDE_TAPS> taps_ = DEFAULT_TAPS;
    std::array<float, RING> ring_{};
    std::size_t pos_ = 0;
    float centre_ = DEFAULT_CENTRE;
};

}  // namespace qel7d_engine::output
