/*
 * Builds seeded random patches, envelope pairs and per-block note events for the bank tests, so
 * that one Rng seed always reproduces the same patch and the same sequence of events. random_patch
 * fills a Patch's RenderParams and up to six random matrix slots, then sets the amplitude route in
 * slot 15, compiles the patch and draws two envelopes. Between blocks, play or play_chords changes
 * a Voices set, and random_frames picks the next block's length. Every draw comes from one Rng, so
 * the order of calls fixes the output: two copies of an Rng given the same calls produce identical
 * events.
 */
#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <random>

#include "qel7d/engine/bank/tests/bank_fixture.h"

// Random patches and note events for the tests that compare or fingerprint whole renders.
namespace bank_test {

// Thin wrapper over a 64-bit Mersenne Twister; copying an Rng copies its whole generator state,
// which lets a test replay the same draws into a second bank.
struct Rng {
    std::mt19937_64 g;
    float uni(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(g); }
    // Integer in [0, n) by modulo of one raw draw; n must be above 0.
    int pick(int n) { return static_cast<int>(g() % static_cast<std::uint64_t>(n)); }
    // True with probability about p, from one uniform draw in [0, 1).
    bool chance(float p) { return uni(0.0f, 1.0f) < p; }
};

// The patch plus the two envelope settings, which the bank takes separately through set_envelopes.
struct RandomPatch {
    Patch patch;
    EnvelopeSettings e1{}, e2{};
};

// With keep_oscillators_needed set, both oscillator levels are nonzero, and so is the FM amount
// under FM. Without it, each of them is zeroed with probability 0.3.
inline RandomPatch random_patch(Rng& r, bool keep_oscillators_needed) {
    RandomPatch rp;
    RenderParams& p = rp.patch.p;
    // Factor 2, 4 or 8 with equal odds.
    rp.patch.set_factor(std::array<std::uint64_t, 3>{2, 4, 8}[r.pick(3)]);
    using qel7d_engine::params::CrossModType;
    // One of five cross-mod types; sync and ring are derived from it so the three fields never
    // disagree.
    p.xmod_mode = static_cast<CrossModType>(r.pick(5));
    p.sync = p.xmod_mode == CrossModType::Sync;
    p.ring = ring_mode_of(p.xmod_mode);
    // Nonzero only when the mode is Fm.
    p.fm_amount =
        p.xmod_mode == CrossModType::Fm && (keep_oscillators_needed || r.chance(0.7f)) ? r.uni(0.05f, 2.0f) : 0.0f;
    const auto level = [&] { return keep_oscillators_needed || r.chance(0.7f) ? r.uni(0.1f, 1.0f) : 0.0f; };
    p.osc1_level = level();
    p.osc2_level = level();
    p.sub_level = r.chance(0.5f) ? r.uni(0.0f, 1.0f) : 0.0f;
    p.noise_level = r.chance(0.4f) ? r.uni(0.0f, 0.5f) : 0.0f;
    p.pw1 = r.uni(0.05f, 0.95f);
    p.pw2 = r.uni(0.05f, 0.95f);
    // pick(49) gives 0..48, so the offset is an integer in [-24, 24].
    p.osc1_offset = static_cast<float>(r.pick(49) - 24);
    // Same integer range plus a fraction in [-0.5, 0.5), so the two oscillators can differ by a
    // non-integer amount.
    p.osc2_offset = static_cast<float>(r.pick(49) - 24) + r.uni(-0.5f, 0.5f);
    // Log-uniform: 2^4.5 ≈ 22.6 up to 2^14.3 ≈ 20170.
    p.cutoff = std::exp2(r.uni(4.5f, 14.3f));
    p.key_track = r.uni(0.0f, 1.0f);
    p.resonance = r.uni(0.0f, 1.0f);
    p.drive = r.uni(0.5f, 4.0f);
    p.pitch_offset = r.uni(-2.0f, 2.0f);
    p.lfo1_rate = r.uni(0.1f, 20.0f);
    p.lfo1_delay = r.chance(0.5f) ? r.uni(0.0f, 0.05f) : 0.0f;
    p.lfo1_fade = r.chance(0.5f) ? r.uni(0.0f, 0.05f) : 0.0f;
    p.lfo2 = r.uni(-1.0f, 1.0f);
    p.glide = r.chance(0.5f) ? r.uni(0.0f, 0.1f) : 0.0f;
    p.drift = r.chance(0.5f) ? r.uni(0.0f, 1.0f) : 0.0f;
    p.spread = r.uni(0.0f, 1.0f);
    p.stack_gain = r.chance(0.5f) ? 1.0f : 0.5f;
    p.mod_wheel = r.uni(0.0f, 1.0f);
    p.pitch_wheel = r.uni(-1.0f, 1.0f);
    p.pink = r.chance(0.5f);
    p.slope24 = r.chance(0.5f);
    p.amp_gate = r.chance(0.15f);
    p.osc1_wave = static_cast<Wave>(r.pick(4));
    p.osc2_wave = static_cast<Wave>(r.pick(4));
    p.filter_mode = static_cast<qel7d_engine::params::FilterMode>(r.pick(4));
    p.lfo1_shape = static_cast<qel7d_engine::params::LfoShape>(r.pick(6));
    // Cleared first so no slot keeps a value from the patch's previous contents.
    rp.patch.slots = {};
    // 0 to 6 draws. A slot index can repeat, and the later draw then overwrites the earlier one,
    // so fewer distinct slots may end up set.
    const int count = r.pick(7);
    for (int k = 0; k < count; ++k) {
        MatrixSlot& s = rp.patch.slots[static_cast<std::size_t>(r.pick(16))];
        s.enabled = true;
        // Source and destination start at 1, so value 0 of each enum is never drawn.
        s.source = static_cast<SourceId>(1 + r.pick(12));
        s.dest = static_cast<DestId>(1 + r.pick(15));
        s.depth = r.uni(-1.0f, 1.0f);
        s.curve_polarity = static_cast<std::uint8_t>(r.pick(4));
        s.curve_shape = static_cast<std::uint8_t>(r.pick(3));
        // Only about 30% of slots get scale fields; the rest keep the zeroed values from the
        // reset.
        if (r.chance(0.3f)) {
            s.scale_source = static_cast<SourceId>(1 + r.pick(12));
            s.scale_polarity = static_cast<std::uint8_t>(r.pick(4));
            s.scale_shape = static_cast<std::uint8_t>(r.pick(3));
        }
    }
    // Mostly the usual envelope-to-amplitude route, sometimes plain from Env 1 or none at all.
    const int amp = r.pick(4);
    // amp 0 or 1 (half the time) routes Env 2, amp 2 routes Env 1, and amp 3 leaves slot 15 as
    // drawn. Slot 15 is written after the random slots, so it overwrites any random use of it.
    if (amp < 2) rp.patch.slots[15] = slot(SourceId::Env2, DestId::Amp, r.uni(0.5f, 1.0f));
    if (amp == 2) rp.patch.slots[15] = slot(SourceId::Env1, DestId::Amp, r.uni(0.5f, 1.0f));
    // Compiled only once every slot is final.
    rp.patch.compile();
    // Four values per envelope; the third ranges over [0, 1), the others stay below 0.05.
    const auto env = [&] {
        return EnvelopeSettings{r.uni(0.0f, 0.02f), r.uni(0.0f, 0.05f), r.uni(0.0f, 1.0f), r.uni(0.0f, 0.03f)};
    };
    rp.e1 = env();
    rp.e2 = env();
    rp.e1.exponential = r.chance(0.5f);
    rp.e2.exponential = r.chance(0.5f);
    return rp;
}

// Note events between two blocks: starts, releases and pressure changes. `hold_first_lanes` never
// releases lanes 0 and 4, the first of each half.
inline void play(Rng& r, RenderBank& b, Voices& v, bool hold_first_lanes, float start_chance = 0.02f) {
    // Each of the eight lanes has its own chance of a start; a start takes the place of a release
    // for that lane in the same call.
    for (std::size_t i = 0; i < 8; ++i) {
        if (r.chance(start_chance)) {
            // LFO shape index 0..5 shifted into place, then three independent free-running bits.
            std::uint32_t flags = static_cast<std::uint32_t>(r.pick(6)) << LFO1_SHAPE_SHIFT;
            if (r.chance(0.3f)) flags |= LFO1_FREE;
            if (r.chance(0.3f)) flags |= OSC1_FREE;
            if (r.chance(0.3f)) flags |= OSC2_FREE;
            v.stack_pos[i] = r.uni(-1.0f, 1.0f);
            v.note_random[i] = r.uni(0.0f, 1.0f);
            v.detune[i] = r.uni(-20.0f, 20.0f);
            // Key 24..107 from pick(84).
            v.start(b, i, static_cast<std::uint8_t>(24 + r.pick(84)), r.uni(0.0f, 1.0f), flags,
                    static_cast<std::uint32_t>(r.pick(2)), r.uni(0.0f, 1.0f));
        } else if (v.gate[i] != 0 && r.chance(0.08f) && !(hold_first_lanes && i % 4 == 0)) {
            v.gate[i] = 0;
        }
        // Pressure changes are drawn independently of starts and releases.
        if (r.chance(0.02f)) v.pressure[i] = r.uni(0.0f, 1.0f);
    }
}

// Chords held long enough to settle into their sustain, then released into silence.
inline void play_chords(Rng& r, RenderBank& b, Voices& v, int block) {
    // At every 100th block, lanes 0..count-1 start with count 1..8 and keys 36..83.
    if (block % 100 == 0) {
        const int count = 1 + r.pick(8);
        for (int i = 0; i < count; ++i)
            v.start(b, static_cast<std::size_t>(i), static_cast<std::uint8_t>(36 + r.pick(48)), r.uni(0.0f, 1.0f), 0,
                    START_SINGLE, 0.0f);
    }
    // Gates close 60 blocks after the chord starts, leaving 40 blocks for the release to fade
    // before the next chord.
    if (block % 100 == 60) v.gate.fill(0);
}

// Usually a full 32 frames; otherwise 0..32, so empty and partial blocks are exercised too.
inline std::size_t random_frames(Rng& r) { return r.chance(0.7f) ? 32 : static_cast<std::size_t>(r.pick(33)); }

}  // namespace bank_test
