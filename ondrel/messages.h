#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "base/text.h"

// Every fixed text of the editor framework: notices shown to the user and the messages with which
// construction stops on a faulty product description. Placeholders are filled by fmt.
namespace ondrel::messages {

// Notices.
inline constexpr std::string_view SAVED = "Saved “{}”";
inline constexpr std::string_view EXPORTED = "Exported “{}”";
inline constexpr std::string_view NO_SHARING = "sharing isn't available here";

// Preset operations.
inline constexpr std::string_view IMPORTED = "Imported “{}”";
inline constexpr std::string_view NO_PRESETS_YET = "No presets yet";
inline constexpr std::string_view PRESET_GONE = "“{}” has gone";
inline constexpr std::string_view PRESET_UNREADABLE = "“{}”: {}";
inline constexpr std::string_view NO_PRESETS = "no presets";
inline constexpr std::string_view NO_USER_PRESETS = "this editor keeps no user presets";
inline constexpr std::string_view NOT_UTF8 = "the text isn't valid UTF-8";
inline constexpr std::string_view INIT_NAME = "Init";
inline constexpr std::string_view RANDOM_NAME = "Random";
inline constexpr std::string_view RANDOM_COMMENT = "{}, seed {}";
inline constexpr std::string_view RANDOM_PLAIN_COMMENT = "Random, seed {}";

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

// User presets: name rules.
inline constexpr std::string_view NEEDS_NAME = "a preset needs a name";
inline constexpr std::string_view BAD_NAME = "\"{}\" can't be a preset name (no / \\ : or leading dot)";
inline constexpr std::string_view FOLDER_NEEDS_NAME = "a folder needs a name";
inline constexpr std::string_view BAD_FOLDER_NAME = "\"{}\" can't be a folder name (no / \\ : or leading dot)";
inline constexpr std::string_view ROOT_NAME = "\"{}\" is the root's name; choose another";
inline constexpr std::string_view NAME_CONTROL = "a preset name can't hold control characters";
inline constexpr std::string_view FOLDER_NAME_CONTROL = "a folder name can't hold control characters";
inline constexpr std::string_view PRESET_TOO_LARGE = "the preset is larger than {} MB";

// User presets: store operations.
inline constexpr std::string_view PRESET_EXISTS = "a preset called \"{}\" already exists";
inline constexpr std::string_view NO_PRESET = "no preset \"{}\"";
inline constexpr std::string_view FOLDER_EXISTS = "a folder called \"{}\" already exists";
// Something else than a folder where a folder is to go: "a file called "Pads" already exists".
inline constexpr std::string_view OTHER_EXISTS = "{} called \"{}\" already exists";
inline constexpr std::string_view A_FILE = "a file";
inline constexpr std::string_view NO_FOLDER = "no folder \"{}\"";
inline constexpr std::string_view NOT_A_FOLDER = "\"{}\" is not a folder";
inline constexpr std::string_view NAME_TAKEN = "\"{}\" is taken by {} called \"{}\"";
inline constexpr std::string_view A_FOLDER = "a folder";
inline constexpr std::string_view A_LINK = "a link";
inline constexpr std::string_view A_SPECIAL_FILE = "a special file";
inline constexpr std::string_view SYSTEM_ERROR = "{}: {}";
inline constexpr std::string_view OUTSIDE = "“{}” is outside the preset folder";
inline constexpr std::string_view TOO_LARGE = "file is larger than {} MB";
inline constexpr std::string_view NOT_A_FILE = "not a regular file";
inline constexpr std::string_view SAVE_FAILED = "Couldn't save “{}”: {}";
inline constexpr std::string_view RENAME_FAILED = "Couldn't rename “{}”: {}";
inline constexpr std::string_view MOVE_FAILED = "Couldn't move “{}”: {}";
inline constexpr std::string_view DELETE_FAILED = "Couldn't delete “{}”: {}";
inline constexpr std::string_view ADD_FOLDER_FAILED = "Couldn't make the folder “{}”: {}";
inline constexpr std::string_view RENAME_FOLDER_FAILED = "Couldn't rename the folder “{}”: {}";
inline constexpr std::string_view DELETE_FOLDER_FAILED = "Couldn't delete the folder “{}”: {}";
inline constexpr std::string_view FOLDER_KEPT = "Kept “{}” for what it holds now: {}";
inline constexpr std::string_view KEPT_NAME = "“{}”";
inline constexpr std::string_view KEPT_HIDDEN = "{} hidden file{}";
inline constexpr std::string_view KEPT_RENAMED = "“{}” (was “{}”)";
inline constexpr std::string_view FOLDER_REPLACED = "Kept “{}”: another folder has taken its name";
inline constexpr std::string_view FOLDER_REPLACED_HOLDS = "Kept “{}”: another folder has taken its name and holds {}";
inline constexpr std::string_view FOLDER_KEPT_AS =
    "Kept “{}” as “{}”, since its name was taken, for what it holds now: {}";
inline constexpr std::string_view FOLDER_RENAMED_AWAY =
    "Deleted the presets listed in “{}”; the folder itself was renamed meanwhile and stays";
inline constexpr std::string_view DELETE_STOPPED = "Deleted {} preset{} from “{}”, then couldn't delete “{}”: {}";
inline constexpr std::string_view DELETE_FOLDER_STOPPED =
    "Deleted {} preset{} from “{}”, then couldn't delete the folder: {}";
// A change that cannot have a folder's lock: another instance (or program) holds it for longer
// than a change takes. The folder named is the one that is busy.
inline constexpr std::string_view FOLDER_BUSY =
    "the folder “{}” is busy (another program is changing it), so nothing was changed; try again";
inline constexpr std::string_view ROOT_BUSY =
    "the preset folder is busy (another program is changing it), so nothing was changed; try again";
// A folder's own trouble as the store tells it, with nothing before it (the first placeholder is
// left empty): the caller names the folder.
inline constexpr std::string_view TROUBLE = "{}{}";
// A change whose folder another instance deleted or renamed while it waited for the folder's lock.
inline constexpr std::string_view FOLDER_GONE_SAVE = "“{}” was deleted or renamed meanwhile; nothing was saved";
inline constexpr std::string_view FOLDER_GONE = "“{}” was deleted or renamed meanwhile; nothing was changed";
// The preset folder itself cannot be made or read; its path is not shown.
inline constexpr std::string_view ROOT_FAILED = "the preset folder: {}";
// What a delete moved aside and could not put back stays under a private name until the folder is
// read again, which puts it back under its name or a free one; the private name is the store's own
// and never shown.
inline constexpr std::string_view NOT_PUT_BACK =
    "Couldn't put “{}” back in “{}” ({}); the preset is kept there, hidden, and comes back into the list the "
    "next time “{}” is read";
inline constexpr std::string_view FOLDER_NOT_PUT_BACK =
    "Couldn't put the folder “{}” back ({}); it is kept in the preset folder, hidden, and comes back into the "
    "list the next time the presets are read";
inline constexpr std::string_view NAMES_TAKEN = "every name from “{}” to “{}” is taken";
inline constexpr std::string_view DELETED_THEN = "Deleted {} preset{} from “{}”. {}";
// A folder renamed by moving what it holds one by one, where something stayed in the old one.
inline constexpr std::string_view FOLDER_MOVED_EACH = "Moved the presets of “{}” into “{}”. {}";
// A folder rename made preset by preset that had stopped part-way, finished by renaming again.
inline constexpr std::string_view FOLDER_RENAME_FINISHED = "Finished renaming “{}” to “{}”, which had stopped part-way";
// Long preset work in steps: what the notice line shows while it runs ("4,000 of 20,000"), and
// what a change stopped part-way says it did.
inline constexpr std::string_view READING_FOLDER = "Reading “{}”: {} of {}";
inline constexpr std::string_view READING_PRESETS = "Reading the presets…";
inline constexpr std::string_view DELETING_FOLDER = "Deleting “{}”: {} of {}";
inline constexpr std::string_view RENAMING_FOLDER = "Renaming “{}”: {} of {}";
inline constexpr std::string_view IMPORTING = "Importing: {} of {}";
inline constexpr std::string_view EXPORTING = "Exporting: {} of {}";
inline constexpr std::string_view BUSY_WORKING = "another change is under way; wait for it to end or cancel it";
inline constexpr std::string_view DELETE_CANCELLED = "Stopped deleting “{}”: deleted {} of {} presets; the rest stay";
inline constexpr std::string_view DELETE_CANCELLED_NONE = "Stopped deleting “{}”; nothing was changed";
inline constexpr std::string_view RENAME_CANCELLED =
    "Stopped renaming “{}” to “{}”: moved {} of {}; rename “{}” again to finish";
inline constexpr std::string_view RENAME_CANCELLED_NONE =
    "Stopped renaming “{}” to “{}” before any preset moved; rename “{}” again to finish";
inline constexpr std::string_view RENAME_CANCELLED_BEFORE = "Stopped renaming “{}”; nothing was changed";
inline constexpr std::string_view IMPORT_CANCELLED = "Stopped importing: {} of {} presets imported";
inline constexpr std::string_view READING_FILE = "Reading “{}”: {} of {} MB";
inline constexpr std::string_view WRITING_FILE = "Writing “{}”: {} of {} MB";
inline constexpr std::string_view READ_CANCELLED = "Stopped importing; nothing was imported";
inline constexpr std::string_view EXPORT_CANCELLED = "Stopped exporting; nothing was written";
inline constexpr std::string_view NAME_TOO_LONG = "“{}” is too long for a file name (at most {} bytes)";
inline constexpr std::string_view NOT_A_PRESET = "“{}” isn't a preset: {}";

// User presets: the exchange's dialogs and failure notices.
inline constexpr std::string_view EXPORT_PRESET_TITLE = "Export Preset";
inline constexpr std::string_view EXPORT_LIBRARY_TITLE = "Export User Presets";
inline constexpr std::string_view IMPORT_TITLE = "Import Presets";
inline constexpr std::string_view PRESET_FILTER = "Preset";
inline constexpr std::string_view LIBRARY_FILTER = "Preset library";
inline constexpr std::string_view IMPORT_FILTER = "Preset or library";
inline constexpr std::string_view IMPORT_FAILED = "Couldn't import: {}";
inline constexpr std::string_view EXPORT_FAILED = "Couldn't export: {}";
// An export over an existing file: the copy of its old text kept beside it, an export refused for
// want of one, and a failed export whose old text is not back in place. Paths stand unquoted, so
// they are never cut like a quoted name: the user must be able to find them.
inline constexpr std::string_view EXPORT_COPY_FILE = "{}.before-export";
inline constexpr std::string_view EXPORT_COPY_FILE_NTH = "{}.before-export-{}";
inline constexpr std::string_view NO_COPY_KEPT =
    "a copy of its old text couldn't be kept beside it ({}), so nothing was changed; choose another place to "
    "export to";
inline constexpr std::string_view COPY_NAMES_TAKEN = "every name from {} to {} is taken";
inline constexpr std::string_view FILE_MOVED = "it was moved or replaced meanwhile";
// A failed export that left the chosen file as it was, whatever the cause.
inline constexpr std::string_view NOTHING_CHANGED = "{}; nothing was changed";
inline constexpr std::string_view EXPORT_STOPPED = "the export was stopped";
// An export whose file, read back, does not hold the exported text: the disk answered every call but
// kept something else.
inline constexpr std::string_view NOT_KEPT = "the disk didn't keep the exported text";
inline constexpr std::string_view NOT_READ_BACK =
    "the disk didn't keep the exported text, so the export failed; the old text is back and nothing was changed";
// The copy is named by its own name and where it is in words: the user chose the file, not its
// folder's path.
inline constexpr std::string_view OLD_TEXT_KEPT =
    "{}, and its old text couldn't be put back in it; the old text is kept {} as “{}”";
// The old text was written back, but the file, read back, does not hold it.
inline constexpr std::string_view OLD_TEXT_NOT_BACK =
    "{}, and the old text written back into it didn't read back the same; the old text is kept {} as “{}”";
inline constexpr std::string_view OLD_TEXT_BACK_LINKS_DAMAGED =
    "{}; its old text is back in it as a file of its own, and the file's other hard links keep the damaged text";
inline constexpr std::string_view BESIDE_IT = "beside it";
inline constexpr std::string_view BESIDE_LINKED = "beside the file its link leads to";
// A disk's error where the message goes on to say what became of the old text.
inline constexpr std::string_view DISK_REPORTED = "the disk reported an error ({})";

// User presets: the preset library.
inline constexpr std::string_view LIBRARY_HEADER = "# ondrel preset library";
inline constexpr std::string_view NOT_A_LIBRARY = "not a preset library (its first line isn't \"{}\")";
inline constexpr std::string_view LIBRARY_EXPECTED =
    "line {}: expected `library = {}` or a `[folder/name]` section, found \"{}\"";
inline constexpr std::string_view LIBRARY_VERSION =
    "line {}: preset library version \"{}\" is not supported (this build reads version {})";
inline constexpr std::string_view LIBRARY_NO_VERSION = "no `library = ...` line";
inline constexpr std::string_view LIBRARY_TOO_LARGE = "the library is larger than {} MB";
inline constexpr std::string_view LIBRARY_TOO_MANY = "the library holds more than {} presets";
inline constexpr std::string_view EXPORT_TOO_LARGE = "the library would be larger than {} MB";
inline constexpr std::string_view EXPORT_TOO_MANY = "the library would hold more than {} presets";
inline constexpr std::string_view LEFT_OUT = "Left out {} preset{} that can't be read: {}";
// Presets listed for an export that were gone when it came to read them: another program deleted
// or renamed them meanwhile, and the file holds none of them (under any name).
inline constexpr std::string_view LEFT_OUT_GONE = "Left out {} preset{} deleted or renamed meanwhile: {}";
inline constexpr std::string_view LEFT_OUT_REFUSED = "Left out {} preset{} that can't be imported again: {} ({})";
inline constexpr std::string_view IMPORT_FOLDER_PROBLEM = "folder \u201c{}\u201d: {}";
inline constexpr std::string_view IMPORT_PRESET_PROBLEM = "\u201c{}\u201d: {}";
inline constexpr std::string_view SUMMARY = "Imported {} preset{}";
inline constexpr std::string_view SUMMARY_RENAMED = "{} renamed";
inline constexpr std::string_view SUMMARY_SKIPPED = "{} skipped: {}";
// An import whose flush failed after its presets were written: they are listed, but the disk may
// not keep them.
inline constexpr std::string_view SUMMARY_DISK_ERROR = "{}, but the disk reported an error as they were saved ({})";

namespace detail {

// Whether placeholder `n` (from 0) of `tmpl` follows an opening quote.
inline bool quoted(std::string_view tmpl, std::size_t n) {
    std::size_t at = tmpl.find("{}");
    for (std::size_t i = 0; i < n && at != std::string_view::npos; ++i) at = tmpl.find("{}", at + 2);
    if (at == std::string_view::npos) return false;
    const std::string_view before = tmpl.substr(0, at);
    return before.ends_with("\u201c") || before.ends_with('"');
}

// A text the template quotes is a name: it is shown cut to a bounded length.
template <class T>
decltype(auto) filled(std::string_view tmpl, std::size_t n, T&& arg) {
    if constexpr (std::is_convertible_v<const T&, std::string_view>)
        return quoted(tmpl, n) ? base::shown_name(arg) : std::string(arg);
    else return std::forward<T>(arg);
}

template <class... A, std::size_t... I>
std::string fill(std::string_view tmpl, std::index_sequence<I...>, A&&... args) {
    return fmt::format(fmt::runtime(tmpl), filled(tmpl, I, std::forward<A>(args))...);
}

}  // namespace detail

// A template above with its placeholders filled in order; a name it quotes is cut to a bounded
// length, so a notice stays readable whatever it names.
template <class... A>
std::string fill(std::string_view tmpl, A&&... args) {
    return detail::fill(tmpl, std::index_sequence_for<A...>{}, std::forward<A>(args)...);
}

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

}  // namespace ondrel::messages
