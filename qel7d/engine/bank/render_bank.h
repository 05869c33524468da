#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "qel7d/engine/params/matrix.h"
#include "qel7d/engine/params/modes.h"
#include "qel7d/engine/qel_dsp/adsr.h"
#include "qel7d/engine/qel_dsp/noise.h"
#include "qel7d/engine/qel_dsp/poly_oscillator.h"
#include "qel7d/engine/qel_dsp/voice_filter.h"

// Eight voices of one layer rendered together, one voice per vector lane: oscillators with their
// cross-modulation, sub oscillator, noise, filter, envelopes, per-voice LFO 1, glide, the
// modulation matrix evaluated per voice, amplitude and pan. Every per-voice value is an array of
// eight (lane i of bank b is voice 8b + i of the layer).
//
// A RenderBank is a fixed-size value held inline by its layer. Construction runs on the thread
// that activates the plug-in; everything else runs on the audio thread and never allocates,
// locks or throws. It is never shared between threads.
namespace qel7d_engine::bank {

using Lane8 = std::array<float, 8>;
using Wave = qel_dsp::poly::oscillator::Wave;

// The per-voice LFO 1 of one lane.
struct LaneLfo {
    std::uint64_t rng = 0;      // xorshift state of the sample-and-hold shape
    float control_rate = 0.0f;  // base rate / 32
    float phase = 0.0f;         // [0, 1)
    float step = 0.0f;          // phase advance per 32-frame control period
    float held = 0.0f;          // sample-and-hold value, [-1, 1)
};

// The voice data of one bank, eight entries per list, owned by the layer's voice arrays. Only
// `active` is written by the bank: it is cleared when a voice has faded out.
struct LaneView {
    std::span<const std::uint8_t, 8> note;  // key 0..127
    std::span<const std::uint8_t, 8> gate;  // 1 while the note is held
    std::span<const float, 8> velocity;
    std::span<const float, 8> pressure;     // "Aftertouch"
    std::span<const float, 8> note_random;  // "Note Rnd"
    std::span<const float, 8> detune;       // cents
    std::span<const float, 8> stack_pos;    // -1..1, "Stack Pos"
    std::span<std::uint8_t, 8> active;      // allocated and sounding
};

// The ring modulation of the oscillator mix, as the byte a layer's record carries.
enum class RingMode : std::uint8_t { None, Ring1, Ring2 };

// The ring modulation a cross-mod mode asks for.
constexpr RingMode ring_mode_of(params::CrossModType mode) noexcept {
    return mode == params::CrossModType::Ring1   ? RingMode::Ring1
           : mode == params::CrossModType::Ring2 ? RingMode::Ring2
                                                 : RingMode::None;
}

// One control step's parameters of a layer, built by the layer on its stack and shared by its
// four banks.
struct RenderParams {
    params::CrossModType xmod_mode = params::CrossModType::Off;
    matrix::RouteList routes{};
    const matrix::MatrixTable* slots = nullptr;    // raw slots, scanned for "Amp" routes; may be null
    std::uint64_t factor = 2;                      // oversampling factor
    float os_rate = 96000.0f;                      // base rate x factor, Hz
    float osc1_level = 0.0f, osc2_level = 0.0f;    // 0..1
    float sub_level = 0.0f, noise_level = 0.0f;    // 0..1
    float pw1 = 0.5f, pw2 = 0.5f;                  // 0.05..0.95
    float osc1_offset = 0.0f, osc2_offset = 0.0f;  // semitones
    float fm_amount = 0.0f;                        // 0 unless the mode is FM
    float cutoff = 20000.0f;                       // Hz
    float key_track = 0.0f;                        // 0..1
    float resonance = 0.0f;                        // 0..1
    float drive = 1.0f;
    float pitch_offset = 0.0f;                  // semitones added to every note
    float lfo1_rate = 1.0f;                     // Hz, tempo already resolved
    float lfo1_delay = 0.0f, lfo1_fade = 0.0f;  // seconds
    float lfo2 = 0.0f;                          // the layer's LFO 2 output
    float glide = 0.0f;                         // seconds
    float drift = 0.0f;
    float spread = 0.0f;
    float stack_gain = 1.0f;  // 1 / sqrt(voices per stack)
    float mod_wheel = 0.0f, pitch_wheel = 0.0f;
    bool pink = false;      // noise colour "Pink"
    bool sync = false;      // the cross-mod mode is "Sync"
    bool slope24 = true;    // filter slope "24"
    bool amp_gate = false;  // amplitude follows the gate instead of the envelopes
    RingMode ring = RingMode::None;
    Wave osc1_wave = Wave::Saw, osc2_wave = Wave::Saw;
    params::FilterMode filter_mode = params::FilterMode::Lp;
    params::LfoShape lfo1_shape = params::LfoShape::Sine;
};
static_assert(sizeof(bool) == 1, "the record's flags are bytes");

// trigger_lane flags and start kinds.
inline constexpr std::uint32_t LFO1_FREE = 1u << 0;
inline constexpr std::uint32_t OSC1_FREE = 1u << 8;
inline constexpr std::uint32_t OSC2_FREE = 1u << 16;
inline constexpr std::uint32_t LFO1_SHAPE_SHIFT = 24;
inline constexpr std::uint32_t START_SINGLE = 0;
inline constexpr std::uint32_t START_STACKED = 1;  // the given phase is used

inline constexpr std::size_t LANES = 8;
inline constexpr std::size_t CONTROL_FRAMES = 32;

// One envelope's settings as the layer sends them.
struct EnvelopeSettings {
    float attack = 0.0f;       // seconds
    float decay = 0.0f;        // seconds
    float sustain = 0.0f;      // 0..1
    float release = 0.0f;      // seconds
    bool exponential = false;  // one-pole curves ("Exp") instead of straight segments ("Lin")
};

// How a bank renders; the layer always takes the defaults.
struct BankOptions {
    // Every shortcut off (silent banks, steady blocks, skipped oscillators and fades), which must
    // not change the output beyond rounding.
    bool reference = false;
    // A half with nothing sounding holds still; off, it renders along with the other (it adds
    // silence either way; its phases, envelopes and filter then move on).
    bool skip_idle_half = true;
    // A lane's pitch, cutoff and pan conversions are reused while their inputs keep their bits;
    // off, every control step converts them afresh (the same bits either way).
    bool recall = true;
};

// Everything a bank keeps between renders. Only the bank's operations write it; others read it
// through RenderBank::state (a test that must start from a state no render reaches exactly writes
// it through RenderBank::Probe).
struct BankState {
    using AdsrCore = qel_dsp::adsr::AdsrCore;
    using PolyOscillator = qel_dsp::poly::oscillator::PolyOscillator;

    BankState(std::uint64_t s, float r) noexcept : noise(s), seed(s), rate(r) {}

    qel_dsp::noise::PolyNoise noise;
    std::array<std::uint8_t, 8> glide_ready{};
    std::array<std::uint8_t, 8> triggered{};
    std::array<std::uint8_t, 8> choked{};
    EnvelopeSettings env1_settings{};
    EnvelopeSettings env2_settings{};
    float drift = 0.0f;
    std::array<AdsrCore, 8> env1{};
    std::array<AdsrCore, 8> env2{};
    alignas(16) Lane8 sub_phase{};
    std::array<LaneLfo, 8> lfo1{};
    alignas(16) Lane8 age{};  // seconds since the last note start, capped at delay + fade
    alignas(16) Lane8 glide_note{};
    alignas(16) Lane8 lane_gain{};
    std::uint64_t seed = 0;
    alignas(16) Lane8 var_time{};
    alignas(16) Lane8 var_sustain{};
    alignas(16) Lane8 var_cutoff{};
    alignas(16) Lane8 var_res{};
    alignas(16) Lane8 env1_time_scale{};
    alignas(16) Lane8 env2_time_scale{};
    alignas(16) Lane8 env1_sustain_offset{};
    alignas(16) Lane8 env2_sustain_offset{};
    alignas(16) Lane8 lfo1_rate_mod{};
    std::array<std::array<float, 2>, 8> ring2_state{};  // (x1, cached tail or NaN)
    bool ring2_valid = false;
    // Coefficients (current and per-frame steps), stage states, mode and slope.
    qel_dsp::filter::VoiceFilter filter;
    alignas(16) Lane8 filter_g_target{};
    alignas(16) Lane8 filter_k_target{};
    alignas(16) Lane8 filter_drive_target{};
    PolyOscillator osc1;
    PolyOscillator osc2;
    alignas(16) Lane8 pitch_mod_a{};
    alignas(16) Lane8 pitch_mod_b{};
    alignas(16) Lane8 sweep_mod_a{};
    alignas(16) Lane8 sweep_mod_b{};
    float smooth_block = 0.0f;
    alignas(16) Lane8 pw1_mod{};
    alignas(16) Lane8 pw2_mod{};
    alignas(16) Lane8 xmod_amount_mod{};
    alignas(16) Lane8 pan_mod{};
    float smooth_5ms_16 = 0.0f;
    alignas(16) Lane8 amp_mod{};
    float smooth_5ms = 0.0f;
    float rate = 0.0f;               // base rate, Hz
    std::uint32_t drift_frames = 0;  // base frames towards the next drift tick
};

// The state is a private base so that the render's steps name its fields directly.
class RenderBank : private BankState {
public:
    using AdsrCore = BankState::AdsrCore;
    using PolyOscillator = BankState::PolyOscillator;

    // Envelopes are usable once set_envelopes has run (the layer calls it right after building).
    RenderBank(std::uint64_t seed, float rate, BankOptions options = {}) noexcept;

    // Back to the state after construction except for the random character, the noise
    // generators and design, the filter coefficients and the stored envelope settings.
    void reset() noexcept;

    // Re-derives every lane's envelopes from its latched time scale and sustain offset; levels and
    // stages continue.
    void set_envelopes(const EnvelopeSettings& env1, const EnvelopeSettings& env2, float drift) noexcept;

    // A voice starts on `lane` (0..7; the synth never passes another). The next render starts its
    // envelopes and latches its glide origin and modulation.
    void trigger_lane(std::size_t lane, std::uint32_t flags, std::uint32_t start_kind, float phase) noexcept;
    // The voice on `lane` ends at once: its voice-end fade starts with the next frame whatever its
    // envelopes do (the layer has closed its gate); a start not yet rendered is dropped.
    void choke_lane(std::size_t lane) noexcept;

    // One control block of at most 32 base frames: adds the eight voices into left and right
    // (length = base frames x factor; the block has min(left, right) / factor frames) and clears
    // the `active` entry of every voice that has faded out.
    void render(const RenderParams& p, const LaneView& view, std::span<float> left, std::span<float> right) noexcept;
    // A bank with the voice data of its lanes.
    struct Voiced {
        RenderBank& bank;
        const LaneView& view;
    };
    // Two banks of one layer rendered together: bit for bit what a.render and then b.render give
    // with the same record and lists, with the two filters running side by side.
    static void render_pair(Voiced a, Voiced b, const RenderParams& p, std::span<float> left,
                            std::span<float> right) noexcept;

    // The AVX2 steps on or off (off: SSE2 only, the same bits).
    void set_wide(bool wide) noexcept { filter.wide = wide; }

    const BankState& state() const noexcept { return *this; }

    struct Probe;  // the steps one at a time and the state writable, for benchmarks and tests (probe.h)

private:
    struct Block;    // what the control stage hands to the audio stage (block.h)
    struct Routing;  // the control stage's modulation working values (block.h)
    struct Frame;    // the audio stage's working values of one sample (block.h)
    struct AudioLoop;

    // ---- The steps of render, in order ----
    // Control stage, once per block; false when the audio stage must not run.
    bool control(const RenderParams& p, const LaneView& view, std::size_t frames, Block& b) noexcept;
    void advance_modulators(const RenderParams& p, std::size_t frames) noexcept;
    // False for a silent bank (it only ages); otherwise decides the halves that render.
    bool choose_halves(const RenderParams& p, const LaneView& view, Block& b) noexcept;
    void collect_amp_slots(const RenderParams& p, Routing& r, Block& b) const noexcept;
    void compute_sources(const RenderParams& p, const LaneView& view, Routing& r, const Block& b) const noexcept;
    void sum_routes(const RenderParams& p, Routing& r, const Block& b) const noexcept;
    // Per lane, in the steps that follow: glide and notes, the targets of the smoothed values,
    // amplitude weights, a started lane's latches, an active lane's moving flags, and the
    // oscillators' and filter's inputs. The steps are inline: the control stage alone defines and
    // uses them.
    void lane_targets(const RenderParams& p, const LaneView& view, Routing& r, Block& b) noexcept;
    inline void glide_and_notes(const RenderParams& p, const LaneView& view, std::size_t lane, float glide_c,
                                Block& b) noexcept;
    inline void route_targets(const RenderParams& p, const Routing& r, std::size_t lane, Block& b) noexcept;
    inline void amp_weights(const Routing& r, std::size_t lane, Block& b) const noexcept;
    inline void note_start(const Routing& r, std::size_t lane, const Block& b) noexcept;
    inline void moving_flags(const RenderParams& p, const Routing& r, std::size_t lane, Block& b) const noexcept;
    inline void widths_and_amount(const RenderParams& p, std::size_t lane, Block& b) const noexcept;
    inline void increments(const RenderParams& p, std::size_t lane, const Block& b) noexcept;
    inline void cutoff_and_resonance(const RenderParams& p, const LaneView& view, std::size_t lane,
                                     Routing& r) noexcept;
    void filter_ramps(const RenderParams& p, const Routing& r, Block& b) noexcept;
    void prepare_voices(const RenderParams& p, Block& b) noexcept;
    void steady_test(const RenderParams& p, const LaneView& view, Block& b) const noexcept;
    void fade_targets(const RenderParams& p, const LaneView& view, Block& b) const noexcept;

    // Audio stage: per base frame, amplitudes, then per oversampled sample the sources, mix and
    // filter, then the frame's end. The sources of a sample run between the stages of the filter's
    // previous sample, where the filter's dependent chain leaves the processor idle.
    void audio(const RenderParams& p, const LaneView& view, float* left, float* right, Block& b) noexcept;
    void refresh(const RenderParams& p, Block& b) noexcept;
    void amplitudes(const RenderParams& p, const LaneView& view, const Block& b, Frame& f, std::size_t frame) noexcept;
    // One sample's sources into the frame's mix, whole or in the four parts the filter's gaps take:
    // oscillators; their fades and mix; sub; noise.
    void sources(const RenderParams& p, const Block& b, Frame& f) noexcept;
    void sources_part(const RenderParams& p, const Block& b, Frame& f, int part) noexcept;
    void oscillators(const RenderParams& p, const Block& b, Frame& f) noexcept;
    void oscillator_fades(const RenderParams& p, const Block& b, Frame& f) const noexcept;
    void mix_oscillators(const RenderParams& p, const Block& b, Frame& f) const noexcept;
    void add_sub(const RenderParams& p, const Block& b, Frame& f) noexcept;
    void add_noise(const RenderParams& p, const Block& b, Frame& f) noexcept;
    // After the filter's step (`filter.step`): the filtered lanes, with amplitude and pan, into the output.
    void add_output(const Block& b, const Frame& f, float* left, float* right) const noexcept;
    void end_frame(const RenderParams& p, const LaneView& view, const Block& b) noexcept;

    void seed_oscillators() noexcept;
    void derive_lane(std::size_t lane) noexcept;
    void advance_lfo1(const RenderParams& p, std::size_t frames) noexcept;
    void advance_drift(float depth, std::size_t frames) noexcept;
    void ring2_smooth(Frame& f, std::size_t lo, std::size_t hi) noexcept;
    // One bank's part in a pair's audio stage.
    struct PairPart {
        RenderBank& bank;
        const LaneView& view;
        Block& block;
    };
    static void audio_pair(PairPart first, PairPart second, const RenderParams& p, float* left, float* right) noexcept;
    void fade_targets_of(const RenderParams& p, std::size_t lane, Block& b) const noexcept;

    // The last inputs (bit for bit) of one lane's conversion and what they gave; a held note
    // repeats them every block.
    struct Recall {
        std::uint32_t a = 0, b = 0;
        float out = 0.0f, out2 = 0.0f;
        bool valid = false;
    };

    bool reference_ = false;
    bool skip_idle_half_ = true;
    bool recall_ = true;
    std::array<Recall, 8> inc1_recall_{}, inc2_recall_{}, cutoff_recall_{}, gain_recall_{}, pan_recall_{};
};

}  // namespace qel7d_engine::bank
