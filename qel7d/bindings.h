#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "ondrel-model/binding.h"
#include "qel7d/dim_rule.h"
#include "qel7d/ids.h"

// The instrument's own bindings and the makers the control table is written with: parameter
// controls with their tips, the two-position rockers, the cutoff fader that moves in semitones
// while the filter is tuned, the Layer 2 switch and rule-based dimming. Main thread only.
namespace qel7d::controls {

using ondrel_model::binding::AttachResult;
using ondrel_model::binding::Binding;
using ondrel_model::binding::BoxedBinding;
using ondrel_model::binding::Control;
using ondrel_model::binding::ControlEvent;
using ondrel_model::binding::FaderGeometry;
using ondrel_model::binding::Layout;
using ondrel_model::binding::ParamTable;
using ondrel_model::binding::WidgetState;
using ondrel_model::model::Edit;
using ondrel_model::model::Model;

// The first parameter without a tip, for the bindings and the editor alike: matrix routes,
// layer setup and arpeggiators (185 on) have none.
inline constexpr ParamIndex TIPLESS_FIRST = ROUTE_FIRST;

// "{name}  {value text}" of parameter `id`; stops for an id beyond the table.
std::string tip(std::span<const float> values, ParamIndex id);

// Gives a parameter control its tip; everything else is the inner binding's.
template <class B>
class Shown final : public Binding {
public:
    Shown(ParamIndex shown, B inner) : shown_(shown), inner_(std::move(inner)) {}

    void on_event(const ControlEvent& event, Edit& edit) override { inner_.on_event(event, edit); }
    WidgetState display(const Model& model) const override { return inner_.display(model); }
    std::span<const ParamIndex> params() const override { return inner_.params(); }
    std::optional<std::string> describe(const Model& model) const override { return tip(model.values(), shown_); }
    AttachResult attach(const Control& c, ParamTable s, const Layout& l) override { return inner_.attach(c, s, l); }

    ParamIndex shown() const noexcept { return shown_; }
    const B& inner() const noexcept { return inner_; }

private:
    ParamIndex shown_;
    B inner_;
};

// A two-position rocker switch over a toggle or a two-label parameter: a click flips it, a wheel
// line steps towards its end, command-click resets it. It does not drag.
class Rocker final : public Binding {
public:
    explicit Rocker(ParamIndex param) : param_(param) {}

    void on_event(const ControlEvent& event, Edit& edit) override;
    WidgetState display(const Model& model) const override;
    std::span<const ParamIndex> params() const override { return {&param_, 1}; }
    AttachResult attach(const Control& control, ParamTable specs, const Layout& layout) override;

private:
    ParamIndex param_;
};

// The filter cutoff fader. While its Tuned switch is on it spans notes 12 to 60 (C0 to C4) and
// writes whole-semitone frequencies; otherwise it is the stock continuous fader. A tuned drag
// stays tuned to its end even if Tuned is switched off meanwhile.
class CutoffFader final : public Binding {
public:
    CutoffFader(ParamIndex cutoff, ParamIndex tuned);

    // Fader position of a frequency: notes 12 to 60 over 0 to 1, clamped.
    static float tuned_position(float hz) noexcept;
    // The whole-semitone frequency at a position (rounded half away from zero).
    static float tuned_hz(float position) noexcept;

    void on_event(const ControlEvent& event, Edit& edit) override;
    WidgetState display(const Model& model) const override;
    std::span<const ParamIndex> params() const override { return ids_; }
    AttachResult attach(const Control& control, ParamTable specs, const Layout& layout) override;

private:
    bool tuned(const Model& model) const { return model.value(ids_[1]) >= 0.5f; }

    ondrel_model::binding::ParamFader inner_;
    std::optional<FaderGeometry> geometry_{};
    bool tuned_drag_ = false;
    float tuned_drag_position_ = 0.0f;
    ondrel_model::binding::FaderJump jump_;
    std::array<ParamIndex, 2> ids_;  // cutoff, tuned
};

// Stock bindings as this instrument tunes them, wrapped in Shown below TIPLESS_FIRST (layer and
// global parameters).
BoxedBinding knob(ParamIndex id);
BoxedBinding fader(ParamIndex id);
BoxedBinding toggle(ParamIndex id);
BoxedBinding rocker(ParamIndex id);
BoxedBinding radio(ParamIndex id);
// The cutoff fader of layer 0 or 1, over its Cutoff and Tuned parameters.
BoxedBinding cutoff_fader(std::uint32_t layer);
// The header's "Layer 2" switch: a click turns parameter 377 on below 0.5, else off.
BoxedBinding layer2_switch();
// Draws `binding` dimmed while the rule holds; its inputs are watched too.
BoxedBinding dim(BoxedBinding binding, DimRule rule);

}  // namespace qel7d::controls
