/*
 * Lets tests and benchmarks call each private step of a RenderBank on its own. Probe borrows the
 * bank by reference and forwards each call unchanged, so the bank must outlive it. Each step keeps
 * its own preconditions: a caller running steps by hand must supply Block, Routing and Frame in
 * the state a render would leave them.
 */
#pragma once
#include <cstddef>

#include "qel7d/engine/bank/block.h"
#include "qel7d/engine/bank/render_bank.h"

// White-box access to a bank for benchmarks that time each step of a render alone and for tests
// that arrange a case exactly. Production code renders through RenderBank::render.
namespace qel7d_engine::bank {

struct RenderBank::Probe {
    using Block = RenderBank::Block;
    using Routing = RenderBank::Routing;
    using Frame = RenderBank::Frame;

    RenderBank& bank;

    // Returns the bank itself, seen as its BankState, so a test can set stored state before a
    // step.
    BankState& state() noexcept { return bank; }

    bool control(const RenderParams& p, const LaneView& v, std::size_t frames, Block& b) noexcept {
        return bank.control(p, v, frames, b);
    }
    void advance_modulators(const RenderParams& p, std::size_t frames) noexcept { bank.advance_modulators(p, frames); }
    bool choose_halves(const RenderParams& p, const LaneView& v, Block& b) noexcept {
        return bank.choose_halves(p, v, b);
    }
    void collect_amp_slots(const RenderParams& p, Routing& r, Block& b) noexcept { bank.collect_amp_slots(p, r, b); }
    void compute_sources(const RenderParams& p, const LaneView& v, Routing& r, const Block& b) noexcept {
        bank.compute_sources(p, v, r, b);
    }
    void sum_routes(const RenderParams& p, Routing& r, const Block& b) noexcept { bank.sum_routes(p, r, b); }
    void lane_targets(const RenderParams& p, const LaneView& v, Routing& r, Block& b) noexcept {
        bank.lane_targets(p, v, r, b);
    }
    void filter_ramps(const RenderParams& p, const Routing& r, Block& b) noexcept { bank.filter_ramps(p, r, b); }
    void prepare_voices(const RenderParams& p, Block& b) noexcept { bank.prepare_voices(p, b); }
    void steady_test(const RenderParams& p, const LaneView& v, Block& b) noexcept { bank.steady_test(p, v, b); }
    void fade_targets(const RenderParams& p, const LaneView& v, Block& b) noexcept { bank.fade_targets(p, v, b); }

    // Moves each moving lane's smoothed pitch, pulse width, cross-mod and pan one step toward the
    // Block's targets. The render calls it on frames 0, 16, 32 and so on, and only while something
    // moves.
    void refresh(const RenderParams& p, Block& b) noexcept { bank.refresh(p, b); }
    void amplitudes(const RenderParams& p, const LaneView& v, const Block& b, Frame& f, std::size_t frame) noexcept {
        bank.amplitudes(p, v, b, f, frame);
    }
    // Within a sample the sources run in this order: oscillators, their fades, the mix that
    // overwrites Frame::mix, and then sub and noise, which add to it.
    void oscillators(const RenderParams& p, const Block& b, Frame& f) noexcept { bank.oscillators(p, b, f); }
    void oscillator_fades(const RenderParams& p, const Block& b, Frame& f) noexcept { bank.oscillator_fades(p, b, f); }
    void mix_oscillators(const RenderParams& p, const Block& b, Frame& f) noexcept { bank.mix_oscillators(p, b, f); }
    void add_sub(const RenderParams& p, const Block& b, Frame& f) noexcept { bank.add_sub(p, b, f); }
    void add_noise(const RenderParams& p, const Block& b, Frame& f) noexcept { bank.add_noise(p, b, f); }
    // Adds into *left and *right rather than storing, so two banks can render into one buffer.
    void add_output(const Block& b, const Frame& f, float* left, float* right) noexcept {
        bank.add_output(b, f, left, right);
    }
    void end_frame(const RenderParams& p, const LaneView& v, const Block& b) noexcept { bank.end_frame(p, v, b); }
};

}  // namespace qel7d_engine::bank
