// The folder store takes names from the user and from files: whatever the names and the order of
// operations, nothing outside the preset folder is touched, no temporary file is left behind and
// everything listed follows the name rules.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ondrel/presets/dir_store.h"

namespace {

namespace fs = std::filesystem;
using namespace ondrel::presets;

const fs::path& scratch() {
    static const fs::path path = [] {
        std::string pattern = (fs::temp_directory_path() / "names-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        return fs::path(pattern);
    }();
    return path;
}

std::optional<std::string> maybe_folder(FuzzedDataProvider& in) {
    if (in.ConsumeBool()) return std::nullopt;
    return in.ConsumeRandomLengthString(300);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(scratch())) fs::remove_all(e.path(), ec);
    const fs::path outside = scratch() / "outside";
    fs::create_directories(outside / "inner");
    std::ofstream(outside / "keep.preset") << "name = keep\n";
    const fs::path root = scratch() / "presets";
    fs::create_directories(root);
    // Links out of the folder that a name might try to use.
    fs::create_directory_symlink(outside, root / "out", ec);
    fs::create_symlink(outside / "keep.preset", root / "link.preset", ec);

    DirStore store(root);
    while (in.remaining_bytes() > 0) {
        const auto op = in.ConsumeIntegralInRange(0, 7);
        const std::string a = in.ConsumeRandomLengthString(300);
        const auto folder = maybe_folder(in);
        const std::string b = in.ConsumeRandomLengthString(300);
        switch (op) {
            case 0: (void)store.write(PresetPath{a, folder}, "name = x\n"); break;
            case 1: (void)store.remove(PresetPath{a, folder}); break;
            case 2: (void)store.rename(PresetPath{a, folder}, b); break;
            case 3: (void)store.move_to(PresetPath{a, folder}, b.empty() ? std::nullopt : std::optional(b)); break;
            case 4: (void)store.add_folder(a); break;
            case 5: (void)store.rename_folder(a, b); break;
            case 6: (void)store.remove_listed_folder(store.list_folder(a)); break;
            default:
                (void)store.read(PresetPath{a, folder});
                (void)store.unreadable(PresetPath{a, folder});
                break;
        }
    }

    std::size_t outside_entries = 0;
    for (const auto& e : fs::recursive_directory_iterator(outside)) {
        (void)e;
        ++outside_entries;
    }
    if (outside_entries != 2 || !fs::exists(outside / "keep.preset")) std::abort();
    for (const auto& e : fs::recursive_directory_iterator(root, fs::directory_options::none, ec)) {
        // Temporary files are hidden; a folder the user calls "x.tmp" is not one.
        const std::string name = e.path().filename().string();
        if (name.starts_with('.') && name.ends_with(".tmp")) std::abort();
    }
    for (const auto& f : store.tree()) {
        if (f.name && std::holds_alternative<Failure>(valid_folder_name(*f.name))) std::abort();
        for (const auto& p : f.presets)
            if (std::holds_alternative<Failure>(valid_name(p))) std::abort();
    }
    return 0;
}
