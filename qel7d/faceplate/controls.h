#pragma once
#include <array>
#include <utility>

#include "ondrel-model/binding.h"
#include "qel7d/faceplate/faceplate.h"
#include "qel7d/faceplate/rows.h"

// One boxed binding per faceplate control, a field per control in CONTROLS order (each named after
// its row's key). The editor state takes the bindings as an array; into_array moves field i to
// element i, so the array lines up with CONTROLS without any lookup by key. Main thread only.
namespace qel7d::faceplate {

using ondrel_model::binding::BoxedBinding;

struct Controls {
#define QEL7D_FIELD(field, ...) BoxedBinding field;
    QEL7D_ALL_ROWS(QEL7D_FIELD)
#undef QEL7D_FIELD

    // Consumes the record; nothing is reordered, copied or dropped.
    std::array<BoxedBinding, CONTROL_COUNT> into_array() && {
        std::array<BoxedBinding, CONTROL_COUNT> out;
        std::size_t i = 0;
#define QEL7D_MOVE(field, ...) out[i++] = std::move(field);
        QEL7D_ALL_ROWS(QEL7D_MOVE)
#undef QEL7D_MOVE
        return out;
    }
};

static_assert(sizeof(Controls) == CONTROL_COUNT * sizeof(BoxedBinding), "one field per control");

}  // namespace qel7d::faceplate
