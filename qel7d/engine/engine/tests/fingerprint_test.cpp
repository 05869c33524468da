// A fingerprint of everything the whole engine gives out over random patches and random playing:
// every output sample, every meter word and every scope sample. Any change to the engine's
// arithmetic, however small, shows here; changes made for speed must leave it as it is. Each
// quality and effects setting is rendered with the AVX2 steps on and off, which must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "korvane-dsp/cpu_features.h"
#include "qel7d/engine/engine/tests/fixture.h"
#include "qel7d/engine/qel_dsp/voice_filter.h"
#include "qel7d/engine/synth/arp.h"

namespace {

using namespace qel7d_engine;
using params::ParamId;
using NoteEvent = ondrel_bridge::note::NoteEvent;

// Folds each float's raw bits into h one byte at a time, low byte first: XOR, then multiply.
// Because it hashes bits, 0 and -0 hash differently, and so do NaNs with different payloads.
struct Fnv {
    std::uint64_t h = 0xcbf29ce484222325ull;
    void add(float x) {
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
        for (int k = 0; k < 4; ++k) {
            h ^= (bits >> (8 * k)) & 0xffu;
            h *= 0x100000001b3ull;
        }
    }
    void add(std::span<const float> xs) {
        for (float x : xs) add(x);
    }
};

struct Rng {
    std::mt19937_64 g;
    float uni(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(g); }
    // Takes the generator's output modulo n, giving 0 to n - 1; n must be positive.
    int pick(int n) { return static_cast<int>(g() % static_cast<std::uint64_t>(n)); }
    bool chance(float p) { return uni(0.0f, 1.0f) < p; }
};

struct Variant {
    bool high = false;
    bool effects = false;
};

constexpr ParamId EFFECT_SWITCHES[] = {ParamId::CHORUS_ON, ParamId::PHASER_ON,   ParamId::DELAY_ON,
                                       ParamId::REVERB_ON, ParamId::DYNAMICS_ON, ParamId::LIMITER_ON};

float random_value(Rng& r, const params::ParamDesc& d) {
    // Draws a uniform position along the parameter's taper. Integer, choice and toggle values are
    // then rounded to whole steps.
    const float v = d.value_at(r.uni(0.0f, 1.0f));
    switch (d.kind.tag) {
        case params::DescTag::Integer:
        case params::DescTag::Choice:
        case params::DescTag::Toggle: return std::round(v);
        default: return v;
    }
}

void set_engine_param(engine::Engine& e, std::size_t layer, ParamId id, float value) {
    e.set_param(params::clap_id_of(layer, id), value);
}

// Every engine parameter of both layers drawn along its taper, then a few kept where the render
// stays meaningful (a layer seldom muted, stacks of at most 8 voices, mostly an open amplitude
// route) and the variant's settings.
void random_patch(Rng& r, bridge::Qel7dEngine& a, const Variant& v) {
    engine::Engine& e = a.engine();
    // Writes every engine ID of both layers and the globals straight to the engine, bypassing the
    // adapter's range handling.
    for (std::size_t id = 0; id < params::ENGINE_CLAP_ID_END; ++id)
        e.set_param(id, random_value(r, params::desc(params::param_id_of_clap(id))));
    for (std::size_t layer = 0; layer < 2; ++layer) {
        set_engine_param(e, layer, ParamId::LAYER_MUTE, r.chance(0.1f) ? 1.0f : 0.0f);
        // pick(4) gives widths 0 to 3; width 3 is 8 voices per note.
        set_engine_param(e, layer, ParamId::STACK_WIDTH, static_cast<float>(r.pick(4)));
        // The envelope's amplitude route mostly opens (a depth of 0 or below keeps the layer silent).
        if (r.chance(0.8f)) set_engine_param(e, layer, ParamId::slot_depth(0), r.uni(0.2f, 1.0f));
        // Some routes rewired: fields of random slots to random values, clamped by the adapter.
        for (int k = r.pick(5); k > 0; --k) {
            const auto slot = static_cast<std::uint32_t>(r.pick(16));
            const auto field = static_cast<std::uint32_t>(r.pick(6));
            a.set_param(static_cast<std::uint32_t>(params::FIRST_ROUTE_CLAP_ID +
                                                   layer * params::ROUTE_CLAP_IDS_PER_LAYER +
                                                   field * params::ROUTE_SLOT_COUNT + slot),
                        static_cast<float>(r.pick(16)));
        }
        // One time in four, field 0 is set to 1 and every other field is drawn from its own
        // descriptor.
        if (r.chance(0.25f)) {
            for (std::size_t f = 0; f < arp::FIELD_COUNT; ++f)
                a.set_param(static_cast<std::uint32_t>(bridge::FIRST_ARP_ID + layer * arp::FIELD_COUNT + f),
                            f == 0 ? 1.0f : random_value(r, arp::ARP_PARAMS[f]));
        }
    }
    const auto setup = static_cast<std::uint32_t>(params::FIRST_SETUP_CLAP_ID);
    a.set_param(setup, r.chance(0.5f) ? 1.0f : 0.0f);
    a.set_param(setup + 1, r.chance(0.3f) ? 1.0f : 0.0f);
    // Split key from 36 to 83.
    a.set_param(setup + 2, static_cast<float>(36 + r.pick(48)));
    a.set_param(setup + 3, r.chance(0.3f) ? 1.0f : 0.0f);

    // Written after the random draw, so the variant decides quality and effects. Both are written
    // only to layer 0.
    set_engine_param(e, 0, ParamId::QUALITY, v.high ? 1.0f : 0.0f);
    for (ParamId s : EFFECT_SWITCHES) set_engine_param(e, 0, s, v.effects && r.chance(0.6f) ? 1.0f : 0.0f);
}

// One change a player or the host might make while playing.
void random_change(Rng& r, bridge::Qel7dEngine& a, const Variant& v) {
    engine::Engine& e = a.engine();
    const auto layer = static_cast<std::size_t>(r.pick(2));
    // Cases 0 to 7 each change one setting; case 8 sends a pitch bend.
    switch (r.pick(9)) {
        case 0: set_engine_param(e, layer, ParamId::LAYER_LEVEL, r.uni(0.0f, 1.0f)); break;
        case 1: set_engine_param(e, layer, ParamId::LAYER_PAN, r.uni(-1.0f, 1.0f)); break;
        case 2: set_engine_param(e, layer, ParamId::LAYER_MUTE, r.chance(0.5f) ? 1.0f : 0.0f); break;
        case 3: set_engine_param(e, layer, ParamId::HPF_CUTOFF, std::exp2(r.uni(4.0f, 14.0f))); break;
        case 4: set_engine_param(e, layer, ParamId::CROSS_MOD_TYPE, static_cast<float>(r.pick(5))); break;
        case 5: set_engine_param(e, 0, ParamId::MASTER_VOLUME, r.uni(0.0f, 1.0f)); break;
        case 6:
            if (v.effects) set_engine_param(e, 0, EFFECT_SWITCHES[r.pick(6)], r.chance(0.5f) ? 1.0f : 0.0f);
            break;
        case 7:
            a.set_param(static_cast<std::uint32_t>(params::FIRST_SETUP_CLAP_ID), r.chance(0.5f) ? 1.0f : 0.0f);
            break;
        default: a.note(NoteEvent::pitch_bend(0, r.uni(-1.0f, 1.0f))); break;
    }
}

void render(bridge::Qel7dEngine& a, std::size_t frames, Fnv& fnv) {
    const auto out = qel7d_engine::testing::AdapterTest::render_into(a, {frames});
    fnv.add(out.left);
    fnv.add(out.right);
    // meters and values take what they report, and the output meter slots are then taken too, so
    // every call sees only the peaks since the previous render.
    a.meters([&](std::uint32_t, float first, float second) {
        fnv.add(first);
        fnv.add(second);
    });
    a.values([&](std::uint32_t, float value) { fnv.add(value); });
    fnv.add(a.engine().meters().take(output::meter_slot::OUTPUT_LEFT));
    fnv.add(a.engine().meters().take(output::meter_slot::OUTPUT_RIGHT));
    a.scope([&](std::span<const float> samples) { fnv.add(samples); });
}

std::size_t random_frames(Rng& r) {
    // Half of the calls are 256 frames; the rest are 1 to 40 or 1 to 700 frames.
    switch (r.pick(4)) {
        case 0: return 1 + static_cast<std::size_t>(r.pick(40));
        case 1: return 1 + static_cast<std::size_t>(r.pick(700));
        default: return 256;
    }
}

std::uint64_t fingerprint(const Variant& v, bool wide) {
    Fnv fnv;
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        // Each seed gets a fresh engine and its own generator, so one seed's draws never shift
        // another's.
        Rng r{std::mt19937_64(seed * 7919)};
        auto a = *bridge::Qel7dEngine::create(qel7d_engine::testing::RATE);
        a.engine().set_wide(wide);
        a.reset();
        random_patch(r, a, v);
        // seed % 3 cycles the scope through layer 1, layer 2 and no source, so drains hash real
        // samples, zero fill and nothing.
        a.shown(0, static_cast<std::uint16_t>(seed % 3));
        if (r.chance(0.3f)) a.transport({.tempo = r.uni(60.0f, 180.0f), .beats = 0.0, .playing = true});

        std::vector<std::uint8_t> held;
        std::size_t rendered = 0;
        // Half a second of playing, a pause with every note released, and a tail after a choke
        // that runs into digital silence.
        while (rendered < 24000) {
            if (r.chance(0.3f)) {
                const auto key = static_cast<std::uint8_t>(36 + r.pick(60));
                a.note(NoteEvent::note_on(0, key, r.uni(0.05f, 1.0f)));
                held.push_back(key);
            }
            if (!held.empty() && r.chance(0.2f)) {
                const std::size_t k = static_cast<std::size_t>(r.pick(static_cast<int>(held.size())));
                a.note(NoteEvent::note_off(0, held[k], 0.0f));
                held.erase(held.begin() + static_cast<std::ptrdiff_t>(k));
            }
            if (r.chance(0.05f)) a.note(NoteEvent::midi(0xB0, 64, r.chance(0.5f) ? 127 : 0));
            if (r.chance(0.05f)) a.note(NoteEvent::midi(0xB0, 1, static_cast<std::uint8_t>(r.pick(128))));
            if (r.chance(0.15f)) random_change(r, a, v);
            const std::size_t n = random_frames(r);
            render(a, n, fnv);
            rendered += n;
        }
        // Pedal up and every held key released, then 20 blocks of release tail. After that comes a
        // choke of every note and 40 more random blocks.
        a.note(NoteEvent::midi(0xB0, 64, 0));
        for (std::uint8_t key : held) a.note(NoteEvent::note_off(0, key, 0.0f));
        for (int b = 0; b < 20; ++b) render(a, 256, fnv);
        a.note(NoteEvent::choke(NoteEvent::ANY, NoteEvent::ANY));
        for (int b = 0; b < 40; ++b) render(a, random_frames(r), fnv);
    }
    return fnv.h;
}

TEST(EngineFingerprintTest, RandomPatchesRenderUnchanged) {
    struct Case {
        Variant v;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {{.high = false, .effects = false}, 0xf9d5861546b59945ull},
        {{.high = false, .effects = true}, 0xede54507ac0ff953ull},
        {{.high = true, .effects = false}, 0xe537a29adfbd6359ull},
        {{.high = true, .effects = true}, 0x7d14e981f6313180ull},
    };
    // The AVX2 run happens only on CPUs that have it, and it must give the same hash as the scalar
    // run.
    const bool avx2 = korvane_dsp::cpu::has_avx2();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "high " << c.v.high << " effects " << c.v.effects);
        EXPECT_EQ(fingerprint(c.v, false), c.expected);
        if (avx2) {
            EXPECT_EQ(fingerprint(c.v, true), c.expected);
        }
    }
}

}  // namespace
