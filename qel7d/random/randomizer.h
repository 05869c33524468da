#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "ondrel/editor/editor_state.h"
#include "ondrel/presets/random/rng.h"
#include "ondrel/presets/random_patch.h"
#include "qel7d/random/flavour.h"

// The instrument's sound randomizer: a new sound for one layer from nothing but a generator. The
// result depends only on the generator's seed, the layer, and the other layer's and the global
// values (which it keeps), so a seed gives the same sound on every machine and in every version.
// Main thread.
namespace qel7d::random {

// One step chooses the flavour, its recipe draws the layer's sound, then the name is drawn.
// `current` and `defaults` hold the 395 plug-in values. Category and title name the flavour.
ondrel::presets::RandomPatch random_sound(std::size_t layer, ondrel::random::Rng& rng, std::span<const float> current,
                                          std::span<const float> defaults);

// The recipe builder: `current` with the layer's 178 parameters reset to `defaults`, the flavour's
// recipe played on them, and the safety rules applied.
std::vector<float> build(Flavour flavour, std::size_t layer, ondrel::random::Rng& rng, std::span<const float> current,
                         std::span<const float> defaults);

// The editor's hooks: random sounds for the layer that `edited_layer` names when the sound is asked
// for, and a seed's kind of sound as its flavour's index.
ondrel::editor::Randomiser randomiser(std::function<std::uint32_t()> edited_layer);
ondrel::editor::RandomKind random_kind();

}  // namespace qel7d::random
