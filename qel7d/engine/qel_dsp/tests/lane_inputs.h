#pragma once
// Random lane inputs for the bit-equality tests: phases that hit the discontinuities exactly
// (0, the pulse width, 0.5) or sit within a few increments of them, increments from 0 to above a
// quarter cycle, and pulse widths across their range. Fixed seed; tests print it. Also the lane
// helpers the oscillator tests share.
#include <cmath>
#include <cstdint>
#include <random>

#include "qel7d/engine/qel_dsp/poly_oscillator.h"

namespace lanes_in {

constexpr std::uint32_t SEED = 0x5EED0107u;

using qel7d_engine::qel_dsp::poly::oscillator::Lane8;
using qel7d_engine::qel_dsp::poly::oscillator::Wave;

constexpr Wave WAVES[] = {Wave::Sine, Wave::Triangle, Wave::Saw, Wave::Pulse};

// All eight lanes set to v.
inline Lane8 filled(float v) {
    Lane8 a;
    a.fill(v);
    return a;
}

struct Gen {
    std::mt19937 rng{SEED};

    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

    float inc() {
        switch (pick(8)) {
            case 0: return 0.0f;
            case 1: return uniform(0.25f, 0.6f);
            default: return std::exp2(uniform(-14.0f, -1.5f));
        }
    }
    float pw() { return pick(6) == 0 ? 0.5f : uniform(0.05f, 0.95f); }
    // A phase in [0, 1) for increment dt and pulse width w.
    float phase(float dt, float w) {
        float p = 0.0f;
        switch (pick(9)) {
            case 0: p = 0.0f; break;
            case 1: p = w; break;
            case 2: p = 0.5f; break;
            case 3: p = 1.0f - dt * uniform(0.0f, 2.5f); break;
            case 4: p = w + dt * uniform(-2.5f, 2.5f); break;
            case 5: p = 0.5f + dt * uniform(-2.5f, 2.5f); break;
            case 6: p = dt * uniform(0.0f, 2.5f); break;
            default: p = uniform(0.0f, 1.0f); break;
        }
        p = p - std::floor(p);
        return p >= 1.0f ? 0.0f : p;
    }
};

}  // namespace lanes_in
