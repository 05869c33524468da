#pragma once
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ondrel-model/binding.h"
#include "ondrel-model/model.h"

// The door through which host values and control gestures reach the model: one boxed binding per
// control, indexed by ControlId. Main thread only, owned by the editor state next to the model.
namespace ondrel_model::controller {

using binding::Binding;
using binding::BoxedBinding;
using binding::ControlEvent;
using binding::ControlId;
using model::Model;
using param::ParamIndex;

namespace host {
struct Single {
    ParamIndex index = 0;
    float value = 0.0f;
};
// A full set of values (after a state load).
struct Snapshot {
    std::vector<std::pair<ParamIndex, float>> values;
};
}  // namespace host

using HostUpdate = std::variant<host::Single, host::Snapshot>;

class Controller {
public:
    Controller() = default;
    explicit Controller(std::vector<BoxedBinding> bindings) : bindings_(std::move(bindings)) {}

    // Origin Host: no gesture, no undo entry. A snapshot restarts from the defaults, takes each
    // in-range pair with a finite value (a later pair wins), sets every parameter in index order,
    // then clears the undo history and re-bases open gestures.
    static void handle_host(Model& model, const HostUpdate& update);
    // The control's binding gets the event with an edit of origin Ui. An id beyond the bindings
    // stops.
    void handle_control(Model& model, ControlId control, const ControlEvent& event);

    std::size_t size() const noexcept { return bindings_.size(); }
    Binding& binding(ControlId control);
    const Binding& binding(ControlId control) const;
    std::span<BoxedBinding> bindings() noexcept { return bindings_; }
    std::string debug_text() const;  // "Controller { bindings: N }"

private:
    std::vector<BoxedBinding> bindings_;
};

}  // namespace ondrel_model::controller
