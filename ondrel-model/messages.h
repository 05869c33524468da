#pragma once

// Every fixed text of ParamSpec and its builders, once.
namespace ondrel_model::messages {

inline constexpr const char* STEPPED_NEEDS_LABEL = "a stepped param needs at least one label";
inline constexpr const char* DEFAULT_POSITION_OUT_OF_RANGE = "default position out of range";
inline constexpr const char* LABELS_ONLY_FOR_TOGGLES =
    "labels() is for toggles; stepped params take labels in `stepped`";
inline constexpr const char* MIN_ABOVE_MAX = "param range has min above max";

}  // namespace ondrel_model::messages
