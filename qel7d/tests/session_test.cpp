/*
 * Drives the instrument's editor from start to finish. A native bridge is split in two: its engine
 * end is wrapped by the link and seeded into a recording fake engine, and its UI end is owned by
 * the editor state, which the view draws and handles input for. Input reaches the view with a
 * clock that grows on every event. Each tick advances the view and then carries the UI's queued
 * changes to the host stub and the fake engine, so an engine check only holds after a tick.
 * Renders are written as preview images for a person to look at; one test walks pages, control
 * kinds, the matrix and undo, and the other measures a button's colour.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ondrel-bridge/link.h"
#include "ondrel-bridge/native.h"
#include "ondrel-bridge/tests/fakes.h"
#include "ondrel-core/raster.h"
#include "ondrel/editor/editor_view.h"
#include "ondrel/panels/tests/preview.h"
#include "qel7d/faceplate/faceplate.h"
#include "qel7d/matrix.h"
#include "qel7d/params.h"
#include "qel7d/state.h"

// A scripted session with the instrument's editor: the real editor state and view over the real
// link, an engine that records what reaches it, and input fed as the window would feed it.
namespace {

using ondrel_core::geom::Point;
using ondrel_core::geom::Rect;
using ondrel_core::input::Modifiers;
namespace raw = ondrel_core::input::raw;
using qel7d::faceplate::CONTROLS;
namespace mx = qel7d::matrix;

// Starting value of every parameter in PARAMS order, so index i holds parameter i's default; the
// bridge is seeded with it.
std::vector<float> defaults() {
    std::vector<float> v;
    for (const auto& p : qel7d::PARAMS) v.push_back(p.default_value);
    return v;
}

// Host stub for link.ui_to_host: it takes values and gesture ends and drops them, since these
// tests read the fake engine instead.
struct Host {
    void param_value(std::uint32_t, double) noexcept {}
    void gesture_begin(std::uint32_t) noexcept {}
    void gesture_end(std::uint32_t) noexcept {}
};

// Member order sets construction order: bridge must be built before link and state move its engine
// and ui ends out of it.
struct Session : ::testing::Test {
    ondrel_bridge::native::Bridge bridge = ondrel_bridge::native::bridge(defaults(), qel7d::PARAM_COUNT, 1024);
    // Takes the engine end out of bridge; state below takes the ui end, so neither end is used
    // through bridge afterwards.
    ondrel_bridge::link::Link link{std::move(bridge.engine)};
    fakes::Recorder recorder;
    // Every call that reaches this engine is appended to recorder.calls, which the page walk reads
    // back.
    fakes::Engine engine{&recorder, qel7d::PARAM_COUNT};
    Host host;
    ondrel::editor::EditorState state =
        qel7d::state(std::make_unique<ondrel_bridge::native::UiLink>(std::move(bridge.ui)));
    std::unique_ptr<ondrel::editor::EditorView> view;
    std::optional<raster::Pixmap> frame;
    // Clock handed to the view; it only grows, by 16 per tick and 20 per input event, so no two
    // events share a time.
    double t = 1000.0;

    // Seeds the fake engine through the link before the view exists, builds the view over the
    // faceplate raster with background {0, 0, 0, 1}, and ticks once so the first frame is settled
    // before any test input.
    void SetUp() override {
        link.end().seed_engine(engine);
        view = std::make_unique<ondrel::editor::EditorView>(
            state, std::make_unique<ondrel_core::raster::EmbeddedRaster>(qel7d::faceplate::FACEPLATE,
                                                                         raster::Color{0, 0, 0, 1}));
        tick();
    }
    // One frame: the view advances to the new time, then whatever the UI side queued moves across
    // to the host stub and the fake engine.
    void tick() {
        t += 16;
        view->tick(state, t);
        link.ui_to_host(host, engine);
    }
    // One raw event at a later time, without a tick, so nothing reaches the engine until the
    // caller ticks.
    void send(const ondrel_core::input::RawKind& e) {
        t += 20;
        view->handle(state, e, t);
    }
    // Centre of a control's faceplate rectangle; a rect at x 10 with w 20 gives x 20.
    static Point centre(ondrel_core::layout::ControlId c) {
        const Rect r = CONTROLS[c].rect;
        return {r.x + r.w / 2, r.y + r.h / 2};
    }
    void click(Point p, Modifiers m = {}) {
        send(raw::Press{m, p});
        send(raw::Release{m, p});
        tick();
    }
    // Press, ten moves in equal steps toward the offset, release at the full offset, then a tick;
    // for dy −60 the moves go −6, −12, … −60 (negative is upward).
    void drag(Point from, float dy) {
        send(raw::Press{{}, from});
        for (int i = 1; i <= 10; ++i) send(raw::Move{{}, Point{from.x, from.y + dy * static_cast<float>(i) / 10}});
        send(raw::Release{{}, Point{from.x, from.y + dy}});
        tick();
    }
    // The engine holds what the editor holds.
    void engine_agrees(ondrel_model::param::ParamIndex id) {
        // Exact float comparison; the parameter's name is printed when they differ.
        EXPECT_EQ(engine.params[id], state.values()[id]) << qel7d::PARAMS[id].name;
    }
    // Renders into one pixmap that is remade only when the width changes; an empty name renders
    // without writing a preview, which the colour test uses to read pixels.
    void render(const std::string& name) {
        const auto [w, h] = view->compositor().frame_size();
        if (!frame || frame->width() != static_cast<std::uint32_t>(w))
            frame = raster::Pixmap::make(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
        auto target = frame->as_mut();
        view->render(state, target);
        if (!name.empty()) ondrel_test::write_preview(name, frame->as_ref());
    }
};

TEST_F(Session, EveryPageEveryKindOfControlAndTheMatrix) {
    // The engine's telemetry reaches the live views: a sine on the scope, 6 dB of gain reduction,
    // levels on the meters.
    std::vector<float> sine(4096);
    // 4096 samples of a sine at amplitude 0.8, advancing 0.05 radians per sample, for the scope.
    for (std::size_t i = 0; i < sine.size(); ++i) sine[i] = 0.8f * std::sin(static_cast<float>(i) * 0.05f);
    engine.scope_runs = {sine};
    engine.value_calls = {{0, -6.0f}};
    engine.meter_calls = {{0, 0.5f, 0.4f}, {2, 0.7f, 0.7f}, {3, 0.3f, 0.3f}};
    const std::vector<float> out(256, 0.25f);
    const std::span<const float> channels[] = {out, out};
    // A 256-frame stereo block of 0.25 on both channels goes through the tap, and the tick then
    // carries all telemetry to the live views.
    link.end().tap().write_block(engine, std::span<const std::span<const float>>(channels));
    tick();
    // The value call {0, −6} arrives as live value 0.
    EXPECT_EQ(state.live.values[0], -6.0f);

    // Each page by its tab; the engine hears the shown page.
    const char* names[] = {"session_layer1", "session_layer2", "session_effects"};
    // Visits page 1, then 2, then 0; control 6 + page is that page's tab, and the last call the
    // engine heard must be Shown for view 0 with that page number.
    for (std::uint16_t page : {1, 2, 0}) {
        click(centre(6 + page));
        ASSERT_EQ(state.pages()[0], page);
        EXPECT_EQ(recorder.calls.back(), (fakes::Call{fakes::Call::Shown, 0, static_cast<double>(page)}));
        // names is indexed by page number, not by the order of the visits.
        render(names[page]);
    }

    struct Move {
        const char* kind;
        ondrel_core::layout::ControlId control;
        ondrel_model::param::ParamIndex param;
        std::function<void(Session&)> act;
    };
    // One control of each kind with the parameter it moves; drag and click tick at their end, so
    // the engine can be compared right after.
    const Move moves[] = {
        {"knob", 14, 0, [](Session& s) { s.drag(centre(14), -60); }},
        {"fader", 15, 3, [](Session& s) { s.drag(centre(15), -30); }},
        {"cutoff fader", 37, 19, [](Session& s) { s.drag(centre(37), 25); }},
        {"switch", 19, 6, [](Session& s) { s.click(centre(19)); }},
        {"rocker", 30, 18, [](Session& s) { s.click(centre(30)); }},
        {"radio", 33, 22, [](Session& s) { s.click(centre(33)); }},
        {"layer 2 switch", 9, 377, [](Session& s) { s.click(centre(9)); }},
        {"wheel", 40, 20,
         [](Session& s) {
             // The wheel sends no tick of its own, so the lambda adds one before the engine is
             // compared.
             s.send(raw::Wheel{{}, centre(40), {0, 5}});
             s.tick();
         }},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.kind);
        const float before = state.values()[m.param];
        m.act(*this);
        // Only that the value moved is checked, not by how much.
        EXPECT_NE(state.values()[m.param], before);
        engine_agrees(m.param);
    }
    render("session_moved");

    // The Mod Matrix button opens the page; a source pick switches slot 6 on; undo and redo reach
    // the engine.
    click(centre(12));
    ASSERT_EQ(view->panel_count(), 1u);
    const Rect page = mx::rect(state.layout());
    // Offsets from the page's corner land on the source cell of row index 5, the slot that
    // route(0, 5, …) addresses below.
    const Point source{page.x + 1 + 26 + 22 + 48, page.y + 21 + 20 * 5 + 10};
    click(source);
    ASSERT_EQ(view->panel_count(), 2u);
    const Rect menu = *view->top_panel_rect();
    // Choosing an entry closes the menu, leaving only the matrix page open.
    click(Point{menu.x + 30, menu.y + 3 + 18 + 9});  // "Env 1"
    ASSERT_EQ(view->panel_count(), 1u);
    // One pick sets two parameters: the slot's source and its On switch.
    const auto src = mx::route(0, 5, mx::Source), on = mx::route(0, 5, mx::On);
    EXPECT_EQ(state.values()[src], 1.0f);
    EXPECT_EQ(state.values()[on], 1.0f);
    engine_agrees(src);
    engine_agrees(on);
    render("session_matrix");

    // Undo takes back both parameters of the pick as one step; the engine sees the change only
    // after the tick.
    ASSERT_TRUE(state.undo());
    tick();
    EXPECT_EQ(engine.params[src], 0.0f);
    EXPECT_EQ(engine.params[on], 0.0f);
    ASSERT_TRUE(state.redo());
    tick();
    EXPECT_EQ(engine.params[src], 1.0f);
    EXPECT_EQ(engine.params[on], 1.0f);
    // Escape closes the matrix page; panel_count is view state, so no tick is needed before the
    // check.
    send(raw::Key{ondrel_core::input::Key::named(ondrel_core::input::Key::Escape), {}, true});
    EXPECT_EQ(view->panel_count(), 0u);
}

// The Mod Matrix buttons light while their page is open or their layer has an active slot; the
// other action buttons never do.
TEST_F(Session, TheModMatrixButtonLightsWhileItsPageIsShownOrASlotIsActive) {
    // Finds a control id by its faceplate key; an unknown key records a failure and yields id 0 so
    // the test can go on.
    const auto button = [&](const char* key) {
        for (const auto& c : CONTROLS)
            if (c.key == key) return c.id;
        ADD_FAILURE() << key;
        return ondrel_core::layout::ControlId{0};
    };
    const auto matrix = button("matrix_l1"), random = button("random_l1");
    // How blue the button's face is: blue over red, summed over its inner pixels.
    const auto blue = [&](ondrel_core::layout::ControlId c) {
        render("");
        const Rect r = CONTROLS[c].rect;
        long sum = 0;
        for (auto y = static_cast<std::uint32_t>(r.y + 3); y < static_cast<std::uint32_t>(r.y + r.h - 3); ++y)
            for (auto x = static_cast<std::uint32_t>(r.x + 3); x < static_cast<std::uint32_t>(r.x + r.w - 3); ++x) {
                const auto p = frame->pixel(x, y);
                sum += long{p[2]} - long{p[0]};
            }
        return sum;
    };
    // Moves the pointer to (5, 300) and ticks, so the readings are not taken with the pointer over
    // the measured button.
    const auto away = [&] {
        send(raw::Move{{}, Point{5, 300}});
        tick();
    };
    // Layer 1's default patch has active slots; switched off, both buttons are dark.
    for (std::uint32_t slot = 0; slot < 16; ++slot)
        state.model().edit(ondrel_model::Origin::Host).set(mx::route(0, slot, mx::On), 0.0f);
    // The host edits above switch off all 16 slots of layer 0; the tick lets the view pick that up
    // before the dark readings.
    tick();
    const long dark = blue(matrix), random_dark = blue(random);

    click(centre(matrix));
    ASSERT_EQ(view->panel_count(), 1u);
    away();
    const long open = blue(matrix);
    // The margin of 1000 keeps small render differences from counting as lit.
    EXPECT_GT(open, dark + 1000) << "lit while its page is open";
    EXPECT_EQ(blue(random), random_dark);
    render("session_matrix_button_lit");

    send(raw::Key{ondrel_core::input::Key::named(ondrel_core::input::Key::Escape), {}, true});
    tick();
    ASSERT_EQ(view->panel_count(), 0u);
    away();
    // Exact equality: a closed page with no active slot must render exactly as at the start.
    EXPECT_EQ(blue(matrix), dark) << "dark again once closed";

    // One active slot set by a host edit must light the button to the same sum as an open page.
    state.model().edit(ondrel_model::Origin::Host).set(mx::route(0, 2, mx::On), 1.0f);  // an active slot again
    tick();
    EXPECT_EQ(blue(matrix), open) << "lit while a slot is active";
    EXPECT_EQ(blue(random), random_dark);
}

}  // namespace
