/*
 * Drives EditorView through the ViewHarness fixture and checks what the user and the host would
 * see. Most tests send raw input or model requests, advance the clock with tick(), and then read
 * back panels, notices, tooltips, cursors, pending damage and telemetry generations. tick() is
 * where queued requests, host values, telemetry and notice expiry are taken in, and render()
 * clears the pending damage the tick left. Tables of cases build a fresh harness per row so that
 * no row sees another row's panels, stores or gestures.
 */
#include "ondrel/editor/editor_view.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <bit>
#include <cmath>
#include <fstream>

#include <fmt/format.h>

#include "base/invariant.h"
#include "base/testing/scratch.h"
#include "ondrel/editor/browser.h"
#include "ondrel/editor/tests/view_fixture.h"
#include "ondrel/messages.h"
#include "ondrel/panels/dialog.h"
#include "ondrel/panels/tests/preview.h"
#include "ondrel/presets/tests/stores.h"

namespace {

using namespace ondrel_test;
using namespace ondrel::editor;
using ondrel::panel::Reply;
using ondrel_core::input::Key;
using ondrel_model::Origin;
namespace reply = ondrel::panel::reply;
namespace req = ondrel_model::request;
namespace host = ondrel_model::controller::host;

// PANEL_AREA spans x 100–220 and y 100–180. INSIDE (150, 140) falls in it, while OUTSIDE (40, 40)
// lies inside KNOB's 20–60 square, so a press that escapes the panel reaches a real control.
constexpr Rect PANEL_AREA{100, 100, 120, 80};
constexpr Point INSIDE{150, 140};
constexpr Point OUTSIDE{40, 40};  // over the cutoff knob

// SetUp opens the view, so every TEST_F starts with a live faceplate and no panels.
struct EditorViewTest : ::testing::Test, ViewHarness {
    void SetUp() override { open(); }
};

// ---- input routing with a panel open

TEST_F(EditorViewTest, TheTopPanelTakesPointerAndKeysAndClosesOnEscapeOrAnOutsidePress) {
    using Index = std::size_t;
    // These are the indexes under which the probe records each input kind it is handed. A case's
    // reached list is compared with seen->inputs as a whole, so an empty list asserts the panel
    // saw nothing.
    constexpr Index PRESS = 2, RELEASE = 3, MOVE = 4, WHEEL = 6, KEY = 7;
    struct Case {
        const char* name;
        std::function<void(ViewHarness&)> act;
        std::vector<Index> reached;
        std::size_t panels_after;
    };
    // Expected routing: a press outside the panel or Escape closes it without delivering input. A
    // release or move outside still goes to it, but a wheel only goes to it when inside. Leave,
    // focus loss and a file drop neither reach it nor close it.
    const Case cases[] = {
        {"press inside", [](auto& f) { f.press(INSIDE); }, {PRESS}, 1},
        {"press outside closes", [](auto& f) { f.press(OUTSIDE); }, {}, 0},
        {"release outside", [](auto& f) { f.release(OUTSIDE); }, {RELEASE}, 1},
        {"move outside", [](auto& f) { f.move(OUTSIDE); }, {MOVE}, 1},
        {"wheel inside", [](auto& f) { f.wheel(INSIDE, 1); }, {WHEEL}, 1},
        {"wheel outside is dropped", [](auto& f) { f.wheel(OUTSIDE, 1); }, {}, 1},
        {"escape closes", [](auto& f) { f.key(Key::named(Key::Escape)); }, {}, 0},
        {"other keys reach it", [](auto& f) { f.key(Key::named(Key::ArrowDown)); }, {KEY}, 1},
        {"leave", [](auto& f) { f.view->handle(f.state, raw::Leave{}, f.t); }, {}, 1},
        {"focus lost", [](auto& f) { f.view->handle(f.state, raw::FocusLost{}, f.t); }, {}, 1},
        {"drop",
         [](auto& f) {
             f.view->handle(f.state, raw::DropFiles{{std::vector<std::string>{"/a.preset"}}, INSIDE}, f.t);
         },
         {},
         1},
    };
    // The closes check ties close notification to the panel count: a closed panel is told exactly
    // once, and a kept one is never told.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewHarness f;
        f.open();
        const auto seen = f.open_probe(PANEL_AREA);
        c.act(f);
        EXPECT_EQ(seen->inputs, c.reached);
        EXPECT_EQ(f.view->panel_count(), c.panels_after);
        EXPECT_EQ(seen->closes, c.panels_after == 0 ? 1 : 0);
    }
}

TEST_F(EditorViewTest, AnOutsidePressClosesThePanelWithoutReachingTheControl) {
    open_probe(PANEL_AREA);
    click(OUTSIDE);
    click(OUTSIDE);  // the second click goes to the knob: one click, no double click
    EXPECT_EQ(view->panel_count(), 0u);
    // Cutoff stays at its default of 50 and no notice appears, so neither the closing press nor
    // the single click on the knob edited anything.
    EXPECT_EQ(state.values()[CUTOFF], 50.0f);
    EXPECT_EQ(state.presets().notice(), std::nullopt);
}

TEST_F(EditorViewTest, EscapeClosesOnlyTheTopOfTwo) {
    const auto below = open_probe(PANEL_AREA);
    // This rect, 120–160 on both axes, also contains INSIDE. The press after Escape reaching
    // `below` therefore proves the top panel is really gone.
    const auto above = open_probe(Rect{120, 120, 40, 40});
    key(Key::named(Key::Escape));
    EXPECT_EQ(view->panel_count(), 1u);
    EXPECT_EQ(above->closes, 1);
    EXPECT_EQ(below->closes, 0);
    press(INSIDE);
    EXPECT_EQ(below->inputs.size(), 1u);
}

TEST_F(EditorViewTest, RepliesOpenReplaceAndClosePanels) {
    ProbePanel* first = nullptr;
    const auto seen = open_probe(PANEL_AREA, &first);
    auto second_seen = std::make_shared<ProbePanel::Seen>();
    // The first panel answers its next input with an Open reply, which pushes a second probe on
    // top while leaving itself open.
    first->next = [&] { return Reply(reply::Open{std::make_unique<ProbePanel>(Rect{110, 110, 30, 30}, second_seen)}); };
    press(INSIDE);
    EXPECT_EQ(view->panel_count(), 2u);
    EXPECT_EQ(view->top_panel_rect(), (Rect{110, 110, 30, 30}));
    EXPECT_EQ(seen->closes, 0);

    // A Replace from the top of two leaves two, the new one on top.
    ProbePanel* replacing = nullptr;
    {
        // The replacement covers 100–150 on both axes, so both INSIDE and the later press at (110,
        // 110) hit it. It closes itself on the first input it gets after becoming the top panel.
        auto p = std::make_unique<ProbePanel>(Rect{100, 100, 50, 50}, std::make_shared<ProbePanel::Seen>());
        replacing = p.get();
        p->next = [] { return Reply(reply::Close{}); };
        // std::function needs a copyable callable, but a boxed panel can only be moved. It is
        // therefore parked in a shared_ptr and moved out when the Replace reply is built.
        auto holder = std::make_shared<ondrel::panel::BoxedPanel>(std::move(p));
        // Closing the second panel makes `first` the top again, so the next press reaches it and
        // triggers the Replace.
        view->close_panel(state);
        EXPECT_EQ(second_seen->closes, 1);
        first->next = [holder] { return Reply(reply::Replace{std::move(*holder)}); };
    }
    // Replace closes `first` (closes becomes 1) and leaves the replacement as the single open
    // panel.
    press(INSIDE);
    EXPECT_EQ(view->panel_count(), 1u);
    EXPECT_EQ(seen->closes, 1);
    EXPECT_EQ(view->top_panel_rect(), (Rect{100, 100, 50, 50}));
    press({110, 110});
    EXPECT_EQ(view->panel_count(), 0u);
    (void)replacing;
}

TEST_F(EditorViewTest, CancelEndsADragAndTheOpenPanelsGestures) {
    move(centre(KNOB));
    press(centre(KNOB));
    // Moving 30 units up, 10 ms after the press, turns the press into a drag, which opens a
    // gesture on the model.
    view->handle(state, raw::Move{Modifiers{}, {centre(KNOB).x, centre(KNOB).y - 30}}, t += 10);
    ASSERT_TRUE(state.model().any_gesture_open());
    view->cancel(state);
    EXPECT_FALSE(state.model().any_gesture_open());
    // Cancelling mid-drag closes the gesture and tells the engine, so GestureEnd is the last event
    // sent.
    EXPECT_EQ(log.sent.back().kind, ondrel_bridge::event::EventKind::GestureEnd);
    const auto below = open_probe(PANEL_AREA);
    const auto above = open_probe(Rect{120, 120, 40, 40});
    // With no drag in progress, cancel closes every open panel, not only the top one.
    view->cancel(state);
    EXPECT_EQ(below->closes, 1);
    EXPECT_EQ(above->closes, 1);
}

TEST_F(EditorViewTest, HandledRepaintsThePanelAndPollsReachOnlyTheTop) {
    const auto below = open_probe(PANEL_AREA);
    // This panel sits at x 10–60, y 200–250, clear of PANEL_AREA; the press at (20, 210) lands in
    // it.
    const auto above = open_probe(Rect{10, 200, 50, 50});
    render();
    tick();
    EXPECT_EQ(above->polls, 1);
    EXPECT_EQ(below->polls, 0);
    // Panels below the top miss polls but not model updates, so their counts match.
    EXPECT_EQ(above->updates, below->updates);  // every open panel follows the model
    press({20, 210});
    // At scale 1 the physical rect equals the logical one. The press the top panel takes leaves
    // its whole area pending repaint.
    EXPECT_TRUE(pending_covers(Rect{10, 200, 50, 50}.to_physical(1.0f)));
}

// ---- the tick

TEST_F(EditorViewTest, TheFirstTickMixesTheRandomStateOnce) {
    state.presets().set_rng(0x1234);
    // The first tick mixes the seed, so the stored state is no longer 0x1234.
    tick();
    const std::uint64_t mixed = state.presets().rng();
    EXPECT_NE(mixed, 0x1234u);
    tick();
    EXPECT_EQ(state.presets().rng(), mixed);
    // Another run of the host at the very same time still gets another state.
    ViewHarness other;
    other.open();
    other.state.presets().set_rng(0x1234);
    // Two ticks carry other.t from t − 32 to t, so each plain tick() advances 16 ms. The second
    // view is thus mixed at the same clock time as the first.
    other.t = t - 32;
    other.tick();
    other.tick();
    ASSERT_EQ(other.t, t);
    EXPECT_NE(other.state.presets().rng(), mixed);
}

TEST_F(EditorViewTest, NoticesLastFifteenHundredMilliseconds) {
    state.presets().flash_preset("Saved “Pad”");
    tick();
    const double shown = t;
    EXPECT_EQ(view->notice(), "Saved “Pad”");
    // Advances the clock to 1499 ms after the notice was first shown, one millisecond short of its
    // lifetime.
    tick(shown + 1499 - t);
    EXPECT_EQ(state.presets().notice(), "Saved “Pad”");
    state.presets().flash_preset("Exported “a.preset”");  // a new notice restarts the time
    tick(1);  // the old notice's last moment: the new one stays and is timed from here
    // The new notice counts from shown + 1500, so it survives 1499 more milliseconds and ends on
    // the next one.
    tick(1499);
    EXPECT_EQ(state.presets().notice(), "Exported “a.preset”");
    tick(1);
    EXPECT_EQ(state.presets().notice(), std::nullopt);
    EXPECT_EQ(view->notice(), std::nullopt);
}

// A user store whose writes all fail.
struct FullStore final : ondrel_test::OverMemory {
    // Returns the failure text, which the save path is expected to show as the notice.
    Status write(const PresetPath&, std::string_view) override { return "disk full"; }
};

TEST_F(EditorViewTest, TheRequestDispatchTable) {
    // One row per request: what the request is, which store the harness gets, and optional state
    // setup. It also records the notice expected after one tick and how many panels end up open.
    struct Case {
        const char* name;
        req::Request request;
        SharedPresetStore store;  // empty: no user store
        std::function<void(EditorState&)> setup;
        std::optional<std::string> notice;
        std::size_t panels;
    };
    const auto panel_maker = [](auto&&...) -> ondrel::panel::BoxedPanel {
        return std::make_unique<ProbePanel>(PANEL_AREA, std::make_shared<ProbePanel::Seen>());
    };
    // Each call makes a new memory store, so rows never share saved presets.
    const auto memory = [] { return SharedPresetStore::make(std::make_unique<ondrel::presets::MemoryStore>()); };
    // A name plus a user place gives Save somewhere to write in place. Without them, Save falls
    // back to opening a Save As panel instead.
    const auto current_pad = [](EditorState& s) {
        s.presets().set_preset_name("Pad");
        s.presets().set_preset_place(ondrel::presets::UserPlace{});
    };
    // A browse opens a panel only with a user store, while a menu always opens one. A Panel
    // request opens one only when a maker is registered. Stepping with no presets only sets
    // NO_PRESETS_YET. A failed write reports the store's own text.
    const Case cases[] = {
        {"browser", req::Presets{BROWSE}, memory(), {}, std::nullopt, 1},
        {"no user store", req::Presets{BROWSE}, {}, {}, std::nullopt, 0},
        {"menu", req::Menu{KNOB, CUTOFF}, {}, {}, std::nullopt, 1},
        {"registered panel", req::Panel{MENU}, {}, [&](auto& s) { s.set_panel(MENU, panel_maker); }, std::nullopt, 1},
        {"no registered panel", req::Panel{MENU}, {}, {}, std::nullopt, 0},
        {"step with a message", req::PresetStep{true}, {}, {}, std::string(ondrel::messages::NO_PRESETS_YET), 0},
        {"save in place", req::PresetSave{}, memory(), current_pad, "Saved “Pad”", 0},
        {"save needs save as", req::PresetSave{}, memory(), {}, std::nullopt, 1},
        {"save fails", req::PresetSave{}, SharedPresetStore::make(std::make_unique<FullStore>()), current_pad,
         "disk full", 0},
        {"save as without a user store", req::PresetSaveAs{}, {}, {}, std::nullopt, 0},
        {"init", req::PresetInit{}, {}, {}, std::nullopt, 0},
        {"randomise", req::PresetRandomise{}, {}, {}, std::nullopt, 0},
        {"show page from a knob", req::ShowPage{KNOB}, {}, {}, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewHarness f({.store = c.store});
        f.open();
        if (c.setup) c.setup(f.state);
        // The edit only queues the request; tick() is what dispatches it.
        f.state.model().edit(Origin::Ui).request(c.request);
        f.tick();
        EXPECT_EQ(f.state.presets().notice(), c.notice);
        EXPECT_EQ(f.view->panel_count(), c.panels);
        if (c.panels == 1) {
            // The browser and Save As fill or centre over the dialog area.
            EXPECT_EQ(EditorView::dialog_area(LAYOUT), (Rect{8, 8, 384, 284}));
        }
    }
}

// A save asked for by the faceplate and one asked for in the browser leave the same outcome.
TEST(EditorViewSaves, TheViewAndTheBrowserShowASavesOutcomeAlike) {
    using ondrel::browser::FooterAction;
    using ondrel::browser::PresetBrowser;
    // One store that succeeds and one whose writes fail, paired index for index with `expected`.
    const std::function<std::unique_ptr<ondrel::presets::PresetStore>()> stores[] = {
        [] { return std::make_unique<ondrel::presets::MemoryStore>(); },
        [] { return std::make_unique<FullStore>(); },
    };
    const char* const expected[] = {"Saved “Pad”", "disk full"};
    for (std::size_t i = 0; i < std::size(stores); ++i) {
        SCOPED_TRACE(expected[i]);
        ViewHarness f({.store = SharedPresetStore::make(stores[i]())});
        f.open();
        auto& presets = f.state.presets();
        presets.set_preset_name("Pad");
        presets.set_preset_place(ondrel::presets::UserPlace{});
        f.state.model().edit(Origin::Ui).request(req::PresetSave{});
        f.tick();
        EXPECT_EQ(presets.notice(), expected[i]);
        EXPECT_EQ(f.view->notice(), expected[i]);
        // Clears the notice so that the browser's check below can only see the outcome of its own
        // save.
        presets.expire_notice(expected[i]);

        // The browser shares the view's store and preset state, so its footer Save writes the same
        // place under the same name.
        PresetBrowser b({0, 0, 400, 300}, ondrel::presets::SharedStore(presets.store()), {}, presets, LAYOUT.width,
                        LAYOUT.height);
        // The footer command reports Handled straight away; the outcome shows up once update()
        // runs.
        EXPECT_EQ(b.footer_command(FooterAction::Save, f.context).debug_text(), "Handled");
        b.update(f.context);
        EXPECT_EQ(presets.notice(), expected[i]);
        EXPECT_EQ(b.status(), expected[i]);
        EXPECT_EQ(presets.name(), "Pad");
    }
}

TEST_F(EditorViewTest, TabsShowTheirPagesAndMatchLevelSetsItsParameter) {
    click(centre(TAB2));
    // Clicking the third tab shows page 2 of group 0.
    EXPECT_EQ(state.pages()[0], 2);
    // The pair holds 0.5 and a NaN, and the check below expects the level to be matched against
    // 0.5.
    state.live.engine_pairs[0] = {0.5f, std::nanf("")};
    state.model().edit(Origin::Ui).request(req::MatchLevel{0, -12.0f, LEVEL});
    tick();
    // −12 dB is 10^(−12/20) = 10^−0.6 ≈ 0.251. Divided by the measured 0.5, that sets LEVEL to
    // about 0.502.
    EXPECT_NEAR(state.values()[LEVEL], std::pow(10.0f, -0.6f) / 0.5f, 1e-6);
}

TEST_F(EditorViewTest, ExchangeOutcomesBecomeNotices) {
    using Io = ondrel_test::QueuedIo;
    using Kind = ondrel::presets::IoEvent::Kind;
    auto io = std::make_unique<Io>();
    // Both outcomes arrive in one tick, and the later Exported one is the notice left. Its file
    // name is shown in quotes.
    io->events = {{Kind::Failed, "Couldn't import: gone", {}}, {Kind::Exported, "a.preset", {}}};
    state.presets().attach_exchange(ondrel::presets::SharedPresetIo::make(std::move(io)));
    tick();
    EXPECT_EQ(state.presets().notice(), "Exported “a.preset”");
    // A picked file is read as a dropped one is; its failures name it as the exchange says.
    base::testing::TempDir tmp;
    std::ofstream(tmp.path() / "a.preset") << "name = Picked\n";
    // A 0xFF byte can never appear in valid UTF-8, so the import must reject the text.
    std::ofstream(tmp.path() / "bad.preset", std::ios::binary) << "a\xFF";
    // A named pipe exists on disk but is not a regular file.
    ASSERT_EQ(::mkfifo((tmp.path() / "fifo.preset").c_str(), 0644), 0);
    // 64 MiB plus one byte, just over the limit the expected notice names.
    std::ofstream(tmp.path() / "big.presetbank", std::ios::binary) << std::string((64u << 20) + 1, '#');
    const std::pair<const char*, const char*> cases[] = {
        {"a.preset", "Imported “Picked”"},
        {"bad.preset", "Couldn't import: “bad.preset”: the text isn't valid UTF-8"},
        {"fifo.preset", "Couldn't import: “fifo.preset”: not a regular file"},
        {"big.presetbank", "Couldn't import: “big.presetbank”: file is larger than 64 MB"},
        {"missing.preset", "Couldn't import: “missing.preset”: No such file or directory"},
    };
    for (const auto& [name, notice] : cases) {
        SCOPED_TRACE(name);
        {
            // The braces end the mutable borrow before tick() works with the exchange again.
            auto io_ref = state.presets().io().try_borrow_mut();
            static_cast<Io&>(***io_ref).events = {
                {Kind::Picked, (tmp.path() / name).string(), fmt::format("“{}”", name)}};
        }
        tick();
        EXPECT_EQ(state.presets().notice(), notice);
    }
    // Only the valid file changed the preset; the four failures left the name it set.
    EXPECT_EQ(state.presets().name(), "Picked");
}

// ---- sync, damage and rendering

TEST_F(EditorViewTest, HostChangesDamageEveryControlOfTheParameterAndNothingElse) {
    // The first render clears the damage from opening, so later checks see only new damage.
    render();
    EXPECT_TRUE(view->compositor().pending().empty());
    EXPECT_EQ(render(), 0u);  // nothing damaged: nothing painted
    // RES is bound only to RES_KNOB, so exactly one rect becomes pending.
    log.host = {{RES, 0.5f}};
    tick();
    ASSERT_EQ(view->compositor().pending().size(), 1u);
    EXPECT_EQ(view->compositor().pending()[0], physical(RES_KNOB));
    render();
    // CUTOFF is bound to both KNOB and PAGE1_KNOB, so both get damaged, and nothing else does (two
    // rects).
    log.host = {{CUTOFF, 10.0f}};
    tick();
    EXPECT_TRUE(pending_covers(physical(KNOB)));
    EXPECT_TRUE(pending_covers(physical(PAGE1_KNOB)));
    EXPECT_EQ(view->compositor().pending().size(), 2u);
}

TEST_F(EditorViewTest, UndoingAGroupDamagesEveryParameterInIt) {
    // Two gestures in one group form a single undo step. Undoing it must damage RES_KNOB and
    // FADER, the control bound to LEVEL.
    state.edit(op::group([](ondrel_model::model::Edit& e) {
        e.begin(RES), e.set(RES, 0.5f), e.end(RES);
        e.begin(LEVEL), e.set(LEVEL, 0.1f), e.end(LEVEL);
    }));
    tick();
    render();
    ASSERT_TRUE(state.undo());
    tick();
    EXPECT_TRUE(pending_covers(physical(RES_KNOB)));
    EXPECT_TRUE(pending_covers(physical(FADER)));
}

TEST_F(EditorViewTest, PageSwitchesDamageTheTabsAndSelectOnlyTheShownOne) {
    render();
    // Shows page 1 of group 0; all three tabs are damaged because their selection flags change.
    state.show_page(0, 1);
    tick();
    for (const ControlId tab : {TAB0, TAB1, TAB2}) EXPECT_TRUE(pending_covers(physical(tab)));
    render();
    EXPECT_EQ(view->states()[TAB0].selected, 0);
    EXPECT_EQ(view->states()[TAB1].selected, 1);
    EXPECT_EQ(view->states()[TAB2].selected, 0);
}

TEST_F(EditorViewTest, AThemeChangeRepaintsTheWholeFrameOnce) {
    render();
    // A theme change picked up by render() repaints the whole frame in that render and leaves
    // nothing pending after it.
    state.theme.accent = {31, 156, 255, 150};
    EXPECT_GT(render(), 0u);
    EXPECT_EQ(view->compositor().pending().size(), 0u);
    EXPECT_EQ(render(), 0u);
    // A theme change picked up by tick() instead queues the full 400 × 300 frame as one rect.
    state.theme.coral = {0, 0, 0, 0};
    tick();
    ASSERT_EQ(view->compositor().pending().size(), 1u);
    EXPECT_EQ(view->compositor().pending()[0], (ondrel_core::geom::IRect{0, 0, 400, 300}));
}

TEST_F(EditorViewTest, PressAndHoverShowOnTheKnobUntilTheRelease) {
    render();
    move(centre(KNOB));
    press(centre(KNOB));
    t += 10;
    // Moves 20 units up, 10 ms after the press, so it counts as a drag rather than a click.
    view->handle(state, raw::Move{Modifiers{}, {centre(KNOB).x, centre(KNOB).y - 20}}, t);  // a drag
    render();
    EXPECT_EQ(view->states()[KNOB].pressed, 1);
    EXPECT_EQ(view->states()[KNOB].hot, 1);
    EXPECT_GT(state.values()[CUTOFF], 50.0f);
    release(centre(KNOB));
    EXPECT_TRUE(pending_covers(physical(KNOB)));
    render();
    EXPECT_EQ(view->states()[KNOB].pressed, 0);
    // The press-drag-release sequence lands as a single undo step.
    EXPECT_EQ(state.model().undo_stack().done().size(), 1u);
}

TEST_F(EditorViewTest, MoveOnlyInputDoesNotSync) {
    move(centre(KNOB));  // hover begins: a sync
    EXPECT_TRUE(view->synced());
    move({centre(KNOB).x + 1, centre(KNOB).y});
    // A move within the same hovered control changes nothing that needs syncing; only render()
    // marks the view synced again.
    EXPECT_FALSE(view->synced());
    render();
    EXPECT_TRUE(view->synced());
}

TEST_F(EditorViewTest, OpeningAPanelEndsTheHoverAndTheTooltip) {
    move(centre(KNOB));
    // 600 ms passes the tooltip delay; the following tick is the one that shows the tip.
    tick(600);
    tick();
    ASSERT_EQ(view->tip_text(), "Cutoff  50 %");
    render();
    EXPECT_EQ(view->states()[KNOB].hot, 1);
    // Opening a panel drops the tip at once; the knob's hot flag clears at the next render.
    open_probe(PANEL_AREA);
    EXPECT_EQ(view->tip_text(), std::nullopt);
    render();
    EXPECT_EQ(view->states()[KNOB].hot, 0);
}

TEST_F(EditorViewTest, TheCursorTable) {
    struct Case {
        Point at;
        Cursor cursor;
    };
    // Knobs and faders drag vertically, tabs and buttons show a hand, and empty faceplate at (5,
    // 5) shows the arrow.
    const Case cases[] = {{centre(FADER), Cursor::VerticalDrag}, {centre(KNOB), Cursor::VerticalDrag},
                          {centre(TAB1), Cursor::Hand},          {centre(BROWSE), Cursor::Hand},
                          {centre(PRESET), Cursor::Hand},        {{5, 5}, Cursor::Arrow}};
    for (const auto& c : cases) {
        move(c.at);
        EXPECT_EQ(view->cursor(state), c.cursor);
    }
    // Scopes and meters are never hit, so the pointer over them is over nothing.
    move(centre(SCOPE));
    EXPECT_EQ(view->cursor(state), Cursor::Arrow);
    open_probe(PANEL_AREA);
    move(INSIDE);
    // Over the probe panel the cursor is Text. Outside it, even over the knob, the arrow is shown
    // while the panel is open.
    EXPECT_EQ(view->cursor(state), Cursor::Text);
    move(OUTSIDE);
    EXPECT_EQ(view->cursor(state), Cursor::Arrow);
}

// ---- tooltips

TEST_F(EditorViewTest, RestingOnAKnobShowsItsTipWhichFollowsTheHostAndGoesWhenThePointerLeaves) {
    move(centre(KNOB));
    // At 499 ms of rest there is no tip yet; one more millisecond shows it.
    tick(499);
    EXPECT_EQ(view->tip_text(), std::nullopt);
    tick(1);
    EXPECT_EQ(view->tip_text(), "Cutoff  50 %");
    EXPECT_EQ(view->tip_control(), KNOB);
    // The tip text is rebuilt from the host's new value while it stays up.
    log.host = {{CUTOFF, 72.0f}};
    tick();
    EXPECT_EQ(view->tip_text(), "Cutoff  72 %");
    // Moving to another control hides the tip at once and restarts the delay for the new control.
    move(centre(RES_KNOB));
    EXPECT_EQ(view->tip_text(), std::nullopt);
    tick(600);
    // Resonance has no unit and two decimals, hence "0.00".
    EXPECT_EQ(view->tip_text(), "Resonance  0.00");
    view->handle(state, raw::Leave{}, t);
    EXPECT_EQ(view->tip_text(), std::nullopt);
}

TEST_F(EditorViewTest, DraggingAFaderShowsItsTipForTheWholeDrag) {
    const Point p = centre(FADER);
    move(p);
    press(p);
    // Five moves of 4 units each, 16 ms apart, drag the fader 20 units up. The tip must be shown
    // after every one of them.
    for (int i = 1; i <= 5; ++i) {
        t += 16;
        view->handle(state, raw::Move{Modifiers{}, {p.x, p.y - 4.0f * static_cast<float>(i)}}, t);
        EXPECT_TRUE(view->tip_text().has_value()) << i;
    }
    // rfind from position 0 returning 0 checks that the text starts with "Level  ".
    EXPECT_EQ(view->tip_text()->rfind("Level  ", 0), 0u);
    release({p.x, p.y - 20});
    EXPECT_EQ(view->tip_text(), std::nullopt);
}

TEST_F(EditorViewTest, AZoomChangeRebuildsTheTipAtTheNewScale) {
    move(centre(KNOB));
    tick(600);
    ASSERT_TRUE(view->tip_text());
    render();
    // A new scale drops the tip, and the next tick rebuilds it. The render repaints the whole
    // frame once, 400 × 2 = 800 pixels wide.
    view->set_scale(2.0f);
    EXPECT_EQ(view->tip_text(), std::nullopt);
    tick();
    EXPECT_EQ(view->tip_text(), "Cutoff  50 %");
    EXPECT_EQ(render(), 1u);  // the whole new frame
    EXPECT_EQ(frame->width(), 800u);
}

TEST_F(EditorViewTest, ControlsWithoutADescriptionShowNoTip) {
    // ROUTE loses its description, so ROUTE_KNOB gets no tip, while the browse action still shows
    // its own.
    state.set_described_below(ROUTE);
    move(centre(ROUTE_KNOB));
    tick(600);
    EXPECT_EQ(view->tip_text(), std::nullopt);
    move(centre(BROWSE));
    tick(600);
    EXPECT_EQ(view->tip_text(), "Browse presets");
}

// ---- widgets and live telemetry

struct CountingWidget final : ondrel::widget::EditorWidget {
    // The counter belongs to the test, which reads it after rendering.
    explicit CountingWidget(int* draws) : draws(draws) {}
    // Returning false means the widget never asks for a repaint of its own.
    bool update(const EditorState&) override { return false; }
    void draw(raster::PixmapMut&, const Rect&, const raster::Transform&,
              const ondrel_core::widget::WidgetState&) const override {
        ++*draws;
    }
    int* draws;
};

TEST(EditorViewWidgets, RegisteredWidgetsReplaceTheStockDrawing) {
    ViewHarness f;
    int knob_draws = 0, field_draws = 0;
    // Widgets are registered before open() so that the view is built with them in place of the
    // stock drawing.
    f.state.set_widget(KNOB, [&](const EditorState&) { return std::make_unique<CountingWidget>(&knob_draws); });
    f.state.set_widget(PRESET, [&](const EditorState&) { return std::make_unique<CountingWidget>(&field_draws); });
    f.open();
    f.render();
    EXPECT_EQ(knob_draws, 1);
    EXPECT_EQ(field_draws, 1);
}

TEST(EditorViewWidgets, ACanvasNeedsARegisteredWidget) {
    // The only control is a Canvas with no widget, so building the view must throw a
    // base::Invariant.
    static constexpr Control CANVAS_ONLY[] = {{{0, 0, 10, 10}, "art", nullptr, ControlKind::of(Tag::Canvas), 0, {}}};
    static constexpr Layout CANVAS_LAYOUT{CANVAS_ONLY, {}, 400.0f, 300.0f};
    FakeLink::Log log;
    std::vector<ondrel_model::binding::BoxedBinding> b;
    b.push_back(std::make_unique<ondrel_model::binding::Unbound>());
    EditorState state(CANVAS_LAYOUT, SPECS, std::move(b), std::make_unique<FakeLink>(log));
    try {
        EditorView view(state, faceplate());
        // Reached only if the constructor returned without throwing.
        FAIL();
    } catch (const base::Invariant& e) {
        EXPECT_STREQ(e.what(),
                     "control \"canvas.art\" has nothing to paint it: give it a widget with EditorState::set_widget");
    }
}

TEST_F(EditorViewTest, TheScopeRepaintsOnlyForANewWindow) {
    auto& tap = log.telemetry.tap;
    // 4096 samples of a sine at 0.5 amplitude; the scope keeps a 1024-sample window of them.
    std::vector<float> wave(4096);
    for (std::size_t i = 0; i < wave.size(); ++i) wave[i] = 0.5f * std::sin(static_cast<float>(i) * 0.05f);
    tap.write_scope(wave);
    tick();
    EXPECT_EQ(state.live.scope_gen, 1u);
    EXPECT_EQ(state.live.scope.size(), 1024u);
    EXPECT_TRUE(pending_covers(physical(SCOPE)));
    render();
    // A silent engine: nothing new, nothing to repaint, however often the view ticks.
    for (int i = 0; i < 5; ++i) tick();
    EXPECT_TRUE(view->compositor().pending().empty());
    EXPECT_EQ(render(), 0u);
    EXPECT_EQ(state.live.scope_gen, 1u);
    EXPECT_EQ(state.live.scope_reads, 1u);
    // New samples that make the same window count as read but not as new.
    tap.write_scope(wave);
    tick();
    EXPECT_EQ(state.live.scope_reads, 2u);
    EXPECT_EQ(state.live.scope_gen, 1u);
    EXPECT_TRUE(view->compositor().pending().empty());
    // A NaN always makes a new window.
    wave[4000] = std::nanf("");
    tap.write_scope(wave);
    tick();
    EXPECT_EQ(state.live.scope_gen, 2u);
}

TEST_F(EditorViewTest, EngineValuesAndFramesMoveTheirGenerations) {
    auto& tap = log.telemetry.tap;
    // A tick with no telemetry written moves neither the values nor the frame generation.
    tick();
    EXPECT_EQ(state.live.values_gen, 0u);
    EXPECT_EQ(state.live.frame_gen, 0u);
    tap.store_value(0, -3.0f);
    // One value and one three-word frame each move their generation by exactly one. The next idle
    // tick leaves both unchanged.
    const std::uint32_t words[] = {1, 2, 3};
    tap.write_frame(words);
    tick();
    EXPECT_EQ(state.live.values_gen, 1u);
    EXPECT_EQ(state.live.values[0], -3.0f);
    EXPECT_EQ(state.live.frame_gen, 1u);
    EXPECT_EQ(state.live.frame, (std::vector<std::uint32_t>{1, 2, 3}));
    tick();
    EXPECT_EQ(state.live.values_gen, 1u);
    EXPECT_EQ(state.live.frame_gen, 1u);
}

TEST_F(EditorViewTest, MetersFollowTheirSources) {
    auto& tap = log.telemetry.tap;
    // A steady 0.5 amplitude is 20·log10(0.5) ≈ −6.02 dB on one channel.
    const std::vector<float> loud(64, 0.5f);
    const std::span<const float> mono[] = {loud};
    tap.write_outputs(mono, false);
    tick();
    auto reading = state.meter_reading(METER);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->first.channels, 1u);
    EXPECT_NEAR(reading->first.levels[0], -6.02f, 0.01f);
    // The second member is the reading's generation, which a changed level moves.
    EXPECT_EQ(reading->second, 1u);
    EXPECT_TRUE(pending_covers(physical(METER)));
    render();
    tap.write_outputs(mono, false);
    tick();  // the same level a tick later: nothing moved
    EXPECT_EQ(state.meter_reading(METER)->second, 1u);
    EXPECT_TRUE(view->compositor().pending().empty());

    // An engine pair beyond the four reads silence on two channels.
    state.set_meter_source(METER, 1, 7);
    for (int i = 0; i < 3; ++i) tick(1000);
    reading = state.meter_reading(METER);
    EXPECT_EQ(reading->first.channels, 2u);
    EXPECT_EQ(reading->first.levels[0], -std::numeric_limits<float>::infinity());
    EXPECT_EQ(reading->first.levels[1], -std::numeric_limits<float>::infinity());
    // KNOB is not a meter, so it has no reading, and setting its source throws an Invariant naming
    // the control.
    EXPECT_EQ(state.meter_reading(KNOB), std::nullopt);
    try {
        state.set_meter_source(KNOB, 0, 0);
        FAIL();
    } catch (const base::Invariant& e) {
        EXPECT_STREQ(e.what(), "control ControlId(0) is not a meter");
    }
}

TEST_F(EditorViewTest, MatchLevelNeedsAMeasurableLevel) {
    // The pair holds 0.2 and 0.5, and the expected value matches −12 dB (≈ 0.251) divided by 0.5,
    // about 0.5024. The match is one undo step.
    state.live.engine_pairs[1] = {0.2f, 0.5f};
    EXPECT_TRUE(state.match_level(1, LEVEL, -12.0f));
    EXPECT_NEAR(state.values()[LEVEL], 0.5024f, 1e-4f);
    EXPECT_EQ(state.model().undo_stack().done().size(), 1u);
    // A near-silent pair, NaNs, pair 4 and parameter 99 all fail. The undo stack keeps its single
    // step.
    state.live.engine_pairs[1] = {0.0005f, 0.0f};
    EXPECT_FALSE(state.match_level(1, LEVEL, -12.0f));
    state.live.engine_pairs[1] = {std::nanf(""), std::nanf("")};
    EXPECT_FALSE(state.match_level(1, LEVEL, -12.0f));
    EXPECT_FALSE(state.match_level(4, LEVEL, -12.0f));
    state.live.engine_pairs[1] = {0.5f, 0.5f};
    EXPECT_FALSE(state.match_level(1, 99, -12.0f));
    EXPECT_EQ(state.model().undo_stack().done().size(), 1u);
}

TEST_F(EditorViewTest, SeeThroughThemesMakePanelsTransparentToDamage) {
    // A panel over the resonance knob hides its repaints while the theme is opaque ...
    open_probe(Rect{70, 10, 60, 60});
    render();
    log.host = {{RES, 0.9f}};
    tick();
    EXPECT_FALSE(pending_touches(physical(RES_KNOB)));
    // ... and not once the background lets the widgets show through.
    state.theme.background.a = 200;
    tick();
    render();
    log.host = {{RES, 0.1f}};
    tick();
    EXPECT_TRUE(pending_covers(physical(RES_KNOB)));
}

// ---- frames to look at

TEST_F(EditorViewTest, PreviewFrames) {
    // Each zoom renders a frame with a tip, a scope wave and a stereo meter, then one with a panel
    // open.
    for (const float zoom : {1.0f, 2.0f}) {
        ViewHarness f;
        f.open();
        f.view->set_scale(zoom);
        // The silent window is written first and then overwritten by the sine, so the scope shows
        // the sine.
        f.log.telemetry.tap.write_scope(std::vector<float>(4096, 0.0f));
        std::vector<float> wave(4096);
        for (std::size_t i = 0; i < wave.size(); ++i) wave[i] = 0.6f * std::sin(static_cast<float>(i) * 0.04f);
        f.log.telemetry.tap.write_scope(wave);
        const std::vector<float> loud(64, 0.3f);
        const std::span<const float> stereo[] = {loud, loud};
        f.log.telemetry.tap.write_outputs(stereo, false);
        f.move(centre(KNOB));
        f.tick(600);
        f.tick();
        f.render();
        const std::string name = zoom == 1.0f ? "view_tip_1x" : "view_tip_2x";
        EXPECT_FALSE(write_preview(name, f.frame->as_ref()).empty());
        // The panel is opened after the first preview is written, so the two previews differ only
        // by the panel.
        f.view->open_panel(f.state, std::make_unique<ProbePanel>(PANEL_AREA, std::make_shared<ProbePanel::Seen>()));
        f.render();
        EXPECT_FALSE(write_preview(zoom == 1.0f ? "view_panel_1x" : "view_panel_2x", f.frame->as_ref()).empty());
    }
}

}  // namespace
