#pragma once
#include <array>
#include <cstdint>

#include "ondrel-model/param.h"

// A small parameter table for the framework's tests, one parameter of each kind the framework must
// handle: stepped with labels, continuous with each taper, toggles, parameters the host may not
// automate, and a long label list. Each id equals its index.
namespace testkit {

enum ParamIndex : std::uint32_t {
    WAVE,         // stepped: Sine, Triangle, Saw, Pulse; default Saw
    COARSE,       // stepped: "-7 st" .. "7 st"; default "0 st"
    FINE,         // -50..50 ct, bipolar
    LEVEL,        // 0..1, linear, default 0.8, two decimals
    FREE,         // toggle without labels, off
    CUTOFF,       // 16.3516..16000 Hz, exponential through 800 at the middle, default 1000
    ATTACK,       // 0.001..10 s, exponential, three decimals
    DETUNE,       // -50..50 ct, bipolar exponential (20 at a quarter)
    WIDTH,        // stepped: 1, 2, 4, 8, 16, 32
    GLIDE,        // 0..0.5 s, skewed (0.1 at the middle)
    SLOT_ON,      // toggle, on, not automatable
    SOURCE,       // stepped, first label an em dash, not automatable
    DEST,         // stepped, first label an em dash, not automatable
    CURVE,        // stepped, includes "Bipolar Exp", not automatable
    SPLIT_POINT,  // stepped: 128 note names "C-1" .. "G9", default "C4", not automatable
    PARAM_COUNT
};

extern const std::array<ondrel_model::param::ParamSpec, PARAM_COUNT> PARAMS;

}  // namespace testkit
