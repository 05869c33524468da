#pragma once
#include <cstdint>

// One attack-decay-sustain-release envelope of one voice, linear ("Lin": straight segments) or
// exponential ("Exp": one-pole curves towards a target). Ticked once per base-rate frame by the
// render bank, which also starts notes by setting stage = Attack (the level is kept, so a restart
// never jumps). Plain data; audio thread; exponentials only in derive() and at a release start.
namespace qel7d_engine::qel_dsp::adsr {

enum class AdsrStage : std::uint8_t { Idle = 0, Attack = 1, Decay = 2, Sustain = 3, Release = 4 };

struct AdsrCore {
    float level = 0.0f;         // current output; 0 when idle (users clamp it to 0..1)
    float attack_step = 0.0f;   // linear attack: increase per tick
    float decay_step = 0.0f;    // linear decay: decrease per tick
    float sustain = 0.0f;       // 0..1
    float release = 0.0f;       // seconds, >= 0.0001
    float release_step = 0.0f;  // linear release: fixed when the release starts
    float attack_coef = 0.0f;   // exponential attack, 0..1
    float decay_coef = 0.0f;    // exponential decay, 0..1
    float release_coef = 0.0f;  // exponential release: fixed when the release starts
    float rate = 0.0f;          // ticks per second
    AdsrStage stage = AdsrStage::Idle;
    bool exponential = false;

    static AdsrCore with_rate(float ticks_per_second) noexcept {
        AdsrCore c;
        c.rate = ticks_per_second;
        return c;
    }

    // Steps and coefficients from attack, decay and release in seconds (each already >= 0.0001)
    // and sustain 0..1. Level, stage and the release step and coefficient are left alone, so a
    // sounding note continues from its level.
    void derive(float attack, float decay, float sustain_level, float release_time) noexcept;

    void tick_linear(bool gate) noexcept;
    void tick_exponential(bool gate) noexcept;

private:
    void release_linear() noexcept;
    void release_exponential() noexcept;
};

}  // namespace qel7d_engine::qel_dsp::adsr
