#pragma once
#include <memory>

#include "ondrel/editor/plugin_description.h"
#include "ondrel/presets/preset_store.h"
#include "qel7d/engine/engine/qel7d_engine.h"

// The instrument as the framework's shell sees it: its description, its engine and its user
// preset store.
namespace qel7d_plugin {

struct Qel7dPlugin {
    using Engine = qel7d_engine::bridge::Qel7dEngine;

    static const ondrel::plugin::PluginUi& ui();
    // None for a sample rate the engine refuses.
    static std::unique_ptr<Engine> engine(float sample_rate);
    // None: the framework's user store for the product (its folder on disk, else memory).
    static std::unique_ptr<ondrel::presets::PresetStore> preset_store() { return nullptr; }
};

}  // namespace qel7d_plugin
