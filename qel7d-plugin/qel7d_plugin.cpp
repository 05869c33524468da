#include "qel7d-plugin/qel7d_plugin.h"

#include "qel7d/faceplate/faceplate.h"
#include "qel7d/params.h"
#include "qel7d/state.h"
#include "qel7d/version.h"

namespace qel7d_plugin {

namespace {

constexpr std::string_view FEATURES[] = {"instrument", "synthesizer", "stereo"};

const ondrel::plugin::PluginUi UI{
    .vendor = "Korvane Labs",
    .product = "qel-7d",
    .version = qel7d::VERSION,
    .display_name = "qel-7d",
    .params = qel7d::PARAMS,
    .faceplate = &qel7d::faceplate::FACEPLATE,
    .state = &qel7d::state,
    .frame = 0,
    .id = "labs.korvane.qel7d",
    .features = FEATURES,
};

}  // namespace

const ondrel::plugin::PluginUi& Qel7dPlugin::ui() { return UI; }

std::unique_ptr<Qel7dPlugin::Engine> Qel7dPlugin::engine(float sample_rate) {
    auto made = Engine::create(sample_rate);
    if (!made) return nullptr;
    return std::make_unique<Engine>(std::move(*made));
}

}  // namespace qel7d_plugin
