#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <utility>

#include "base/fn_ref.h"
#include "ondrel-core/input/layout.h"
#include "ondrel-model/model.h"
#include "ondrel-model/param.h"
#include "ondrel/editor/preset_session.h"
#include "ondrel/panels/panel.h"

// What the editor's own panels reach of the editor: the parameters, the preset session and the
// sound that session loads into and captures from; and, only while a panel is built, the
// faceplate and the shown pages. The editor state provides all of it; panels never see the state
// itself. Editor thread only.
namespace ondrel::editor {

using ondrel_model::param::ParamIndex;

// The parameters as panels read and change them.
class Parameters {
public:
    // Values, specifications, and what dimming predicates look at.
    virtual const ondrel_model::model::Model& model() const = 0;
    // Runs op(edit) on an Edit of origin Ui, then sends what it changed to the audio side.
    template <class Op>
    void edit(Op&& op) {
        run_edit(op);
    }

protected:
    ~Parameters() = default;
    virtual void run_edit(base::FnRef<void(ondrel_model::model::Edit&)> op) = 0;
};

// Operations for `Parameters::edit`, each run on an Edit of origin Ui.
namespace op {
using ondrel_model::model::Edit;
inline auto begin(ParamIndex p) {
    return [p](Edit& e) { e.begin(p); };
}
inline auto end(ParamIndex p) {
    return [p](Edit& e) { e.end(p); };
}
inline auto set_normalised(ParamIndex p, float position) {
    return [=](Edit& e) { e.set_normalized(p, position); };
}
inline auto reset(ParamIndex p) {
    return [p](Edit& e) { e.reset(p); };
}
inline auto set_once(ParamIndex p, float value) {
    return [=](Edit& e) {
        e.begin(p);
        e.set(p, value);
        e.end(p);
    };
}
inline auto set_normalised_once(ParamIndex p, float position) {
    return [=](Edit& e) {
        e.begin(p);
        e.set_normalized(p, position);
        e.end(p);
    };
}
// One undo group: the setter's own edits when there is one, else a plain gesture on p.
inline auto set_through(ParamIndex p, float value, std::function<void(Edit&, float)> setter) {
    return [p, value, setter = std::move(setter)](Edit& e) {
        e.group([&](Edit& g) {
            if (setter) {
                setter(g, value);
            } else {
                g.begin(p);
                g.set(p, value);
                g.end(p);
            }
        });
    };
}
template <class F>
auto group(F f) {
    return [f = std::move(f)](Edit& e) mutable { e.group(f); };
}
}  // namespace op

// What the view hands every panel call: made afresh from the editor state for each call and
// never kept by a panel.
class PanelContext final : public panel::Context {
public:
    PanelContext(Parameters& params, PresetSession& session, Sound& sound) noexcept
        : params(params), session(session), sound(sound) {}

    Parameters& params;
    PresetSession& session;
    Sound& sound;  // what the session's operations act on
};

// What a control's panel is built from: the parameters as they stand, the faceplate (its size
// places the panel) and the page each group shows.
struct PanelSetup {
    const ondrel_model::model::Model& model;
    const ondrel_core::layout::Layout& layout;
    std::span<const std::uint16_t> pages;
};

}  // namespace ondrel::editor
