#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "base/numbers.h"
#include "korvane-dsp/lanes.h"
#include "qel7d/engine/params/modes.h"
#include "qel7d/engine/qel_dsp/halves.h"

// One band-limited oscillator for the eight voices of a render bank, one voice per lane, computed
// as two 4-wide vectors. Waves are corrected near their discontinuities by 4-point polynomial
// residuals of the distance to the discontinuity (polyBLEP for jumps, polyBLAMP for corners), so
// the plain path keeps no state beyond the phase. Also: phase modulation of this oscillator by
// another, hard sync to another, and the fade towards the fundamental near the top of the band.
//
// Plain value owned by its bank; audio thread only. Every operation is noexcept, allocation-free
// and table-free. Per-lane choices are masks; the only branch is the dispatch on the wave. Each
// per-sample operation renders the halves it is given (both by default); a half left out keeps its
// phases and sync state as they were.
namespace qel7d_engine::qel_dsp::poly::oscillator {

using Lane8 = std::array<float, 8>;

using Wave = params::OscWave;
using qel_dsp::Halves;

// The largest increment (cycles per sample) an oscillator runs at: just below half the rate it is
// rendered at. A pitch past it gives a bounded tone at that limit; the phase then still wraps once
// per sample, so it never grows.
inline constexpr float MAX_INC = 0.49999997f;
// freq / rate limited to 0..MAX_INC (NaN gives 0); below the limit exactly freq / rate.
inline float increment(float freq, float rate) noexcept { return base::clamp_or_lo(freq / rate, 0.0f, MAX_INC); }

// y = c0 + c1 s + c2 s^2 + c3 s^3 + c5 s^5 in s = sin theta. The pure sine is 0, 1, 0, 0, 0.
struct SineCoeffs {
    float c0 = 0.0f, c1 = 1.0f, c2 = 0.0f, c3 = 0.0f, c5 = 0.0f;
};

// A lane's sine impurity: amplitudes of cos 2t, sin 3t and sin 5t added to the sine, and a DC
// offset.
struct SineProfile {
    float h2 = 0.0f, h3 = 0.0f, h5 = 0.0f, dc = 0.0f;

    // Drawn from the xorshift64* generator behind the seed mixer (seed, lane); never reaches the
    // generator's zero-state stop for 32-bit seeds and lanes 0 to 7.
    static SineProfile of(std::uint32_t seed, std::uint64_t lane);
    // Shaper at a fundamental in Hz: harmonics scaled by 1 + 0.06 log2(freq / 110) (clamped to
    // 0.6..1.4; 1 at or below 1 Hz and for NaN) and each faded out while it rises from 16 to 20 kHz.
    SineCoeffs at(float freq) const noexcept;
};

struct DriftLane {
    std::uint32_t state = 0;  // linear congruential generator
    float value = 0.0f;       // random walk, -1..1
    float step = 0.005f;
};

// Hard-sync pipeline (see process_sync). Zero at construction; the bank clears a lane at trigger.
struct SyncState {
    alignas(16) Lane8 prev{};
    alignas(16) Lane8 e0{};
    alignas(16) Lane8 e1{};
    alignas(16) Lane8 e2{};
    alignas(16) Lane8 primed{};  // 0 or 1
};

// Cross-fade towards the fundamental: amount 0 keeps the wave, 1 replaces it by gain * fund.
struct FadeTargets {
    alignas(16) Lane8 amount{};
    alignas(16) Lane8 gain{};
};

struct FadeTarget {
    float amount;
    float gain;
};
// The fade rule for one lane at increment inc (cycles per sample) and oscillator rate os_rate:
// amount = max(clamp((inc - 0.25) / 0.2, 0, 1), clamp((inc * os_rate - 10000) / 8000, 0, 1));
// gain = (sin(pi inc) / (pi inc))^4 when amount > 0 and inc > 0, else 1.
FadeTarget fade_target(float inc, float os_rate) noexcept;

// The sine shaper of each lane, one array per coefficient.
struct SineLanes {
    alignas(16) Lane8 c0{};
    alignas(16) Lane8 c1{};
    alignas(16) Lane8 c2{};
    alignas(16) Lane8 c3{};
    alignas(16) Lane8 c5{};

    void set(std::size_t lane, const SineCoeffs& c) noexcept {
        c0[lane] = c.c0;
        c1[lane] = c.c1;
        c2[lane] = c.c2;
        c3[lane] = c.c3;
        c5[lane] = c.c5;
    }
};

class PolyOscillator {
public:
    static constexpr std::uint32_t DEFAULT_SEED = 0xD1F70001u;

    // Phases, increments, sync state and drift zero; profiles, drift lanes and shapers as
    // set_drift_seed(DEFAULT_SEED) leaves them.
    PolyOscillator() noexcept;

    // Reseeds the drift walk and the sine profiles (seed | 1 drives both); drift and the divider
    // return to 0; each lane's shaper becomes its profile at 110 Hz. Phases, increments and the
    // sync state stay.
    void set_drift_seed(std::uint32_t seed) noexcept;
    // Once per control step: depth <= 0 (or NaN) zeroes drift only; otherwise the walk moves on
    // every second call and drift = value * depth * 0.125 semitones.
    void tick_drift(float depth) noexcept;

    // One sample of every lane into out, then phase += inc (wrapping once; every operation reads
    // inc limited to MAX_INC, so a phase never grows whatever is written there). pw: the fraction of
    // the cycle at the high level, read only by Pulse.
    void process(Wave wave, const Lane8& pw, Lane8& out, Halves hs = {}) noexcept;
    // process() in AVX2 instructions, the same bits: eight lanes per instruction for both halves,
    // AVX2's four-lane forms for one. Only for processors that have AVX2
    // (korvane_dsp::cpu::has_avx2).
    void process_avx2(Wave wave, const Lane8& pw, Lane8& out, Halves hs = {}) noexcept;
    // process() split for a shaper that treats the jump apart: out as process() gives it, corr the
    // sum of the residual corrections, and base the uncorrected value (Saw: 2 phi - 1; Pulse: +1
    // or -1 without the mean correction; Sine and Triangle: the naive wave).
    void process_parts(Wave wave, const Lane8& pw, Lane8& out, Lane8& base, Lane8& corr, Halves hs = {}) noexcept;

    // Phase modulation: this oscillator is the carrier, mod the modulator (both advance by their
    // own increments). depth is in cycles per unit of modulator output, shared or per lane. The
    // carrier phase each lane used is kept for pm_sample_phase.
    void process_pm(PolyOscillator& mod, float depth, Wave carrier_wave, Wave mod_wave, const Lane8& carrier_pw,
                    const Lane8& mod_pw, Lane8& carrier_out, Lane8& mod_out, Halves hs = {}) noexcept;
    void process_pm(PolyOscillator& mod, const Lane8& depth, Wave carrier_wave, Wave mod_wave, const Lane8& carrier_pw,
                    const Lane8& mod_pw, Lane8& carrier_out, Lane8& mod_out, Halves hs = {}) noexcept;
    // The carrier phase in [0, 1) that the last process_pm used for this lane's sample.
    float pm_sample_phase(std::size_t lane) const noexcept { return pm_phase[lane]; }

    // Hard sync: this oscillator is the slave, master restarts it at each of its wraps. Both
    // outputs run one sample late while the lane is primed (the slave's corrections still due
    // live in sync).
    void process_sync(PolyOscillator& master, Wave slave_wave, Wave master_wave, const Lane8& slave_pw,
                      const Lane8& master_pw, Lane8& slave_out, Lane8& master_out, Halves hs = {}) noexcept;

    // Cross-fade of the sample just rendered (phase - inc) towards the wave's fundamental. Sine
    // is left unchanged.
    void fade(Wave wave, const Lane8& pw, const FadeTargets& targets, Lane8& out, Halves hs = {}) const noexcept;

    // Fields (the render stage writes inc, sine and phase directly).
    SineProfile profiles[8];
    alignas(16) Lane8 phase{};  // cycles, [0, 1)
    alignas(16) Lane8 inc{};    // cycles per sample, 0..MAX_INC (increment() gives it)
    SyncState sync;
    DriftLane drift_lanes[8];
    alignas(16) Lane8 drift{};  // semitones
    SineLanes sine;
    std::uint8_t drift_divider = 0;
    alignas(16) Lane8 pm_phase{};  // carrier phase of the last process_pm sample
};

// Fade of out towards the fundamental of wave at the given phases (the render stage passes the
// phase a phase-modulated carrier used, or a synced master's phase two samples back).
void fade_at(Wave wave, const Lane8& phase, const Lane8& pw, const FadeTargets& targets, Lane8& out,
             Halves hs = {}) noexcept;

}  // namespace qel7d_engine::qel_dsp::poly::oscillator
