// The preset browser opened from the instrument's faceplate, driven as a user would through the
// editor view, with pictures written beside the test binary for looking at.
#include <gtest/gtest.h>

#include "ondrel/editor/browser.h"
#include "ondrel/editor/tests/headless.h"
#include "qel7d/factory/factory.h"
#include "qel7d/plugin_ui.h"

namespace {

namespace raw = ondrel_core::input::raw;
using ondrel_core::input::Button;
using ondrel_core::input::Key;
using ondrel_core::input::Modifiers;
using ondrel::presets::PresetPath;

// One description object, taken by reference, serves every run below; each Driver builds its own
// headless run from it.
const ondrel::plugin::PluginUi& INSTRUMENT = qel7d::plugin_ui();

// Drives the editor through its view with its own clock, so the event and frame times the view
// sees always rise.
struct Driver {
    ondrel_test::HeadlessRun run;
    double now = 5000.0;

    // The run gets a user store filled by user_presets(), so the browser shows a USER section with
    // something in it.
    explicit Driver(float zoom) : run(INSTRUMENT, zoom, ondrel::editor::SharedPresetStore::make(user_presets())) {}

    // Two presets go in the folder "Mine" and one sits at the root as "Scratch", all holding the
    // first factory preset's text; each write is expected to return a false value.
    static std::unique_ptr<ondrel::presets::PresetStore> user_presets() {
        auto store = std::make_unique<ondrel::presets::MemoryStore>();
        for (const char* name : {"Night Pad", "Wide Brass"}) {
            EXPECT_FALSE(store->write(PresetPath::make("Mine", name), qel7d::factory::FACTORY[0].text));
        }
        EXPECT_FALSE(store->write(PresetPath::root("Scratch"), qel7d::factory::FACTORY[0].text));
        return store;
    }
    // The clock moves on by 1 before each event, so no two events share a time.
    void send(const ondrel_core::input::RawKind& e) {
        now += 1;
        run.view().handle(run.state(), e, now);
    }
    // A right press gets no release because a right click is used to open a context menu that must
    // stay up; every click ends with a frame.
    void click(float x, float y, Button b = Button::Left) {
        send(raw::Move{Modifiers{}, {x, y}});
        send(raw::Press{Modifiers{}, {x, y}, b});
        if (b != Button::Right) send(raw::Release{Modifiers{}, {x, y}, b});
        frame();
    }
    // The tick comes before the render, so the picture reflects state the tick has advanced, 16
    // clock units later.
    void frame() {
        now += 16;
        run.view().tick(run.state(), now);
        run.render();
    }
    // Writes the current frame as a picture under the name; the tests only check that the returned
    // text is not empty.
    std::string picture(const std::string& name) { return ondrel_test::write_preview(name, run.frame().as_ref()); }
    // The browser: 520 × 320 centred on the 1060 × 586 faceplate.
    static constexpr float X = 270, Y = 133;
    // Centre height of browser list row i: row(0) is 133 + 39 = 172, row(9) is 172 + 162 = 334.
    static float row(std::size_t i) { return Y + 39.0f + 18.0f * static_cast<float>(i); }
};

// The same faceplate coordinates and the same panel rectangle are expected at both zooms, so input
// is given in unzoomed units.
TEST(BrowserPreview, OpenSearchLoadAndMenus) {
    for (const float zoom : {1.0f, 2.0f}) {
        SCOPED_TRACE(zoom);
        Driver d(zoom);
        d.frame();
        d.click(229.7f + 33, 52 + 9);  // BROWSE
        // Exactly one panel must be open before its rectangle is read through the pointer-like
        // result.
        ASSERT_EQ(d.run.view().panel_count(), 1u);
        EXPECT_EQ(*d.run.view().top_panel_rect(), (ondrel::panel::Rect{Driver::X, Driver::Y, 520, 320}));
        // Hovering row 1 before the picture shows the hover state in it.
        d.send(raw::Move{Modifiers{}, {Driver::X + 300, Driver::row(1)}});
        d.frame();
        const std::string suffix = zoom == 1.0f ? "_1x" : "_2x";
        EXPECT_FALSE(d.picture("browser_open" + suffix).empty());

        // Each character of "pad" is a separate key-down event typed into the search field.
        for (const char32_t c : std::u32string(U"pad")) d.send(raw::Key{Key::character(c), Modifiers{}, true});
        d.frame();
        EXPECT_FALSE(d.picture("browser_search" + suffix).empty());

        // A click on the first result loads it: the preset field shows its name.
        d.click(Driver::X + 300, Driver::row(0));
        // The name is optional; it must be present before its text is searched.
        ASSERT_TRUE(d.run.state().presets().name());
        EXPECT_NE(d.run.state().presets().name()->find("Pad"), std::string::npos);
        d.frame();
        EXPECT_FALSE(d.picture("browser_loaded" + suffix).empty());

        // Clear the search, show the folder, open a preset's menu, then drag the other preset.
        for (int i = 0; i < 3; ++i) d.send(raw::Key{Key::named(Key::Backspace), Modifiers{}, true});
        // rows: FACTORY, six categories, USER, Uncategorised (8), Mine (9), + New Folder
        d.click(Driver::X + 60, Driver::row(9));
        // With the folder open, a right click on the second listed preset opens its menu as a
        // second panel.
        d.click(Driver::X + 300, Driver::row(1), Button::Right);
        EXPECT_EQ(d.run.view().panel_count(), 2u);
        EXPECT_FALSE(d.picture("browser_menu" + suffix).empty());
        // Escape closes the menu so the following press reaches the list again.
        d.send(raw::Key{Key::named(Key::Escape), Modifiers{}, true});
        d.send(raw::Move{Modifiers{}, {Driver::X + 300, Driver::row(0)}});
        d.send(raw::Press{Modifiers{}, {Driver::X + 300, Driver::row(0)}});
        // The drop point is 3 units above row 8's centre, still on the Uncategorised row.
        d.send(raw::Move{Modifiers{}, {Driver::X + 80, Driver::row(8) - 3}});
        d.frame();
        EXPECT_FALSE(d.picture("browser_drag" + suffix).empty());
        d.send(raw::Release{Modifiers{}, {Driver::X + 80, Driver::row(8) - 3}});
        d.frame();
        // After the release the store can be borrowed again, and the dragged preset is expected at
        // the root under its own name.
        EXPECT_TRUE(d.run.state().presets().store().try_borrow().has_value());
        EXPECT_TRUE(
            ondrel::presets::SharedStore(d.run.state().presets().store()).exists(PresetPath::root("Night Pad")));
    }
}

}  // namespace
