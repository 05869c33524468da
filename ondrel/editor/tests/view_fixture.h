/*
 * Builds an editor state on a fake link and, once `open()` is called, an `EditorView` over the
 * faceplate, then drives that view with raw input stamped with a clock `t` that only moves forward
 * when `click` or `tick` advance it. `ProbePanel` is a panel the view can own; it writes every
 * input, poll, update and close into a shared `Seen` record, so the test can still read them after
 * `open_probe` hands the panel itself to the view. The `pending_*` and `physical` helpers inspect
 * the view's compositor, and `render` paints into a frame that is kept between calls.
 */
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ondrel/editor/editor_view.h"
#include "ondrel/editor/tests/fixture.h"
#include "ondrel/panels/dialog.h"
#include "ondrel/panels/panel.h"

// The editor view over the tiny product, with helpers that feed it input at chosen times, and a
// panel that records what reaches it.
namespace ondrel_test {

namespace raw = ondrel_core::input::raw;
using ondrel_core::geom::Point;
using ondrel_core::geom::Rect;
using ondrel_core::input::Cursor;
using ondrel_core::input::Modifiers;

// Answers every input with a chosen reply and remembers what it saw.
struct ProbePanel final : ondrel::panel::Panel {
    // Held through a `shared_ptr` so the counts outlive the panel's move into the view.
    struct Seen {
        std::vector<std::size_t> inputs;  // RawKind alternatives, in order
        int polls = 0;
        int updates = 0;
        int closes = 0;
    };
    ProbePanel(Rect r, std::shared_ptr<Seen> seen) : area(r), seen(std::move(seen)) {}

    Rect rect() const override { return area; }
    void draw(raster::PixmapMut& pixmap, const raster::Transform& t) const override {
        ondrel::dialog::fill_rounded(pixmap, area, ondrel::theme::current().background, t);
        ondrel::dialog::outline(pixmap, area, t);
    }
    Cursor cursor(float, float) const override { return Cursor::Text; }
    ondrel::panel::Reply input(const ondrel_core::input::RawKind& e, double, ondrel::panel::Context&) override {
        // The alternative index is recorded before the reply is chosen, so an input counts even
        // when `next` answers something other than Handled.
        seen->inputs.push_back(e.index());
        return next ? next() : ondrel::panel::Reply(ondrel::panel::reply::Handled{});
    }
    std::optional<Rect> opaque() const override { return area; }
    ondrel::panel::Reply poll(ondrel::panel::Context&) override {
        ++seen->polls;
        return {};
    }
    ondrel::panel::PanelRefresh update(ondrel::panel::Context&) override {
        ++seen->updates;
        return {};
    }
    void close(ondrel::panel::Context&) override { ++seen->closes; }

    Rect area;
    std::shared_ptr<Seen> seen;
    // When set, it is called once per input to give the reply; when empty, every input gets
    // Handled.
    std::function<ondrel::panel::Reply()> next;
};

struct ViewHarness {
    ViewHarness() = default;
    // The presets constructor's initializer takes the place of `state`'s default member
    // initializer.
    explicit ViewHarness(ondrel::editor::Parts presets) : state(make_state(log, std::move(presets))) {}

    FakeLink::Log log;
    // `log` is declared above `state`, so it exists before `make_state` receives it, and `context`
    // below, so it is taken from a built state.
    ondrel::editor::EditorState state = make_state(log);
    ondrel::editor::PanelContext context = state.panel_context();
    std::unique_ptr<ondrel::editor::EditorView> view;
    double t = 1000.0;

    // Every input, tick, probe, compositor and render helper dereferences `view`, so this must run
    // first.
    void open() { view = std::make_unique<ondrel::editor::EditorView>(state, faceplate()); }

    void press(Point p) { view->handle(state, raw::Press{Modifiers{}, p}, t); }
    void release(Point p) { view->handle(state, raw::Release{Modifiers{}, p}, t); }
    void move(Point p) { view->handle(state, raw::Move{Modifiers{}, p}, t); }
    void wheel(Point p, float lines) { view->handle(state, raw::Wheel{Modifiers{}, p, {0, lines}}, t); }
    void key(ondrel_core::input::Key k) { view->handle(state, raw::Key{k, Modifiers{}, true}, t); }
    void click(Point p) {
        press(p);
        // The release comes 50 ms after the press.
        t += 50;
        release(p);
    }
    void tick(double dt = 16) {
        t += dt;
        view->tick(state, t);
    }
    std::shared_ptr<ProbePanel::Seen> open_probe(Rect area, ProbePanel** out = nullptr) {
        auto seen = std::make_shared<ProbePanel::Seen>();
        auto p = std::make_unique<ProbePanel>(area, seen);
        // The raw pointer is taken before the panel is moved into the view.
        if (out != nullptr) *out = p.get();
        view->open_panel(state, std::move(p));
        return seen;
    }
    bool pending_covers(const ondrel_core::geom::IRect& r) const {
        // True only when one pending rectangle holds all of `r`: a pending (0,0,10,10) covers
        // (2,2,4,4) but not (8,8,4,4).
        for (const auto& p : view->compositor().pending())
            if (p.intersect(r) == r) return true;
        return false;
    }
    bool pending_touches(const ondrel_core::geom::IRect& r) const {
        for (const auto& p : view->compositor().pending())
            if (p.intersects(r)) return true;
        return false;
    }
    ondrel_core::geom::IRect physical(ControlId c) const { return view->compositor().physical(c); }
    static Point centre(ControlId c) {
        const Rect r = CONTROLS[c].rect;
        return {r.x + r.w / 2, r.y + r.h / 2};
    }
    // Renders into a frame of the compositor's size, returning how many rectangles were painted.
    std::size_t render() {
        const auto [w, h] = view->compositor().frame_size();
        // A new pixmap is made only when the compositor's size differs from the kept frame's.
        if (!frame || frame->width() != static_cast<std::uint32_t>(w) ||
            frame->height() != static_cast<std::uint32_t>(h))
            frame = raster::Pixmap::make(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
        auto target = frame->as_mut();
        return view->render(state, target).size();
    }
    std::optional<raster::Pixmap> frame;
};

}  // namespace ondrel_test
