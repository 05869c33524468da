#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "qel7d/random/flavour.h"
#include "tools/test-host/host.h"
#include "tools/test-host/module.h"
#include "tools/test-host/plugin.h"

// Random sounds played through a loaded module as a user meets them: the sound a seed makes for a
// layer of a fresh instance (every other value at its default, so the limiter is off and a Layer 2
// sound plays over Layer 1's default sound), one note or a chord held and released, and the peak of
// what comes out.
namespace random_sweep {

inline constexpr double RATE = 48000.0;
inline constexpr double HOLD_SECONDS = 1.5;
inline constexpr double RELEASE_SECONDS = 0.5;
inline constexpr double VELOCITY = 1.0;  // the loudest a player can ask for
inline constexpr std::int16_t SINGLE[] = {60};
inline constexpr std::int16_t CHORD[] = {48, 55, 60, 64, 67};

// The first `count` seeds from `from` on whose sounds are of `flavour`.
std::vector<std::uint32_t> seeds_of(qel7d::random::Flavour flavour, std::uint32_t from, std::size_t count);

// The 395 values of the seed's sound for layer 0 or 1, made over the default values.
std::vector<float> sound(std::uint32_t seed, std::size_t layer);

struct Peak {
    float peak = 0.0f;  // the largest magnitude on either channel
    bool finite = true;
};

// Plays one sound after another, each on a new instance of the module's plug-in, so no sound hears
// the one before it: a reset keeps what a fresh instance would not have (the beat count, the voice
// allocator's random generators, each layer's LFO 2).
class Player {
public:
    explicit Player(const test_host::Module& module);
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // `values` (all 395) set, a short silence for them to settle, then `keys` held and released.
    Peak play(std::span<const float> values, std::span<const std::int16_t> keys);

private:
    const test_host::Module& module_;
    test_host::TestHost host_;
    test_host::StereoBlock block_;
};

}  // namespace random_sweep
