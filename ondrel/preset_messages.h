#pragma once
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

// Every fixed text of the preset store, the folder store on disk, the preset library and the
// preset exchange, once. "{}" placeholders are filled in order by `fill`.
namespace ondrel::presets::messages {

// Name rules.
inline constexpr std::string_view NEEDS_NAME = "a preset needs a name";
inline constexpr std::string_view BAD_NAME = "\"{}\" can't be a preset name (no / \\ : or leading dot)";
inline constexpr std::string_view FOLDER_NEEDS_NAME = "a folder needs a name";
inline constexpr std::string_view BAD_FOLDER_NAME = "\"{}\" can't be a folder name (no / \\ : or leading dot)";
inline constexpr std::string_view ROOT_NAME = "\"{}\" is the root's name; choose another";

// Store operations.
inline constexpr std::string_view PRESET_EXISTS = "a preset called \"{}\" already exists";
inline constexpr std::string_view NO_PRESET = "no preset \"{}\"";
inline constexpr std::string_view FOLDER_EXISTS = "a folder called \"{}\" already exists";
inline constexpr std::string_view NO_FOLDER = "no folder \"{}\"";
inline constexpr std::string_view NOT_A_FOLDER = "\"{}\" is not a folder";
inline constexpr std::string_view SYSTEM_ERROR = "{}: {}";
inline constexpr std::string_view OUTSIDE = "{} is outside the preset folder {}";
// A folder name that would address the root itself or leave it.
inline constexpr std::string_view ROOT_FOLDER_NAME = "\"{}\" doesn't name a folder";
// A preset file larger than the size cap.
inline constexpr std::string_view TOO_LARGE = "{}: file is larger than {} bytes";
inline constexpr std::string_view NOT_A_FILE = "{}: not a regular file";

// The exchange.
inline constexpr std::string_view IMPORT_FAILED = "Couldn't import: {}";
inline constexpr std::string_view EXPORT_FAILED = "Couldn't export: {}";
inline constexpr std::string_view NO_SHARING = "sharing isn't available here";

// The preset library.
inline constexpr std::string_view LIBRARY_HEADER = "# ondrel preset library";
inline constexpr std::string_view NOT_A_LIBRARY = "not a preset library (its first line isn't \"{}\")";
inline constexpr std::string_view LIBRARY_EXPECTED =
    "line {}: expected `library = {}` or a `[folder/name]` section, found \"{}\"";
inline constexpr std::string_view LIBRARY_VERSION =
    "line {}: preset library version \"{}\" is not supported (this build reads version {})";
inline constexpr std::string_view LIBRARY_NO_VERSION = "no `library = ...` line";
inline constexpr std::string_view LIBRARY_TOO_LARGE = "the library is larger than {} bytes";
inline constexpr std::string_view IMPORT_FOLDER_PROBLEM = "folder \u201c{}\u201d: {}";
inline constexpr std::string_view IMPORT_PRESET_PROBLEM = "\u201c{}\u201d: {}";
inline constexpr std::string_view SUMMARY = "Imported {} preset{}";
inline constexpr std::string_view SUMMARY_RENAMED = "{} renamed";
inline constexpr std::string_view SUMMARY_SKIPPED = "{} skipped: {}";

template <class... A>
std::string fill(std::string_view tmpl, A&&... args) {
    return fmt::format(fmt::runtime(tmpl), std::forward<A>(args)...);
}

}  // namespace ondrel::presets::messages
