#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "qel7d/engine/bank/probe.h"
#include "qel7d/engine/bank/render_bank.h"

// Test helpers: the voice arrays a layer would own for one bank, and a plain patch.
namespace bank_test {

using namespace qel7d_engine::bank;
using qel7d_engine::matrix::DestId;
using qel7d_engine::matrix::MatrixSlot;
using qel7d_engine::matrix::MatrixTable;
using qel7d_engine::matrix::RouteList;
using qel7d_engine::matrix::SourceId;

constexpr float RATE = 48000.0f;

struct Voices {
    std::array<std::uint8_t, 8> note{};
    std::array<std::uint8_t, 8> gate{};
    std::array<float, 8> velocity{};
    std::array<float, 8> pressure{};
    std::array<float, 8> note_random{};
    std::array<float, 8> detune{};
    std::array<float, 8> stack_pos{};
    std::array<std::uint8_t, 8> active{};

    LaneView view() { return {note, gate, velocity, pressure, note_random, detune, stack_pos, active}; }
    // What the layer does when a voice starts: flags in its arrays, then the bank trigger.
    void start(RenderBank& b, std::size_t lane, std::uint8_t key, float vel = 1.0f, std::uint32_t flags = 0,
               std::uint32_t kind = START_SINGLE, float phase = 0.0f) {
        note[lane] = key;
        gate[lane] = 1;
        active[lane] = 1;
        velocity[lane] = vel;
        b.trigger_lane(lane, flags, kind, phase);
    }
};

inline MatrixSlot slot(SourceId s, DestId d, float depth, SourceId scale = SourceId::None, std::uint8_t curve_shape = 0,
                       std::uint8_t scale_shape = 0) {
    MatrixSlot m;
    m.source = s;
    m.dest = d;
    m.depth = depth;
    m.scale_source = scale;
    m.curve_shape = curve_shape;
    m.scale_shape = scale_shape;
    m.enabled = true;
    return m;
}

// A patch: saw through an open filter, Env 2 -> Amp, fast envelopes.
struct Patch {
    MatrixTable slots{};
    RenderParams p;

    explicit Patch(std::uint64_t factor = 2) {
        slots[0] = slot(SourceId::Env2, DestId::Amp, 1.0f);
        p.factor = factor;
        p.os_rate = RATE * static_cast<float>(factor);
        p.osc1_level = 1.0f;
        p.cutoff = 20000.0f;
        compile();
    }
    void compile() {
        p.routes = RouteList::from_slots(slots);
        p.slots = &slots;
    }
    void set_factor(std::uint64_t factor) {
        p.factor = factor;
        p.os_rate = RATE * static_cast<float>(factor);
    }
};

inline RenderBank make_bank(std::uint64_t seed = 7, float attack = 0.001f, float decay = 0.05f, float sustain = 0.7f,
                            float release = 0.02f) {
    RenderBank b(seed, RATE);
    b.set_envelopes({attack, decay, sustain, release}, {attack, decay, sustain, release}, 0.0f);
    return b;
}

// The bank's state to write to, for a case that starts from a state no render reaches exactly.
inline BankState& arrange(RenderBank& b) { return RenderBank::Probe{b}.state(); }

// A bank in the state of `b` that renders under other options.
inline RenderBank with_options(const RenderBank& b, BankOptions options) {
    RenderBank copy(b.state().seed, b.state().rate, options);
    arrange(copy) = b.state();
    return copy;
}

// One block of `frames` base frames into fresh zeroed lists.
struct Out {
    std::vector<float> l, r;
};
inline Out render(RenderBank& b, const RenderParams& p, Voices& v, std::size_t frames = 32) {
    Out o{std::vector<float>(frames * p.factor, 0.0f), std::vector<float>(frames * p.factor, 0.0f)};
    b.render(p, v.view(), o.l, o.r);
    return o;
}

}  // namespace bank_test
