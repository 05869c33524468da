#pragma once
#include "qel7d/faceplate/controls.h"
#include "qel7d/layers.h"

// The binding of every faceplate control, in control order. Main thread only.
namespace qel7d::controls {

// All 240 bindings for one edited-layer cell; only the two layer tabs and the two Random buttons
// keep a share of it.
faceplate::Controls controls_for(const layers::EditLayer& edit_layer);

}  // namespace qel7d::controls
