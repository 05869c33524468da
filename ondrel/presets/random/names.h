#pragma once
#include <array>
#include <string>
#include <string_view>

#include "ondrel/presets/random/rng.h"

// Random sound names: an adjective and a noun, such as "Amber Kettle". Both lists are fixed and
// alphabetical; their order is part of every seed's result, so they are never reordered or edited.
namespace ondrel::random::names {

extern const std::array<std::string_view, 824> ADJECTIVES;
extern const std::array<std::string_view, 193> NOUNS;

// Two steps: the adjective, then the noun.
std::string name(Rng& rng);

}  // namespace ondrel::random::names
