#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ondrel/presets/file_io.h"
#include "ondrel/presets/folder_locks.h"
#include "ondrel/presets/preset_store.h"
#include "ondrel/presets/store_job.h"

// The folder store's own helpers, shared by its one-call changes and its stepped ones. Not for
// use outside the store.
namespace ondrel::presets::dir_parts {

std::string cause(int err);
Status too_long(std::string_view name, std::size_t extra);
std::string file_name(const PresetPath& p);
// The presets a folder lists, read some entries a step (a folder can hold a hundred thousand).
// Once all are read, what makers that ended left is taken over while no one changes the folder,
// and the names are sorted.
class PresetReader {
public:
    PresetReader(int dir_fd, bool in_root);
    // Reads entries while the stepper allows: true once the folder is read.
    bool read(Stepper& stepper);
    bool done() const { return read_; }
    std::vector<std::string>& names() { return names_; }
    const std::vector<std::string>& names() const { return names_; }

private:
    void add(std::string_view name, folders::Kind kind);
    bool end();

    int dir_fd_;
    bool in_root_;
    folders::Entries entries_;
    std::vector<std::string> names_;
    std::vector<std::pair<std::string, folders::Kind>> leftovers_;
    bool listed_ = false;  // every entry is read
    bool read_ = false;
};
Fd open_root(const std::filesystem::path& p);
// How a notice names what a file's mode says it is: a folder, a file, a link, a special file.
std::string_view kind_name(mode_t mode);
// Why no folder can be made or renamed to `name` in the preset folder `root_fd`: a folder is there,
// or something else is, which the message calls what it is.
std::string folder_taken(int root_fd, const std::string& name);
// What a sub-folder holds besides: see dir_store.cpp.
int read_left(int dir_fd, FolderLeft& left, bool held);
std::string reason(int err, const std::optional<std::string>& folder);

template <class T>
const Failure* failed(const Result<T>& r) {
    return std::get_if<Failure>(&r);
}

template <class T>
Status failure_of(const Result<T>& r) {
    if (const auto* e = std::get_if<Failure>(&r)) return e->message;
    return std::nullopt;
}

}  // namespace ondrel::presets::dir_parts
