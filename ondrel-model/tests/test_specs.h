/*
 * Five test parameters with ids 10 to 14. The unnamed enum gives each one's position in SPECS, and
 * COUNT equals the number of entries.
 */
#pragma once
#include <string_view>

#include "ondrel-model/param.h"

// A small parameter table for the model and binding tests.
namespace test_specs {
using namespace ondrel_model::param;

inline constexpr std::string_view MODES[] = {"A", "B", "C", "D", "E"};

enum : ParamIndex { LEVEL, MODE, SWITCH, PAN, CUTOFF, COUNT };

// Entries must stay in the enum's order, so that SPECS[MODE] is the stepped Mode entry and
// SPECS[CUTOFF] the exponential one.
inline constexpr ParamSpec SPECS[] = {
    continuous("Level", 0.0f, 1.0f, 0.8f, Taper::linear(), "", 2).with_id(10),
    stepped("Mode", MODES, 1).with_id(11),
    toggle("Switch", false).with_id(12),
    continuous("Pan", -1.0f, 1.0f, 0.0f, Taper::bipolar(), "", 2).with_id(13),
    continuous("Cutoff", 16.3516f, 16000.0f, 1000.0f, Taper::exp(800.0f), "Hz", 1).with_id(14),
};

}  // namespace test_specs
