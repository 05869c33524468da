#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>

#include "base/shared.h"
#include "ondrel-model/binding.h"
#include "ondrel/editor/editor_state.h"
#include "qel7d/ids.h"

// The edited layer: which of the two layers the user works on, also while the effects page is
// shown. One shared cell per editor state; the layer tabs and the Random buttons write it, the
// randomiser and the layer commands read it. Main thread only; not saved with the project.
namespace qel7d::layers {

using ondrel_model::binding::Binding;
using ondrel_model::binding::BoxedBinding;
using ondrel_model::binding::Described;
using ondrel_model::binding::TabButton;
using ondrel_model::model::Edit;
using ondrel_model::param::ParamIndex;

inline constexpr std::size_t LAYER_PARAM_SET = 178;

// A single-threaded shared cell: copies share the one value.
class EditLayer {
public:
    EditLayer() : cell_(base::Shared<std::uint32_t>::make(0u)) {}

    std::uint32_t get() const;
    void set(std::uint32_t layer) const;
    bool same_cell(const EditLayer& other) const noexcept { return cell_.same_as(other.cell_); }
    std::size_t holders() const noexcept { return cell_.use_count(); }

    // A layer tab over `button`: a press makes `layer` the edited layer, then shows the page.
    BoxedBinding tab(TabButton button, std::uint32_t layer) const;
    // A Random button: a press makes `layer` the edited layer before the command is queued.
    BoxedBinding noting(Described button, std::uint32_t layer) const;

private:
    base::Shared<std::uint32_t> cell_;
};

// Writes the edited layer on every press, then hands the event on; everything else is the wrapped
// binding's.
template <class Inner>
class LayerTab final : public Binding {
public:
    LayerTab(std::uint32_t layer, EditLayer cell, Inner inner)
        : layer_(layer), cell_(std::move(cell)), inner_(std::move(inner)) {}

    void on_event(const ondrel_model::binding::ControlEvent& event, Edit& edit) override {
        if (std::holds_alternative<ondrel_core::gesture::event::Press>(event)) cell_.set(layer_);
        inner_.on_event(event, edit);
    }
    ondrel_model::binding::WidgetState display(const ondrel_model::model::Model& model) const override {
        return inner_.display(model);
    }
    std::span<const ParamIndex> params() const override { return inner_.params(); }
    std::optional<std::string> describe(const ondrel_model::model::Model& model) const override {
        return inner_.describe(model);
    }
    ondrel_model::binding::AttachResult attach(const ondrel_model::binding::Control& c,
                                               ondrel_model::binding::ParamTable s,
                                               const ondrel_model::binding::Layout& l) override {
        return inner_.attach(c, s, l);
    }

    std::uint32_t layer() const noexcept { return layer_; }

private:
    std::uint32_t layer_;
    EditLayer cell_;
    Inner inner_;
};

// A layer command button ("copy_layer", "reset_layer"): opens its control's panel, never lit.
BoxedBinding key_binding(Described::DescribeFn text);

// Layer 0 or 1: its 75 layer parameters, its 96 route parameters slot by slot, its 7
// arpeggiator parameters.
std::array<ParamIndex, LAYER_PARAM_SET> layer_params(std::uint32_t layer);

// The editor state's page hook: showing a layer page (page 0 or 1 of group 0), by a tab or by
// restored UI pairs, makes that layer the edited one; the effects page leaves it.
std::function<void(ondrel::editor::EditorState&, std::uint16_t, std::uint16_t)> follow_pages(EditLayer cell);

// One gesture: begin, set, end.
void set(Edit& edit, ParamIndex id, float value);

}  // namespace qel7d::layers
