#pragma once
#include <string_view>

// Every fixed text of the engine's parameter table, tempo sync and matrix model, once.
namespace qel7d_engine::params::messages {

inline constexpr std::string_view TOGGLE_ON = "On";
inline constexpr std::string_view TOGGLE_OFF = "Off";

// Invariant stops.
inline constexpr std::string_view NEITHER_PATCH_NOR_GLOBAL = "every ParamId is either patch or global";

}  // namespace qel7d_engine::params::messages
