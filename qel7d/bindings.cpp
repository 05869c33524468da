/*
 * Binds the editor's controls to parameters: knobs, faders, toggles and radios come from the model
 * library, while the rocker and the cutoff fader are defined here. Each maker wraps its binding in
 * Shown when the parameter index is below TIPLESS_FIRST. CutoffFader hands events to its inner
 * fader until tuned(model) holds, then moves the cutoff in whole semitones using the geometry it
 * copied in attach. Single changes go through layers::set; a tuned drag uses the Edit's begin, set
 * and end.
 */
#include "qel7d/bindings.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/numbers.h"
#include "qel7d/layers.h"
#include "qel7d/messages.h"
#include "qel7d/params.h"
#include "qel7d/value_text.h"

namespace qel7d::controls {
namespace {

namespace ev = ondrel_core::gesture::event;
using ondrel_model::binding::ParamFader;
using ondrel_model::binding::ParamKnob;
using ondrel_model::binding::ParamRadio;
using ondrel_model::binding::ParamToggle;
using Tag = ondrel_model::binding::ControlKind::Tag;

using ondrel_model::value_drag::FINE_FACTOR;
using ondrel_model::value_drag::WHEEL_STEP;
constexpr float KNOB_PIXELS = 200.0f;

// Notes 12 to 60 (C0 to C4) span a tuned fader.
constexpr float LOWEST_NOTE = 12.0f;
constexpr float NOTE_SPAN = 48.0f;

template <class B>
BoxedBinding shown_if_param(ParamIndex id, B inner) {
    // Indices from TIPLESS_FIRST on get the bare binding with no Shown wrapper.
    if (id < TIPLESS_FIRST) return std::make_unique<Shown<B>>(id, std::move(inner));
    return std::make_unique<B>(std::move(inner));
}

}  // namespace

std::string tip(std::span<const float> values, ParamIndex id) {
    // The index is checked before PARAMS is indexed.
    check_index(id, PARAMS.size());
    return fmt::format(fmt::runtime(messages::TIP_PARAM), PARAMS[id].name, display_text(values, id));
}

// ---- Rocker ----

void Rocker::on_event(const ControlEvent& event, Edit& edit) {
    const float v = edit.model().value(param_);
    float next = v;
    if (const auto* c = std::get_if<ev::Click>(&event)) {
        if (c->modifiers.command != 0) {
            edit.reset(param_);
            return;
        }
        // A click flips the value: 0 becomes 1, 1 becomes 0, and 0.3 becomes 0.7.
        next = base::clamp01(1.0f - v);
    } else if (const auto* w = std::get_if<ev::Wheel>(&event)) {
        const float d = w->delta.y;
        // Wheel up drives the value to 0 and wheel down to 1; a zero delta leaves next equal to v.
        if (d > 0.0f) next = base::clamp01(v - 1.0f);
        else if (d < 0.0f) next = base::clamp01(v + 1.0f);
    }
    // Writes only on a real change, so a wheel turn at an end makes no edit.
    if (next != v) layers::set(edit, param_, next);
}

WidgetState Rocker::display(const Model& model) const {
    WidgetState s;
    s.value = model.get_normalized(param_);
    s.steps = 2;
    return s;
}

AttachResult Rocker::attach(const Control& control, ParamTable specs, const Layout&) {
    const auto spec = ondrel_model::binding::spec_of(specs, param_);
    if (!spec) return spec.message;
    if (control.kind.tag != Tag::Toggle)
        return fmt::format(fmt::runtime(messages::ROCKER_WRONG_KIND), control.kind.name());
    const auto& kind = spec.spec->kind;
    // Continuous parameters are refused, and so are stepped ones whose label count is not exactly
    // two.
    if (kind.is_continuous() || (kind.is_stepped() && kind.labels.size() != 2))
        return fmt::format(fmt::runtime(messages::ROCKER_NOT_TWO), spec.spec->name);
    return std::nullopt;
}

// ---- CutoffFader ----

CutoffFader::CutoffFader(ParamIndex cutoff, ParamIndex tuned)
    : inner_(cutoff, FINE_FACTOR, WHEEL_STEP), ids_{cutoff, tuned} {}

float CutoffFader::tuned_position(float hz) noexcept {
    // The cutoff in Hz becomes a MIDI note, then a fader position: 65.4 Hz is note 36, giving (36
    // - 12) / 48 = 0.5, while 440 Hz is note 69, giving 1.1875, which clamps to 1. The max keeps
    // log2 away from zero and negative input.
    const float note = 12.0f * std::log2(std::max(hz, 0.000001f) / 440.0f) + 69.0f;
    return base::clamp01((note - LOWEST_NOTE) / NOTE_SPAN);
}

float CutoffFader::tuned_hz(float position) noexcept {
    // Rounds to a whole note, so position 0.51 becomes note 36.48, then 36, then about 65.4 Hz.
    const float note = std::round(base::clamp01(position) * NOTE_SPAN + LOWEST_NOTE);
    return 440.0f * std::exp2((note - 69.0f) / 12.0f);
}

void CutoffFader::on_event(const ControlEvent& event, Edit& edit) {
    const Model& model = edit.model();
    // A tuned drag that is still running stays here even if tuned(model) turns false, so the begin
    // it made is matched by an end.
    if (!tuned_drag_ && !tuned(model)) {
        jump_.disarm();
        inner_.on_event(event, edit);
        return;
    }
    const ParamIndex cutoff = ids_[0];
    const float at = tuned_position(model.value(cutoff));
    if (const auto* p = std::get_if<ev::Press>(&event)) {
        jump_.press(*p, geometry_, at);
    } else if (const auto* c = std::get_if<ev::Click>(&event)) {
        const std::optional<float> to = jump_.take();
        if (ondrel_model::binding::resets(*c)) {
            edit.reset(cutoff);
        } else if (to) {
            layers::set(edit, cutoff, tuned_hz(*to));
        }
    } else if (std::holds_alternative<ev::DragBegin>(event)) {
        jump_.disarm();
        edit.begin(cutoff);
        tuned_drag_ = true;
        // The drag position is kept unrounded, so small offsets add up across Drag events; only
        // the output passes through tuned_hz's rounding.
        tuned_drag_position_ = at;
    } else if (const auto* d = std::get_if<ev::Drag>(&event)) {
        if (!tuned_drag_) {
            inner_.on_event(event, edit);
        } else if (geometry_) {
            const ondrel_model::value_drag::ValueDrag drag{geometry_->travel()};
            tuned_drag_position_ = base::clamp01(tuned_drag_position_ + drag.offset(-d->delta.y, d->modifiers));
            edit.set(cutoff, tuned_hz(tuned_drag_position_));
        }
    } else if (std::holds_alternative<ev::DragEnd>(event)) {
        // Ends the edit only when this fader began it; otherwise the drag end belongs to the inner
        // fader.
        if (std::exchange(tuned_drag_, false)) edit.end(cutoff);
        else inner_.on_event(event, edit);
    } else if (const auto* w = std::get_if<ev::Wheel>(&event)) {
        const float d = w->delta.y;
        // One wheel notch moves the position by 1/48, one semitone, before rounding.
        if (d > 0.0f) layers::set(edit, cutoff, tuned_hz(at + 1.0f / NOTE_SPAN));
        else if (d < 0.0f) layers::set(edit, cutoff, tuned_hz(at - 1.0f / NOTE_SPAN));
    }
}

WidgetState CutoffFader::display(const Model& model) const {
    if (!tuned(model)) return inner_.display(model);
    WidgetState s;
    s.value = tuned_position(model.value(ids_[0]));
    return s;
}

AttachResult CutoffFader::attach(const Control& control, ParamTable specs, const Layout& layout) {
    if (auto refused = inner_.attach(control, specs, layout)) return refused;
    // Geometry is copied only once the inner fader has accepted the control.
    geometry_ = inner_.geometry();
    return std::nullopt;
}

// ---- makers ----

BoxedBinding knob(ParamIndex id) { return shown_if_param(id, ParamKnob(id, KNOB_PIXELS, FINE_FACTOR, WHEEL_STEP)); }
BoxedBinding fader(ParamIndex id) { return shown_if_param(id, ParamFader(id, FINE_FACTOR, WHEEL_STEP)); }
BoxedBinding toggle(ParamIndex id) { return shown_if_param(id, ParamToggle(id)); }
BoxedBinding rocker(ParamIndex id) { return shown_if_param(id, Rocker(id)); }
BoxedBinding radio(ParamIndex id) { return shown_if_param(id, ParamRadio(id)); }

BoxedBinding cutoff_fader(std::uint32_t layer) {
    const ParamIndex cutoff = patch(layer, ParamId::CUTOFF);
    // The tuned parameter of the same layer is passed as the fader's second index.
    return std::make_unique<Shown<CutoffFader>>(cutoff, CutoffFader(cutoff, patch(layer, ParamId::CUTOFF_TUNED)));
}

BoxedBinding layer2_switch() {
    static constexpr ParamIndex LAYER2[] = {key(0)};
    return ondrel_model::binding::from_fn(
        LAYER2,
        [id = key(0)](const ControlEvent& event, Edit& edit) {
            if (std::holds_alternative<ev::Click>(event))
                layers::set(edit, id, edit.model().value(id) < 0.5f ? 1.0f : 0.0f);
        },
        [id = key(0)](const Model& model) {
            WidgetState s;
            s.value = model.value(id);
            return s;
        });
}

BoxedBinding dim(BoxedBinding binding, DimRule rule) {
    // The rule's predicate receives the model's full value list, while rule.inputs is passed
    // separately.
    return ondrel_model::binding::dimmed_when(std::move(binding), rule.inputs,
                                              [predicate = std::move(rule.predicate)](const Model& model) {
                                                  return predicate(model.values());
                                              });
}

}  // namespace qel7d::controls
