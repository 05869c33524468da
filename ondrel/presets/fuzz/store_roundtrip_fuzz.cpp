// Whatever a preset folder holds (saved through the store, or files put there by hand), exporting
// it gives a library that parses and imports again with every preset it carried, and exporting
// the imported store gives the same presets.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ondrel/presets/dir_store.h"
#include "ondrel/presets/library.h"

namespace {

namespace fs = std::filesystem;
using namespace ondrel::presets;
using namespace ondrel::library;

const fs::path& scratch() {
    static const fs::path path = [] {
        std::string pattern = (fs::temp_directory_path() / "store-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        return fs::path(pattern);
    }();
    return path;
}

Exported exported(const PresetStore& store) {
    auto r = export_library(store, std::nullopt);
    auto* out = std::get_if<Exported>(&r);
    if (out == nullptr) std::abort();  // a small store is never refused
    return std::move(*out);
}

std::vector<std::string> texts(const Library& lib) {
    std::vector<std::string> out;
    for (const auto& [path, text] : lib.presets) out.push_back(text);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const fs::path root = scratch() / "presets";
    std::error_code ec;
    fs::remove_all(root, ec);
    DirStore store(root);
    for (int i = 0; i < 8 && in.remaining_bytes() > 0; ++i) {
        std::optional<std::string> folder;
        if (in.ConsumeBool()) folder = in.ConsumeRandomLengthString(24);
        const std::string name = in.ConsumeRandomLengthString(24);
        const std::string text = in.ConsumeRandomLengthString(300);
        if (in.ConsumeBool()) {
            (void)store.write(PresetPath{name, folder}, text);
        } else if (name.find('/') == std::string::npos && (!folder || folder->find('/') == std::string::npos)) {
            // A file written by another program, bypassing the store's checks.
            const fs::path dir =
                folder && !folder->empty() && *folder != "." && *folder != ".." ? root / *folder : root;
            fs::create_directories(dir, ec);
            if (!name.empty() && name != "." && name != "..") std::ofstream(dir / (name + ".preset")) << text;
        }
    }

    const Exported first = exported(store);
    const auto parsed = parse_library(first.text);
    const auto* lib = std::get_if<Library>(&parsed);
    if (lib == nullptr || lib->presets.size() != first.count) std::abort();

    MemoryStore fresh;
    const auto result = import_library(fresh, *lib, std::nullopt);
    if (!result.problems.empty() || result.imported != first.count) std::abort();
    const Exported second = exported(fresh);
    const auto again = parse_library(second.text);
    const auto* back = std::get_if<Library>(&again);
    if (back == nullptr || second.count != first.count || texts(*back) != texts(*lib)) std::abort();
    return 0;
}
