#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ondrel/editor/tests/browser_fixture.h"

namespace {

using namespace ondrel_test::browser;
namespace m = ondrel::messages;

// Every label 7 px per byte, so the tables below need no font.
float fake_measure(std::string_view s) { return 7.0f * static_cast<float>(s.size()); }

TEST(BrowserGeometry, ColumnsAndFixedRects) {
    EXPECT_EQ(places_width(520), 170.0f);
    EXPECT_EQ(places_width(250), 100.0f);
    EXPECT_EQ(places_width(400), 144.0f);
    struct Case {
        Rect panel;
        Rect places, presets, close, search;
    };
    const Case cases[] = {
        {{0, 0, 520, 320}, {4, 27, 170, 264}, {178, 27, 338, 264}, {493, 1, 26, 26}, {5, 5, 484, 18}},
        {{10, 20, 250, 200}, {14, 47, 100, 144}, {118, 47, 138, 144}, {233, 21, 26, 26}, {15, 25, 214, 18}},
    };
    ondrel_test::FakeLink::Log log;
    auto state = ondrel_test::make_state(log);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.panel.w);
        PresetBrowser b(c.panel, ondrel::presets::SharedStore(std::make_unique<ondrel::presets::MemoryStore>()), {},
                        state.presets(), ondrel_test::LAYOUT.width, ondrel_test::LAYOUT.height);
        EXPECT_EQ(b.places_rect(), c.places);
        EXPECT_EQ(b.presets_rect(), c.presets);
        EXPECT_EQ(b.close_zone(), c.close);
        EXPECT_EQ(b.search_rect(), c.search);
    }
}

TEST(BrowserGeometry, FooterButtonsShrinkTogether) {
    const std::string_view labels[] = {m::RANDOM, m::INIT, m::SAVE, m::SAVE_AS};
    // natural widths: 6·7+16 = 58, 4·7+16 = 44, 44, 10·7+16 = 86 ("…" is three bytes): T = 248
    struct Case {
        float w;
        std::vector<Rect> rects;
    };
    const Case cases[] = {
        {520, {{271, 295, 58, 20}, {333, 295, 44, 20}, {381, 295, 44, 20}, {429, 295, 86, 20}}},
        // g = 124 / 248: every width and gap halved, the last ending at w - 1 - 4g = 127
        {130, {{5, 295, 29, 20}, {36, 295, 22, 20}, {60, 295, 22, 20}, {84, 295, 43, 20}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w);
        const auto rects = footer_rects({0, 0, c.w, 320}, labels, fake_measure);
        EXPECT_EQ(rects, c.rects);
    }
}

TEST(BrowserGeometry, MenusStayInsideTheBounds) {
    struct Case {
        float px, py, h;
        Rect menu;
    };
    const Case cases[] = {
        {100, 100, 60, {100, 100, 150, 60}}, {390, 100, 60, {248, 100, 150, 60}},  // pushed left of the right edge
        {100, 238, 60, {100, 238, 150, 60}},                                       // exactly fits above bottom - 2
        {100, 239, 60, {100, 179, 150, 60}},                                       // opens upwards
        {0, 20, 300, {2, 2, 150, 300}},  // taller than the room: pinned to the top
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.px << ", " << c.py);
        EXPECT_EQ(menu_at(c.px, c.py, c.h, 400, 300), c.menu);
    }
}

struct BrowserTest : BrowserFixture {};

TEST_F(BrowserTest, PlacesAndInitialPlace) {
    PresetBrowser b = open();
    EXPECT_EQ(b.place_labels(),
              (std::vector<std::string>{"FACTORY", "   Bass", "   Keys", "   Pad", "USER", "   Uncategorised",
                                        "   bass", "   Pads", "   + New Folder"}));
    EXPECT_EQ(b.place(), Place{FactoryPlace{"Bass"}});
    EXPECT_EQ(b.places().selected(), R_BASS);
    EXPECT_EQ(b.places().dimmed(), (std::vector<bool>{true, false, false, false, true, false, false, false, false}));
    EXPECT_EQ(names(b), (std::vector<std::string>{"Deep Bass", "Wrong Name"}));

    // No factory presets: the column starts with USER and a browser with no current preset shows the root.
    PresetBrowser bare(RECT, store(), {}, state.presets(), ondrel_test::LAYOUT.width, ondrel_test::LAYOUT.height);
    EXPECT_EQ(bare.place_labels().front(), "USER");
    EXPECT_EQ(bare.place(), Place{UserPlace{}});
    EXPECT_EQ(names(bare), (std::vector<std::string>{"Alpha"}));
}

TEST_F(BrowserTest, SelectionFollowsTheCurrentPreset) {
    // The same name in two places: only the one in the current place is selected.
    state.presets().set_preset_name("Alpha");
    state.presets().set_preset_place(UserPlace{"Pads"});
    PresetBrowser b = open();
    EXPECT_EQ(b.place(), Place{UserPlace{"Pads"}});
    EXPECT_EQ(b.presets().selected(), 0u);
    EXPECT_EQ(b.places().selected(), R_PADS);

    // A name without a place: the first entry with it is selected and its place shown.
    state.presets().set_preset_place(std::nullopt);
    state.presets().set_preset_name("Alpha");
    PresetBrowser c = open();
    EXPECT_EQ(c.place(), Place{UserPlace{}});
    EXPECT_EQ(c.presets().selected(), 0u);

    // A current folder that no longer exists: nothing selected, empty until an update rebuilds.
    state.presets().set_preset_place(UserPlace{"Gone"});
    PresetBrowser d = open();
    EXPECT_EQ(d.places().selected(), std::nullopt);
    EXPECT_TRUE(d.entries().empty());
    with_shared(d.shared(), [](Shared& s) { s.dirty = true; });
    EXPECT_EQ(d.update(context).kind, ondrel::panel::PanelRefresh::Kind::Whole);
    EXPECT_EQ(d.place(), Place{UserPlace{}});
    EXPECT_EQ(d.update(context).kind, ondrel::panel::PanelRefresh::Kind::Nothing);
}

TEST_F(BrowserTest, SearchAcrossPlaces) {
    PresetBrowser b = open();
    for (const char32_t c : std::u32string(U"PAD")) b.input(chr(c), 0, context);
    EXPECT_EQ(b.query(), "PAD");
    EXPECT_EQ(names(b), (std::vector<std::string>{"Drifting Pad", "Pressure Pad", "My Pad"}));
    EXPECT_EQ(b.preset_labels(),
              (std::vector<std::string>{"Drifting Pad  ·  Factory · Pad", "Pressure Pad  ·  Factory · Pad",
                                        "My Pad  ·  User · Pads"}));
    EXPECT_EQ(b.place(), Place{FactoryPlace{"Bass"}});  // a search keeps the place
    EXPECT_EQ(b.places().selected(), R_BASS);

    // Typing goes to the search field wherever the pointer is; clearing it shows the place again.
    b.input(move(60, row_y(R_PAD)), 0, context);
    for (int i = 0; i < 3; ++i) b.input(key(Key::Backspace), 0, context);
    EXPECT_EQ(names(b), (std::vector<std::string>{"Deep Bass", "Wrong Name"}));

    // Only blanks: filtered by place, labelled with the place.
    b.input(chr(U' '), 0, context);
    EXPECT_EQ(b.preset_labels(),
              (std::vector<std::string>{"Deep Bass  ·  Factory · Bass", "Wrong Name  ·  Factory · Bass"}));

    // Picking a place while searching clears the search.
    for (const char32_t c : std::u32string(U"alpha")) b.input(chr(c), 0, context);
    EXPECT_EQ(names(b), (std::vector<std::string>{"Alpha", "Alpha"}));
    EXPECT_EQ(tag(pick_place(b, R_PADS)), "Handled");
    EXPECT_EQ(b.query(), "");
    EXPECT_EQ(b.search().text(), "");
    EXPECT_EQ(names(b), (std::vector<std::string>{"Alpha", "My Pad"}));
    // A header keeps the place.
    EXPECT_EQ(tag(pick_place(b, R_USER)), "Handled");
    EXPECT_EQ(b.place(), Place{UserPlace{"Pads"}});
    EXPECT_EQ(b.places().selected(), R_PADS);

    // A user preset the search found can be dragged to a folder; one it did not find is no row.
    for (const char32_t c : std::u32string(U"my")) b.input(chr(c), 0, context);
    EXPECT_EQ(names(b), (std::vector<std::string>{"My Pad"}));
    EXPECT_EQ(b.entries()[0].place, Place{UserPlace{"Pads"}});
    EXPECT_EQ(b.drop_target({PresetPath::make("Pads", "My Pad"), 60, row_y(R_ROOT)}),
              (PresetBrowser::Target{R_ROOT, std::nullopt}));
    EXPECT_EQ(b.drop_target({PresetPath::make("Pads", "Alpha"), 60, row_y(R_ROOT)}), std::nullopt);
}

TEST_F(BrowserTest, LoadingAndKeys) {
    PresetBrowser b = open();
    // A factory preset whose text names another preset loads under the browser's name.
    EXPECT_EQ(tag(pick_preset(b, 1)), "Handled");
    EXPECT_EQ(state.presets().name(), "Wrong Name");
    EXPECT_EQ(state.presets().place(), Place{FactoryPlace{"Bass"}});
    EXPECT_EQ(state.model().value(ondrel_test::CUTOFF), 20.0f);
    EXPECT_EQ(b.update(context).kind, ondrel::panel::PanelRefresh::Kind::Whole);
    EXPECT_EQ(b.presets().selected(), 1u);

    // ArrowUp moves the selection, Enter loads it.
    EXPECT_EQ(tag(b.input(key(Key::ArrowUp), 0, context)), "Handled");
    EXPECT_EQ(state.presets().name(), "Wrong Name");
    EXPECT_EQ(tag(b.input(key(Key::Enter), 0, context)), "Handled");
    EXPECT_EQ(state.presets().name(), "Deep Bass");
    EXPECT_EQ(tag(b.input(key(Key::Enter, false, false), 0, context)), "Ignored");
    EXPECT_EQ(tag(b.load(99, context)), "Ignored");
}

TEST_F(BrowserTest, FollowsTheEditor) {
    PresetBrowser b = open();
    EXPECT_EQ(b.update(context).kind, ondrel::panel::PanelRefresh::Kind::Nothing);
    state.presets().flash_preset("Saved “X”");
    EXPECT_EQ(b.update(context).kind, ondrel::panel::PanelRefresh::Kind::Whole);
    EXPECT_EQ(b.status(), "Saved “X”");
    state.presets().expire_notice("Saved “X”");
    b.update(context);
    EXPECT_EQ(b.status(), std::nullopt);

    // The shown folder deleted elsewhere: back to the root.
    pick_place(b, R_PADS);
    delete_elsewhere("Pads");
    with_shared(b.shared(), [](Shared& s) { s.dirty = true; });
    b.update(context);
    EXPECT_EQ(b.place(), Place{UserPlace{}});
    EXPECT_EQ(b.places().selected(), R_ROOT);
}

TEST_F(BrowserTest, DragThresholdAndDropTargets) {
    PresetBrowser b = open();
    pick_place(b, R_PADS);  // presets: Alpha, My Pad
    const float px = 220, py = row_y(0);
    b.input(press(px, py), 0, context);
    EXPECT_EQ(tag(b.input(move(px + 4, py), 0, context)), "Repaint(..)");  // hover only
    EXPECT_FALSE(b.drag());
    EXPECT_EQ(tag(b.input(move(px + 4.01f, py), 0, context)), "Repaint(..)");
    ASSERT_TRUE(b.drag());
    EXPECT_EQ(b.drag()->path, PresetPath::make("Pads", "Alpha"));

    struct Case {
        std::size_t row;
        std::optional<PresetBrowser::Target> target;
    };
    const Case cases[] = {{R_PADS, std::nullopt},  // its own folder
                          {R_BASS, std::nullopt},
                          {R_USER, std::nullopt},
                          {R_NEW, std::nullopt},
                          {R_ROOT, PresetBrowser::Target{R_ROOT, std::nullopt}},
                          {R_UBASS, PresetBrowser::Target{R_UBASS, "bass"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(b.drop_target({b.drag()->path, 60, row_y(c.row)}), c.target);
    }
    EXPECT_EQ(b.drop_target({b.drag()->path, 300, row_y(R_ROOT)}), std::nullopt);  // outside the places column

    // Dropping on a factory category does nothing; on "bass" it moves and the browser follows.
    b.input(move(60, row_y(R_BASS)), 0, context);
    EXPECT_EQ(tag(b.input(release(60, row_y(R_BASS)), 0, context)), "Handled");
    EXPECT_FALSE(b.drag());
    EXPECT_TRUE(store().exists(PresetPath::make("Pads", "Alpha")));

    state.presets().set_preset_name("Alpha");
    state.presets().set_preset_place(UserPlace{"Pads"});
    b.input(press(px, py), 0, context);
    b.input(move(60, row_y(R_UBASS)), 0, context);
    const auto rects = b.drag_rects(*b.drag());
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[1], (Rect{3, row_y(R_UBASS) - 11, 146, 22}));
    EXPECT_EQ(tag(b.input(release(60, row_y(R_UBASS)), 0, context)), "Handled");
    EXPECT_TRUE(store().exists(PresetPath::make("bass", "Alpha")));
    EXPECT_FALSE(store().exists(PresetPath::make("Pads", "Alpha")));
    EXPECT_EQ(b.place(), Place{UserPlace{"bass"}});
    EXPECT_EQ(state.presets().place(), Place{UserPlace{"bass"}});

    // A factory preset never starts a drag.
    pick_place(b, R_BASS);
    b.input(press(px, py), 0, context);
    b.input(move(60, row_y(R_ROOT)), 0, context);
    EXPECT_FALSE(b.drag());
    b.input(release(60, row_y(R_ROOT)), 0, context);
}

TEST_F(BrowserTest, ScrollBarColumnIsNoRow) {
    for (int i = 0; i < 40; ++i) {
        EXPECT_FALSE(store().write(PresetPath::make("Pads", fmt::format("P{:02}", i)), preset_text("P")));
    }
    PresetBrowser b = open();
    pick_place(b, R_PADS);
    ASSERT_TRUE(b.presets().shows_bar());
    // The thumb sits at the top: a press there and a long drag move the bar, never a preset.
    const Rect thumb = b.presets().thumb();
    b.input(press(thumb.x + 2, thumb.y + 2), 0, context);
    b.input(move(60, row_y(R_ROOT)), 0, context);
    EXPECT_FALSE(b.drag());
    b.input(release(60, row_y(R_ROOT)), 0, context);
    EXPECT_EQ(b.cursor(thumb.x + 2, thumb.y + 2), ondrel::panel::Cursor::Arrow);
    EXPECT_EQ(b.cursor(220, row_y(0)), ondrel::panel::Cursor::Hand);
}

TEST_F(BrowserTest, RowMenusOpenOnlyOnUserRows) {
    PresetBrowser b = open();
    EXPECT_EQ(tag(right(b, 220, row_y(0))), "Handled");  // a factory preset
    EXPECT_EQ(tag(right(b, 60, row_y(R_ROOT))), "Handled");
    EXPECT_EQ(tag(right(b, 60, row_y(R_BASS))), "Handled");
    Reply folder = right(b, 60, row_y(R_PADS));
    auto* fm = opened<ondrel::list::List>(folder);
    ASSERT_NE(fm, nullptr);
    EXPECT_EQ(fm->items(), (std::vector<std::string>{"Rename", "Delete"}));
    EXPECT_EQ(fm->rect(), (Rect{60, row_y(R_PADS), 150, 42}));

    pick_place(b, R_PADS);
    Reply preset = right(b, 300, row_y(1));
    auto* pm = opened<ondrel::list::List>(preset);
    ASSERT_NE(pm, nullptr);
    EXPECT_EQ(pm->items(), (std::vector<std::string>{"Rename", "Move to…", "Delete"}));
    EXPECT_EQ(pm->rect(), (Rect{248, row_y(1), 150, 60}));
    // The ellipsis zone opens it with the left button too; the rest of the row does not.
    Reply zone = b.input(press(400 - 5 - 20, row_y(1)), 0, context);
    EXPECT_NE(opened<ondrel::list::List>(zone), nullptr);
    EXPECT_EQ(tag(b.input(press(400 - 5 - 31, row_y(1)), 0, context)), "Handled");
}

TEST_F(BrowserTest, CloseAndFooter) {
    PresetBrowser b = open();
    EXPECT_EQ(tag(b.input(press(380, 10), 0, context)), "Close");
    EXPECT_EQ(b.footer_labels(), (std::vector<std::string_view>{"Random", "Init", "Save", "Save As…"}));
    // Init loads the defaults and clears the status line.
    with_shared(b.shared(), [](Shared& s) { s.message = "old"; });
    state.presets().set_preset_name("Deep Bass");
    const Rect init = *b.footer_button(1);
    EXPECT_EQ(tag(b.input(press(init.x + 1, init.y + 1), 0, context)), "Handled");
    EXPECT_EQ(state.presets().name(), std::nullopt);
    EXPECT_EQ(message(b), std::nullopt);
    const Rect random = *b.footer_button(0);
    EXPECT_EQ(tag(b.input(press(random.x + 1, random.y + 1), 0, context)), "Handled");
    EXPECT_EQ(state.presets().name(), "Random");
    EXPECT_EQ(b.opaque(), (Rect{3, 3, 394, 294}));
}

}  // namespace
