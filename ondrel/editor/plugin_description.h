#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "base/shared.h"
#include "ondrel-bridge/engine_link.h"
#include "ondrel-core/input/embedded_pngs.h"
#include "ondrel-model/param.h"
#include "ondrel-model/preset.h"
#include "ondrel/editor/editor_state.h"

// What a product tells the framework about itself: identity, parameters, artwork and how its
// editor state is built. One constant per product.
namespace ondrel::plugin {

// Builds the editor state with its whole preset session (factory presets, app, randomiser) over
// the instance's user store; an empty store means no user presets.
using EditorStateFn = editor::EditorState (*)(std::unique_ptr<ondrel_bridge::link::EngineLink> link,
                                              editor::SharedPresetStore user_store);

struct PluginUi {
    std::string_view vendor;
    std::string_view product;
    std::string_view version;
    std::string_view display_name;
    ondrel_model::param::ParamTable params;
    const ondrel_core::raster::EmbeddedPngs* faceplate = nullptr;  // none until the artwork exists
    EditorStateFn state = nullptr;
    std::uint32_t frame = 0;  // 32-bit words of the engine frame in the telemetry block
    std::string_view id;
    std::span<const std::string_view> features;
};

}  // namespace ondrel::plugin
