#pragma once
#include "ondrel/editor/plugin_description.h"

// The instrument as the framework sees it: vendor, product, version, parameters, faceplate and the
// editor state's constructor. The plug-in entry hands it to the shell; the editor's headless tests
// run the same one.
namespace qel7d {

const ondrel::plugin::PluginUi& plugin_ui();

}  // namespace qel7d
