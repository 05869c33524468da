#pragma once
#include <string_view>

// Every fixed text of the file dialogs, once.
namespace file_dialogs::messages {

inline constexpr std::string_view NO_DIALOG = "no file dialog is available";
inline constexpr std::string_view DIALOG_FAILED = "the file dialog failed";
inline constexpr std::string_view NOT_A_LOCAL_FILE = "\u201c{}\u201d is not a local file";

}  // namespace file_dialogs::messages
