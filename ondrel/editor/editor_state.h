#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/shared.h"
#include "ondrel-bridge/engine_link.h"
#include "ondrel-core/input/layout.h"
#include "ondrel-model/controller.h"
#include "ondrel-model/model.h"
#include "ondrel-model/preset.h"
#include "ondrel/editor/editor_widget.h"
#include "ondrel/editor/live.h"
#include "ondrel/editor/panel_context.h"
#include "ondrel/editor/preset_session.h"
#include "ondrel/panels/theme.h"

// The editor's model side: everything the editor knows that is not pixels. It owns the parameter
// model, one binding per faceplate control, the link to the audio side, the shown pages, the current
// preset's identity, the registries of per-control live widgets and panels, and the theme. It lives
// as long as the plug-in instance, with or without an editor window: the shell pumps it from the host
// timer, hands it host values and saved states, and keeps its UI pairs with the project; an open
// editor view borrows it for every call. Main thread only, in single-thread shared ownership.
namespace ondrel::editor {

using ondrel_core::geom::Point;
using ondrel_core::geom::Rect;
using ondrel_core::layout::ControlId;
using ondrel_core::layout::Layout;
using ondrel_model::param::ParamIndex;
using ondrel_model::param::ParamTable;

using UiPairs = std::vector<std::pair<std::string, std::string>>;

// What the shell's clipboard offers a text field; nothing in this framework attaches one.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual std::optional<std::string> text() const = 0;
};

class EditorState;

// Builds the panel of a control (registered with EditorState::set_panel).
using PanelFactory = std::function<panel::BoxedPanel(const PanelSetup&)>;

// Where the instrument follows the editor. An empty slot is not called.
struct EditorHooks {
    // Told after a group shows another page, whoever asked (a tab, a request, restored UI pairs).
    std::function<void(EditorState&, std::uint16_t group, std::uint16_t page)> page_shown;
};

class EditorState final : public Sound, public Parameters {
public:
    // `layout` is static. One binding per control in ControlId order; every parameter a binding
    // names must exist and every binding must accept its control, else construction stops with the
    // control's artwork id and the reason.
    // The preset session is built here from its parts; only the exchange is attached later.
    EditorState(const Layout& layout, ParamTable specs, std::vector<ondrel_model::binding::BoxedBinding> bindings,
                std::unique_ptr<ondrel_bridge::link::EngineLink> link, Parts preset_parts = {});

    const Layout& layout() const noexcept { return *layout_; }
    ondrel_model::model::Model& model() noexcept { return model_; }
    const ondrel_model::model::Model& model() const noexcept override { return model_; }
    ondrel_model::controller::Controller& controller() noexcept { return controller_; }
    const ondrel_model::controller::Controller& controller() const noexcept { return controller_; }
    ondrel_bridge::link::EngineLink& link() noexcept { return *link_; }

    // ---- the sound the preset session loads and captures
    ParamTable specs() const override { return model_.specs(); }
    std::span<const float> values() const noexcept override { return model_.values(); }
    void load_values(std::span<const float> values) override;

    // The controls bound to a parameter, in layout order (once per naming).
    std::span<const ControlId> controls_of(ParamIndex p) const { return param_controls_.at(p); }

    // ---- called by the shell
    // Applies the host-side values the link reports (origin Host: never sent back, never undone),
    // then flushes. Returns how many were taken.
    std::size_t pump();
    // A single host value or a snapshot; a snapshot also loads the whole value list into the link.
    void handle_host(const ondrel_model::controller::HostUpdate& update);
    UiPairs ui_state() const;
    // Clears the preset identity, then applies the pairs in order; bad pairs are ignored.
    void restore_ui_state(const UiPairs& pairs);
    // Edits the host must hear about were sent: read and clear.
    bool host_pending() const noexcept { return host_pending_; }
    bool take_host_pending() noexcept { return std::exchange(host_pending_, false); }

    // ---- called by the view and the product (panels reach the state through PanelContext)
    // Sends the log's new non-host entries to the link; a value change outside a preset load marks
    // the preset modified. Compacts the log with both readers' cursors.
    void flush_engine();
    // `edit(op)` (from Parameters) runs op on an Edit of origin Ui, then flushes.
    // Refused (false) while a gesture is open; flushes either way.
    bool undo();
    bool redo();

    // A page outside the group stops; the same page again does nothing.
    void show_page(std::uint16_t group, std::uint16_t page);
    std::span<const std::uint16_t> pages() const noexcept { return pages_; }
    bool pages_changed() const noexcept { return pages_changed_; }
    bool take_pages_changed() noexcept { return std::exchange(pages_changed_, false); }

    // The control's tooltip text: its binding's own, else the preset comment for the preset field,
    // else "name  value" of its first parameter when that lies below the described limit.
    std::optional<std::string> describe(ControlId control) const;
    // Parameters at or above `limit` get no fallback tooltip.
    void set_described_below(ParamIndex limit) noexcept { described_below_ = limit; }

    // One entry per control; a second registration replaces the first.
    void set_widget(ControlId control, widget::WidgetFactory factory);
    void set_panel(ControlId control, PanelFactory factory);
    const widget::WidgetFactory* widget_factory(ControlId control) const;
    const PanelFactory* panel_factory(ControlId control) const;

    // ---- live telemetry
    // Binds a meter control to the output peaks (kind 0) or an engine meter pair; restarts its
    // ballistics. A control that is not a meter stops.
    void set_meter_source(ControlId control, std::uint8_t kind, std::uint32_t index);
    std::optional<std::pair<live::MeterReading, std::uint64_t>> meter_reading(ControlId control) const;
    // Sets p so that engine meter pair `meter` would read `target_db`, as one gesture. False for a
    // pair above 3, a level that is NaN or at most 0.001, or a parameter outside the table.
    bool match_level(std::uint32_t meter, ParamIndex p, float target_db);

    // The view's reading position in the event log. The view holds the token while it lives;
    // without it the log is compacted with the engine's cursor alone, so host automation cannot
    // grow it without bound.
    std::uint64_t& view_cursor() noexcept { return view_cursor_; }
    base::Shared<int> open_view() noexcept;
    // Drops the log entries that every open reader has passed.
    void compact_log();

    // The preset session; its operations act on this state as their sound.
    PresetSession& presets() noexcept { return presets_; }
    const PresetSession& presets() const noexcept { return presets_; }
    // What a panel call is handed, and what a control's panel is built from.
    PanelContext panel_context() noexcept { return PanelContext(*this, presets_, *this); }
    PanelSetup panel_setup() const noexcept { return {model_, *layout_, pages_}; }

    live::Live live;
    theme::Theme theme{};
    double now = 0.0;                                    // ms, the latest view tick or input event
    base::Shared<std::unique_ptr<Clipboard>> clipboard;  // empty
    std::optional<Point> pointer;                        // logical; none while the pointer is outside
    EditorHooks hooks;

private:
    void run_edit(base::FnRef<void(ondrel_model::model::Edit&)> op) override;

    const Layout* layout_;
    ondrel_model::model::Model model_;
    ondrel_model::controller::Controller controller_;
    std::unique_ptr<ondrel_bridge::link::EngineLink> link_;
    std::vector<std::vector<ControlId>> param_controls_;
    std::vector<std::pair<ControlId, PanelFactory>> panels_;
    std::vector<std::pair<ControlId, widget::WidgetFactory>> widgets_;
    std::vector<std::uint16_t> pages_;
    std::uint64_t engine_cursor_ = 0;
    std::uint64_t view_cursor_ = 0;
    ParamIndex described_below_ = ondrel_model::param::NO_ID;
    bool host_pending_ = false;
    bool pages_changed_ = false;
    base::Shared<int> view_token_ = base::Shared<int>::make(0);
    PresetSession presets_;
};

// The artwork id of a control: "radio.{group}.{index in the group}" or "{kind}.{key}".
std::string svg_id(const Layout& layout, const ondrel_core::layout::Control& control);

}  // namespace ondrel::editor
