#pragma once
#include <cstddef>
#include <span>

#include "korvane-dsp/steep.h"
#include "qel7d/engine/output/halfband.h"

// One channel's decimator from 2x, 4x or 8x down to the host rate: half-band stages take the upper
// octaves and the steep decimator always makes the last 2:1 step. Audio thread; no allocation.
namespace qel7d_engine::output {

class Oversampler {
public:
    // Fills dst from dst.size() x factor samples of src. factor is 1, 2, 4 or 8 (1 copies; any
    // other value is taken as 1). src must hold dst.size() x factor samples; when it holds fewer
    // (a caller's fault, asserted), the frames it does not cover are set to 0.
    void decimate(std::span<const float> src, std::span<float> dst, std::size_t factor) noexcept;
    void reset() noexcept;
    void set_wide(bool wide) noexcept { steep_.wide = wide; }
    // Every stage in the same state, bit for bit: the same input then gives the same output.
    bool same_state(const Oversampler& other) const noexcept;

private:
    HalfbandFir first_;
    HalfbandFir second_;
    korvane_dsp::steep::SteepDecimatorF32 steep_;
};

}  // namespace qel7d_engine::output
