#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "qel7d/engine/params/params.h"

// The small arithmetic of the engine's block loop, kept apart so that each rule can be checked on
// its own: sub-block cutting, the layer gain ramps, the oversampling factors, master volume and
// peaks. Everything here is noexcept and allocation-free; the audio thread uses it directly.
namespace qel7d_engine::engine {

// One control step covers at most this many host frames.
inline constexpr std::size_t SUB_BLOCK_FRAMES = 32;
inline constexpr std::size_t MAX_FACTOR = 8;
// Oversampled samples of one sub-block: 32 frames at 8x.
inline constexpr std::size_t WORK_SAMPLES = SUB_BLOCK_FRAMES * MAX_FACTOR;

// One-pole step per host frame with a 10 ms time constant: 1 - exp(-1 / max(0.01 x rate, 1)).
// Shared by the layer gain ramps and the limiter's enable fade.
float ramp_coefficient(float sample_rate) noexcept;

// Frames of the next sub-block: min(remaining, 32), shortened so that an arpeggiator event at beat
// `event` starts the following sub-block. `first_centre` is the beat at the centre of the
// sub-block's first frame, `beats_per_frame` the beat advance per frame. An event that is not
// ahead of the frames at hand (infinite, NaN, or later) leaves the length alone; a cut is never
// shorter than one frame.
std::size_t sub_block_frames(std::size_t remaining, double first_centre, double event, double beats_per_frame) noexcept;

struct StereoGain {
    float left = 1.0f;
    float right = 1.0f;
};

// Level and constant-power pan of a layer: unity at the centre, sqrt 2 x level on the hard side,
// (0, 0) when muted.
StereoGain layer_gains(const params::Params& p) noexcept;

// layer_gains, remembered for the level, pan and mute it was made from (set for every sub-block,
// mostly to the values it already has).
class LayerGains {
public:
    StereoGain of(const params::Params& p) noexcept;

private:
    std::uint32_t level_bits_ = 0;
    std::uint32_t pan_bits_ = 0;
    bool muted_ = false;
    bool valid_ = false;
    StereoGain gains_{};
};

// A layer's gain, ramped towards its target with one one-pole step per host frame (the effects'
// smoother: it also snaps when a step is lost to rounding, so a rising ramp ends exactly).
struct GainRamp {
    StereoGain current{};
    StereoGain target{};
    float coefficient = 0.0f;

    // Steps one frame and returns the new gains.
    StereoGain step() noexcept;
    // Every step returns the target exactly: the current gains equal it (a finite one).
    bool settled() const noexcept;
    // Current and target both take `g` (no ramp).
    void jump(StereoGain g) noexcept {
        current = g;
        target = g;
    }
};

struct OsFactors {
    std::size_t layer1 = 2;
    std::size_t layer2 = 2;
    friend constexpr bool operator==(const OsFactors&, const OsFactors&) = default;
};

// 8 for both layers at quality "High" (read from layer 1); otherwise 4 for a layer whose cross-mod
// is "FM", else 2.
OsFactors os_factors(const params::Params& layer1, const params::Params& layer2) noexcept;

// Every sample times `volume`; a product that is not finite becomes 0.
void apply_volume(std::span<float> left, std::span<float> right, float volume) noexcept;

// Largest magnitude in the block (NaN samples are passed over); 0 for an empty block.
float peak_of(std::span<const float> block) noexcept;

}  // namespace qel7d_engine::engine
