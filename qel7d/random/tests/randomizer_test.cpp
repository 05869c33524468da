#include "qel7d/random/randomizer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "ondrel/presets/random/rng.h"
#include "qel7d/engine/params/sync.h"
#include "qel7d/params.h"
#include "qel7d/random/messages.h"
#include "qel7d/random/sound.h"

namespace {

using namespace qel7d::random;
using ondrel::random::Rng;
using ondrel::random::Seed;
using Id = EngineId;

std::vector<float> defaults() {
    std::vector<float> v;
    for (const auto& spec : qel7d::PARAMS) v.push_back(spec.default_value);
    return v;
}

// Current values that differ from the defaults almost everywhere, so that "untouched" means
// something. Layer 2 off, so a Layer 2 sound must switch it on.
std::vector<float> scrambled(std::uint64_t seed) {
    Rng rng(seed);
    auto v = ondrel::random::uniform(rng, qel7d::PARAMS);
    v[qel7d::SETUP_FIRST] = 0.0f;
    return v;
}

std::uint32_t id(std::size_t layer, Id engine_id) {
    return static_cast<std::uint32_t>(qel7d_engine::params::clap_id_of(layer, engine_id));
}
std::uint32_t route(std::size_t layer, std::uint32_t slot, std::uint32_t field) {
    return qel7d::route_param_id(static_cast<std::uint32_t>(layer), slot, field);
}

// Whether plug-in id `p` belongs to the given layer's 178 parameters.
bool in_layer(std::uint32_t p, std::size_t layer) {
    const auto l = static_cast<std::uint32_t>(layer);
    return (p >= qel7d::layer_param_id(l, 0) && p < qel7d::layer_param_id(l, 0) + qel7d::LAYER_PARAM_COUNT) ||
           (p >= route(l, 0, 0) && p < route(l, 0, 0) + 96) ||
           (p >= qel7d::arp_param_id(l, 0) && p < qel7d::arp_param_id(l, 0) + qel7d::ARP_FIELDS);
}

ondrel::presets::RandomPatch sound_of(Seed seed, std::size_t layer, std::span<const float> current) {
    auto rng = seed.rng();
    return random_sound(layer, rng, current, defaults());
}

TEST(RandomSoundTest, SameSeedSameSound) {
    const auto current = scrambled(1);
    for (std::uint32_t s : {0u, 15u, 33554431u}) {
        SCOPED_TRACE(s);
        const auto a = sound_of(Seed{s}, 0, current), b = sound_of(Seed{s}, 0, current);
        EXPECT_EQ(a.values, b.values);
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.category, b.category);
        EXPECT_EQ(a.title, b.title);
        EXPECT_EQ(a.values.size(), qel7d::PARAM_COUNT);
        EXPECT_EQ(sound_of(Seed{s}, 1, current).category, a.category);  // the other layer: the same flavour
        EXPECT_EQ(a.title, "Random " + *a.category);
    }
}

TEST(RandomSoundTest, FlavourOfPredictsTheFlavourMade) {
    const auto current = defaults();
    std::array<int, Flavour::COUNT> seen{};
    for (std::uint32_t s = 0; s < 3000; ++s) {
        const Flavour f = Flavour::of(Seed{s * 11173u});
        ASSERT_EQ(sound_of(Seed{s * 11173u}, s % 2, current).category, std::string(f.name())) << s;
        seen[f.index()]++;
    }
    for (int n : seen) EXPECT_GT(n, 150);  // every flavour comes up
    EXPECT_EQ(Flavour(Flavour::Arp).index(), 10);
    EXPECT_EQ(Flavour(Flavour::FX).name(), "FX");
}

// The rules that hold for every random sound, over many seeds on both layers.
TEST(RandomSoundTest, SafetyRulesHoldForEverySound) {
    const auto& specs = qel7d::PARAMS;
    for (std::uint32_t s = 0; s < 4000; ++s) {
        const std::size_t layer = s % 2;
        const auto current = scrambled(s / 2);
        const Seed seed{s * 7919u};
        const auto patch = sound_of(seed, layer, current);
        const auto& v = patch.values;
        SCOPED_TRACE(testing::Message() << "seed " << seed.value << " layer " << layer << " " << *patch.category);
        for (std::uint32_t p = 0; p < qel7d::PARAM_COUNT; ++p) {
            const auto& spec = specs[p];
            ASSERT_TRUE(v[p] >= spec.min && v[p] <= spec.max) << spec.name << " = " << v[p];
            if (!spec.kind.is_continuous()) {
                ASSERT_EQ(v[p], std::round(v[p])) << spec.name;
            }
            if (!in_layer(p, layer) && p != qel7d::SETUP_FIRST) {
                ASSERT_EQ(v[p], current[p]) << spec.name;
            }
        }
        EXPECT_EQ(v[qel7d::SETUP_FIRST], layer == 1 ? 1.0f : current[qel7d::SETUP_FIRST]);
        int amp_routes = 0;
        for (std::uint32_t slot = 0; slot < qel7d::ROUTE_SLOTS; ++slot)
            amp_routes += v[route(layer, slot, 0)] >= 0.5f && v[route(layer, slot, 2)] == 6.0f;
        EXPECT_EQ(amp_routes, 1);
        EXPECT_EQ(v[route(layer, 0, 1)], 2.0f);
        EXPECT_EQ(v[route(layer, 0, 2)], 6.0f);
        EXPECT_EQ(v[id(layer, Id::slot_depth(0))], 1.0f);
        const auto l = static_cast<std::uint32_t>(layer);
        EXPECT_EQ(v[qel7d::arp_param_id(l, 0)], *patch.category == "Arp" ? 1.0f : 0.0f);
        EXPECT_EQ(v[qel7d::arp_param_id(l, 1)], 0.0f);
        EXPECT_EQ(v[id(layer, Id::LAYER_MUTE)], 0.0f);
        EXPECT_LE(v[id(layer, Id::RESONANCE)], 0.75f);
        EXPECT_LE(v[id(layer, Id::HPF_CUTOFF)], 600.0f);
        if (v[id(layer, Id::FILTER_MODE)] == 0.0f) {
            EXPECT_GE(v[id(layer, Id::CUTOFF)], 120.0f);
        } else {
            EXPECT_LE(v[id(layer, Id::DRIVE)], 1.0f);
        }
    }
}

struct FlavourTraits {
    Flavour flavour;
    float layer_level;
};
constexpr FlavourTraits TRAITS[] = {{Flavour::Bass, 1.0f},    {Flavour::Pluck, 1.0f}, {Flavour::Brass, 0.5f},
                                    {Flavour::Lead, 0.9f},    {Flavour::Pad, 0.47f},  {Flavour::Keys, 0.9f},
                                    {Flavour::Bell, 0.62f},   {Flavour::Poly, 0.55f}, {Flavour::FX, 0.7f},
                                    {Flavour::String, 0.43f}, {Flavour::Arp, 1.0f}};

TEST(RandomSoundTest, FlavourCharacter) {
    const auto d = defaults();
    for (const auto& t : TRAITS) {
        SCOPED_TRACE(t.flavour.name());
        for (std::uint64_t s = 0; s < 300; ++s) {
            Rng rng(s);
            const auto v = build(t.flavour, 0, rng, d, d);
            auto at = [&](Id p) { return v[id(0, p)]; };
            auto slots_on = [&] {
                int n = 0;
                for (std::uint32_t slot = 3; slot < 16; ++slot) n += v[route(0, slot, 0)] == 1.0f;
                return n;
            };
            ASSERT_EQ(at(Id::LAYER_LEVEL), t.layer_level);
            const float xmod = at(Id::CROSS_MOD_TYPE);
            // Only sync and ring modulation set oscillator 1's level.
            if (xmod == 0.0f || xmod == 2.0f) {
                ASSERT_EQ(at(Id::OSC1_LEVEL), 0.8f);
            }
            switch (t.flavour.value()) {
                case Flavour::Bass:
                    ASSERT_EQ(at(Id::VOICE_MODE), 1.0f);
                    ASSERT_EQ(v[route(0, 1, 0)], 0.0f);  // no vibrato route
                    ASSERT_EQ(v[route(0, 0, 4)], 5.0f);  // velocity scales the amplitude
                    break;
                case Flavour::Pluck:
                    ASSERT_EQ(at(Id::ENV1_SUSTAIN), 0.0f);
                    ASSERT_EQ(at(Id::ENV2_SUSTAIN), 0.0f);
                    break;
                case Flavour::Brass:
                    if (xmod != 2.0f) {
                        ASSERT_EQ(at(Id::OSC1_WAVE), 2.0f);  // FM may make it a sine or triangle
                    }
                    if (at(Id::OSC2_WAVE) == 3.0f) {
                        ASSERT_EQ(at(Id::OSC2_PW), 0.5f);
                    }
                    break;
                case Flavour::Lead: ASSERT_EQ(at(Id::ENV2_SUSTAIN), 1.0f); break;
                case Flavour::Pad:
                    ASSERT_EQ(v[route(0, 1, 4)], 7.0f);  // vibrato on the mod wheel
                    ASSERT_EQ(at(Id::slot_depth(1)), 0.3f);
                    break;
                case Flavour::Keys: ASSERT_EQ(at(Id::ENV1_SUSTAIN), 0.2f); break;
                case Flavour::Bell: {
                    ASSERT_EQ(at(Id::OSC2_LEVEL), 0.0f);
                    ASSERT_LE(at(Id::OSC1_WAVE), 1.0f);
                    int xmod_amt_routes = 0;
                    for (std::uint32_t slot = 3; slot < 16; ++slot)
                        xmod_amt_routes += v[route(0, slot, 0)] == 1.0f && v[route(0, slot, 2)] == 7.0f;
                    if (xmod == 2.0f) {
                        ASSERT_EQ(xmod_amt_routes, 2);
                    } else {
                        ASSERT_TRUE(xmod == 3.0f || xmod == 4.0f);
                        ASSERT_EQ(xmod_amt_routes, 0);
                    }
                    break;
                }
                case Flavour::Poly: ASSERT_EQ(at(Id::ENV2_DECAY), 0.6f); break;
                case Flavour::FX: {
                    // One to six random routes, plus a sync sweep at most.
                    const int n = slots_on();
                    ASSERT_GE(n, 1);
                    ASSERT_LE(n, xmod == 1.0f ? 7 : 6);
                    break;
                }
                case Flavour::String:
                    ASSERT_GE(at(Id::HPF_CUTOFF), 60.0f);
                    ASSERT_LE(at(Id::HPF_CUTOFF), 300.0f);
                    break;
                case Flavour::Arp:
                    ASSERT_GE(v[qel7d::arp_param_id(0, 5)], 25.0f);
                    ASSERT_LE(v[qel7d::arp_param_id(0, 5)], 80.0f);
                    ASSERT_EQ(at(Id::ENV1_SUSTAIN), 0.0f);
                    break;
            }
        }
    }
}

// Worked out by hand from the recipes' text: the seed's first step chooses the flavour (output
// mod 11), then each draw in the written order.
TEST(RandomSoundTest, GoldenSounds) {
    const auto d = defaults();
    auto at = [&](const std::vector<float>& v, Id p) { return v[id(0, p)]; };
    {
        // Seed 15: Bass. Osc 1 a pulse (width 0.28337696), osc 2 a saw two octaves down with fine
        // -3.04; sub 0.425; then the cross-mod pick lands on sync: interval (1, 0), so osc 1 goes to
        // octave 0, osc 2 takes the old -1, levels 0.7226 and 0.0983, and the sweep stays (0.106
        // < 0.8) at lerp(0.12, 0.40, jitter(a2)) = 0.14602150.
        const auto p = sound_of(Seed{15}, 0, d);
        EXPECT_EQ(p.category, "Bass");
        const auto& v = p.values;
        EXPECT_EQ(at(v, Id::OSC1_WAVE), 3.0f);
        EXPECT_EQ(at(v, Id::OSC1_PW), 0.2833769619464874f);
        EXPECT_EQ(at(v, Id::OSC2_WAVE), 2.0f);
        EXPECT_EQ(at(v, Id::CROSS_MOD_TYPE), 1.0f);
        EXPECT_EQ(at(v, Id::OSC1_OCTAVE), 4.0f);
        EXPECT_EQ(at(v, Id::OSC1_COARSE), 7.0f);
        EXPECT_EQ(at(v, Id::OSC2_OCTAVE), 3.0f);
        EXPECT_EQ(at(v, Id::OSC2_COARSE), 7.0f);
        EXPECT_EQ(at(v, Id::OSC2_FINE), 0.0f);
        EXPECT_EQ(at(v, Id::OSC1_LEVEL), 0.7225562334060669f);
        EXPECT_EQ(at(v, Id::OSC2_LEVEL), 0.09832342714071274f);
        EXPECT_EQ(at(v, Id::SUB_LEVEL), 0.42501240968704224f);
        EXPECT_EQ(v[route(0, 3, 0)], 1.0f);
        EXPECT_EQ(v[route(0, 3, 1)], 1.0f);  // Env 1
        EXPECT_EQ(v[route(0, 3, 2)], 2.0f);  // Cross Mod Sweep
        EXPECT_EQ(at(v, Id::slot_depth(3)), 0.1460215002298355f);
    }
    {
        // Seed 1: Bell. Two sines, osc 2 at 0 octaves and +2 semitones, fine -22.44; the draw 0.588
        // picks FM with amount lerp(0.03, 0.15, jitter(a1)); Env 1 decay and release 0.68373239.
        const auto p = sound_of(Seed{1}, 0, d);
        EXPECT_EQ(p.category, "Bell");
        const auto& v = p.values;
        EXPECT_EQ(at(v, Id::OSC1_WAVE), 0.0f);
        EXPECT_EQ(at(v, Id::OSC2_WAVE), 0.0f);
        EXPECT_EQ(at(v, Id::OSC2_OCTAVE), 4.0f);
        EXPECT_EQ(at(v, Id::OSC2_COARSE), 9.0f);
        EXPECT_EQ(at(v, Id::OSC2_FINE), -22.442787170410156f);
        EXPECT_EQ(at(v, Id::CROSS_MOD_TYPE), 2.0f);
        EXPECT_EQ(at(v, Id::OSC2_LEVEL), 0.0f);
        EXPECT_EQ(at(v, Id::CROSS_MOD_AMOUNT), 0.14076820015907288f);
        EXPECT_NEAR(at(v, Id::CUTOFF), 9640.735f, 0.01f);  // 3000 (14000 / 3000)^0.75782323
        EXPECT_EQ(at(v, Id::RESONANCE), 0.0f);
        EXPECT_EQ(at(v, Id::ENV1_DECAY), 0.6837323904037476f);
        EXPECT_EQ(at(v, Id::ENV1_RELEASE), 0.6837323904037476f);
    }
    {
        // Seed 26: Brass. Osc 2 a saw (0.8 chance) at 0 octaves, fine 11.59, level 0.502; no cross
        // modulation.
        const auto p = sound_of(Seed{26}, 1, d);
        EXPECT_EQ(p.category, "Brass");
        const auto& v = p.values;
        EXPECT_EQ(v[id(1, Id::OSC2_WAVE)], 2.0f);
        EXPECT_EQ(v[id(1, Id::OSC2_OCTAVE)], 4.0f);
        EXPECT_EQ(v[id(1, Id::OSC2_FINE)], 11.592293739318848f);
        EXPECT_EQ(v[id(1, Id::OSC2_LEVEL)], 0.5021120309829712f);
        EXPECT_EQ(v[id(1, Id::CROSS_MOD_TYPE)], 0.0f);
        EXPECT_EQ(v[id(0, Id::OSC2_FINE)], 0.0f);  // layer 1 keeps its values
    }
}

// FX sounds in the filter modes that pass the driven input to the output: the drawn drive is
// capped at 1 and nothing else moves. The key tracking is the draw right after the drive and the
// name the sound's last draws, so they show that every draw is where it was.
TEST(RandomSoundTest, GoldenDriveCeiling) {
    struct Case {
        std::uint32_t seed;
        std::size_t layer;
        float mode, cutoff, key_track;  // the drive drawn was above 1
        const char* name;
    };
    const Case cases[] = {
        {1445, 1, 1.0f, 393.692505f, 0.0581437945f, "Pompous Doorstop"},  // HP, drive 2.7536912
        {154, 0, 2.0f, 515.223633f, 0.675793171f, "Yummy Bookcase"},      // BP, drive 2.43817782
        {354, 0, 3.0f, 2308.51758f, 0.0864297748f, "Lofty Larder"},       // Notch, drive 2.80411482
    };
    const auto d = defaults();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seed);
        const auto p = sound_of(Seed{c.seed}, c.layer, d);
        EXPECT_EQ(p.category, "FX");
        EXPECT_EQ(p.name, c.name);
        const auto at = [&](Id e) { return p.values[id(c.layer, e)]; };
        EXPECT_EQ(at(Id::FILTER_MODE), c.mode);
        EXPECT_EQ(at(Id::DRIVE), 1.0f);
        EXPECT_EQ(at(Id::CUTOFF), c.cutoff);
        EXPECT_EQ(at(Id::FILTER_KEY_TRACK), c.key_track);
    }
    // The same seed on the other layer: the same sound there.
    const auto other = sound_of(Seed{1445}, 0, d);
    EXPECT_EQ(other.values[id(0, Id::DRIVE)], 1.0f);
    EXPECT_EQ(other.values[id(0, Id::ENV2_SUSTAIN)], 0.931612849f);
}

// Every value of the sounds of the first 2,000 seeds on both layers, and their names, as they were
// made before the drive ceiling, less the drives of 1 and above in the modes it applies to: the
// ceiling changes only those, so every other value keeps its seed.
TEST(RandomSoundTest, FingerprintOfTheFirstSeeds) {
    const auto d = defaults();
    std::uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a
    const auto mix = [&](std::uint32_t word) {
        for (int b = 0; b < 4; ++b) hash = (hash ^ ((word >> (8 * b)) & 0xffu)) * 0x100000001b3u;
    };
    int capped = 0;
    for (std::uint32_t s = 0; s < 2000; ++s)
        for (std::size_t layer = 0; layer < 2; ++layer) {
            const auto p = sound_of(Seed{s}, layer, d);
            const auto drive = id(layer, Id::DRIVE);
            const bool ceiling = p.values[id(layer, Id::FILTER_MODE)] != 0.0f && p.values[drive] >= 1.0f;
            capped += ceiling;
            for (std::uint32_t i = 0; i < p.values.size(); ++i)
                if (i != drive || !ceiling) mix(std::bit_cast<std::uint32_t>(p.values[i]));
            for (char ch : p.name) mix(static_cast<unsigned char>(ch));
        }
    EXPECT_EQ(hash, 0xd3f226e2e5a09635u);
    EXPECT_EQ(capped, 100);  // 50 FX seeds, on both layers
}

struct SoundTest : ::testing::Test {
    Rng rng{7};
    Sound sound{0, defaults(), rng};
};

TEST_F(SoundTest, SlotFillsFromSlotFourAndStopsAtSixteen) {
    for (int i = 0; i < 13; ++i) sound.slot(src::LFO1, dst::CUTOFF, curve::LIN, 0, 2.0f);
    EXPECT_EQ(sound.slots, 16);
    EXPECT_EQ(sound.depth(3), 1.0f);  // clamped
    EXPECT_EQ(sound.route(15, route_field::SOURCE), src::LFO1);
    const auto before = sound.values;
    sound.slot(src::ENV1, dst::PAN, curve::LIN, 0, 0.5f);
    EXPECT_EQ(sound.slots, 16);
    EXPECT_EQ(sound.values, before);
}

TEST_F(SoundTest, VoicingWithOneVoiceDrawsOnlyThePick) {
    const std::pair<float, float> one[] = {{0.0f, 1.0f}};
    Rng twin(7);
    twin.next();
    sound.at(Id::UNISON_DETUNE) = 33.0f;
    sound.voicing(true, one, 0.5f);
    EXPECT_EQ(rng.state(), twin.state());
    EXPECT_EQ(sound.at(Id::UNISON_DETUNE), 33.0f);
    EXPECT_EQ(sound.at(Id::SPREAD), 0.0f);
    EXPECT_EQ(sound.at(Id::VOICE_MODE), 1.0f);
}

TEST(SyncTest, SweepAlwaysForFifthsSometimesForOctaves) {
    int octave_skips = 0, octave_sweeps = 0;
    for (std::uint64_t s = 0; s < 2000; ++s) {
        Rng rng(s);
        Sound sound(0, defaults(), rng);
        sound.sync(false, 0.5f);
        const bool octave = sound.at(Id::OSC1_OCTAVE) != 4.0f;
        const bool sweep = sound.slots == 4;
        ASSERT_EQ(sound.at(Id::OSC2_OCTAVE), 4.0f);  // osc 2 takes osc 1's old octave
        if (!octave) {
            ASSERT_TRUE(sweep);
        }
        if (octave) (sweep ? octave_sweeps : octave_skips)++;
    }
    EXPECT_GT(octave_skips, 100);
    EXPECT_GT(octave_sweeps, 500);
}

// The cutoff floor holds in low-pass only; the drive ceiling in every other mode, whose outputs
// carry the driven input past the saturating stages.
TEST(SafeTest, FilterRulesByMode) {
    struct Case {
        float mode, cutoff, drive;
    };
    const Case cases[] = {{0.0f, 120.0f, 2.5f}, {1.0f, 50.0f, 1.0f}, {2.0f, 50.0f, 1.0f}, {3.0f, 50.0f, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        auto v = defaults();
        v[id(1, Id::FILTER_MODE)] = c.mode;
        v[id(1, Id::CUTOFF)] = 50.0f;
        v[id(1, Id::DRIVE)] = 2.5f;
        v[id(0, Id::DRIVE)] = 2.5f;
        safe(1, v, false);
        EXPECT_EQ(v[id(1, Id::CUTOFF)], c.cutoff);
        EXPECT_EQ(v[id(1, Id::DRIVE)], c.drive);
        EXPECT_EQ(v[id(0, Id::DRIVE)], 2.5f);  // the other layer is not ours
        v[id(1, Id::DRIVE)] = 0.6f;
        safe(1, v, false);
        EXPECT_EQ(v[id(1, Id::DRIVE)], 0.6f);  // a ceiling, not a setting
    }
}

TEST(SafeTest, OneAmpRouteAndTheArpeggiator) {
    auto v = defaults();
    v[route(0, 5, 0)] = 1.0f;
    v[route(0, 5, 2)] = 6.0f;
    v[route(1, 5, 0)] = 1.0f;
    v[route(1, 5, 2)] = 6.0f;
    v[route(0, 0, 0)] = 0.0f;
    v[route(0, 0, 3)] = 4.0f;  // the curve stays
    v[qel7d::arp_param_id(0, 0)] = 1.0f;
    v[qel7d::arp_param_id(0, 1)] = 1.0f;
    auto kept = v;
    safe(0, kept, true);
    EXPECT_EQ(kept[qel7d::arp_param_id(0, 0)], 1.0f);
    EXPECT_EQ(kept[qel7d::arp_param_id(0, 1)], 0.0f);
    safe(0, v, false);
    EXPECT_EQ(v[qel7d::arp_param_id(0, 0)], 0.0f);
    EXPECT_EQ(v[route(0, 5, 0)], 0.0f);
    EXPECT_EQ(v[route(1, 5, 0)], 1.0f);  // the other layer's routes are not ours
    EXPECT_EQ(v[route(0, 0, 0)], 1.0f);
    EXPECT_EQ(v[route(0, 0, 3)], 4.0f);
    EXPECT_EQ(v[qel7d::SETUP_FIRST], 0.0f);  // a Layer 1 sound leaves "Layer 2" alone
}

TEST(SyncedTest, EverySubdivisionReadsBack) {
    const auto& table = qel7d_engine::sync::SUBDIVISIONS;
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(table[i].name);
        for (Id rate : {Id::LFO1_RATE, Id::LFO2_RATE, Id::DELAY_TIME}) {
            const float v = synced(rate, table[i].name);
            EXPECT_EQ(qel7d_engine::sync::subdivision_of(rate, v), i);
        }
    }
    EXPECT_EQ(synced(Id::LFO1_RATE, "1/1"), 0.01f);
    EXPECT_EQ(synced(Id::LFO1_RATE, "1/32T"), 40.0f);
    try {
        synced(Id::LFO1_RATE, "1/3");
        ADD_FAILURE() << "no stop";
    } catch (const base::Invariant& e) {
        EXPECT_STREQ(e.what(), "no subdivision \"1/3\"");
    }
}

TEST(MotionTest, NegativeRouteCountStops) {
    Rng rng(1);
    Sound sound(0, defaults(), rng);
    const Route routes[] = {{0.1f, 0.2f, src::LFO2, dst::CUTOFF, curve::LIN, false}};
    EXPECT_THROW(sound.motion(0.5f, -1.0f, routes), base::Invariant);
    sound.motion(1.0f, 3.0f, routes);  // never more routes than the list holds
    EXPECT_EQ(sound.slots, 4);
}

}  // namespace
