/*
 * Implements EditorState. The constructor checks every binding against its control, builds the
 * index from each parameter to its controls, tells the engine that each page group shows page 0,
 * and puts both log cursors at the log's end. Every model change reaches the engine through
 * flush_engine, which sends the new entries that did not come from the host and then compacts the
 * log. Host values arrive through pump and handle_host, and UI edits through run_edit. Shown pages
 * change through show_page and restore_ui_state.
 */
#include "ondrel/editor/editor_state.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/invariant.h"
#include "base/numbers.h"
#include "ondrel/messages.h"

namespace ondrel::editor {

using ondrel_bridge::event::EngineEvent;
using ondrel_core::layout::Control;
using ondrel_core::layout::ControlKind;
using ondrel_model::Origin;
using ondrel_model::controller::Controller;
using ondrel_model::log::ModelEvent;

namespace {

// The key prefix of a UI pair that records the page a group shows, followed by the group's name.
constexpr std::string_view PAGE_PREFIX = "page.";

// An optional "+", digits only, at most 65535.
std::optional<std::uint16_t> parse_page(std::string_view text) {
    // One leading "+" is stripped, so "+3" gives 3, while "70000" gives no page.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto v = base::parse_u64(text);
    if (!v || *v > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(*v);
}

std::uint16_t page_count(const Layout& layout, std::size_t group) {
    // The count is capped at 65535 so that it fits the 16-bit page type.
    return static_cast<std::uint16_t>(std::min<std::size_t>(layout.page_groups[group].pages.size(), 65535));
}

template <class Factory>
void register_once(std::vector<std::pair<ControlId, Factory>>& registry, ControlId control, Factory factory) {
    // Any earlier entry for the control is removed first, so each control has at most one entry
    // and the newest one sits last.
    std::erase_if(registry, [&](const auto& entry) { return entry.first == control; });
    registry.emplace_back(control, std::move(factory));
}

template <class Factory>
const Factory* find_factory(const std::vector<std::pair<ControlId, Factory>>& registry, ControlId control) {
    for (const auto& [c, f] : registry)
        if (c == control) return &f;
    return nullptr;
}

}  // namespace

std::string svg_id(const Layout& layout, const Control& control) {
    // A radio's index is its position in its group's radio_group order, so the third item becomes
    // "radio.{group}.2".
    if (control.kind.tag == ControlKind::Tag::Radio) {
        std::size_t index = 0;
        for (const Control* item : layout.radio_group(control.kind.group)) {
            if (item->id == control.id) break;
            ++index;
        }
        return fmt::format("radio.{}.{}", control.kind.group, index);
    }
    return fmt::format("{}.{}", control.kind.name(), control.key);
}

EditorState::EditorState(const Layout& layout, ParamTable specs,
                         std::vector<ondrel_model::binding::BoxedBinding> bindings,
                         std::unique_ptr<ondrel_bridge::link::EngineLink> link, Parts preset_parts)
    : layout_(&layout),
      model_(specs),
      controller_(std::move(bindings)),
      link_(std::move(link)),
      presets_(std::move(preset_parts)) {
    // Bindings are matched to controls by ControlId, so the two counts must be equal.
    if (controller_.size() != layout.controls.size()) base::stop(messages::ONE_BINDING_PER_CONTROL);
    for (const Control& control : layout.controls) {
        auto& binding = controller_.binding(control.id);
        const auto fail = [&](std::string_view why) {
            base::stop(fmt::format(fmt::runtime(messages::CONTROL_FAULT), svg_id(layout, control), why));
        };
        // Every parameter a binding names must exist in the table. After that, the binding's own
        // attach may still refuse with a reason.
        for (const ParamIndex p : binding.params())
            if (const auto spec = ondrel_model::binding::spec_of(specs, p); !spec) fail(spec.message);
        if (const auto refused = binding.attach(control, specs, layout)) fail(*refused);
    }
    param_controls_.resize(specs.size());
    // Control ids are pushed in layout order. A binding that names a parameter twice lists its
    // control twice.
    for (const Control& control : layout.controls)
        for (const ParamIndex p : controller_.binding(control.id).params()) param_controls_[p].push_back(control.id);
    // Group indices are sent as 16-bit values, so at most 65536 groups (indices 0 to 65535) are
    // allowed.
    if (layout.page_groups.size() > 65536) base::stop(messages::PAGE_GROUPS_FIT_U16);
    // The engine hears page 0 for every group, which matches pages_ below.
    for (std::size_t g = 0; g < layout.page_groups.size(); ++g)
        link_->send(EngineEvent::shown(static_cast<std::uint16_t>(g), 0));
    pages_.assign(layout.page_groups.size(), 0);
    live = live::Live(layout);
    // Entries logged before this point are never sent to the engine or read by the view.
    engine_cursor_ = view_cursor_ = model_.log().end();
}

base::Shared<int> EditorState::open_view() noexcept {
    // A new view starts reading at the end, so it does not replay earlier entries. Each copy of
    // the returned token raises its use count.
    view_cursor_ = model_.log().end();
    return view_token_;
}

void EditorState::compact_log() {
    // A count above 1 means a view still holds the token, so its cursor must also limit
    // compaction.
    if (view_token_.use_count() > 1) {
        const std::uint64_t cursors[] = {engine_cursor_, view_cursor_};
        model_.log().compact(cursors);
    } else {
        const std::uint64_t cursors[] = {engine_cursor_};
        model_.log().compact(cursors);
    }
}

void EditorState::flush_engine() {
    const auto events = model_.log().read(engine_cursor_);
    bool value_sent = false;
    events.for_each([&](const ModelEvent& e) {
        if (e.origin == Origin::Host) return;  // never echoed back to the host
        // Gesture begin and end entries also count as news for the host, not just value changes.
        host_pending_ = true;
        const ondrel_bridge::event::ParamIndex p{e.param};
        switch (e.kind) {
            case ModelEvent::Kind::ParamChanged:
                link_->send(EngineEvent::param_value(p, e.value));
                value_sent = true;
                break;
            case ModelEvent::Kind::GestureBegin: link_->send(EngineEvent::gesture_begin(p)); break;
            case ModelEvent::Kind::GestureEnd: link_->send(EngineEvent::gesture_end(p)); break;
        }
    });
    // Only value changes mark the preset modified; a gesture-only batch does not.
    if (value_sent) presets_.mark_modified();
    compact_log();
}

void EditorState::run_edit(base::FnRef<void(ondrel_model::model::Edit&)> op) {
    {
        // The block ends the Edit's lifetime before flush_engine reads the log.
        auto e = model_.edit(Origin::Ui);
        op(e);
    }
    flush_engine();
}

std::size_t EditorState::pump() {
    std::vector<std::pair<std::uint32_t, float>> taken;
    // The poll callback only records values; they are applied to the model after polling finishes.
    link_->poll_host([&](std::uint32_t index, float value) { taken.emplace_back(index, value); });
    std::size_t applied = 0;
    for (const auto& [index, value] : taken) {
        // The link names only parameters of the table; a NaN would stand for no value at all.
        if (index >= model_.size() || value != value) continue;
        Controller::handle_host(model_, ondrel_model::controller::host::Single{index, value});
        ++applied;
    }
    flush_engine();
    // Skipped entries are not counted.
    return applied;
}

void EditorState::handle_host(const ondrel_model::controller::HostUpdate& update) {
    if (const auto* single = std::get_if<ondrel_model::controller::host::Single>(&update)) {
        // Only single updates are checked here; a snapshot goes to the controller unchecked.
        if (single->index >= model_.size() || single->value != single->value) return;
    }
    Controller::handle_host(model_, update);
    flush_engine();
    if (std::holds_alternative<ondrel_model::controller::host::Snapshot>(update)) {
        // After a snapshot the link gets the whole value list at once, and the host is flagged as
        // pending.
        link_->load(model_.values());
        host_pending_ = true;
    }
}

bool EditorState::undo() {
    const bool done = model_.undo();
    flush_engine();
    return done;
}

bool EditorState::redo() {
    const bool done = model_.redo();
    flush_engine();
    return done;
}

void EditorState::show_page(std::uint16_t group, std::uint16_t page) {
    if (group >= pages_.size() || page >= page_count(*layout_, group))
        base::stop(fmt::format(fmt::runtime(messages::NO_SUCH_PAGE),
                               group < pages_.size() ? layout_->page_groups[group].name : std::string_view("?"), page));
    // Showing the same page again sends no event, sets no flag and calls no hook.
    if (pages_[group] == page) return;
    pages_[group] = page;
    pages_changed_ = true;
    link_->send(EngineEvent::shown(group, page));
    // The hook runs after the engine has been told about the page.
    if (hooks.page_shown) hooks.page_shown(*this, group, page);
}

std::optional<std::string> EditorState::describe(ControlId control) const {
    const auto& binding = controller_.binding(control);
    if (auto own = binding.describe(model_)) return own;
    if (layout_->controls[control].kind.tag == ControlKind::Tag::Preset) return presets_.comment();
    const auto params = binding.params();
    // The fallback applies only to the first parameter, and only when it lies below the described
    // limit.
    if (params.empty() || params.front() >= described_below_) return std::nullopt;
    const auto& spec = model_.specs()[params.front()];
    return fmt::format("{}  {}", spec.name, spec.format(model_.value(params.front())));
}

void EditorState::set_widget(ControlId control, widget::WidgetFactory factory) {
    register_once(widgets_, control, std::move(factory));
}

void EditorState::set_panel(ControlId control, PanelFactory factory) {
    register_once(panels_, control, std::move(factory));
}

const widget::WidgetFactory* EditorState::widget_factory(ControlId control) const {
    return find_factory(widgets_, control);
}

const PanelFactory* EditorState::panel_factory(ControlId control) const { return find_factory(panels_, control); }

void EditorState::set_meter_source(ControlId control, std::uint8_t kind, std::uint32_t index) {
    auto* source = live.meter(control);
    if (source == nullptr)
        base::stop(fmt::format(fmt::runtime(messages::NOT_A_METER), fmt::format("ControlId({})", control)));
    source->kind = kind;
    source->index = index;
    source->ballistics = {};
}

std::optional<std::pair<live::MeterReading, std::uint64_t>> EditorState::meter_reading(ControlId control) const {
    const auto* source = live.meter(control);
    if (source == nullptr) return std::nullopt;
    return std::pair{source->reading, source->reading_gen};
}

bool EditorState::match_level(std::uint32_t meter, ParamIndex p, float target_db) {
    // A meter index past the engine pairs is refused.
    if (meter >= live.engine_pairs.size()) return false;
    const auto [first, second] = live.engine_pairs[meter];
    // The level is the larger of the two values. When the first is NaN, the second is used. For
    // example, (0.5, 0.25) gives 0.5.
    const float level = first != first ? second : (second > first ? second : first);
    if (level != level || level <= 0.001f || p >= model_.size()) return false;
    // The target in dB becomes a linear ratio, divided by the level and clamped by the spec. For
    // example, -6 dB against a level of 0.5 gives about 1.002.
    const float value = model_.specs()[p].clamp(std::pow(10.0f, target_db / 20.0f) / level);
    edit(op::set_once(p, value));
    return true;
}

UiPairs EditorState::ui_state() const {
    UiPairs pairs;
    // Each group becomes one pair, "page.{name}", with its page number in decimal.
    for (std::size_t g = 0; g < pages_.size() && g < layout_->page_groups.size(); ++g)
        pairs.emplace_back(std::string(PAGE_PREFIX) + std::string(layout_->page_groups[g].name),
                           std::to_string(pages_[g]));
    // The preset session appends its own pairs after the page pairs.
    presets_.write_ui(pairs);
    return pairs;
}

void EditorState::restore_ui_state(const UiPairs& pairs) {
    // Clearing the identity first means that pairs with no preset keys leave no preset identity
    // behind.
    presets_.clear_identity();
    for (const auto& [key, value] : pairs) {
        const std::string_view k = key, v = value;
        // The preset session gets the first chance at each key. Keys it does not claim and that
        // are not page keys are ignored.
        if (presets_.restore_ui(k, value)) continue;
        if (k.starts_with(PAGE_PREFIX)) {
            const auto group = layout_->page_group(k.substr(PAGE_PREFIX.size()));
            const auto page = parse_page(v);
            // Unknown groups and out-of-range pages are skipped here, so restored pairs never
            // reach show_page's stop.
            if (group && page && *group < pages_.size() && *page < page_count(*layout_, *group))
                show_page(*group, *page);
        }
    }
}

void EditorState::load_values(std::span<const float> values) {
    // The marker is sent after the pending edits and before the loaded values' entries, and the
    // host is flagged as pending.
    flush_engine();  // earlier edits go out first
    link_->send(EngineEvent::marker());
    host_pending_ = true;
    edit([&](ondrel_model::model::Edit& e) { e.load_values(values); });
}

}  // namespace ondrel::editor
