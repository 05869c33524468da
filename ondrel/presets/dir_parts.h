#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ondrel/presets/file_io.h"
#include "ondrel/presets/preset_store.h"

// The folder store's own helpers, shared by its one-call changes and its stepped ones. Not for
// use outside the store.
namespace ondrel::presets::dir_parts {

std::string cause(int err);
Status too_long(std::string_view name, std::size_t extra);
std::string file_name(const PresetPath& p);
// The presets a folder lists, taking over leftovers while no one changes it.
std::vector<std::string> presets_in(int dir_fd, bool in_root);
Fd open_root(const std::filesystem::path& p);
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
