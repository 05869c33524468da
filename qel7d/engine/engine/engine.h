#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "korvane-dsp/fx/kernel.h"
#include "korvane-dsp/fx/limiter.h"
#include "qel7d/engine/engine/block.h"
#include "qel7d/engine/engine/layer_setup.h"
#include "qel7d/engine/output/layer_hp.h"
#include "qel7d/engine/output/meter_bus.h"
#include "qel7d/engine/output/output_stage.h"
#include "qel7d/engine/output/scope_bus.h"
#include "qel7d/engine/qel_core_dsp/fx_chain.h"
#include "qel7d/engine/synth/arp.h"
#include "qel7d/engine/synth/synth.h"

// The synth engine proper: two layers (voices, arpeggiator, output stage, high-pass, gain ramp)
// and the output path they share (effects chain, master volume, limiter, meter and scope buses).
// A frame range is cut into sub-blocks of at most 32 frames, one control step each, cut earlier so
// that every arpeggiator step and gate end starts a sub-block.
//
// Built on the main thread at activation, where everything it needs is allocated (it is large:
// hold it on the heap). Every other operation runs on the audio thread and never allocates, locks
// or throws. Notes with a channel above 15 or a key above 127, and non-finite values, are ignored.
namespace qel7d_engine::engine {

inline constexpr std::size_t LAYER_COUNT = 2;
inline constexpr synth::Seeds LAYER1_SEEDS{0x1B00000001, 0x1B00000002, 0x1B00000003, 0x1B00000004, 0x1B000000F2};
inline constexpr synth::Seeds LAYER2_SEEDS{0x1B00000011, 0x1B00000012, 0x1B00000013, 0x1B00000014, 0x1B000001F2};

using Limiter = korvane_dsp::fx::kernel::Bypassable<korvane_dsp::fx::limiter::StereoLimiter>;

class Engine {
public:
    // Stops (invariant) when 0.45 x sample_rate is below 5 Hz; the adapter refuses such rates first.
    explicit Engine(float sample_rate);
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Clears the sound: sustained keys, voices, arpeggiators (without note-offs), effects, high-passes,
    // output stages, limiter and meters. Setup, parameters, tempo, beat, playing and pedal stay.
    void reset() noexcept;
    // Renders left.size() frames into both channels; right must be at least as long.
    void process_block(std::span<float> left, std::span<float> right) noexcept;

    void note_on(std::uint8_t channel, std::uint8_t key, float velocity) noexcept;
    // Channel or key voice::ANY releases every matching note that is held down.
    void note_off(std::uint8_t channel, std::uint8_t key) noexcept;
    // Releases the matching notes (ANY allowed) past the pedal, then ends their voices at once
    // through the voice-end fade instead of their release.
    void choke(std::uint8_t channel, std::uint8_t key) noexcept;
    void set_sustain(bool down) noexcept;
    void set_pitch_bend(float value) noexcept;
    void set_mod_wheel(float value) noexcept;
    void channel_pressure(std::uint8_t channel, float value) noexcept;
    void poly_pressure(std::uint8_t channel, std::uint8_t key, float value) noexcept;
    // Plug-in ids 0 to 184 with the value in engine units; other ids are ignored.
    void set_param(std::size_t clap_id, float value) noexcept;
    // A beat that is not finite means the host gives no beat timeline: the engine keeps its own
    // count and does not re-align the arpeggiators.
    void set_transport(bool playing, double beat) noexcept;
    void set_arp(std::size_t layer, std::size_t field, float value) noexcept;
    // Stored in the engine and in both layers.
    void set_tempo(float bpm) noexcept;
    OsFactors os_factors() const noexcept;
    // Every AVX2 step of the engine on or off (off: SSE2 only; the output keeps its bits). On where
    // the processor has AVX2; tests switch it off.
    void set_wide(bool wide) noexcept;

    synth::Synth& synth(std::size_t layer) noexcept { return layers_[layer].synth; }
    const synth::Synth& synth(std::size_t layer) const noexcept { return layers_[layer].synth; }
    const arp::Arp& arp(std::size_t layer) const noexcept { return layers_[layer].arp; }
    const output::OutputStage& output_stage(std::size_t layer) const noexcept { return layers_[layer].stage; }
    const GainRamp& gain_ramp(std::size_t layer) const noexcept { return layers_[layer].ramp; }
    LayerSetup& setup() noexcept { return setup_; }
    const LayerSetup& setup() const noexcept { return setup_; }
    output::MeterBus& meters() noexcept { return *meters_; }
    output::ScopeBus& scope() noexcept { return *scope_; }
    const Limiter& limiter() const noexcept { return limiter_; }
    const SustainedKeys& sustained() const noexcept { return sustained_; }
    double beat() const noexcept { return beat_; }
    bool playing() const noexcept { return playing_; }
    float tempo() const noexcept { return tempo_; }
    bool sustain() const noexcept { return sustain_; }
    float sample_rate() const noexcept { return sample_rate_; }

private:
    struct Layer {
        Layer(std::size_t index, float sample_rate);
        synth::Synth synth;
        arp::Arp arp;
        output::OutputStage stage;
        output::LayerHp hp;
        GainRamp ramp;
        LayerGains gains;
        alignas(16) std::array<float, WORK_SAMPLES> work_left{};
        alignas(16) std::array<float, WORK_SAMPLES> work_right{};
    };

    // Acts on a change of the Layer 2 switch since the last call (before a note or a block).
    void follow_layer2_switch() noexcept;
    // Layer 2 after it was switched off: no voices, no arpeggiator, cleared output path.
    void reset_layer2() noexcept;
    // The note sink's Off, and a released note without the pedal.
    void release(std::size_t layer, std::uint8_t channel, std::uint8_t key) noexcept;
    void note_off_now(std::uint8_t channel, std::uint8_t key) noexcept;
    // The notes down anywhere (voices, solo note stacks, arpeggiators, pedal) that match channel
    // and key, either of which may be ANY; taken before any of them is released.
    SustainedKeys matching_down(std::uint8_t channel, std::uint8_t key) const noexcept;
    void sink_event(std::size_t layer, const arp::ArpEvent& e) noexcept;
    bool arp_busy(std::size_t layer) const noexcept;
    // A finite beat position while the host plays.
    bool host_grid() const noexcept { return playing_ && beat_known_; }
    // One control step of a layer into its work buffers, at its gains, with its meters and scope.
    void render_layer(std::size_t layer, std::size_t frames, std::size_t factor, StereoGain gains,
                      synth::Lfo2Link lfo2) noexcept;

    float sample_rate_;
    std::shared_ptr<output::MeterBus> meters_;
    std::shared_ptr<output::ScopeBus> scope_;
    fx::FxChain fx_;
    std::array<Layer, LAYER_COUNT> layers_;
    output::LayerHp fresh_hp_;  // a cleared high-pass to copy from
    Limiter limiter_;
    SustainedKeys sustained_;
    LayerSetup setup_;
    bool layer2_was_on_ = false;
    bool layer2_fading_ = false;  // switched off, still fading out
    bool sustain_ = false;
    bool playing_ = false;
    bool beat_known_ = true;
    double beat_ = 0.0;
    float tempo_ = 120.0f;
};

}  // namespace qel7d_engine::engine
