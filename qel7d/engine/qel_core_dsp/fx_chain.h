#pragma once
#include <cstdint>
#include <memory>
#include <span>

#include "korvane-dsp/fx/chorus.h"
#include "korvane-dsp/fx/kernel.h"
#include "qel7d/engine/output/meter_bus.h"
#include "qel7d/engine/params/params.h"
#include "qel7d/engine/qel_core_dsp/delay.h"
#include "qel7d/engine/qel_core_dsp/dynamics.h"
#include "qel7d/engine/qel_core_dsp/local2x.h"
#include "qel7d/engine/qel_core_dsp/phaser.h"
#include "qel7d/engine/qel_core_dsp/reverb.h"

// The engine's global stereo effects chain, run once per engine sub-block on the sum of the layers:
// dynamics, chorus, phaser, delay, reverb, always in this order, each stepped through the one effect
// wrapper. An effect that is off and faded out is passed around; settled effects skip blocks of digital silence; the dynamics and the phaser
// run inside a local 2x wrapper at Quality "High". Built at activation (allocates the lines);
// everything else runs on the audio thread without allocating, locking or throwing.
namespace qel7d_engine::fx {

// The chain's view of the engine parameters for one sub-block.
struct FxParams {
    float chorus_rate = 0.6f, chorus_depth = 0.5f, chorus_mix = 0.4f;
    float phaser_rate = 0.5f, phaser_depth = 0.7f, phaser_feedback = 0.0f, phaser_mix = 0.5f, phaser_stereo = 1.0f;
    float delay_time = 0.35f;  // seconds, tempo already resolved
    float delay_feedback = 0.4f, delay_mix = 0.25f;
    float reverb_size = 0.5f, reverb_decay = 2.5f, reverb_damp = 0.4f, reverb_mix = 0.3f;
    float dyn_threshold = -12.0f, dyn_ratio = 4.0f, dyn_attack = 10.0f, dyn_release = 100.0f;
    float dyn_makeup = 0.0f, dyn_drive = 0.0f, dyn_mix = 1.0f;
    bool high_quality = false;
    bool chorus_on = false, phaser_on = false, delay_on = false, ping_pong = true, reverb_on = false,
         dynamics_on = false;

    // From layer 1's parameter array and the tempo (beats per minute).
    static FxParams from_params(const params::Params& p, float tempo_bpm) noexcept;
    // Every field holds the same bits (a NaN equals its own bits, 0 differs from -0).
    bool same_bits(const FxParams& o) const noexcept;
};

class FxChain {
public:
    explicit FxChain(float sample_rate);

    // Replaces (and releases) any bus held before.
    void set_meters(std::shared_ptr<output::MeterBus> bus) noexcept { meters_ = std::move(bus); }
    void set_params(const FxParams& p) noexcept;
    // In place over min(left, right) frames.
    void process_block(std::span<float> left, std::span<float> right) noexcept;
    void reset() noexcept;

    // Which effects the last block skipped as settled on silence.
    struct Skipped {
        bool dynamics = false;
        bool phaser = false;
    };
    Skipped last_skipped() const noexcept { return skipped_; }

    using Phaser = local_os::Local2x<qel_core_dsp::phaser::StereoPhaser>;
    using Dynamics = local_os::Local2x<qel_core_dsp::dynamics::DynamicsBlock>;
    template <class K>
    using Stage = korvane_dsp::fx::kernel::Bypassable<K>;

    const Phaser& phaser() const noexcept { return phaser_.kernel(); }
    const Dynamics& dynamics() const noexcept { return dynamics_.kernel(); }
    const korvane_dsp::fx::chorus::StereoChorus& chorus() const noexcept { return chorus_.kernel(); }
    const qel_core_dsp::delay::StereoDelay& delay() const noexcept { return delay_.kernel(); }
    const qel_core_dsp::reverb::FdnReverb& reverb() const noexcept { return reverb_.kernel(); }

private:
    // The peaks a block measured: at the chain's input and after the dynamics.
    struct Peaks {
        float in_l = 0.0f, in_r = 0.0f, dyn_l = 0.0f, dyn_r = 0.0f;
    };
    // Which stages a block runs.
    struct Runs {
        bool dynamics, chorus, phaser, delay, reverb;
        bool any() const noexcept { return dynamics || chorus || phaser || delay || reverb; }
    };
    // The stages that settled on a block of silence skip it whole.
    Skipped skip_settled(bool silent, std::uint64_t frames) noexcept;
    Peaks run_frames(std::span<float> left, std::span<float> right, std::size_t frames, Runs runs) noexcept;
    void publish(const Peaks& peaks) noexcept;

    std::shared_ptr<output::MeterBus> meters_;
    Stage<qel_core_dsp::reverb::FdnReverb> reverb_;
    Stage<Phaser> phaser_;
    Stage<Dynamics> dynamics_;
    Stage<korvane_dsp::fx::chorus::StereoChorus> chorus_;
    Stage<qel_core_dsp::delay::StereoDelay> delay_;
    Skipped skipped_;
    // The parameters the kernels hold since the last set_params. Setting the same ones again
    // changes nothing, so it is skipped; a reset forgets them.
    FxParams applied_;
    bool applied_valid_ = false;
};

}  // namespace qel7d_engine::fx
