#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ondrel-core/input/gesture.h"
#include "ondrel-core/input/input.h"
#include "ondrel-core/input/layout.h"
#include "ondrel-core/input/widget_state.h"
#include "ondrel-model/model.h"
#include "ondrel-model/param.h"
#include "ondrel-model/value_drag.h"

// A binding ties one faceplate control to the model: it turns the control's gestures into edits
// or requests, tells the view what the control shows, names the parameters it depends on, and
// checks once, when the editor state is built, that it fits its control and the table.
// Main thread only. Bindings are owned boxed objects, one per control.
namespace ondrel_model::binding {

using model::Edit;
using model::Model;
using ondrel_core::geom::Rect;
using ondrel_core::gesture::ControlEvent;
using ondrel_core::input::Cursor;
using ondrel_core::layout::Control;
using ondrel_core::layout::ControlId;
using ondrel_core::layout::ControlKind;
using ondrel_core::layout::Layout;
using ondrel_core::widget::FaderGeometry;
using ondrel_core::widget::WidgetState;
using param::ParamIndex;
using param::ParamSpec;
using param::ParamTable;

// Nothing when the binding fits, else the refusal (the editor state prefixes the control's name).
using AttachResult = std::optional<std::string>;

class Binding {
public:
    virtual ~Binding() = default;

    virtual void on_event(const ControlEvent& event, Edit& edit) = 0;
    // Fills value, origin, steps and dimmed; the view fills the other flags.
    virtual WidgetState display(const Model& model) const = 0;
    // The parameters whose changes must repaint the control.
    virtual std::span<const ParamIndex> params() const = 0;
    virtual std::optional<std::string> describe(const Model&) const { return std::nullopt; }
    // None: the view uses the control kind's cursor.
    virtual std::optional<Cursor> cursor() const { return std::nullopt; }
    [[nodiscard]] virtual AttachResult attach(const Control&, ParamTable, const Layout&) { return std::nullopt; }
};

using BoxedBinding = std::unique_ptr<Binding>;
using ModelPredicate = std::function<bool(const Model&)>;

// The kind check shared by the stock bindings (radio items and tabs also compare item and group).
[[nodiscard]] AttachResult control_is(std::string_view binding, const Control& control, ControlKind expected);

// The ParamSpec at `index`, or the refusal naming the table's length.
struct SpecOf {
    const ParamSpec* spec = nullptr;
    std::string message;
    explicit operator bool() const noexcept { return spec != nullptr; }
};
[[nodiscard]] SpecOf spec_of(ParamTable specs, ParamIndex index);

// A double click or a command-click resets a control.
bool resets(const ondrel_core::gesture::event::Click& click) noexcept;

// The jump of a fader: a left press off its cap arms a jump to the pressed position, and the click
// that follows takes it. A left press on the cap, a drag or any click disarms it; other buttons
// leave it as it is.
class FaderJump {
public:
    // A press, with the cap drawn at `shown` (0 to 1); no geometry arms nothing.
    void press(const ondrel_core::gesture::event::Press& press, const std::optional<FaderGeometry>& geometry,
               float shown) noexcept;
    // The armed position, once; disarms.
    std::optional<float> take() noexcept;
    void disarm() noexcept { armed_ = false; }

private:
    bool armed_ = false;
    float to_ = 0.0f;
};

// ---- parameter bindings ----

// Rotary control: vertical drags over `drag_pixels` cover the range, shift is fine adjustment,
// a double click or command-click resets, a wheel line moves `wheel_step` of the range (one
// position on a stepped parameter).
class ParamKnob final : public Binding {
public:
    explicit ParamKnob(ParamIndex param, float drag_pixels = 200.0f, float fine_factor = value_drag::FINE_FACTOR,
                       float wheel_step = value_drag::WHEEL_STEP)
        : param_(param), drag_{drag_pixels, fine_factor}, wheel_step_(wheel_step) {}

    void on_event(const ControlEvent& event, Edit& edit) override;
    WidgetState display(const Model& model) const override;
    std::span<const ParamIndex> params() const override { return {&param_, 1}; }
    AttachResult attach(const Control& control, ParamTable specs, const Layout& layout) override;

    std::uint16_t steps() const noexcept { return steps_; }
    float position() const noexcept { return position_; }

private:
    ParamIndex param_;
    bool dragging_ = false;
    float position_ = 0.0f;  // own unrounded position, so a stepped knob moves after enough pixels
    value_drag::ValueDrag drag_;
    float wheel_step_;
    std::uint16_t steps_ = 0;
};

// Linear control: drags move the cap over its free track, a press off the cap followed by a
// click jumps there, wheel and reset as the knob.
class ParamFader final : public Binding {
public:
    explicit ParamFader(ParamIndex param, float fine_factor = value_drag::FINE_FACTOR,
                        float wheel_step = value_drag::WHEEL_STEP)
        : param_(param), fine_factor_(fine_factor), wheel_step_(wheel_step) {}

    void on_event(const ControlEvent& event, Edit& edit) override;
    WidgetState display(const Model& model) const override;
    std::span<const ParamIndex> params() const override { return {&param_, 1}; }
    AttachResult attach(const Control& control, ParamTable specs, const Layout& layout) override;

    const std::optional<FaderGeometry>& geometry() const noexcept { return geometry_; }
    std::uint16_t steps() const noexcept { return steps_; }

private:
    ParamIndex param_;
    std::optional<FaderGeometry> geometry_{};
    bool dragging_ = false;
    float position_ = 0.0f;
    FaderJump jump_;
    float fine_factor_;
    float wheel_step_;
    std::uint16_t steps_ = 0;
};

// One item of a radio group; a click selects its position.
class ParamRadio final : public Binding {
public:
    explicit ParamRadio(ParamIndex param) : param_(param) {}

    void on_event(const ControlEvent& event, Edit& edit) override;
    WidgetState display(const Model& model) const override;
    std::span<const ParamIndex> params() const override { return {&param_, 1}; }
    AttachResult attach(const Control& control, ParamTable specs, const Layout& layout) override;

    std::uint16_t position() const noexcept { return position_; }

private:
    ParamIndex param_;
    std::uint16_t position_ = 0;
};

// Two-state switch; every click flips (so a double click flips twice).
class ParamToggle final : public Binding {
public:
    explicit ParamToggle(ParamIndex param) : param_(param) {}

    void on_event(const ControlEvent& event, Edit& edit) override;
    WidgetState display(const Model& model) const override;
    std::span<const ParamIndex> params() const override { return {&param_, 1}; }
    AttachResult attach(const Control& control, ParamTable specs, const Layout& layout) override;

private:
    ParamIndex param_;
};

// ---- command bindings ----

// A page tab: a press asks the editor to show its page; lit while its parameter (if any) is on.
class TabButton final : public Binding {
public:
    explicit TabButton(std::optional<ParamIndex> param = std::nullopt) : param_(param) {}

    void on_event(const ControlEvent& event, Edit& edit) override;
    WidgetState display(const Model& model) const override;
    std::span<const ParamIndex> params() const override;
    AttachResult attach(const Control& control, ParamTable specs, const Layout& layout) override;

private:
    std::optional<ParamIndex> param_;
    bool attached_ = false;
    ControlId control_ = 0;
};

// The preset name field: its ends step to the previous and next preset, its middle browses.
class PresetButton final : public Binding {
public:
    void on_event(const ControlEvent& event, Edit& edit) override;
    WidgetState display(const Model&) const override { return {}; }
    std::span<const ParamIndex> params() const override { return {}; }
    AttachResult attach(const Control& control, ParamTable specs, const Layout& layout) override;

    std::int8_t zone() const noexcept { return zone_; }

private:
    bool attached_ = false;
    ControlId control_ = 0;
    Rect rect_{};
    std::int8_t zone_ = 0;  // -1 previous, 0 browse, +1 next
};

enum class PresetCommandKind : std::uint8_t { Save, SaveAs, Init, Random, Previous, Next, Browse };

class PresetCommand final : public Binding {
public:
    explicit PresetCommand(PresetCommandKind command) : command_(command) {}

    void on_event(const ControlEvent& event, Edit& edit) override;
    WidgetState display(const Model&) const override { return {}; }
    std::span<const ParamIndex> params() const override { return {}; }
    std::optional<std::string> describe(const Model&) const override;
    AttachResult attach(const Control& control, ParamTable specs, const Layout& layout) override;

private:
    bool attached_ = false;
    ControlId control_ = 0;
    PresetCommandKind command_;
};

// A button or action that asks the editor for the panel registered for its control; lit while
// `lit` holds.
class PanelButton final : public Binding {
public:
    PanelButton(std::span<const ParamIndex> params, ModelPredicate lit) : params_(params), lit_(std::move(lit)) {}

    void on_event(const ControlEvent& event, Edit& edit) override;
    WidgetState display(const Model& model) const override;
    std::span<const ParamIndex> params() const override { return params_; }
    AttachResult attach(const Control& control, ParamTable specs, const Layout& layout) override;

private:
    std::span<const ParamIndex> params_;  // constant data
    ModelPredicate lit_;
    bool attached_ = false;
    ControlId control_ = 0;
};

// Display-only controls (scope, meter, canvas).
class Unbound final : public Binding {
public:
    void on_event(const ControlEvent&, Edit&) override {}
    WidgetState display(const Model&) const override { return {}; }
    std::span<const ParamIndex> params() const override { return {}; }
    AttachResult attach(const Control& control, ParamTable specs, const Layout& layout) override;
};

// ---- wrappers ----

// Adds a description; falls back to the inner binding's when the function gives none.
class Described final : public Binding {
public:
    using DescribeFn = std::function<std::optional<std::string>(const Model&)>;
    Described(DescribeFn describe, BoxedBinding inner) : describe_(std::move(describe)), inner_(std::move(inner)) {}

    void on_event(const ControlEvent& event, Edit& edit) override { inner_->on_event(event, edit); }
    WidgetState display(const Model& model) const override { return inner_->display(model); }
    std::span<const ParamIndex> params() const override { return inner_->params(); }
    std::optional<std::string> describe(const Model& model) const override;
    std::optional<Cursor> cursor() const override { return inner_->cursor(); }
    AttachResult attach(const Control& c, ParamTable s, const Layout& l) override { return inner_->attach(c, s, l); }

private:
    DescribeFn describe_;
    BoxedBinding inner_;
};

// Shows the inner binding dimmed while the predicate holds; a dimmed control still works.
class Dimmed final : public Binding {
public:
    Dimmed(std::vector<ParamIndex> watched, BoxedBinding inner, ModelPredicate predicate)
        : watched_(std::move(watched)), inner_(std::move(inner)), predicate_(std::move(predicate)) {}

    void on_event(const ControlEvent& event, Edit& edit) override { inner_->on_event(event, edit); }
    WidgetState display(const Model& model) const override;
    std::span<const ParamIndex> params() const override { return watched_; }
    std::optional<std::string> describe(const Model& model) const override { return inner_->describe(model); }
    std::optional<Cursor> cursor() const override { return inner_->cursor(); }
    AttachResult attach(const Control& c, ParamTable s, const Layout& l) override { return inner_->attach(c, s, l); }

private:
    std::vector<ParamIndex> watched_;
    BoxedBinding inner_;
    ModelPredicate predicate_;
};

// watched = the binding's own params, then each extra one not yet listed, in order.
[[nodiscard]] std::unique_ptr<Dimmed> dimmed_when(BoxedBinding binding, std::span<const ParamIndex> extra,
                                                  ModelPredicate predicate);

// A binding made of two functions; accepts every control.
class FnBinding final : public Binding {
public:
    using EventFn = std::function<void(const ControlEvent&, Edit&)>;
    using DisplayFn = std::function<WidgetState(const Model&)>;
    FnBinding(std::vector<ParamIndex> params, EventFn on_event, DisplayFn display)
        : params_(std::move(params)), on_event_(std::move(on_event)), display_(std::move(display)) {}

    void on_event(const ControlEvent& event, Edit& edit) override { on_event_(event, edit); }
    WidgetState display(const Model& model) const override { return display_(model); }
    std::span<const ParamIndex> params() const override { return params_; }

private:
    std::vector<ParamIndex> params_;
    EventFn on_event_;
    DisplayFn display_;
};

[[nodiscard]] std::unique_ptr<FnBinding> from_fn(std::span<const ParamIndex> params, FnBinding::EventFn on_event,
                                                 FnBinding::DisplayFn display);

}  // namespace ondrel_model::binding
