/*
 * Derives and advances one voice's ADSR envelope. derive() turns times in seconds into per-tick
 * steps for the linear shape and one-pole coefficients for the exponential shape. tick_linear or
 * tick_exponential then moves level through Attack, Decay and Sustain once per tick. A dropped
 * gate in any of those three stages calls the matching release helper, which fixes that release's
 * step or coefficient from the level at that moment; Release then runs down to Idle.
 */
#include "qel7d/engine/qel_dsp/adsr.h"

#include <cmath>

#include "base/numbers.h"

namespace qel7d_engine::qel_dsp::adsr {

namespace {
// ln 6: the attack coefficient uses it so the curve towards 1.2 crosses 1 after exactly
// attack·rate ticks.
constexpr float LN6 = 1.7917595f;
// Level at which an exponential decay or release counts as arrived, since a one-pole curve never
// reaches its target.
constexpr float EXP_FLOOR = 0.0001f;

// NaN -> lo.
using base::clamp01;
// Keeps the tick count in the exponent at one or more, so each coefficient stays at or below 1 −
// e^(−ln6) or 1 − e^(−5); NaN fails the comparison and also gives 1.
float at_least_1(float v) noexcept { return v > 1.0f ? v : 1.0f; }
}  // namespace

void AdsrCore::derive(float attack, float decay, float sustain_level, float release_time) noexcept {
    sustain = sustain_level;
    release = release_time;
    // Linear steps, e.g. a 10 ms attack at 48000 ticks/s is 480 ticks of ≈ 0.00208; decay covers 1
    // − sustain over its ticks.
    attack_step = 1.0f / (attack * rate);
    decay_step = (1.0f - sustain_level) / (decay * rate);
    // (1 − c)^n = 1/6 after n = attack·rate ticks, so the gap to 1.2 shrinks from 1.2 to 0.2 and
    // the level reaches 1 on time.
    attack_coef = clamp01(1.0f - std::exp(-LN6 / at_least_1(attack * rate)));
    // Five time constants over the decay time: about 0.7 % of the distance to sustain remains when
    // it ends.
    decay_coef = clamp01(1.0f - std::exp(-5.0f / at_least_1(decay * rate)));
}

void AdsrCore::release_linear() noexcept {
    // The step comes from the current level, so a release from any level lasts the release time;
    // the first step is taken in this same tick.
    release_step = level / (release * rate);
    level -= release_step;
    if (level <= 0.0f) {
        level = 0.0f;
        stage = AdsrStage::Idle;
    } else {
        stage = AdsrStage::Release;
    }
}

void AdsrCore::release_exponential() noexcept {
    // Only the coefficient is set here; the level first moves on the next tick, unless it is
    // already at the floor and the envelope goes idle at once.
    release_coef = clamp01(1.0f - std::exp(-5.0f / at_least_1(release * rate)));
    if (level <= EXP_FLOOR) {
        level = 0.0f;
        stage = AdsrStage::Idle;
    } else {
        stage = AdsrStage::Release;
    }
}

void AdsrCore::tick_linear(bool gate) noexcept {
    switch (stage) {
        case AdsrStage::Idle: return;
        case AdsrStage::Attack:
            if (!gate) return release_linear();
            level += attack_step;
            if (level >= 1.0f) {
                level = 1.0f;
                stage = AdsrStage::Decay;
            }
            return;
        case AdsrStage::Decay:
            if (!gate) return release_linear();
            level -= decay_step;
            if (level <= sustain) {
                level = sustain;
                stage = AdsrStage::Sustain;
            }
            return;
        case AdsrStage::Sustain:
            // Sustain is re-read every tick, so a derive() with a new sustain level takes effect
            // at once.
            level = sustain;
            if (!gate) release_linear();
            return;
        case AdsrStage::Release:
            level -= release_step;
            if (level <= 0.0f) {
                level = 0.0f;
                stage = AdsrStage::Idle;
            }
            return;
    }
}

void AdsrCore::tick_exponential(bool gate) noexcept {
    switch (stage) {
        case AdsrStage::Idle: return;
        case AdsrStage::Attack:
            if (!gate) return release_exponential();
            // Aiming at 1.2 instead of 1 makes the curve cross 1 in finite time; the overshoot is
            // clamped off just below.
            level += (1.2f - level) * attack_coef;
            if (level >= 1.0f) {
                level = 1.0f;
                stage = AdsrStage::Decay;
            }
            return;
        case AdsrStage::Decay:
            if (!gate) return release_exponential();
            level += (sustain - level) * decay_coef;
            // Decay ends within the floor of sustain and snaps to it.
            if (level <= sustain + EXP_FLOOR) {
                level = sustain;
                stage = AdsrStage::Sustain;
            }
            return;
        case AdsrStage::Sustain:
            level = sustain;
            if (!gate) release_exponential();
            return;
        case AdsrStage::Release:
            // Multiplies the level by 1 − release_coef each tick.
            level -= level * release_coef;
            if (level <= EXP_FLOOR) {
                level = 0.0f;
                stage = AdsrStage::Idle;
            }
            return;
    }
}

}  // namespace qel7d_engine::qel_dsp::adsr
