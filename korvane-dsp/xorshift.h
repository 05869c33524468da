#pragma once
#include <cstdint>

#include "base/invariant.h"

// xorshift64* generator and the 64-bit seed mixer that derives one generator per (seed, stream).
// Plain value; any thread. Only construction can fail (a zero state), and the mixer never yields
// zero for 32-bit seeds with streams 0 to 7, so audio-thread users cannot reach the stop.
namespace korvane_dsp::xorshift {

inline constexpr const char* ZERO_SEED_MESSAGE = "xorshift needs a non-zero seed";

// seed * 0x9E3779B97F4A7C15 + stream * 0x632BE59BD9B4E019 + 1, wrapping.
constexpr std::uint64_t mix_seed(std::uint64_t seed, std::uint64_t stream) noexcept {
    return seed * 0x9E3779B97F4A7C15ull + stream * 0x632BE59BD9B4E019ull + 1;
}

class Xorshift64Star {
public:
    // Stops with ZERO_SEED_MESSAGE for state 0 (the generator would stay at 0 for ever).
    explicit Xorshift64Star(std::uint64_t state) : state_(state) {
        if (state == 0) base::stop(ZERO_SEED_MESSAGE);
    }

    std::uint64_t next() noexcept {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1Dull;
    }
    // Uniform in [-1, 1): the top 53 bits scaled, in double precision.
    double next_bipolar() noexcept { return static_cast<double>(next() >> 11) * 0x1p-53 * 2.0 - 1.0; }
    std::uint64_t state() const noexcept { return state_; }

private:
    std::uint64_t state_;
};

}  // namespace korvane_dsp::xorshift
