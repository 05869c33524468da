#pragma once
#include <array>

#include "ondrel-model/preset.h"

// The fifteen built-in presets in the order stepping and listing use. Constant data for the life
// of the program: each text is exactly what the preset writer produces for the preset, and loading
// one parses it like any preset text.
namespace qel7d::factory {

extern const std::array<ondrel_model::preset::FactoryPreset, 15> FACTORY;

}  // namespace qel7d::factory
