#pragma once

// Fixed texts of the sound randomizer's invariant stops; none reaches a user.
namespace qel7d::random::messages {

// Followed by the name in double quotes.
inline constexpr const char* NO_SUBDIVISION = "no subdivision ";
inline constexpr const char* NEGATIVE_ROUTE_COUNT = "a motion route count is negative";
inline constexpr const char* SLOTS_HAVE_DEPTHS = "16 slots have depths";
inline constexpr const char* LAYER = "a layer is 0 or 1";
inline constexpr const char* PARAM_COUNT = "qel-7d has 395 params";

}  // namespace qel7d::random::messages
