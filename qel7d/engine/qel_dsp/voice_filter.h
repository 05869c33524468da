#pragma once
#include <array>
#include <cstdint>

#include "korvane-dsp/cpu_features.h"
#include "qel7d/engine/params/modes.h"
#include "qel7d/engine/qel_dsp/halves.h"

// The voice filter of the eight lanes of a render bank: a four-stage ladder of zero-delay-feedback
// one-pole low-passes with the voice path's saturator in front of every stage and resonance
// feedback from the last stage. Mode and slope only choose the mix of stage outputs; the ladder
// always runs all four stages. The bank's control stage writes the coefficients and their
// per-frame steps once per block; step() runs per oversampled sample, ramp() per base frame.
// Plain data inside the bank; audio thread; no allocation.
namespace qel7d_engine::qel_dsp::filter {

using Lane8 = std::array<float, 8>;

using FilterMode = params::FilterMode;

// Work that shares nothing with a filter can run between its stages: one sample of the filter is a
// long dependent chain, and the processor runs that work while the chain waits. The places are
// numbered 0 (after the input is read and the ladder's input computed) and 1, 2, 3 (after the first
// three stages); voice_filter_kernels.h runs a sample or a block of samples with such work.
inline constexpr int GAPS = 4;

struct VoiceFilter {
    // One sample per lane. A stage memory that would become non-finite is stored as 0 and its
    // gain ratio as 1 (the reset state), so one bad sample cannot silence the voice; that sample's
    // output may still be non-finite. Only the given halves are read and written; one half alone
    // runs four lanes wide (in AVX2 instructions where `wide` is on).
    void step(const Lane8& in, Lane8& out, Halves hs = {}) noexcept;
    // Once per base frame: every coefficient of the given halves moves by its step.
    void ramp(Halves hs = {}) noexcept;
    // Stage memories 0, gain ratios 1; coefficients, mode and slope stay.
    void clear_state() noexcept;

    alignas(16) Lane8 filter_g;  // one-pole gain tan(w) / (1 + tan(w)), 0.00001..0.999
    alignas(16) Lane8 filter_k;  // resonance feedback, 0..4.2
    alignas(16) Lane8 filter_drive;
    alignas(16) Lane8 filter_g_step{};
    alignas(16) Lane8 filter_k_step{};
    alignas(16) Lane8 filter_drive_step{};
    alignas(16) Lane8 filter_s1{};
    alignas(16) Lane8 filter_s2{};
    alignas(16) Lane8 filter_s3{};
    alignas(16) Lane8 filter_s4{};
    alignas(16) Lane8 filter_t1;  // tanh(v) / v of the previous sample's stage inputs
    alignas(16) Lane8 filter_t2;
    alignas(16) Lane8 filter_t3;
    alignas(16) Lane8 filter_t4;
    FilterMode filter_mode = FilterMode::Lp;
    bool filter_slope24 = true;
    // AVX2 instead of SSE2 (eight lanes per instruction, or a lone half in AVX2's four-lane
    // forms): the same IEEE operations lane by lane, so the same bits. On by default where the
    // processor has it; tests switch it off.
    bool wide = korvane_dsp::cpu::has_avx2();

    VoiceFilter() noexcept {
        filter_g.fill(0.5f);
        filter_k.fill(0.0f);
        filter_drive.fill(1.0f);
        filter_t1.fill(1.0f);
        filter_t2.fill(1.0f);
        filter_t3.fill(1.0f);
        filter_t4.fill(1.0f);
    }
};

}  // namespace qel7d_engine::qel_dsp::filter
