/*
 * Supplies the shell with the instrument's description and a heap-held engine, or null when
 * Engine::create yields nothing for the sample rate.
 */
#include "qel7d-plugin/qel7d_plugin.h"

#include "qel7d/plugin_ui.h"

namespace qel7d_plugin {

const ondrel::plugin::PluginUi& Qel7dPlugin::ui() { return qel7d::plugin_ui(); }

std::unique_ptr<Qel7dPlugin::Engine> Qel7dPlugin::engine(float sample_rate) {
    auto made = Engine::create(sample_rate);
    if (!made) return nullptr;
    return std::make_unique<Engine>(std::move(*made));
}

}  // namespace qel7d_plugin
