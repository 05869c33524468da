#pragma once
#include <string_view>

// Every fixed text of the editor framework: notices shown to the user and the messages with which
// construction stops on a faulty product description. Placeholders are filled by fmt.
namespace ondrel::messages {

// Notices.
inline constexpr std::string_view SAVED = "Saved “{}”";
inline constexpr std::string_view EXPORTED = "Exported “{}”";
inline constexpr std::string_view NO_PRESET_BROWSER = "The preset browser isn't available";
inline constexpr std::string_view NO_SAVE_AS = "Saving as a new preset isn't available";
inline constexpr std::string_view NO_MENU = "This control has no menu";
inline constexpr std::string_view NO_PRESET_COMMAND = "Preset commands aren't available";
inline constexpr std::string_view NO_SHARING = "sharing isn't available here";

// Stops: faults in a product's static description or in the editor's own bookkeeping.
inline constexpr std::string_view ONE_BINDING_PER_CONTROL = "one binding per control is required";
inline constexpr std::string_view CONTROL_FAULT = "control \"{}\" {}";
inline constexpr std::string_view PAGE_GROUPS_FIT_U16 = "page groups fit u16";
inline constexpr std::string_view NO_SUCH_PAGE = "page group {} has no page {}";
inline constexpr std::string_view NOT_A_METER = "control {} is not a meter";
inline constexpr std::string_view CANVAS_NEEDS_WIDGET =
    "control \"{}\" has nothing to paint it: give it a widget with EditorState::set_widget";
inline constexpr std::string_view ALREADY_BORROWED = "already borrowed: {}";
inline constexpr std::string_view DRAG_IMPLIES_BAR = "dragging implies a bar";

// The panel kit.
inline constexpr std::string_view UNCATEGORISED = "Uncategorised";
inline constexpr std::string_view NAME_LABEL = "Name";
inline constexpr std::string_view FOLDER_LABEL = "Folder";
inline constexpr std::string_view CANCEL = "Cancel";
inline constexpr std::string_view SAVE = "Save";

}  // namespace ondrel::messages
