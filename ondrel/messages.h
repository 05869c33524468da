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

// The preset browser.
inline constexpr std::string_view FACTORY_HEADER = "FACTORY";
inline constexpr std::string_view USER_HEADER = "USER";
inline constexpr std::string_view PLACE_ROW = "   {}";
inline constexpr std::string_view NEW_FOLDER_ROW = "   + New Folder";
inline constexpr std::string_view ENTRY_LABEL = "{}  ·  {}";
inline constexpr std::string_view FACTORY_PLACE = "Factory · {}";
inline constexpr std::string_view USER_PLACE = "User · {}";
inline constexpr std::string_view SEARCH_HINT = "Search";
inline constexpr std::string_view EXPORT = "Export";
inline constexpr std::string_view IMPORT = "Import";
inline constexpr std::string_view SHARE = "Share";
inline constexpr std::string_view RANDOM = "Random";
inline constexpr std::string_view INIT = "Init";
inline constexpr std::string_view SAVE_AS = "Save As…";
inline constexpr std::string_view RENAME = "Rename";
inline constexpr std::string_view MOVE_TO = "Move to…";
inline constexpr std::string_view DELETE = "Delete";
inline constexpr std::string_view THIS_PRESET = "This preset…";
inline constexpr std::string_view ALL_USER_PRESETS = "All user presets…";
inline constexpr std::string_view DELETE_ASK = "Delete “{}”?";
inline constexpr std::string_view DELETE_FOLDER_ONE = "Delete “{}” and its preset?";
inline constexpr std::string_view DELETE_FOLDER_MANY = "Delete “{}” and its {} presets?";
inline constexpr std::string_view DELETED = "Deleted “{}”";
inline constexpr std::string_view REPLACE_ASK = "Replace “{}”?";
inline constexpr std::string_view REPLACE = "Replace";
inline constexpr std::string_view NOTHING_TO_EXPORT = "No user presets to export";
inline constexpr std::string_view PRESET_FILE = "{}.preset";
inline constexpr std::string_view LIBRARY_FILE = "User presets.presetbank";
inline constexpr std::string_view NEW_PRESET = "New Preset";
inline constexpr std::string_view GONE = "“{}” has gone";
inline constexpr std::string_view NOT_A_PRESET = "“{}”: {}";
inline constexpr std::string_view NO_STORE = "no presets";

}  // namespace ondrel::messages
