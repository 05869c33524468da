#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "testkit-plugin/module_path.h"
#include "tools/random-sweep/sweep.h"

// Random sounds played through the built module as a fresh instance plays them, with the limiter at
// its default (off): for each flavour the sounds of its first seeds and of the seeds that were the
// loudest in wide sweeps, on both layers, as one note and as a five-note chord at full velocity. A
// Layer 2 sound plays over Layer 1's default sound, as the user hears it. Every sound must be heard
// and stay finite, and within a bound above full scale: with the limiter off nothing clamps and
// chords add up, but no random sound may be several times louder than the rest.
namespace {

using qel7d::random::Flavour;

constexpr std::size_t FIRST_SEEDS = 10;
constexpr float SILENT = 0.003f;  // about -50 dBFS
// Measured with qel7d-random-sweep over 150 seeds per flavour on both layers (3,300 sounds): the
// loudest single note peaks at 1.55 (FX seed 1445 over Layer 1's default sound, 1.35 on its own),
// every other below 1.0; the loudest chord at 4.14 (the same sound; 3.62 on its own), every other
// flavour's below 2.6. Before a random "HP", "BP" or "Notch" filter kept its drive at most 1, that
// note peaked at 4.11 and that chord at 12.5.
constexpr float SINGLE_BOUND = 2.0f;  // +6 dBFS
constexpr float CHORD_BOUND = 5.0f;   // +14 dBFS: five voices at full velocity add up

// Seeds that were the loudest of their flavour in those sweeps, as single notes and as chords.
struct Loudest {
    Flavour flavour;
    std::vector<std::uint32_t> seeds;
};
const Loudest LOUDEST[] = {
    {Flavour::Bass, {58, 967}},      {Flavour::Pluck, {236, 448}},  {Flavour::Brass, {500, 821}},
    {Flavour::Lead, {1476, 1618}},   {Flavour::Pad, {563, 564}},    {Flavour::Keys, {1363, 437}},
    {Flavour::Bell, {489, 811}},     {Flavour::Poly, {1389, 1129}}, {Flavour::FX, {1445, 429, 559, 84}},
    {Flavour::String, {1357, 1450}}, {Flavour::Arp, {253, 1193}},
};

struct Case {
    std::uint8_t flavour;
    bool chord;
};

class RandomRender : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        TESTKIT_REQUIRE_MODULE(path, "QEL7D_MODULE");
        module_ = std::make_unique<test_host::Module>(path);
        player_ = std::make_unique<random_sweep::Player>(*module_);
    }
    std::unique_ptr<test_host::Module> module_;
    std::unique_ptr<random_sweep::Player> player_;
};

TEST_P(RandomRender, EverySoundWithinItsBound) {
    const Flavour flavour = Flavour::from_step(GetParam().flavour);
    const bool chord = GetParam().chord;
    auto seeds = random_sweep::seeds_of(flavour, 0, FIRST_SEEDS);
    for (const auto& l : LOUDEST)
        if (l.flavour == flavour) seeds.insert(seeds.end(), l.seeds.begin(), l.seeds.end());
    const std::span<const std::int16_t> keys = chord ? std::span<const std::int16_t>(random_sweep::CHORD)
                                                     : std::span<const std::int16_t>(random_sweep::SINGLE);
    const float bound = chord ? CHORD_BOUND : SINGLE_BOUND;
    for (std::uint32_t seed : seeds)
        for (std::size_t layer = 0; layer < 2; ++layer) {
            SCOPED_TRACE(testing::Message() << flavour.name() << " seed " << seed << " on Layer " << layer + 1);
            const auto p = player_->play(random_sweep::sound(seed, layer), keys);
            EXPECT_TRUE(p.finite);
            EXPECT_GT(p.peak, SILENT);
            EXPECT_LE(p.peak, bound);
        }
}

// A sound peaks as on a fresh instance, whatever the player played before it: a sweep's figures
// do not depend on the order of its seeds.
TEST(RandomSweepTest, ASoundPeaksTheSameAloneAndAfterOthers) {
    TESTKIT_REQUIRE_MODULE(path, "QEL7D_MODULE");
    const test_host::Module module(path);
    constexpr std::uint32_t SEED = 2562;  // a Bass sound whose peak moved with what came before
    const auto values = random_sweep::sound(SEED, 0);
    const auto keys = std::span<const std::int16_t>(random_sweep::SINGLE);
    const float alone = random_sweep::Player(module).play(values, keys).peak;

    random_sweep::Player player(module);
    for (std::uint32_t seed : random_sweep::seeds_of(Flavour::Bass, 0, 3))
        for (std::size_t layer = 0; layer < 2; ++layer) player.play(random_sweep::sound(seed, layer), keys);
    EXPECT_EQ(player.play(values, keys).peak, alone);
}

std::vector<Case> cases() {
    std::vector<Case> all;
    for (std::uint8_t f = 0; f < Flavour::COUNT; ++f) all.insert(all.end(), {{f, false}, {f, true}});
    return all;
}

INSTANTIATE_TEST_SUITE_P(EveryFlavour, RandomRender, ::testing::ValuesIn(cases()), [](const auto& info) {
    return std::string(Flavour::from_step(info.param.flavour).name()) + (info.param.chord ? "Chord" : "Note");
});

}  // namespace
