// A preset library is outside input (imported and dropped files): parsing must never crash, and a
// library that parses must import into a store whose export parses again with the same presets.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ondrel/presets/library.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ondrel::library;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)is_library(text);
    const auto parsed = parse_library(text);
    const auto* lib = std::get_if<Library>(&parsed);
    if (lib == nullptr) return 0;
    if (lib->presets.size() > ondrel::presets::MAX_LIBRARY_PRESETS) std::abort();

    ondrel::presets::MemoryStore store;
    const auto result = import_library(store, *lib, AppVersion{"qel-7d", "0.1.4"});
    if (result.imported + result.skipped != lib->presets.size()) std::abort();
    (void)result.summary();

    const auto exported = export_library(store, std::nullopt);
    const auto* out = std::get_if<Exported>(&exported);
    if (out == nullptr || out->count + out->left_out.size() + out->refused.size() != result.imported) std::abort();
    const auto again = parse_library(out->text);
    const auto* back = std::get_if<Library>(&again);
    if (back == nullptr || back->presets.size() != out->count) std::abort();
    return 0;
}
