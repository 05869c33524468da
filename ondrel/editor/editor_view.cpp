/*
 * Drives the editor window: it builds one widget per layout control, routes raw input either to
 * the topmost panel or through a gesture recognizer, and turns the resulting gestures into
 * controller calls and model requests. tick advances timed work (gesture timers, preset work, the
 * top panel's poll and notice expiry), handle and cancel route input, and all three funnel into
 * sync, which turns model log events, hover, press and focus changes, live widget updates and
 * panel refreshes into compositor damage and keeps the tooltip current. Panels form a stack:
 * panels_ and panel_owners_ are pushed and popped together, and each push or pop is matched by a
 * compositor overlay push or pop. render syncs first whenever anything is stale, then fills
 * per-control display states and draws. Shared cells are borrowed through with_mut, which stops on
 * re-entry instead of borrowing twice.
 */
#include "ondrel/editor/editor_view.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/invariant.h"
#include "ondrel-core/widget.h"
#include "ondrel/editor/browser.h"
#include "ondrel/editor/dropdown.h"
#include "ondrel/editor/preset_field.h"
#include "ondrel/messages.h"
#include "ondrel/panels/dialog.h"

namespace ondrel::editor {

using ondrel_core::layout::Control;
using ondrel_core::layout::ControlKind;
namespace ev = ondrel_core::gesture::event;
namespace raw = ondrel_core::input::raw;
namespace req = ondrel_model::request;

namespace {

// How long a notice stays up, in the same millisecond units as now_: sync stamps a new notice text
// with now_ + 1500, and tick drops it once now reaches that time.
constexpr double NOTICE_MS = 1500.0;

// Default cursor for a hovered or pressed control whose binding names none: a vertical drag for
// value controls, an arrow for display-only kinds, a hand for every other kind.
Cursor kind_cursor(ControlKind::Tag tag) noexcept {
    using Tag = ControlKind::Tag;
    switch (tag) {
        case Tag::Knob:
        case Tag::Fader:
        case Tag::Selector: return Cursor::VerticalDrag;
        case Tag::Scope:
        case Tag::Meter:
        case Tag::Canvas: return Cursor::Arrow;
        default: return Cursor::Hand;
    }
}

// Runs f on the object in the cell, borrowed exclusively; a cell already borrowed is re-entry.
template <class T, class F>
decltype(auto) with_mut(const base::Shared<std::unique_ptr<T>>& cell, std::string_view what, F&& f) {
    const auto ref = cell.try_borrow_mut();
    if (!ref) base::stop(fmt::format(fmt::runtime(messages::ALREADY_BORROWED), what));
    // The borrow guard lives until f returns, so the object stays exclusively borrowed for the
    // whole call; the three dereferences reach through the guard and the unique_ptr to the object
    // itself.
    return std::forward<F>(f)(***ref);
}

// Reads the panel's rect under a shared borrow; a panel that is currently borrowed mutably stops
// with the same message with_mut uses.
Rect panel_rect(const panel::SharedPanel& panel) {
    const auto p = panel.try_borrow();
    if (!p) base::stop(fmt::format(fmt::runtime(messages::ALREADY_BORROWED), "panel"));
    return (**p)->rect();
}

}  // namespace

// Centres a dialog of at most 520 by 320 logical units, shrunk to leave 8 units on each side of a
// small layout. Example: a 400 by 300 layout gives w = 384, h = 284, placed at x = round((400 -
// 384) / 2) = 8, y = 8.
Rect EditorView::dialog_area(const Layout& layout) noexcept {
    float w = std::min(520.0f, layout.width - 16.0f), h = std::min(320.0f, layout.height - 16.0f);
    if (std::isnan(w) || std::isnan(h)) w = 520.0f, h = 320.0f;
    return {std::round((layout.width - w) * 0.5f), std::round((layout.height - h) * 0.5f), w, h};
}

// ---- construction

EditorView::EditorView(EditorState& state, std::unique_ptr<ondrel_core::raster::RasterSource> raster)
    : EditorView(state, std::move(raster), build_widgets(state)) {}

// Delegated to with the widgets already built; states_ gets one slot per control so render can
// index it by control id.
EditorView::EditorView(EditorState& state, std::unique_ptr<ondrel_core::raster::RasterSource> raster, Built built)
    : layout_(&state.layout()),
      recognizer_(ondrel_core::gesture::GestureConfig{400.0, 500.0, 3.0f}),
      compositor_(ondrel_core::compositor::Compositor::with_widgets(state.layout(), std::move(built.widgets))),
      live_(std::move(built.live)),
      raster_(std::move(raster)),
      states_(state.layout().controls.size()),
      lettering_(tooltip::Lettering::shared()),
      theme_(state.theme),
      token_(state.open_view()) {
    // The view starts from the current model: what the log holds now is already on screen.
    state.compact_log();
    // Hands the current page selection to the compositor and recognizer before anything is drawn
    // or hit-tested.
    sync_pages(state);
}

namespace {

// The labels a drop-down field shows: its first parameter's; none for a continuous one.
ondrel_model::param::Labels dropdown_labels(const EditorState& state, ControlId control) {
    const auto params = state.controller().binding(control).params();
    if (params.empty()) return {};
    // Labels come from the spec of the first bound parameter only.
    return state.model().specs()[params.front()].label_texts();
}

}  // namespace

// Builds exactly one widget per control, in layout order, so the compositor's widgets line up with
// the controls. A registered widget factory takes precedence over the control's kind; Presets,
// Scopes, Meters and factory widgets are also kept in built.live so sync can update them each
// pass. A skinned dropdown falls through to the generic widget_for.
EditorView::Built EditorView::build_widgets(const EditorState& state) {
    Built built;
    ondrel_core::raster::SkinCache skins;
    // The same shared cell is both drawn by the compositor and updated by sync, so an update shows
    // on the next draw without copying.
    const auto make_live = [&](ControlId id, widget::BoxedEditorWidget w) {
        auto shared = widget::SharedEditorWidget::make(std::move(w));
        built.live.emplace_back(id, shared);
        built.widgets.push_back(std::make_unique<widget::Drawn>(std::move(shared)));
    };
    for (const Control& control : state.layout().controls) {
        using Tag = ControlKind::Tag;
        if (const auto* factory = state.widget_factory(control.id)) {
            make_live(control.id, (*factory)(state));
        } else if (control.kind.tag == Tag::Preset) {
            make_live(control.id, std::make_unique<::ondrel::editor::PresetField>());
        } else if (control.kind.tag == Tag::Scope) {
            make_live(control.id, std::make_unique<widget::LiveScope>(state.live.scope_style));
        } else if (control.kind.tag == Tag::Meter) {
            make_live(control.id, std::make_unique<widget::LiveMeter>(control.id, state.live.meter_style));
        } else if (control.kind.tag == Tag::Dropdown && control.skin == nullptr) {
            built.widgets.push_back(std::make_unique<dropdown::DropDownField>(dropdown_labels(state, control.id),
                                                                              tooltip::Lettering::shared()));
        } else if (control.kind.tag == Tag::Canvas) {
            // A canvas has no default drawing, so a canvas control without a registered factory
            // stops, naming its svg id.
            base::stop(fmt::format(fmt::runtime(messages::CANVAS_NEEDS_WIDGET), svg_id(state.layout(), control)));
        } else if (control.kind.tag == Tag::Action && state.panel_factory(control.id) != nullptr) {
            // A lit push widget, so render's selected flag can show the button lit while the panel
            // it opened is up.
            built.widgets.push_back(
                std::make_unique<ondrel_core::widget::Push>(ondrel_core::widget::colours::PUSH_LIT));
        } else {
            built.widgets.push_back(ondrel_core::widget::widget_for(control, skins));
        }
    }
    return built;
}

// ---- tick and input

void EditorView::tick(EditorState& state, double now) {
    // Runs on the first tick only.
    if (!seeded_) {
        // Random sounds must differ between runs of the host, not only between ticks.
        state.presets().mix_random_state(now);
        seeded_ = true;
        // A change the last editor's closing stopped says what it did, for the notice's time from
        // this first tick on.
        state.presets().settle_stopped(state);
        if (const auto& left = state.presets().left()) {
            state.presets().flash_preset(*left);
            // Clearing notice_ makes the next sync treat the flashed text as new and start its
            // 1500 ms from this tick's time.
            notice_.reset();
        }
    }
    // Both clocks are set before any step, so notices, panels and preset work all see this tick's
    // time.
    now_ = now;
    state.now = now;
    // Timed gestures come out of the recognizer here and are dispatched at once, before preset
    // work steps.
    recognizer_.tick(events_, now);
    dispatch(state);
    take_exchange(state);
    // Before the panel's poll, so a question that ends here opens its answer in this tick.
    const bool worked = state.presets().working();
    state.presets().step_pending(state);
    state.presets().step_work(state);
    // step_picture gets whether work was running at the start of this tick, which step_work may
    // already have ended.
    state.presets().step_picture(state, worked);
    // A Save As that was waiting for the preset picture opens as soon as the reading is done; see
    // open_save_as.
    if (save_as_waiting_ && !state.presets().picture_reading()) {
        save_as_waiting_ = false;
        show_save_as(state);
    }
    if (!panels_.empty()) {
        // Only the top panel is polled; its rect is read first so apply_reply can repaint the old
        // area if the poll moves or resizes it.
        const auto top = panels_.back();
        const Rect before = panel_rect(top);
        PanelContext context = state.panel_context();
        apply_reply(state, top, before, with_mut(top, "panel", [&](panel::Panel& p) { return p.poll(context); }));
    }
    if (notice_ && now >= notice_->expiry) {
        // A notice set since the last sync (an exchange outcome above) is new: it keeps its time.
        state.presets().expire_notice(notice_->text);
        notice_.reset();
    }
    // Telemetry is read after pump and before sync, so live widgets update from this tick's data.
    state.pump();
    state.live.read(state.link().telemetry(), now);
    sync(state);
}

// Drains exchange events until take_event yields none; the loop re-checks that the exchange still
// exists before each take.
void EditorView::take_exchange(EditorState& state) {
    auto& presets = state.presets();
    while (presets.io()) {
        // The exchange is borrowed only for take_event, so the handlers below are free to borrow
        // it again.
        auto event = with_mut(presets.io(), "preset exchange", [](presets::PresetIo& io) { return io.take_event(); });
        if (!event) return;
        using Kind = presets::IoEvent::Kind;
        switch (event->kind) {
            case Kind::Picked: presets.import_file(state, event->text, event->shown); break;
            case Kind::Exported: presets.flash_preset(messages::fill(messages::EXPORTED, event->text)); break;
            case Kind::Writing: presets.write_export(std::move(event->text), std::move(event->write)); break;
            case Kind::Failed: presets.flash_preset(event->text); break;
        }
        // An import's or export's outcome stays in the browser's status line, as a long change's does.
        presets.keep_outcome();
    }
}

// Marks the view unsynced and records the time and pointer, then routes the event: drops the
// presets accept end handling, an open panel takes everything else, and only then does the
// recognizer see it.
void EditorView::handle(EditorState& state, const RawKind& event, double time_ms) {
    synced_ = false;
    now_ = time_ms;
    state.now = time_ms;
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            // The pointer follows presses, releases and moves and is cleared on leave; cursor()
            // reads it.
            if constexpr (std::is_same_v<E, raw::Press> || std::is_same_v<E, raw::Release> ||
                          std::is_same_v<E, raw::Move>)
                state.pointer = e.position;
            else if constexpr (std::is_same_v<E, raw::Leave>) state.pointer.reset();
        },
        event);
    // A file drop's outcome stays in the browser's status line; a drop of anything else does not.
    if (const auto* drop = std::get_if<raw::DropFiles>(&event);
        drop != nullptr && state.presets().import_drop(state, drop->payload)) {
        state.presets().keep_outcome();
        sync(state);
        return;
    }
    if (const auto* drop = std::get_if<raw::DropOther>(&event);
        drop != nullptr && state.presets().import_drop(state, drop->payload)) {
        sync(state);
        return;
    }

    // While a panel is open, the controls beneath it get no input: each event reaches the panel,
    // closes it, or is dropped, and sync runs so the change shows before the next render.
    if (!panels_.empty()) {
        const auto top = panels_.back();
        const Rect before = panel_rect(top);
        const auto to_panel = [&] {
            PanelContext context = state.panel_context();
            panel::Reply reply =
                with_mut(top, "panel", [&](panel::Panel& p) { return p.input(event, time_ms, context); });
            apply_reply(state, top, before, std::move(reply));
        };
        std::visit(
            [&](const auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, raw::Press>) {
                    // A press outside the top panel closes it and is not passed on to the
                    // controls.
                    if (before.contains(e.position)) to_panel();
                    else close_panel(state);
                } else if constexpr (std::is_same_v<E, raw::Release> || std::is_same_v<E, raw::Move>) {
                    // Releases and moves always reach the panel, even outside its rect, so a drag
                    // begun inside keeps being tracked.
                    to_panel();
                } else if constexpr (std::is_same_v<E, raw::Wheel>) {
                    // A wheel outside the panel is dropped.
                    if (before.contains(e.position)) to_panel();
                } else if constexpr (std::is_same_v<E, raw::Key>) {
                    const bool escape =
                        e.down && e.key == ondrel_core::input::Key::named(ondrel_core::input::Key::Escape);
                    // Escape stops a change under way first; the next one closes the panel.
                    if (escape && state.presets().working()) state.presets().cancel_work();
                    else if (escape) close_panel(state);
                    else to_panel();
                }
            },
            event);
        sync(state);
        return;
    }

    // Any event other than a release or key ends a hover-hold tooltip; resync_ makes the following
    // dispatch sync even if it only produces moves.
    if (!std::holds_alternative<raw::Release>(event) && !std::holds_alternative<raw::Key>(event) && hold_tip_) {
        hold_tip_.reset();
        resync_ = true;
    }
    recognizer_.handle(state.layout(), event, time_ms, events_);
    dispatch(state);
}

// Calls close on every open panel, topmost first, then ends any gesture in progress and dispatches
// what that produces.
void EditorView::cancel(EditorState& state) {
    synced_ = false;
    // No timer steps it once the window is gone: it ends at its boundary now.
    state.presets().stop_work(state);
    PanelContext context = state.panel_context();
    for (auto it = panels_.rbegin(); it != panels_.rend(); ++it)
        with_mut(*it, "panel", [&](panel::Panel& p) { p.close(context); });
    recognizer_.cancel(events_);
    dispatch(state);
}

void EditorView::dispatch(EditorState& state) {
    // A sync is due unless the batch holds only moves; a grown model log or any request below also
    // makes it due. Example: three Move events, no log growth and no requests leave the view
    // unsynced until render.
    bool due = resync_ ||
               std::ranges::any_of(events_, [](const auto& e) { return !std::holds_alternative<ev::Move>(e.second); });
    // Log end recorded before handling so growth caused by this batch can be detected afterwards.
    const std::uint64_t log_end = state.model().log().end();
    // Taken as a batch: a binding's request may open a panel, which feeds the recognizer again.
    const ondrel_core::gesture::Output batch = std::exchange(events_, {});
    for (const auto& [control, event] : batch) {
        // A press or hover end drops the hover-hold tip, a hover hold sets it, and a drag keeps
        // its own tip from begin to end.
        if (std::holds_alternative<ev::Press>(event) || std::holds_alternative<ev::HoverEnd>(event)) hold_tip_.reset();
        if (std::holds_alternative<ev::HoverHold>(event)) hold_tip_ = control;
        if (std::holds_alternative<ev::DragBegin>(event)) drag_tip_ = control;
        if (std::holds_alternative<ev::DragEnd>(event)) drag_tip_.reset();
        state.controller().handle_control(state.model(), control, event);
        // The engine is flushed after each event, not once per batch.
        state.flush_engine();
    }
    const auto requests = state.model().take_requests();
    // Requests are carried out only after every event in the batch has been handled.
    for (const auto& request : requests) carry_out(state, request);
    if (state.model().log().end() != log_end || !requests.empty()) due = true;
    if (due) sync(state);
}

// Performs one model request; requests whose target is missing or out of range are ignored without
// error.
void EditorView::carry_out(EditorState& state, const req::Request& request) {
    std::visit(
        [&](const auto& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, req::Menu>) {
                open_panel(state, std::make_unique<list::List>(dropdown::menu(state.layout(), state.model(), r.control,
                                                                              r.param, compositor_.scale())));
            } else if constexpr (std::is_same_v<R, req::Presets>) {
                const Layout& layout = state.layout();
                if (auto p = browser::browser_for(state.presets(), layout.width, layout.height, dialog_area(layout)))
                    open_panel(state, std::move(p));
            } else if constexpr (std::is_same_v<R, req::Panel>) {
                const auto* factory = state.panel_factory(r.control);
                if (factory == nullptr) return;
                const PanelFactory make = *factory;  // the panel may re-register
                if (auto p = make(state.panel_setup())) {
                    open_panel(state, std::move(p));
                    panel_owners_.back() = r.control;  // its button lights while the panel is open
                    compositor_.damage_control(r.control);
                }
            } else if constexpr (std::is_same_v<R, req::ShowPage>) {
                // The request applies only to an in-range Tab control whose group maps to a known
                // page group and whose position lies within that group's pages.
                if (r.control >= state.layout().controls.size()) return;
                const auto& kind = state.layout().controls[r.control].kind;
                if (kind.tag != ControlKind::Tag::Tab) return;
                const auto group = state.layout().page_group(kind.group);
                if (!group || *group >= state.pages().size() ||
                    kind.position >= state.layout().page_groups[*group].pages.size())
                    return;
                state.show_page(*group, kind.position);
            } else if constexpr (std::is_same_v<R, req::PresetStep>) {
                state.presets().step_preset(state, r.forward);
            } else if constexpr (std::is_same_v<R, req::PresetSave>) {
                const auto saved = state.presets().save_preset_in_place(state);
                // An in-place save that reports it needs a name falls through to Save As.
                if (std::holds_alternative<save::NeedsSaveAs>(saved)) open_save_as(state);
            } else if constexpr (std::is_same_v<R, req::PresetSaveAs>) {
                open_save_as(state);
            } else if constexpr (std::is_same_v<R, req::PresetInit>) {
                state.presets().init_preset(state);
            } else if constexpr (std::is_same_v<R, req::PresetRandomise>) {
                state.presets().randomise_preset(state);
            } else if constexpr (std::is_same_v<R, req::MatchLevel>) {
                state.match_level(r.meter, r.param, r.target_db);
            }
        },
        request);
}

// With a panel open, the panel picks the cursor only while the pointer is inside its rect, and a
// panel that is already borrowed yields an arrow instead of stopping. Otherwise the pressed
// control wins over the hovered one, and a binding's own cursor wins over the kind default.
Cursor EditorView::cursor(const EditorState& state) const {
    if (!panels_.empty()) {
        const auto top = panels_.back().try_borrow();
        if (!top) return Cursor::Arrow;
        if (state.pointer && (**top)->rect().contains(*state.pointer))
            return (**top)->cursor(state.pointer->x, state.pointer->y);
        return Cursor::Arrow;
    }
    auto control = recognizer_.pressed();
    if (!control) control = recognizer_.hovered();
    if (!control || *control >= state.layout().controls.size()) return Cursor::Arrow;
    if (const auto own = state.controller().binding(*control).cursor()) return *own;
    return kind_cursor(state.layout().controls[*control].kind.tag);
}

// Only the top panel can take text input; a borrowed top panel reports false.
bool EditorView::takes_text() const {
    if (panels_.empty()) return false;
    const auto top = panels_.back().try_borrow();
    return top && (**top)->takes_text();
}

// The next render syncs, and sync_tip then builds any tooltip again at the new scale.
void EditorView::set_scale(float scale) {
    synced_ = false;
    compositor_.set_scale(scale);
    raster_->prefetch(scale);
    drop_tip();
    compositor_.set_top(nullptr);
}

// ---- panels

std::optional<Rect> EditorView::top_panel_rect() const {
    if (panels_.empty()) return std::nullopt;
    return panel_rect(panels_.back());
}

// Opening the first panel ends any gesture in progress and sends a leave, so hover and press
// states are cleared and dispatched before the panel takes input; pending tooltips are dropped as
// well.
void EditorView::open_panel(EditorState& state, panel::BoxedPanel panel) {
    if (panels_.empty()) {
        recognizer_.cancel(events_);
        recognizer_.handle(state.layout(), raw::Leave{}, now_, events_);
        dispatch(state);
        hold_tip_.reset();
        drag_tip_.reset();
    }
    push_panel(std::move(panel));
    show_tip();
}

// panels_, panel_owners_ and the compositor's overlays grow together; the owner slot stays empty
// unless carry_out fills it.
void EditorView::push_panel(panel::BoxedPanel panel) {
    synced_ = false;
    auto shared = panel::SharedPanel::make(std::move(panel));
    compositor_.push_overlay(std::make_unique<panel::Drawn>(shared, panel_overlays_opaque()));
    panels_.push_back(std::move(shared));
    panel_owners_.emplace_back();
    drop_tip();
}

// Close runs before the pop, and the owning button is repainted so its lit state goes off.
void EditorView::close_panel(EditorState& state) {
    if (panels_.empty()) return;
    PanelContext context = state.panel_context();
    with_mut(panels_.back(), "panel", [&](panel::Panel& p) { p.close(context); });
    panels_.pop_back();
    if (const auto owner = panel_owners_.back()) compositor_.damage_control(*owner);
    panel_owners_.pop_back();
    synced_ = false;
    drop_tip();
    compositor_.pop_overlay();
    // Clearing the top overlay removes any tooltip drawn over the closed panel.
    compositor_.set_top(nullptr);
}

// Panel rects are in logical units; the compositor's damage is physical, so they are scaled first.
void EditorView::damage_logical(const Rect& rect) { compositor_.damage(rect.to_physical(compositor_.scale())); }

// before is the panel's rect prior to the input or poll; Handled repaints both it and the current
// rect, which covers a panel that moved or resized. Open stacks a child on the current panel,
// while Replace closes the current panel and pushes the new one in its place.
void EditorView::apply_reply(EditorState& state, const panel::SharedPanel& panel, const Rect& before,
                             panel::Reply reply) {
    std::visit(
        [&](auto& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, panel::reply::Handled>) {
                damage_logical(before);
                damage_logical(panel_rect(panel));
            } else if constexpr (std::is_same_v<R, panel::reply::Repaint>) {
                for (const Rect& rect : r.rects) damage_logical(rect);
            } else if constexpr (std::is_same_v<R, panel::reply::Close>) {
                close_panel(state);
            } else if constexpr (std::is_same_v<R, panel::reply::Open>) {
                damage_logical(before);
                if (r.panel) push_panel(std::move(r.panel));
                show_tip();
            } else if constexpr (std::is_same_v<R, panel::reply::Replace>) {
                close_panel(state);
                if (r.panel) push_panel(std::move(r.panel));
                show_tip();
            }
        },
        reply.value());
}

// Rebuilds every overlay from panels_, bottom to top, in the same order as the stack.
void EditorView::show_panels() {
    std::vector<ondrel_core::compositor::BoxedOverlay> overlays;
    for (const auto& p : panels_) overlays.push_back(std::make_unique<panel::Drawn>(p, panel_overlays_opaque()));
    compositor_.set_overlays(std::move(overlays));
}

// Opens Save As now if the preset picture is ready; otherwise tick opens it once the picture is no
// longer being read.
void EditorView::open_save_as(EditorState& state) {
    if (state.presets().picture_ready()) return show_save_as(state);
    save_as_waiting_ = true;
}

void EditorView::show_save_as(EditorState& state) {
    const Layout& layout = state.layout();
    if (auto dialog =
            browser::save_as_dialog(state.presets(), layout.width, layout.height, dialog_area(layout), std::nullopt))
        open_panel(state, std::make_unique<dialog::SaveAs>(std::move(*dialog)));
}

// ---- sync and rendering

void EditorView::sync(EditorState& state) {
    // A notice with new text gets a fresh expiry, the same text keeps its existing one, and no
    // notice clears it. Example: new text at now_ = 2000 expires at 3500.
    const auto& notice = state.presets().notice();
    if (!notice) {
        notice_.reset();
    } else if (!notice_ || notice_->text != *notice) {
        notice_ = Notice{*notice, now_ + NOTICE_MS};
    }
    resync_ = false;
    // A theme change rebuilds the panel overlays and repaints everything.
    if (state.theme != theme_) {
        theme_ = state.theme;
        show_panels();
        compositor_.damage_all();
    }
    bool model_moved = false;
    // Every model event since the view's cursor repaints each control bound to its parameter;
    // compacting afterwards moves past what was read.
    state.model().log().read(state.view_cursor()).for_each([&](const ondrel_model::log::ModelEvent& e) {
        model_moved = true;
        for (const ControlId c : state.controls_of(e.param)) compositor_.damage_control(c);
    });
    state.compact_log();
    if (state.take_pages_changed()) sync_pages(state);

    // When hover, press or focus moves, both the previously shown control and the new one are
    // repainted.
    const auto track = [&](std::optional<ControlId>& shown, std::optional<ControlId> now) {
        if (shown == now) return;
        if (shown) compositor_.damage_control(*shown);
        if (now) compositor_.damage_control(*now);
        shown = now;
    };
    track(shown_hot_, recognizer_.hovered());
    track(shown_pressed_, recognizer_.pressed());
    track(shown_focus_, recognizer_.focused());

    bool tip_widget_moved = false;
    for (const auto& [control, widget] : live_) {
        // update returns true when the widget changed and needs repainting.
        if (with_mut(widget, "live widget", [&](widget::EditorWidget& w) { return w.update(state); })) {
            compositor_.damage_control(control);
            if (tip_ && tip_->control == control) tip_widget_moved = true;
        }
    }
    PanelContext context = state.panel_context();
    // Every open panel is updated, not only the top one, and each reports which of its areas to
    // repaint.
    for (const auto& p : panels_) {
        Rect whole;
        const panel::PanelRefresh refresh = with_mut(p, "panel", [&](panel::Panel& panel) {
            auto refresh = panel.update(context);
            whole = panel.rect();
            return refresh;
        });
        if (refresh.kind == panel::PanelRefresh::Kind::Rects) {
            for (const Rect& r : refresh.rects) damage_logical(r);
        } else if (refresh.kind == panel::PanelRefresh::Kind::Whole) {
            damage_logical(whole);
        }
    }
    sync_tip(state, model_moved, tip_widget_moved);
    synced_ = true;
}

// A drag tip takes precedence over a hover-hold tip, which counts only while its control is still
// hovered; no tip shows while a panel is open. The description is fetched only when the control,
// scale, model or tip widget changed, and the tip is rebuilt only if its text differs.
void EditorView::sync_tip(const EditorState& state, bool model_moved, bool tip_widget_moved) {
    std::optional<ControlId> candidate;
    if (drag_tip_) candidate = drag_tip_;
    else if (hold_tip_ && recognizer_.hovered() == hold_tip_) candidate = hold_tip_;
    if (!panels_.empty()) candidate.reset();

    if (!candidate) {
        if (!tip_) return;
        tip_.reset();
        return show_tip();
    }
    const float scale = compositor_.scale();
    const bool same = tip_ && tip_->control == *candidate && tip_->scale == scale;
    if (same && !model_moved && !tip_widget_moved) return;
    auto text = state.describe(*candidate);
    // Same control, scale and text: the overlay already on screen stays.
    if (same && text == tip_->text) return;
    if (!text && !tip_) return;
    if (text) tip_ = Tip{std::move(*text), *candidate, scale};
    else tip_.reset();
    show_tip();
}

// Places the tip against its control's rect within the layout, at the scale it was built for; no
// tip clears the overlay.
void EditorView::show_tip() {
    if (!tip_) return compositor_.set_top(nullptr);
    compositor_.set_top(std::make_unique<tooltip::Tip>(tip_->text, layout_->controls[tip_->control].rect, lettering_,
                                                       layout_->width, layout_->height, tip_->scale));
}

void EditorView::sync_pages(const EditorState& state) {
    const auto pages = state.pages();
    // Group indices are cast to 16 bits below, so more than 65536 groups stop.
    if (pages.size() > 65536) base::stop(messages::PAGE_GROUPS_FIT_U16);
    // Only groups whose shown page changed are updated, and their tabs are repainted so the
    // selected tab follows.
    for (std::size_t g = 0; g < pages.size(); ++g) {
        if (compositor_.shown_pages()[g] == pages[g]) continue;
        const auto group = static_cast<std::uint16_t>(g);
        compositor_.show_page(group, pages[g]);
        for (const Control* tab : layout_->tabs(group)) compositor_.damage_control(tab->id);
    }
    // The recognizer hit-tests against the same pages the compositor shows.
    recognizer_.set_shown_pages(*layout_, compositor_.shown_pages());
}

std::span<const IRect> EditorView::render(EditorState& state, ::raster::PixmapMut& target) {
    // True when the presets' notice differs from the one sync last recorded, so render syncs and
    // stamps it.
    const bool notice_differs = state.presets().notice().has_value() != notice_.has_value() ||
                                (notice_ && notice_->text != *state.presets().notice());
    // Any stale input triggers a sync before drawing: unsynced input, unread log events, page
    // changes, a theme change or a changed notice.
    if (!synced_ || state.model().log().end() > state.view_cursor() || state.pages_changed() || state.theme != theme_ ||
        notice_differs)
        sync(state);
    compositor_.prepare();
    const auto& model = state.model();
    const auto pages = state.pages();
    for (const Control& control : layout_->controls) {
        if (!compositor_.will_draw(control.id)) continue;
        auto st = state.controller().binding(control.id).display(model);
        st.hot = shown_hot_ == control.id;
        st.pressed = shown_pressed_ == control.id;
        st.focused = shown_focus_ == control.id;
        // A tab is selected when its group shows its page; an action button is lit while it owns
        // an open panel.
        st.selected = 0;
        if (control.kind.tag == ControlKind::Tag::Tab) {
            const auto group = layout_->page_group(control.kind.group);
            st.selected = group && *group < pages.size() && pages[*group] == control.kind.position;
        } else if (control.kind.tag == ControlKind::Tag::Action) {
            st.selected = std::ranges::find(panel_owners_, std::optional(control.id)) != panel_owners_.end();
        }
        // Normalises dimmed to 0 or 1.
        st.dimmed = st.dimmed != 0;
        states_[control.id] = st;
    }
    // Draws under the state's theme and returns the compositor's reported rects unchanged.
    return theme::with(state.theme, [&] { return compositor_.render(target, *raster_, states_); });
}

}  // namespace ondrel::editor
