#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "ondrel/editor/browser.h"
#include "ondrel/editor/tests/fixture.h"
#include "ondrel/messages.h"
#include "ondrel/panels/confirm.h"
#include "ondrel/panels/tests/kit_events.h"
#include "ondrel/presets/tests/stores.h"

// A browser over the test product's 400 × 300 faceplate: five factory presets in three
// categories, and a user store (in memory or in a temporary folder) holding "Alpha" in the root,
// "Alpha" and "My Pad" in "Pads" and "Sub" in "bass".
namespace ondrel_test::browser {

using namespace ondrel::browser;
using namespace ondrel_test::events;
using ondrel::panel::Reply;
using ondrel::presets::PresetPath;
namespace reply = ondrel::panel::reply;

inline std::string preset_text(const char* name) {
    ondrel_model::preset::Preset p;
    p.name = name;
    p.values = {{CUTOFF, 20.0f}};
    return p.to_text(SPECS);
}

inline const std::string DEEP = preset_text("Deep Bass");
inline const std::string OTHER = preset_text("Something Else");
inline const std::string SOFT = preset_text("Soft Keys");
inline const std::string DRIFT = preset_text("Drifting Pad");
inline const std::string PRESSURE = preset_text("Pressure Pad");
inline const ondrel_model::preset::FactoryPreset FACTORY[] = {
    {"Bass", "Deep Bass", DEEP},   {"Keys", "Soft Keys", SOFT},       {"Pad", "Drifting Pad", DRIFT},
    {"Bass", "Wrong Name", OTHER}, {"Pad", "Pressure Pad", PRESSURE},
};

// Rows of the places column with this store: 0 FACTORY, 1 Bass, 2 Keys, 3 Pad, 4 USER,
// 5 Uncategorised, 6 bass, 7 Pads, 8 + New Folder.
enum : std::size_t { R_FACTORY, R_BASS, R_KEYS, R_PAD, R_USER, R_ROOT, R_UBASS, R_PADS, R_NEW };

struct BrowserFixture : ::testing::Test {
    FakeLink::Log log;
    ondrel::editor::EditorState state = make_state(log);
    ondrel::editor::PanelContext context = state.panel_context();
    std::optional<base::testing::TempDir> dir;
    static constexpr Rect RECT{0, 0, 400, 300};  // W = 144: places rows x 5..147, presets x 153..395

    void make_store(bool on_disk) {
        auto store = empty_store(dir, on_disk);
        EXPECT_FALSE(store->write(PresetPath::root("Alpha"), preset_text("Alpha")));
        EXPECT_FALSE(store->write(PresetPath::make("Pads", "Alpha"), preset_text("Alpha")));
        EXPECT_FALSE(store->write(PresetPath::make("Pads", "My Pad"), preset_text("My Pad")));
        EXPECT_FALSE(store->write(PresetPath::make("bass", "Sub"), preset_text("Sub")));
        state =
            make_state(log, {.store = ondrel::editor::SharedPresetStore::make(std::move(store)), .factory = FACTORY});
    }
    void SetUp() override { make_store(false); }

    ondrel::presets::SharedStore store() { return ondrel::presets::SharedStore(state.presets().store()); }
    // Another instance deletes a folder as its user would: what it lists, then the emptied folder.
    void delete_elsewhere(std::string_view folder) {
        using ondrel::presets::FolderLeft;
        auto s = store();
        EXPECT_EQ(s.remove_listed_folder(s.list_folder(folder)), (ondrel::presets::Result<FolderLeft>{FolderLeft{}}));
    }
    PresetBrowser open(Rect rect = RECT) {
        return PresetBrowser(rect, store(), FACTORY, state.presets(), LAYOUT.width, LAYOUT.height);
    }

    static float row_y(std::size_t row) { return 39.0f + 18.0f * static_cast<float>(row); }
    Reply click(PresetBrowser& b, float x, float y) {
        (void)b.input(press(x, y), 0, context);
        return b.input(release(x, y), 0, context);
    }
    Reply pick_place(PresetBrowser& b, std::size_t row) { return click(b, 60, row_y(row)); }
    Reply pick_preset(PresetBrowser& b, std::size_t row) { return click(b, 220, row_y(row)); }
    Reply right(PresetBrowser& b, float x, float y) {
        return b.input(ondrel_core::input::raw::Press{Modifiers::none(), {x, y}, Button::Right}, 0, context);
    }

    // The panel an Open or Replace reply carries.
    template <class P>
    static P* opened(Reply& r) {
        if (auto* o = std::get_if<reply::Open>(&r.value())) return dynamic_cast<P*>(o->panel.get());
        if (auto* o = std::get_if<reply::Replace>(&r.value())) return dynamic_cast<P*>(o->panel.get());
        return nullptr;
    }
    // Picks item i of a menu the way a user does.
    Reply pick(ondrel::list::List& menu, std::size_t i) {
        const float x = menu.rect().x + 20.0f, y = menu.rect().y + 3.0f + 18.0f * static_cast<float>(i) + 9.0f;
        (void)menu.input(press(x, y), 0, context);
        return menu.input(release(x, y), 0, context);
    }
    Reply submit(ondrel::textfield::TextField& field, std::string_view text) {
        field.set_text(text);
        return field.input(key(Key::Enter), 0, context);
    }
    std::optional<std::string> message(const PresetBrowser& b) {
        return with_shared(b.shared(), [](Shared& s) { return s.message; });
    }
    std::vector<std::string> names(const PresetBrowser& b) {
        std::vector<std::string> out;
        for (std::size_t row = 0; row < b.entries().size(); ++row) out.push_back(b.entries().name(row));
        return out;
    }
};

}  // namespace ondrel_test::browser
