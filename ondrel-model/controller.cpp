/*
 * Routes host updates and control events into the model. Host updates go through an edit of origin
 * Host. A single value is set directly, while a snapshot rebuilds every parameter from the table
 * defaults before applying its pairs. Control events are looked up by id in the bindings vector
 * and passed to that binding with an edit of origin Ui.
 */
#include "ondrel-model/controller.h"

#include <cmath>

#include "base/invariant.h"
#include "ondrel-model/model_messages.h"

namespace ondrel_model::controller {

void Controller::handle_host(Model& model, const HostUpdate& update) {
    auto edit = model.edit(Origin::Host);
    if (const auto* single = std::get_if<host::Single>(&update)) {
        edit.set(single->index, single->value);
        return;
    }
    const auto& pairs = std::get<host::Snapshot>(update).values;
    const auto specs = model.specs();
    std::vector<float> values;
    values.reserve(specs.size());
    // Starting from the defaults resets any parameter the snapshot omits.
    for (const auto& s : specs) values.push_back(s.default_value);
    for (const auto& [index, value] : pairs)
        if (index < values.size() && std::isfinite(value)) values[index] = value;
    for (std::size_t i = 0; i < values.size(); ++i) edit.set(static_cast<ParamIndex>(i), values[i]);
    // Runs after every parameter has been set.
    model.clear_history();
}

Binding& Controller::binding(ControlId control) {
    // An id past the end of the vector stops.
    if (control >= bindings_.size()) base::stop(messages::CONTROL_ID_OUT_OF_RANGE);
    return *bindings_[control];
}

const Binding& Controller::binding(ControlId control) const {
    if (control >= bindings_.size()) base::stop(messages::CONTROL_ID_OUT_OF_RANGE);
    return *bindings_[control];
}

void Controller::handle_control(Model& model, ControlId control, const ControlEvent& event) {
    auto edit = model.edit(Origin::Ui);
    binding(control).on_event(event, edit);
}

std::string Controller::debug_text() const {
    return "Controller { bindings: " + std::to_string(bindings_.size()) + " }";
}

}  // namespace ondrel_model::controller
