#pragma once
#include <string_view>

// Every fixed text of the instrument's editor, once.
namespace qel7d::messages {

// Tips of the faceplate's command buttons.
inline constexpr std::string_view TIP_COPY_LAYER = "Copy Layer 1 onto Layer 2";
inline constexpr std::string_view TIP_RESET_LAYER = "Reset the layer to the factory sound";
inline constexpr std::string_view TIP_RANDOM_L1 = "Random: a new sound on Layer 1; Layer 2 and FX stay";
inline constexpr std::string_view TIP_RANDOM_L2 = "Random: a new sound on Layer 2; Layer 1 and FX stay";

// The layer commands' confirmations.
inline constexpr std::string_view CONFIRM_COPY_LAYER = "Copy Layer 1 onto Layer 2?";
inline constexpr std::string_view ACTION_COPY = "Copy";
inline constexpr std::string_view CONFIRM_RESET_LAYER = "Reset Layer {} to the factory sound?";
inline constexpr std::string_view ACTION_RESET = "Reset";

// A parameter control's tip: its name, two blanks, its value text.
inline constexpr std::string_view TIP_PARAM = "{}  {}";

// Value texts.
inline constexpr std::string_view GLIDE_STACK_MS = "{} ms (stack)";
inline constexpr std::string_view GLIDE_STACK_S = "{} s (stack)";
inline constexpr std::string_view PAN_CENTRE = "C";
inline constexpr std::string_view PAN_LEFT = "L";
inline constexpr std::string_view PAN_RIGHT = "R";

// The Mod Matrix button's tip: the layer number, the active count and "s" unless it is 1.
inline constexpr std::string_view MATRIX_SUMMARY = "Mod Matrix, Layer {}  {} slot{} active";
inline constexpr std::string_view MATRIX_CLEAR = "\u00d7";

// Attach refusals of the instrument's own bindings (the editor state prefixes the control's name).
inline constexpr std::string_view ROCKER_WRONG_KIND = "is a {} but is bound with Rocker, which drives toggles";
inline constexpr std::string_view ROCKER_NOT_TWO =
    "uses Rocker on param \"{}\", which hasn't two positions. Use a radio group";

// Invariant stops.
inline constexpr std::string_view PARAM_COUNT_32 = "qel-7d has 395 params";
inline constexpr std::string_view NO_POSITION = "param \"{}\" has no position \"{}\" ({})";
inline constexpr std::string_view ID_BEYOND = "param id {} is beyond the {} values";
inline constexpr std::string_view SLOT_DEPTHS = "16 slots have depths";
inline constexpr std::string_view NO_PAGE_GROUP = "the matrix page needs a page group";
inline constexpr std::string_view SCOPE_TOO_LOW = "a layer scope needs a rectangle at least 2 pixels high";
inline constexpr std::string_view SCOPE_NESTED_DRAW = "a layer scope is drawn inside its own draw";

}  // namespace qel7d::messages
