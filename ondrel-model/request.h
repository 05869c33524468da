/*
 * Commands a binding can queue on the model while handling an event, each a small value type
 * naming the control, parameter or direction it concerns. They are joined in one variant so a
 * single queue holds any of them, and each compares member by member, so a queued list can be
 * matched as a whole.
 */
#pragma once
#include <cstdint>
#include <variant>

#include "ondrel-core/input/layout.h"
#include "ondrel-model/param.h"

// Commands that bindings queue on the model for the editor state to carry out.
namespace ondrel_model::request {

using layout_control_id = ondrel_core::layout::ControlId;
using param::ParamIndex;

// Carries the parameter as well as the control it was raised from.
struct Menu {
    layout_control_id control = 0;
    ParamIndex param = 0;
    bool operator==(const Menu&) const = default;
};
struct Presets {
    layout_control_id control = 0;
    bool operator==(const Presets&) const = default;
};
struct Panel {
    layout_control_id control = 0;
    bool operator==(const Panel&) const = default;
};
struct ShowPage {
    layout_control_id control = 0;
    bool operator==(const ShowPage&) const = default;
};
// forward false steps to the previous preset instead.
struct PresetStep {
    bool forward = true;
    bool operator==(const PresetStep&) const = default;
};
struct PresetSave {
    bool operator==(const PresetSave&) const = default;
};
struct PresetSaveAs {
    bool operator==(const PresetSaveAs&) const = default;
};
struct PresetInit {
    bool operator==(const PresetInit&) const = default;
};
struct PresetRandomise {
    bool operator==(const PresetRandomise&) const = default;
};
// No stock binding raises it.
struct MatchLevel {
    layout_control_id meter = 0;
    float target_db = 0.0f;
    ParamIndex param = 0;
    bool operator==(const MatchLevel&) const = default;
};

// Alternatives in tag order 0..9.
using Request = std::variant<Menu, Presets, Panel, ShowPage, PresetStep, PresetSave, PresetSaveAs, PresetInit,
                             PresetRandomise, MatchLevel>;

}  // namespace ondrel_model::request
