#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ondrel-model/preset.h"
#include "ondrel/presets/preset_store.h"

// The preset library: one text file that carries a whole user store, its folders and its preset
// texts. Parsed from outside input (never more than MAX_LIBRARY_BYTES or MAX_LIBRARY_PRESETS),
// written from any store, and imported into any store with clashing names renamed and unusable entries reported. Main thread.
namespace ondrel::library {

using ondrel_model::preset::AppVersion;
using presets::PresetPath;
using presets::PresetStore;

inline constexpr std::uint32_t FORMAT_VERSION = 1;

struct Library {
    std::vector<std::string> folders;                         // folder lines, in file order, as written
    std::vector<std::pair<PresetPath, std::string>> presets;  // in file order, paths as written
    std::optional<std::string> product;
    std::optional<std::string> version;
    bool operator==(const Library&) const = default;
};

struct LibraryImport {
    // One per preset not taken, and one per folder that cannot be written to (for all the presets
    // that go there), in the order met.
    std::vector<std::string> problems;
    std::size_t imported = 0;
    std::size_t renamed = 0;
    std::size_t total = 0;    // presets the library holds
    bool stopped = false;     // cancelled part-way: what was imported stays
    std::size_t skipped = 0;  // presets not taken
    // The disk failed a flush after presets were written: they are there, but may not be kept.
    std::optional<std::string> disk_error;

    // "Imported 5 presets (1 renamed, 2 skipped: <first problem>)", and ", but the disk reported
    // an error as they were saved (<error>)" after a failed flush.
    std::string summary() const;
};

struct Exported {
    struct Refused {
        std::string path;  // display path
        std::string why;   // the import's reason
        bool operator==(const Refused&) const = default;
    };
    std::string text;
    std::size_t count = 0;              // presets written
    std::vector<std::string> left_out;  // display paths of presets that could not be read
    std::vector<std::string> gone;      // display paths of presets deleted or renamed since the listing
    std::vector<Refused> refused;       // presets the running program's import would refuse

    // "Left out 2 presets that can't be read: “Keys/Latin”, “Big”. Left out 1 preset deleted or
    // renamed meanwhile: “Pads/Warm”. Left out 1 preset that can't be imported again: “Old”
    // (<why>)"; none when nothing was.
    std::optional<std::string> left_out_notice() const;
};

// The first non-blank line, trimmed, is the library header.
bool is_library(std::string_view text);
[[nodiscard]] presets::Result<Library> parse_library(std::string_view text);
// A file given to import: the library it holds, or, when it is no library, its text.
struct LibraryFile {
    std::variant<Library, std::string> content;
    bool operator==(const LibraryFile&) const = default;
};
// Reads and parses the file `name` in the folder `dir_fd` (AT_FDCWD for a path) in steps, a piece
// of the file an item, as `parse_library` and `presets::read_text_at` do whole (`shown` names the
// file in failures); the progress counts megabytes.
presets::BoxedJob<presets::Result<LibraryFile>> read_library_job(int dir_fd, const std::string& name, bool follow_links,
                                                                 std::string_view shown);
// Whether the running program takes the library's product and version; none when it does.
[[nodiscard]] std::optional<std::string> check_library(const Library& library, const AppVersion& app);
// Every preset that reads and parses, written anew from its parsed form (with the parameter names
// of `specs` as comments), except those of another product or version than `app`; refused when
// the library would be larger or hold more presets than an import takes, as soon as the presets read
// so far pass that.
[[nodiscard]] presets::Result<Exported> export_library(const PresetStore& store, const std::optional<AppVersion>& app,
                                                       ondrel_model::param::ParamTable specs = {});
// Never fails as a whole; what is written before a problem stays. Without an app, presets are not
// judged by product and version.
LibraryImport import_library(PresetStore& store, const Library& library, const std::optional<AppVersion>& app);

// The same two in steps (presets/store_job.h), some presets an item each. An export stopped
// part-way wrote nothing; an import stopped part-way keeps, flushed, what it wrote. The store
// outlives the job.
presets::BoxedJob<presets::Result<Exported>> export_job(const PresetStore& store, std::optional<AppVersion> app,
                                                        ondrel_model::param::ParamTable specs = {});
presets::BoxedJob<LibraryImport> import_job(PresetStore& store, Library library, std::optional<AppVersion> app);

}  // namespace ondrel::library
