#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/shared.h"
#include "ondrel-core/compositor.h"
#include "ondrel-core/input/gesture.h"
#include "ondrel-core/input/input.h"
#include "ondrel-core/raster.h"
#include "ondrel/editor/editor_state.h"
#include "ondrel/editor/editor_widget.h"
#include "ondrel/panels/panel.h"
#include "ondrel/panels/theme.h"
#include "ondrel/panels/tooltip.h"

// The editor's view side, one per open editor window. Each tick it takes timer gestures, preset
// exchange outcomes, the top panel's poll, notice expiry, host values and telemetry, and then
// turns every difference between the editor state and what it last showed into damage; rendering
// paints only the damage. Input goes to the top panel when one is open, else to the gesture
// recognizer and from there to the controls' bindings; the requests bindings queue are carried out
// after the events of the call. Every call borrows the editor state for its duration only.
// Editor thread only.
namespace ondrel::editor {

using ondrel_core::geom::IRect;
using ondrel_core::input::Cursor;
using ondrel_core::input::RawKind;

class EditorView {
public:
    EditorView(EditorState& state, std::unique_ptr<ondrel_core::raster::RasterSource> raster);

    // `now`: ms since the process-wide origin.
    void tick(EditorState& state, double now);
    void handle(EditorState& state, const RawKind& event, double time_ms);
    // Ends any gesture in progress, the open panels' included (the window is closing).
    void cancel(EditorState& state);
    Cursor cursor(const EditorState& state) const;
    // Whether the top panel wants key input.
    bool takes_text() const;
    void set_scale(float scale);
    void set_badge(std::optional<std::string> text) { compositor_.set_badge(std::move(text)); }
    // Paints the damage into `target` (the compositor's frame size); the physical rectangles
    // painted, valid until damage next changes.
    std::span<const IRect> render(EditorState& state, ::raster::PixmapMut& target);

    // ---- panels
    std::optional<Rect> top_panel_rect() const;
    void open_panel(EditorState& state, panel::BoxedPanel panel);
    void close_panel(EditorState& state);
    // Opens Save As once the picture of the store is read, which lists its folders.
    void open_save_as(EditorState& state);
    std::size_t panel_count() const noexcept { return panels_.size(); }

    // ---- for the window and tests
    const ondrel_core::compositor::Compositor& compositor() const noexcept { return compositor_; }
    ondrel_core::compositor::Compositor& compositor() noexcept { return compositor_; }
    std::span<const ondrel_core::widget::WidgetState> states() const noexcept { return states_; }
    std::optional<std::string> tip_text() const { return tip_ ? std::optional(tip_->text) : std::nullopt; }
    std::optional<ControlId> tip_control() const noexcept { return tip_ ? std::optional(tip_->control) : std::nullopt; }
    std::optional<std::string> notice() const { return notice_ ? std::optional(notice_->text) : std::nullopt; }
    bool synced() const noexcept { return synced_; }
    // The rectangle the browser fills and Save As is centred over: at most 520 × 320, 8 px inside
    // the faceplate on each side, centred.
    static Rect dialog_area(const Layout& layout) noexcept;

    void sync(EditorState& state);

private:
    void show_save_as(EditorState& state);
    struct Built {
        std::vector<ondrel_core::widget::BoxedWidget> widgets;
        std::vector<std::pair<ControlId, widget::SharedEditorWidget>> live;
    };
    struct Tip {
        std::string text;
        ControlId control;
        float scale;
    };
    struct Notice {
        std::string text;
        double expiry;
    };

    EditorView(EditorState& state, std::unique_ptr<ondrel_core::raster::RasterSource> raster, Built built);
    static Built build_widgets(const EditorState& state);

    void dispatch(EditorState& state);
    void carry_out(EditorState& state, const ondrel_model::request::Request& request);
    void take_exchange(EditorState& state);
    void sync_pages(const EditorState& state);
    void sync_tip(const EditorState& state, bool model_moved, bool tip_widget_moved);
    void show_tip();
    void drop_tip() noexcept { tip_.reset(); }

    void push_panel(panel::BoxedPanel panel);
    void apply_reply(EditorState& state, const panel::SharedPanel& panel, const Rect& before, panel::Reply reply);
    void show_panels();
    void damage_logical(const Rect& rect);
    bool panel_overlays_opaque() const noexcept { return theme_.background.a == 255; }

    const Layout* layout_;
    ondrel_core::gesture::GestureRecognizer recognizer_;
    ondrel_core::compositor::Compositor compositor_;
    std::vector<std::pair<ControlId, widget::SharedEditorWidget>> live_;
    std::unique_ptr<ondrel_core::raster::RasterSource> raster_;
    std::vector<ondrel_core::widget::WidgetState> states_;
    ondrel_core::gesture::Output events_;
    tooltip::Lettering lettering_;
    std::optional<Tip> tip_;
    panel::PanelStack panels_;
    std::vector<std::optional<ControlId>> panel_owners_;  // per open panel: the control that opened it
    std::optional<Notice> notice_;
    theme::Theme theme_;
    double now_ = 0.0;
    std::optional<ControlId> shown_hot_, shown_pressed_, shown_focus_;
    std::optional<ControlId> hold_tip_;  // rested on for the hold time
    std::optional<ControlId> drag_tip_;  // being dragged
    bool resync_ = false;
    bool synced_ = false;
    bool seeded_ = false;
    bool save_as_waiting_ = false;  // Save As was asked for while the picture was read
    base::Shared<int> token_;       // tells the state a view reads its log
};

}  // namespace ondrel::editor
