/*
 * Holds the parameter model, controller and engine link, and forwards the model's logged changes
 * to the link. `send_pending` reads the log from the link's cursor, sends each change not made by
 * the host, then lets the log compact up to that cursor; `pump`, `handle_host` and `load_preset`
 * all end by calling it. Page choices and preset name, comment, place and modified flag round-trip
 * as string pairs through `ui_state` and `restore_ui_state`. `show_page` records a page and tells
 * the engine.
 */
#include "ondrel/editor_state.h"

#include "base/numbers.h"

namespace ondrel::editor {

using ondrel_bridge::event::EngineEvent;
using ondrel_bridge::event::ParamIndex;
using ondrel_model::Origin;
using ondrel_model::controller::Controller;
using ondrel_model::log::ModelEvent;

namespace {

constexpr std::string_view PAGE_PREFIX = "page.";
constexpr std::string_view FACTORY_PREFIX = "factory:";
constexpr std::string_view USER_PREFIX = "user:";

// An optional "+", digits only, at most 65535.
std::optional<std::uint16_t> parse_page(std::string_view text) {
    // "+12" and "12" both give 12; "70000" gives nothing.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto v = base::parse_u64(text);
    if (!v || *v > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(*v);
}

}  // namespace

EditorState::EditorState(ondrel_model::param::ParamTable params, std::unique_ptr<ondrel_bridge::link::EngineLink> link,
                         float layout_width, float layout_height, std::vector<PageGroupInfo> page_groups,
                         Controller controller)
    : model_(params),
      controller_(std::move(controller)),
      link_(std::move(link)),
      layout_width_(layout_width),
      layout_height_(layout_height),
      groups_(std::move(page_groups)),
      shown_(groups_.size(), 0) {
    // Starting at the log's end means only changes logged after construction reach the link.
    link_cursor_ = model_.log().end();
    // The audio side learns every group's page once, at creation.
    for (std::size_t g = 0; g < groups_.size(); ++g)
        link_->send(EngineEvent::shown(static_cast<std::uint16_t>(g), 0));
}

void EditorState::send_pending() {
    auto& log = model_.log();
    const auto slices = log.read(link_cursor_);
    bool sent = false;
    for (std::size_t i = 0; i < slices.size(); ++i) {
        const ModelEvent& e = slices[i];
        if (e.origin == Origin::Host) continue;  // never echoed back to the host
        const ParamIndex p{e.param};
        switch (e.kind) {
            case ModelEvent::Kind::ParamChanged: link_->send(EngineEvent::param_value(p, e.value)); break;
            case ModelEvent::Kind::GestureBegin: link_->send(EngineEvent::gesture_begin(p)); break;
            case ModelEvent::Kind::GestureEnd: link_->send(EngineEvent::gesture_end(p)); break;
        }
        sent = true;
    }
    // Host-origin events never set `sent`, so a batch made only of host changes leaves the flag as
    // it was.
    if (sent) host_changes_pending_ = true;
    // Without a view the link is the log's only reader, so it alone decides compaction.
    const std::uint64_t cursors[] = {link_cursor_};
    log.compact(cursors);
}

std::size_t EditorState::pump() {
    std::size_t applied = 0;
    link_->poll_host([&](std::uint32_t index, float value) {
        // Out-of-range indexes are dropped and not counted in the returned total.
        if (index >= model_.size()) return;
        Controller::handle_host(model_, ondrel_model::controller::host::Single{index, value});
        ++applied;
    });
    send_pending();
    return applied;
}

void EditorState::handle_host(const ondrel_model::controller::HostUpdate& update) {
    Controller::handle_host(model_, update);
    send_pending();
    // After a full snapshot the link is loaded with every model value at once, not just the
    // forwarded changes.
    if (std::holds_alternative<ondrel_model::controller::host::Snapshot>(update)) {
        link_->load(model_.values());
        host_changes_pending_ = true;
    }
}

UiPairs EditorState::ui_state() const {
    UiPairs pairs;
    // A group named "osc" showing page 2 gives ("page.osc", "2").
    for (std::size_t g = 0; g < groups_.size(); ++g)
        pairs.emplace_back(std::string(PAGE_PREFIX) + groups_[g].name, std::to_string(shown_[g]));
    if (preset_name_) pairs.emplace_back("preset.name", *preset_name_);
    if (preset_comment_) pairs.emplace_back("preset.comment", *preset_comment_);
    if (preset_place_) {
        const auto prefix = preset_place_->kind == Place::Kind::Factory ? FACTORY_PREFIX : USER_PREFIX;
        pairs.emplace_back("preset.place", std::string(prefix) + preset_place_->folder);
    }
    // Written only when set; restoring treats a missing key as false.
    if (preset_modified_) pairs.emplace_back("preset.modified", "1");
    return pairs;
}

void EditorState::restore_ui_state(const UiPairs& pairs) {
    // Preset fields are cleared first so keys missing from `pairs` do not keep old values; page
    // choices are not reset.
    preset_comment_.reset();
    preset_name_.reset();
    preset_place_.reset();
    preset_modified_ = false;
    for (const auto& [key, value] : pairs) {
        const std::string_view k = key, v = value;
        if (k == "preset.name") {
            preset_name_ = value;
        } else if (k == "preset.comment") {
            preset_comment_ = value;
        } else if (k == "preset.place") {
            // Cleared before matching, so an unknown prefix or factory category leaves no place.
            preset_place_.reset();
            if (v.starts_with(FACTORY_PREFIX)) {
                const std::string_view category = v.substr(FACTORY_PREFIX.size());
                // A factory place survives only if its category is among `factory_`, so
                // `set_presets` must run before this for factory places to be kept.
                for (const auto& f : factory_)
                    if (f.category == category) preset_place_ = Place{Place::Kind::Factory, std::string(category)};
            } else if (v.starts_with(USER_PREFIX)) {
                preset_place_ = Place{Place::Kind::User, std::string(v.substr(USER_PREFIX.size()))};
            }
        } else if (k == "preset.modified") {
            // Any value other than "1" counts as not modified.
            preset_modified_ = v == "1";
        } else if (k.starts_with(PAGE_PREFIX)) {
            const std::string_view group = k.substr(PAGE_PREFIX.size());
            const auto page = parse_page(v);
            for (std::size_t g = 0; g < groups_.size(); ++g)
                if (groups_[g].name == group && page && *page < groups_[g].pages) show_page(g, *page);
        }
    }
}

void EditorState::show_page(std::size_t group, std::uint16_t page) {
    // Out-of-range groups or pages are ignored and nothing is sent.
    if (group >= groups_.size() || page >= groups_[group].pages) return;
    shown_[group] = page;
    link_->send(EngineEvent::shown(static_cast<std::uint16_t>(group), page));
}

void EditorState::load_preset(const ondrel_model::preset::Preset& preset) {
    // Earlier edits are flushed first so they reach the link ahead of the marker.
    send_pending();
    link_->send(EngineEvent::marker());
    host_changes_pending_ = true;
    const std::vector<float> values = preset.values_for(model_.specs());
    // Loaded with UI origin, so the following `send_pending` forwards the new values to the link.
    model_.edit(Origin::Ui).load_values(values);
    send_pending();
    preset_name_ = preset.name;
    // The comment and place are left as they were; only the name and modified flag change.
    preset_modified_ = false;
}

void EditorState::set_presets(base::Shared<std::unique_ptr<presets::PresetStore>> store,
                              std::span<const ondrel_model::preset::FactoryPreset> factory) {
    store_ = std::move(store);
    factory_.assign(factory.begin(), factory.end());
}

}  // namespace ondrel::editor
