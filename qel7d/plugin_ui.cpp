/*
 * Holds the instrument's single description record as a static constant, tying the parameter
 * table, faceplate and state hook together, and hands it out by reference.
 */
#include "qel7d/plugin_ui.h"

#include <string_view>

#include "qel7d/faceplate/faceplate.h"
#include "qel7d/params.h"
#include "qel7d/state.h"
#include "qel7d/version.h"

namespace qel7d {
namespace {

constexpr std::string_view FEATURES[] = {"instrument", "synthesizer", "stereo"};

const ondrel::plugin::PluginUi UI{
    .vendor = "Korvane Labs",
    .product = "qel-7d",
    .version = VERSION,
    .display_name = "qel-7d",
    .params = PARAMS,
    .faceplate = &faceplate::FACEPLATE,
    .state = &state,
    .frame = 0,
    .id = "labs.korvane.qel7d",
    .features = FEATURES,
};

}  // namespace

// Every call returns the same object, so callers may keep the reference.
const ondrel::plugin::PluginUi& plugin_ui() { return UI; }

}  // namespace qel7d
