#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/shared.h"
#include "ondrel-bridge/engine_link.h"
#include "ondrel-model/controller.h"
#include "ondrel-model/model.h"
#include "ondrel-model/preset.h"
#include "ondrel/preset_store.h"

// The editor's model side: the parameter model, the link to the audio side, the shown pages and
// the current preset's identity. The shell pumps it from the host timer, saves and restores its
// UI pairs with the project, and hands it host snapshots. It lives on the host's main thread in
// single-thread shared ownership; nothing here is touched from the audio thread.
namespace ondrel::editor {

using UiPairs = std::vector<std::pair<std::string, std::string>>;

struct PageGroupInfo {
    std::string name;        // "main"
    std::uint16_t pages = 1; // how many pages the group shows in turn
};

// Where the current preset comes from.
struct Place {
    enum class Kind : std::uint8_t { Factory, User };
    Kind kind = Kind::User;
    std::string folder;  // factory: the category; user: the folder, empty for the root
    bool operator==(const Place&) const = default;
};

class EditorState {
public:
    EditorState(ondrel_model::param::ParamTable params, std::unique_ptr<ondrel_bridge::link::EngineLink> link,
                float layout_width, float layout_height, std::vector<PageGroupInfo> page_groups,
                ondrel_model::controller::Controller controller = {});

    float layout_width() const noexcept { return layout_width_; }
    float layout_height() const noexcept { return layout_height_; }
    std::span<const float> values() const noexcept { return model_.values(); }
    ondrel_model::model::Model& model() noexcept { return model_; }
    const ondrel_model::model::Model& model() const noexcept { return model_; }
    ondrel_bridge::link::EngineLink& link() noexcept { return *link_; }

    std::string product;
    std::string version;

    // Host changes pending: set when edits the host must receive went to the link, or after a host
    // snapshot. take_ reads and clears.
    bool host_changes_pending() const noexcept { return host_changes_pending_; }
    bool take_host_changes_pending() noexcept { return std::exchange(host_changes_pending_, false); }

    // Applies the host-side values the link reports (origin Host, no undo step), then sends the
    // model's new non-host events to the link. Returns the number of host values applied.
    std::size_t pump();
    // A single host value, or a snapshot (the model restarts from the defaults and clears undo).
    void handle_host(const ondrel_model::controller::HostUpdate& update);

    UiPairs ui_state() const;
    void restore_ui_state(const UiPairs& pairs);

    // One undo group of origin Ui; the host sees ordinary gestures.
    void load_preset(const ondrel_model::preset::Preset& preset);
    void set_presets(base::Shared<std::unique_ptr<presets::PresetStore>> store,
                     std::span<const ondrel_model::preset::FactoryPreset> factory);

    // Shows a page of a group and tells the audio side. Out-of-range groups and pages are ignored.
    void show_page(std::size_t group, std::uint16_t page);
    std::uint16_t shown_page(std::size_t group) const { return group < shown_.size() ? shown_[group] : 0; }

    const std::optional<std::string>& preset_name() const noexcept { return preset_name_; }
    const std::optional<std::string>& preset_comment() const noexcept { return preset_comment_; }
    const std::optional<Place>& preset_place() const noexcept { return preset_place_; }
    bool preset_modified() const noexcept { return preset_modified_; }
    void set_preset_modified(bool m) noexcept { preset_modified_ = m; }
    const base::Shared<std::unique_ptr<presets::PresetStore>>& store() const noexcept { return store_; }

private:
    void send_pending();

    ondrel_model::model::Model model_;
    ondrel_model::controller::Controller controller_;
    std::unique_ptr<ondrel_bridge::link::EngineLink> link_;
    float layout_width_;
    float layout_height_;
    std::vector<PageGroupInfo> groups_;
    std::vector<std::uint16_t> shown_;
    std::uint64_t link_cursor_ = 0;  // how far the model's log went to the link
    bool host_changes_pending_ = false;

    std::optional<std::string> preset_name_;
    std::optional<std::string> preset_comment_;
    std::optional<Place> preset_place_;
    bool preset_modified_ = false;
    base::Shared<std::unique_ptr<presets::PresetStore>> store_;
    std::vector<ondrel_model::preset::FactoryPreset> factory_;
};

}  // namespace ondrel::editor
