#pragma once
#include <memory>
#include <optional>

#include "base/testing/scratch.h"
#include "ondrel/presets/dir_store.h"
#include "ondrel/presets/preset_store.h"

namespace ondrel_test {

// An empty user store: in memory, or on disk in a fresh temporary folder that `dir` then owns.
inline std::unique_ptr<ondrel::presets::PresetStore> empty_store(std::optional<base::testing::TempDir>& dir,
                                                                 bool on_disk) {
    if (!on_disk) return std::make_unique<ondrel::presets::MemoryStore>();
    dir.emplace();
    return std::make_unique<ondrel::presets::DirStore>(dir->path() / "presets");
}

}  // namespace ondrel_test
