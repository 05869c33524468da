/*
 * Describes the instrument to the editor's headless tests as one plug-in description value that
 * ties the parameter table, the faceplate and the editor-state builder together.
 */
#pragma once
// The instrument as the editor's headless tests see it: its parameters, faceplate and state
// assembly.
#include "ondrel/editor/plugin_description.h"
#include "qel7d/faceplate/faceplate.h"
#include "qel7d/params.h"
#include "qel7d/state.h"
#include "qel7d/version.h"

namespace qel7d_test {

// Designated initialisers must follow the member order of the description type; being an inline
// variable, this is one object in every translation unit that includes the header, and the editor
// builds its state by calling through the state pointer.
inline const ondrel::plugin::PluginUi INSTRUMENT{.vendor = "Korvane Labs",
                                                 .product = "qel-7d",
                                                 .version = qel7d::VERSION,
                                                 .display_name = "qel-7d",
                                                 .params = qel7d::PARAMS,
                                                 .faceplate = &qel7d::faceplate::FACEPLATE,
                                                 .state = &qel7d::state,
                                                 .frame = 0,
                                                 .id = "labs.korvane.qel7d",
                                                 .features = {}};

}  // namespace qel7d_test
