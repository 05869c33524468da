#pragma once
#include "ondrel-core/input/layout.h"

// What a faceplate control shows when its parameter sits at its default, for the preview pictures
// drawn before the editor's bindings exist: the normalised value, and for a radio item 1 when the
// default selects it. Controls without a parameter (headers, meters, actions) give 0.
namespace artwork {

float default_value(const ondrel_core::layout::Control& control);

}  // namespace artwork
