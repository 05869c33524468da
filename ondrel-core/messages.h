#pragma once
#include <string_view>

// Fixed messages of the toolkit's rasters, widgets and compositor. The corrupt-PNG text is assembled as
// CORRUPT_PNG_0 + scale + CORRUPT_PNG_1 + "embedded" or the asset's name + CORRUPT_PNG_2 + reason.
namespace ondrel_core::messages {

inline constexpr std::string_view CORRUPT_PNG_0 = "faceplate PNG for scale ";
inline constexpr std::string_view CORRUPT_PNG_1 = " (";
inline constexpr std::string_view CORRUPT_PNG_2 = ") is corrupt: ";
inline constexpr std::string_view EMBEDDED = "embedded";
inline constexpr std::string_view FACEPLATE_SIZE = "faceplate has non-zero size";
inline constexpr std::string_view JUST_CACHED = "just cached";
inline constexpr std::string_view SKIN_FRAME_INDEX = "skin frame index out of range";
inline constexpr std::string_view SKIN_BORROWED = "a skin raster is drawn while it is borrowed";

// Widgets whose shared data a writer still holds, and a scope that cannot scale its samples.
inline constexpr std::string_view METER_BORROWED = "meter levels are borrowed by a writer";
inline constexpr std::string_view SCOPE_BORROWED = "scope samples are borrowed by a writer";
inline constexpr std::string_view SCOPE_LIMIT = "scope limit must not be negative or NaN";

// The compositor's invariants. NO_SUCH_PAGE takes the group and the page.
inline constexpr std::string_view ONE_WIDGET_PER_CONTROL = "one widget per control is required";
inline constexpr std::string_view RENDER_TARGET = "render target must match Compositor::frame_size()";
inline constexpr std::string_view ONE_STATE_PER_CONTROL = "one state per control";
inline constexpr std::string_view DAMAGE_ON_FRAME = "damage is on the frame";
inline constexpr std::string_view DAMAGE_NON_EMPTY = "damage rects are non-empty";
inline constexpr std::string_view REGION_ON_FACEPLATE = "a page group's region is on the faceplate";
inline constexpr std::string_view REGION_NOT_EMPTY = "a page group's region is not empty";
inline constexpr std::string_view NO_SUCH_PAGE = "page group {} has no page {}";
inline constexpr std::string_view CONTROL_INDEX = "control index out of range";
inline constexpr std::string_view GROUP_INDEX = "page group index out of range";
inline constexpr std::string_view STATE_INDEX = "widget state index out of range";
inline constexpr std::string_view IMAGE_BELOW_FRAME = "a faceplate image is smaller than the frame";

}  // namespace ondrel_core::messages
