#pragma once
#include <string_view>

// Every fixed message of the output component, once.
namespace qel7d_engine::output::messages {

inline constexpr std::string_view LAYER_HP_SAMPLE_RATE = "layer high-pass: sample rate too low for its cutoff range";

}  // namespace qel7d_engine::output::messages
