/*
 * Implements the stock bindings that turn control gestures into model edits or editor requests and
 * report what each control shows. Parameter bindings bracket each change as begin, set or
 * set_normalized, then end, so one gesture forms one edit. Command bindings only issue requests
 * after attach has recorded their control id. attach also fills state that later events and
 * display read: step counts, fader geometry, radio position and the preset rectangle. The wrappers
 * forward to an inner binding and change only the description, the dimming or the watched
 * parameters.
 */
#include "ondrel-model/binding.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "ondrel-model/model_messages.h"

namespace ondrel_model::binding {

namespace m = messages;
namespace ev = ondrel_core::gesture::event;
using Tag = ControlKind::Tag;

namespace {

std::string num(std::size_t n) { return std::to_string(n); }

bool is_bipolar_drawn(const ParamSpec& s) { return s.taper.kind == param::Taper::Kind::Bipolar; }

// Non-stepped parameters give 0. Stepped ones give their label count, clamped to fit uint16_t. A
// stepped parameter with one label gives 1, which wheel treats as continuous because it needs at
// least 2.
std::uint16_t step_count(const ParamSpec& s) {
    if (!s.kind.is_stepped()) return 0;
    return static_cast<std::uint16_t>(std::min<std::size_t>(s.kind.labels.size(), 65535));
}

// Shared by knob and fader: a wheel line is one gesture. Stepped parameters move one position per
// event in the direction of the wheel; continuous ones by `step` of the range per line.
void wheel(Edit& edit, ParamIndex param, const ev::Wheel& w, std::uint16_t steps, float fine, float step) {
    const float lines = w.delta.y;
    // A zero or NaN delta returns before begin, so no empty gesture is opened.
    if (lines == 0.0f || std::isnan(lines)) return;
    // The modifier-scaled fine factor only affects the continuous branch; stepped moves ignore it.
    const float f = value_drag::scale(w.modifiers, fine);
    edit.begin(param);
    // Stepped: exactly one value unit per event, whatever the line count. For example, value 2
    // with 3 lines up gives 3.
    if (steps >= 2) {
        const float v = edit.model().value(param);
        edit.set(param, lines > 0.0f ? v + 1.0f : v - 1.0f);
    } else {
        // Continuous: normalized 0.5, 2 lines, step 0.05 and factor 1 give 0.6.
        edit.set_normalized(param, edit.get_normalized(param) + f * lines * step);
    }
    edit.end(param);
}

// Checks shared by knob and fader: the parameter exists, the control kind fits, no toggles.
AttachResult continuous_attach(std::string_view name, Tag expected, const Control& control, ParamTable specs,
                               ParamIndex param, std::uint16_t& steps) {
    // The checks run in a fixed order: parameter exists, then control kind, then no toggle.
    // `steps` is written only when all of them pass.
    const SpecOf spec = spec_of(specs, param);
    if (!spec) return spec.message;
    if (auto refused = control_is(name, control, ControlKind::of(expected))) return refused;
    if (spec.spec->kind.is_toggle()) return m::fill(m::BIND_DISCRETE, {name, spec.spec->name, m::A_TOGGLE, name});
    steps = step_count(*spec.spec);
    return std::nullopt;
}

}  // namespace

AttachResult control_is(std::string_view binding, const Control& control, ControlKind expected) {
    // Matching tags are enough, except for radio items and tabs, which must also match position
    // and group. A binding expecting item 2 of a group refuses item 3.
    bool same = control.kind.tag == expected.tag;
    if (same && (expected.tag == Tag::Radio || expected.tag == Tag::Tab))
        same = control.kind.position == expected.position && control.kind.group == expected.group;
    if (same) return std::nullopt;
    const std::string_view kind = control.kind.name();
    return m::fill(m::BIND_WRONG_KIND, {kind, binding, expected.name(), kind});
}

SpecOf spec_of(ParamTable specs, ParamIndex index) {
    // An index past the table gives a null spec plus a message naming the index and the table
    // size, such as 7 of 5.
    if (index < specs.size()) return {&specs[index], {}};
    return {nullptr, m::fill(m::BIND_NO_PARAM, {num(index), num(specs.size())})};
}

// A count above 1 covers double and later clicks; any nonzero command modifier also resets.
bool resets(const ev::Click& c) noexcept { return c.count > 1 || c.modifiers.command != 0; }

// ---- FaderJump ----

void FaderJump::press(const ev::Press& press, const std::optional<FaderGeometry>& geometry, float shown) noexcept {
    // Presses of other buttons return early and leave an earlier arm in place.
    if (press.button != ondrel_core::input::Button::Left) return;
    // Pressing on the cap, drawn at `shown`, disarms, and so does missing geometry. Only a press
    // off the cap arms.
    armed_ = geometry && !geometry->cap_rect(shown).contains(press.position);
    // The target comes from the vertical position alone.
    if (armed_) to_ = geometry->value_at(press.position.y);
}

std::optional<float> FaderJump::take() noexcept {
    // The exchange clears the arm, so a second take returns nothing.
    if (!std::exchange(armed_, false)) return std::nullopt;
    return to_;
}

// ---- ParamKnob ----

void ParamKnob::on_event(const ControlEvent& event, Edit& edit) {
    // DragBegin opens the gesture and seeds position_ from the current normalized value.
    if (std::get_if<ev::DragBegin>(&event)) {
        edit.begin(param_);
        dragging_ = true;
        position_ = edit.get_normalized(param_);
    } else if (const auto* d = std::get_if<ev::Drag>(&event)) {
        // A drag with no DragBegin before it is ignored.
        if (!dragging_) return;
        // Moves accumulate on position_ rather than on a fresh read of the model, so rounding by a
        // stepped parameter cannot swallow small moves. Negative delta.y, an upward move, raises
        // the value.
        position_ = drag_.moved(position_, -d->delta.y, d->modifiers);
        edit.set_normalized(param_, position_);
    } else if (std::get_if<ev::DragEnd>(&event)) {
        if (!dragging_) return;
        dragging_ = false;
        edit.end(param_);
    } else if (const auto* c = std::get_if<ev::Click>(&event)) {
        // A plain single click does nothing on a knob.
        if (resets(*c)) edit.reset(param_);
    } else if (const auto* w = std::get_if<ev::Wheel>(&event)) {
        wheel(edit, param_, *w, steps_, drag_.fine, wheel_step_);
    }
}

WidgetState ParamKnob::display(const Model& model) const {
    WidgetState s;
    s.value = model.get_normalized(param_);
    // Only continuous knobs get an origin: 0.5 for a bipolar taper, else 0. Stepped knobs keep the
    // default.
    if (steps_ == 0) s.origin = is_bipolar_drawn(model.specs()[param_]) ? 0.5f : 0.0f;
    s.steps = steps_;
    return s;
}

AttachResult ParamKnob::attach(const Control& control, ParamTable specs, const Layout&) {
    // Also writes steps_, which wheel and display read later.
    return continuous_attach("ParamKnob", Tag::Knob, control, specs, param_, steps_);
}

// ---- ParamFader ----

void ParamFader::on_event(const ControlEvent& event, Edit& edit) {
    if (const auto* p = std::get_if<ev::Press>(&event)) {
        // The cap rectangle is built at the currently shown value, so the hit test matches what is
        // drawn.
        jump_.press(*p, geometry_, edit.get_normalized(param_));
    } else if (const auto* c = std::get_if<ev::Click>(&event)) {
        // take runs before the reset test, so every click disarms, even one that resets.
        const std::optional<float> to = jump_.take();
        if (resets(*c)) {
            edit.reset(param_);
        } else if (to) {
            // The jump is its own begin/end gesture.
            edit.begin(param_);
            edit.set_normalized(param_, *to);
            edit.end(param_);
        }
    } else if (std::get_if<ev::DragBegin>(&event)) {
        // A drag cancels any pending jump.
        jump_.disarm();
        edit.begin(param_);
        dragging_ = true;
        position_ = edit.get_normalized(param_);
    } else if (const auto* d = std::get_if<ev::Drag>(&event)) {
        // Without geometry, drags are ignored, but DragEnd still closes the gesture opened by
        // DragBegin.
        if (!dragging_ || !geometry_) return;
        position_ =
            value_drag::ValueDrag{geometry_->travel(), fine_factor_}.moved(position_, -d->delta.y, d->modifiers);
        edit.set_normalized(param_, position_);
    } else if (std::get_if<ev::DragEnd>(&event)) {
        if (!dragging_) return;
        dragging_ = false;
        edit.end(param_);
    } else if (const auto* w = std::get_if<ev::Wheel>(&event)) {
        wheel(edit, param_, *w, steps_, fine_factor_, wheel_step_);
    }
}

WidgetState ParamFader::display(const Model& model) const {
    WidgetState s;
    // The fader reports only the value, with no steps or origin.
    s.value = model.get_normalized(param_);
    return s;
}

AttachResult ParamFader::attach(const Control& control, ParamTable specs, const Layout&) {
    if (auto refused = continuous_attach("ParamFader", Tag::Fader, control, specs, param_, steps_)) return refused;
    const Rect r = control.rect;
    // The cap length is the smaller of 60% of the width and 25% of the height. A 20×200 rect gives
    // min(12, 50) = 12.
    geometry_ = FaderGeometry{r, std::min(0.6f * r.w, 0.25f * r.h)};
    return std::nullopt;
}

// ---- ParamRadio ----

void ParamRadio::on_event(const ControlEvent& event, Edit& edit) {
    if (!std::get_if<ev::Click>(&event)) return;
    const float target = position_;
    // Clicking the item that is already selected opens no gesture.
    if (edit.model().value(param_) == target) return;
    edit.begin(param_);
    edit.set(param_, target);
    edit.end(param_);
}

WidgetState ParamRadio::display(const Model& model) const {
    WidgetState s;
    // The item is lit only on an exact match of value and position. Steps 2 draws it as two-state.
    s.value = model.value(param_) == static_cast<float>(position_) ? 1.0f : 0.0f;
    s.steps = 2;
    return s;
}

AttachResult ParamRadio::attach(const Control& control, ParamTable specs, const Layout& layout) {
    const SpecOf spec = spec_of(specs, param_);
    if (!spec) return spec.message;
    if (control.kind.tag != Tag::Radio) {
        const std::string_view kind = control.kind.name();
        return m::fill(m::BIND_NOT_RADIO, {kind, kind});
    }
    const std::string_view group = control.kind.group;
    // Counts the items in this control's group, to compare with the label count below.
    const std::size_t n = layout.radio_group(group).size();
    if (!spec.spec->kind.is_stepped()) return m::fill(m::BIND_RADIO_NOT_STEPPED, {spec.spec->name, group});
    const std::size_t labels = spec.spec->kind.labels.size();
    // For example, a group of 3 items bound to a parameter with 4 labels is refused.
    if (labels != n) return m::fill(m::BIND_RADIO_COUNT, {group, num(n), spec.spec->name, num(labels)});
    position_ = control.kind.position;
    return std::nullopt;
}

// ---- ParamToggle ----

void ParamToggle::on_event(const ControlEvent& event, Edit& edit) {
    if (!std::get_if<ev::Click>(&event)) return;
    edit.begin(param_);
    // Rounding first makes every click flip: 0.3 rounds to 0 and becomes 1; 0.7 rounds to 1 and
    // becomes 0.
    edit.set_normalized(param_, 1.0f - std::round(edit.get_normalized(param_)));
    edit.end(param_);
}

WidgetState ParamToggle::display(const Model& model) const {
    WidgetState s;
    s.value = model.get_normalized(param_);
    s.steps = 2;
    return s;
}

AttachResult ParamToggle::attach(const Control& control, ParamTable specs, const Layout&) {
    const SpecOf spec = spec_of(specs, param_);
    if (!spec) return spec.message;
    const std::string_view kind = control.kind.name();
    if (control.kind.tag != Tag::Toggle && control.kind.tag != Tag::Button)
        return m::fill(m::BIND_NOT_TOGGLE_CONTROL, {kind, kind});
    // A skin is optional, but when present it must have exactly two frames.
    if (control.skin != nullptr && control.skin->frames.size() != 2) {
        const std::string frames = num(control.skin->frames.size());
        return m::fill(m::BIND_TOGGLE_SKIN, {control.skin->name, frames, frames});
    }
    if (!spec.spec->kind.is_toggle()) return m::fill(m::BIND_NOT_TOGGLE_PARAM, {spec.spec->name});
    return std::nullopt;
}

// ---- TabButton ----

void TabButton::on_event(const ControlEvent& event, Edit& edit) {
    // Acts on the press, not the click, and only once attached.
    if (std::get_if<ev::Press>(&event) && attached_) edit.request(request::ShowPage{control_});
}

WidgetState TabButton::display(const Model& model) const {
    WidgetState s;
    // With no parameter the tab is never lit. Otherwise the raw value must reach 0.5.
    s.value = param_ && model.value(*param_) >= 0.5f ? 1.0f : 0.0f;
    return s;
}

std::span<const ParamIndex> TabButton::params() const {
    // A one-element span over the optional's stored index.
    if (param_) return {&*param_, 1};
    return {};
}

AttachResult TabButton::attach(const Control& control, ParamTable, const Layout&) {
    if (control.kind.tag != Tag::Tab) {
        const std::string_view kind = control.kind.name();
        return m::fill(m::BIND_NOT_TAB, {kind, kind});
    }
    attached_ = true;
    control_ = control.id;
    return std::nullopt;
}

// ---- PresetButton ----

void PresetButton::on_event(const ControlEvent& event, Edit& edit) {
    if (const auto* p = std::get_if<ev::Press>(&event)) {
        // The edge zone is a quarter of the width, capped at 16: width 200 gives 16, width 40
        // gives 10.
        const float e = std::min(rect_.w / 4.0f, 16.0f);
        const float x = p->position.x;
        // Left of x + e steps back (-1), from right − e on steps forward (+1), and anything
        // between browses (0).
        zone_ = x < rect_.x + e ? -1 : (x >= rect_.x + rect_.w - e ? 1 : 0);
    } else if (std::get_if<ev::Click>(&event) && attached_) {
        if (zone_ == 0) edit.request(request::Presets{control_});
        else edit.request(request::PresetStep{zone_ > 0});
    }
}

AttachResult PresetButton::attach(const Control& control, ParamTable, const Layout&) {
    if (auto refused = control_is("PresetButton", control, ControlKind::of(Tag::Preset))) return refused;
    attached_ = true;
    control_ = control.id;
    rect_ = control.rect;
    return std::nullopt;
}

// ---- PresetCommand ----

void PresetCommand::on_event(const ControlEvent& event, Edit& edit) {
    if (!std::get_if<ev::Click>(&event) || !attached_) return;
    using C = PresetCommandKind;
    switch (command_) {
        case C::Save: edit.request(request::PresetSave{}); break;
        case C::SaveAs: edit.request(request::PresetSaveAs{}); break;
        case C::Init: edit.request(request::PresetInit{}); break;
        case C::Random: edit.request(request::PresetRandomise{}); break;
        case C::Previous: edit.request(request::PresetStep{false}); break;
        case C::Next: edit.request(request::PresetStep{true}); break;
        case C::Browse: edit.request(request::Presets{control_}); break;
    }
}

std::optional<std::string> PresetCommand::describe(const Model&) const {
    // The command's enumerator indexes the caption table; an index past its end gives no
    // description.
    const auto i = static_cast<std::size_t>(command_);
    if (i >= std::size(m::PRESET_COMMAND_CAPTIONS)) return std::nullopt;
    return std::string(m::PRESET_COMMAND_CAPTIONS[i]);
}

AttachResult PresetCommand::attach(const Control& control, ParamTable, const Layout&) {
    if (auto refused = control_is("PresetCommand", control, ControlKind::of(Tag::Action))) return refused;
    attached_ = true;
    control_ = control.id;
    return std::nullopt;
}

// ---- PanelButton ----

void PanelButton::on_event(const ControlEvent& event, Edit& edit) {
    if (std::get_if<ev::Click>(&event) && attached_) edit.request(request::Panel{control_});
}

WidgetState PanelButton::display(const Model& model) const {
    WidgetState s;
    // An empty predicate means never lit.
    s.value = lit_ && lit_(model) ? 1.0f : 0.0f;
    return s;
}

AttachResult PanelButton::attach(const Control& control, ParamTable, const Layout&) {
    if (control.kind.tag != Tag::Button && control.kind.tag != Tag::Action)
        return m::fill(m::BIND_NOT_PANEL_CONTROL, {control.kind.name()});
    attached_ = true;
    control_ = control.id;
    return std::nullopt;
}

// ---- Unbound ----

AttachResult Unbound::attach(const Control& control, ParamTable, const Layout&) {
    const Tag t = control.kind.tag;
    // Only the display kinds are accepted; every other kind is refused.
    if (t == Tag::Scope || t == Tag::Meter || t == Tag::Canvas) return std::nullopt;
    const std::string_view kind = control.kind.name();
    return m::fill(m::BIND_NOT_DISPLAY, {kind, kind});
}

// ---- wrappers ----

std::optional<std::string> Described::describe(const Model& model) const {
    if (describe_) {
        // Falls through to the inner binding when there is no function or it returns nothing.
        if (auto text = describe_(model)) return text;
    }
    return inner_->describe(model);
}

WidgetState Dimmed::display(const Model& model) const {
    WidgetState s = inner_->display(model);
    // Every field except dimmed comes from the inner binding.
    s.dimmed = predicate_ && predicate_(model) ? 1 : 0;
    return s;
}

std::unique_ptr<Dimmed> dimmed_when(BoxedBinding binding, std::span<const ParamIndex> extra, ModelPredicate predicate) {
    const auto own = binding->params();
    std::vector<ParamIndex> watched(own.begin(), own.end());
    // Extras are checked against the growing list, so duplicates within `extra` are skipped too.
    // Own {3} with extra {5, 3, 5} gives {3, 5}.
    for (ParamIndex p : extra)
        if (std::find(watched.begin(), watched.end(), p) == watched.end()) watched.push_back(p);
    return std::make_unique<Dimmed>(std::move(watched), std::move(binding), std::move(predicate));
}

std::unique_ptr<FnBinding> from_fn(std::span<const ParamIndex> params, FnBinding::EventFn on_event,
                                   FnBinding::DisplayFn display) {
    // The params are copied into a vector the binding owns.
    return std::make_unique<FnBinding>(std::vector<ParamIndex>(params.begin(), params.end()), std::move(on_event),
                                       std::move(display));
}

}  // namespace ondrel_model::binding
