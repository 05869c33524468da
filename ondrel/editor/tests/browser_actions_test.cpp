/*
 * Tests the preset browser's menu actions against a user store that lives either in memory or in a
 * temporary folder: rename, delete, move, new folder, export and import, the footer buttons, and
 * Save and Save As. Other tests cover another program or instance changing the preset folder while
 * the browser is open. Each test opens a PresetBrowser from the fixture and drives it with
 * synthetic presses, right clicks and keys. It follows each Reply to the panel it opens (a List
 * menu, TextField, Confirm or SaveAs). It then checks the browser's shared message, the editor's
 * current preset name and place, and what the store holds. The browser's columns pick up store
 * changes only after b.update(context), so tests call it before checking names or place.
 */
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "ondrel/editor/tests/browser_fixture.h"
#include "ondrel/panels/save_as.h"
#include "ondrel/presets/library.h"

namespace {

using namespace ondrel_test::browser;
namespace m = ondrel::messages;
using ondrel::dialog::Confirm;
using ondrel::dialog::SaveAs;
using ondrel::list::List;
using ondrel::textfield::TextField;

// Every action runs on a store in memory and on one in a temporary folder.
struct BrowserActions : BrowserFixture, ::testing::WithParamInterface<const char*> {
    // Each parameterised test runs twice, and only the "disk" parameter puts the store in a
    // temporary folder. make_store reseeds the store and rebuilds state, so every run starts from
    // the same presets.
    void SetUp() override { make_store(std::string_view(GetParam()) == "disk"); }

    // The preset menu of presets row `row` of the shown place, then item `item`.
    Reply preset_item(PresetBrowser& b, std::size_t row, std::size_t item) {
        // x = 300 falls in the presets column (x 153..395 for RECT), so the right click opens the
        // menu of that preset row. The row's y comes from row_y: for example, row 1 gives 39 + 18
        // = 57.
        Reply menu = right(b, 300, row_y(row));
        auto* list = opened<List>(menu);
        EXPECT_NE(list, nullptr);
        // If no menu opened, the failure is recorded and an empty Reply is returned, so the caller
        // never dereferences a null list.
        return list ? pick(*list, item) : Reply{};
    }
    Reply folder_item(PresetBrowser& b, std::size_t row, std::size_t item) {
        // x = 60 falls in the places column (x 5..147), so the right click opens that folder row's
        // menu instead.
        Reply menu = right(b, 60, row_y(row));
        auto* list = opened<List>(menu);
        EXPECT_NE(list, nullptr);
        return list ? pick(*list, item) : Reply{};
    }
};

TEST_P(BrowserActions, RenamePreset) {
    state.presets().set_preset_name("Alpha");
    state.presets().set_preset_place(UserPlace{"Pads"});
    // The browser opens on the current preset's place (Pads), so row 0 there is Alpha, and item 0
    // of its menu is rename.
    PresetBrowser b = open();
    Reply r = preset_item(b, 0, 0);
    auto* field = opened<TextField>(r);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "Alpha");
    // The whole name is selected: characters 0 to 5 of "Alpha".
    EXPECT_EQ(field->selection(), (std::pair<std::size_t, std::size_t>{0, 5}));
    EXPECT_EQ(field->rect(), *b.preset_row(0));

    // Submitting the unchanged name closes the field without touching the store.
    EXPECT_EQ(tag(submit(*field, "Alpha")), "Close");  // its own name
    // "My Pad" already exists in Pads, so the field stays open ("Handled") and the browser's
    // message names the clash.
    EXPECT_EQ(tag(submit(*field, "My Pad")), "Handled");
    EXPECT_EQ(message(b), m::fill(m::PRESET_EXISTS, "Pads/My Pad"));
    // The name is trimmed, so "  Beta " is stored as "Beta", and a successful rename clears the
    // message.
    EXPECT_EQ(tag(submit(*field, "  Beta ")), "Close");
    EXPECT_EQ(message(b), std::nullopt);
    EXPECT_EQ(state.presets().name(), "Beta");  // it was the current preset
    EXPECT_TRUE(store().exists(PresetPath::make("Pads", "Beta")));
    EXPECT_FALSE(store().exists(PresetPath::make("Pads", "Alpha")));
    // Only the Pads path is renamed. The root preset with the same name is a different path.
    EXPECT_TRUE(store().exists(PresetPath::root("Alpha")));  // the other Alpha stays
    b.update(context);
    EXPECT_EQ(names(b), (std::vector<std::string>{"Beta", "My Pad"}));
    EXPECT_EQ(b.place(), Place{UserPlace{"Pads"}});
    // The renamed row stays selected. After sorting, "Beta" comes before "My Pad", so the
    // selection index is 0.
    EXPECT_EQ(b.presets().selected(), 0u);
}

TEST_P(BrowserActions, RenameFolderFollows) {
    state.presets().set_preset_name("Sub");
    state.presets().set_preset_place(UserPlace{"bass"});
    PresetBrowser b = open();
    // R_UBASS is the user "bass" folder. Item 0 of the folder menu is rename, and renaming the
    // folder that holds the current preset moves the editor's current place with it.
    Reply r = folder_item(b, R_UBASS, 0);
    auto* field = opened<TextField>(r);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(tag(submit(*field, "Pads")), "Handled");
    EXPECT_EQ(message(b), m::fill(m::FOLDER_EXISTS, "Pads"));
    // Trimmed to "Low". The editor state's place changes at once, and the browser follows after
    // update.
    EXPECT_EQ(tag(submit(*field, " Low ")), "Close");
    EXPECT_EQ(state.presets().place(), Place{UserPlace{"Low"}});
    b.update(context);
    EXPECT_EQ(b.place(), Place{UserPlace{"Low"}});
    EXPECT_EQ(names(b), (std::vector<std::string>{"Sub"}));
}

TEST_P(BrowserActions, DeleteFolderAsksWithTheCount) {
    // The store's add_folder and write return a value that is empty on success, hence
    // EXPECT_FALSE.
    EXPECT_FALSE(store().add_folder("Empty"));
    EXPECT_FALSE(store().write(PresetPath::make("Pads", "Third"), preset_text("Third")));
    // rows: ... 5 Uncategorised, 6 bass, 7 Empty, 8 Pads
    PresetBrowser b = open();
    // The question counts what the folder holds: "Empty" names no count, "bass" uses the singular
    // for its one preset, and "Pads" counts three (Alpha, My Pad, Third).
    const std::pair<std::size_t, const char*> cases[] = {{7, "Delete “Empty”?"},
                                                         {6, "Delete “bass” and its preset?"},
                                                         {8, "Delete “Pads” and its 3 presets?"}};
    for (const auto& [row, text] : cases) {
        SCOPED_TRACE(text);
        // Item 1 of the folder menu is delete. These dialogs are never answered, so nothing is
        // deleted inside the loop.
        Reply r = folder_item(b, row, 1);
        auto* confirm = opened<Confirm>(r);
        ASSERT_NE(confirm, nullptr);
        EXPECT_EQ(confirm->message(), text);
        // The dialog is centred on the 400 × 300 faceplate: 70 + 260/2 = 200 and 113 + 74/2 = 150.
        EXPECT_EQ(confirm->rect(), (Rect{70, 113, 260, 74}));
    }
    state.presets().set_preset_name("My Pad");
    state.presets().set_preset_place(UserPlace{"Pads"});
    // Shows Pads and makes Pads/My Pad current, so the delete below removes the folder that holds
    // the current preset.
    pick_place(b, 8);
    Reply r = folder_item(b, 8, 1);
    EXPECT_EQ(tag(opened<Confirm>(r)->input(key(Key::Enter), 0, context)), "Close");
    EXPECT_EQ(message(b), "Deleted “Pads”");
    // The current place is cleared, but the name is kept, so the editor still calls the preset "My
    // Pad".
    EXPECT_EQ(state.presets().place(), std::nullopt);
    EXPECT_EQ(state.presets().name(), "My Pad");
    b.update(context);
    // With its folder gone, the browser falls back to UserPlace{}, the root row.
    EXPECT_EQ(b.place(), Place{UserPlace{}});
    EXPECT_TRUE(store().exists(PresetPath::root("Alpha")));
}

TEST_P(BrowserActions, DeletingTheCurrentPresetLeadsSaveToSaveAs) {
    state.presets().set_preset_name("My Pad");
    state.presets().set_preset_place(UserPlace{"Pads"});
    PresetBrowser b = open();
    // In Pads, row 1 is My Pad (after Alpha), and item 2 of the preset menu is delete.
    Reply r = preset_item(b, 1, 2);
    auto* confirm = opened<Confirm>(r);
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->message(), "Delete “My Pad”?");
    // The Confirm only asks. The store is unchanged until Enter.
    EXPECT_TRUE(store().exists(PresetPath::make("Pads", "My Pad")));  // nothing before confirming
    EXPECT_EQ(tag(confirm->input(key(Key::Enter), 0, context)), "Close");
    EXPECT_FALSE(store().exists(PresetPath::make("Pads", "My Pad")));
    EXPECT_EQ(message(b), "Deleted “My Pad”");
    EXPECT_EQ(state.presets().place(), std::nullopt);
    // Confirming again (the dialog may run twice) reports the store's message.
    confirm->input(key(Key::Enter), 0, context);
    // The second Enter tries the delete again and reports the store's own message, because the
    // file is already gone.
    EXPECT_EQ(message(b), m::fill(m::NO_PRESET, "Pads/My Pad"));

    // Index 2 is pressed as Save here, since no exchange is attached. With one attached (see
    // ExportAndImport), Export and Import take indices 0 and 1, and Save As moves to 5.
    const Rect save = *b.footer_button(2);
    Reply s = b.input(press(save.x + 1, save.y + 1), 0, context);
    auto* dialog = opened<SaveAs>(s);
    ASSERT_NE(dialog, nullptr);
    // The deleted preset has no place, so Save opens Save As with the old name and the folder the
    // browser shows.
    EXPECT_EQ(dialog->debug_text(), "SaveAs { name: \"My Pad\", folder: \"Pads\" }");  // the shown folder
}

TEST_P(BrowserActions, MoveMenus) {
    PresetBrowser b = open();
    pick_place(b, R_ROOT);
    // Item 1 of the preset menu is move. Its list holds the user folders other than the preset's
    // own place.
    Reply root = preset_item(b, 0, 1);
    auto* from_root = opened<List>(root);
    ASSERT_NE(from_root, nullptr);
    EXPECT_EQ(from_root->items(), (std::vector<std::string>{"bass", "Pads"}));
    // The menu is 150 wide and 42 high. Rows are 18 high with 3 of padding above and below
    // (matching pick's y), so two items give 2 × 18 + 6 = 42.
    EXPECT_EQ(from_root->rect(), (Rect{248, row_y(0), 150, 42}));
    // Pads holds an Alpha already: the store refuses and says why.
    EXPECT_EQ(tag(pick(*from_root, 1)), "Close");
    EXPECT_EQ(message(b), m::fill(m::PRESET_EXISTS, "Pads/Alpha"));
    state.presets().set_preset_name("Alpha");
    state.presets().set_preset_place(UserPlace{});
    // Item 0 is bass. The moved preset was the current one, so the editor's current place follows
    // it into bass.
    EXPECT_EQ(tag(pick(*from_root, 0)), "Close");
    EXPECT_EQ(message(b), std::nullopt);
    EXPECT_EQ(state.presets().place(), Place{UserPlace{"bass"}});
    b.update(context);
    EXPECT_EQ(b.place(), Place{UserPlace{"bass"}});
    EXPECT_EQ(names(b), (std::vector<std::string>{"Alpha", "Sub"}));

    Reply from_folder = preset_item(b, 1, 1);
    // From bass, the menu offers the root as "Uncategorised" plus the folders other than bass.
    EXPECT_EQ(opened<List>(from_folder)->items(), (std::vector<std::string>{"Uncategorised", "Pads"}));

    // With no folders, a preset in the root has an empty move menu, one row high.
    ondrel_test::FakeLink::Log log2;
    // A second editor state and store with a single root preset and no folders, so move_menu is
    // called directly on a Shared built from that store's tree.
    auto lone = ondrel_test::make_state(log2);
    auto only = std::make_unique<ondrel::presets::MemoryStore>();
    EXPECT_FALSE(only->write(PresetPath::root("Solo"), preset_text("Solo")));
    std::vector<ondrel::presets::StorePicture::Pictured> tree;
    for (auto& f : only->tree()) {
        const auto names = std::make_shared<const std::vector<std::string>>(std::move(f.presets));
        // Each folder becomes a Pictured entry, with the same shared name list passed in both list
        // positions.
        tree.push_back({std::move(f.name), names, names});
    }
    const auto menu =
        move_menu(SharedState::make(
                      Shared{{}, {}, ondrel::presets::SharedStore(std::move(only)), {}, std::move(tree), false, {}}),
                  {10, 10, 150, 60}, PresetPath::root("Solo"), UserPlace{}, 400, 300);
    EXPECT_TRUE(menu.items().empty());
    // With no items, the height is one empty row: 18 + 6 = 24. The requested 60 is cut to that.
    EXPECT_EQ(menu.rect(), (Rect{10, 10, 150, 24}));
}

TEST_P(BrowserActions, NewFolderIsNamedAtOnce) {
    PresetBrowser b = open();
    // Typing "pad" into the browser fills its query. Picking New Folder clears the query (checked
    // below).
    for (const char32_t c : std::u32string(U"pad")) b.input(chr(c), 0, context);
    Reply r = pick_place(b, R_NEW);
    auto* field = opened<TextField>(r);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "New Folder");
    EXPECT_EQ(b.place(), Place{UserPlace{"New Folder"}});
    EXPECT_EQ(b.query(), "");
    // "New Folder" sorts between "bass" and "Pads", so its row is 7 and the rename field sits over
    // that row.
    EXPECT_EQ(b.places().selected(), 7u);  // ... bass, New Folder, Pads
    EXPECT_EQ(field->rect(), *b.place_row(7));
    EXPECT_EQ(tag(submit(*field, "Leads")), "Close");
    b.update(context);
    EXPECT_EQ(b.place(), Place{UserPlace{"Leads"}});
    // Folder labels in the places column carry a three-space indent.
    EXPECT_EQ(b.place_labels()[7], "   Leads");
}

// A fake exchange that records what it was asked to do.
struct Recorder final : ondrel::presets::PresetIo {
    // Both pointers name locals of the test that attaches the Recorder.
    std::vector<std::string>* files;
    int* imports;
    Recorder(std::vector<std::string>* f, int* i) : files(f), imports(i) {}
    void export_(std::string_view file_name, std::string) override { files->emplace_back(file_name); }
    void import() override { ++*imports; }
    std::optional<ondrel::presets::IoEvent> take_event() override { return std::nullopt; }
};

TEST_P(BrowserActions, ExportAndImport) {
    std::vector<std::string> files;
    int imports = 0;
    state.presets().attach_exchange(
        ondrel::presets::SharedPresetIo::make(std::make_unique<Recorder>(&files, &imports)));
    PresetBrowser b = open();
    EXPECT_EQ(b.footer_labels(),
              (std::vector<std::string_view>{"Export", "Import", "Random", "Init", "Save", "Save As…"}));
    const Rect exp = *b.footer_button(0);
    // The export menu opens 42 above the Export button (two rows), and its x is at most 248.
    EXPECT_EQ(b.export_menu_rect(), (Rect{std::min(exp.x, 248.0f), exp.y - 42, 150, 42}));
    const auto item = [&](std::size_t i) {
        // Each call opens the menu afresh by pressing Export, then picks one item.
        Reply r = b.input(press(exp.x + 1, exp.y + 1), 0, context);
        auto* menu = opened<List>(r);
        EXPECT_NE(menu, nullptr);
        EXPECT_EQ(menu->items(), (std::vector<std::string>{"This preset…", "All user presets…"}));
        return tag(pick(*menu, i));
    };
    EXPECT_EQ(item(0), "Close");
    EXPECT_EQ(item(1), "Close");
    // "This preset…" with nothing loaded exports under the name "Init". "All user presets…" writes
    // one bank file.
    EXPECT_EQ(files, (std::vector<std::string>{"Init.preset", "User presets.presetbank"}));
    const Rect imp = *b.footer_button(1);
    // Import hands straight to the exchange and opens no panel.
    EXPECT_EQ(tag(b.input(press(imp.x + 1, imp.y + 1), 0, context)), "Handled");
    EXPECT_EQ(imports, 1);

    // An empty store has nothing to export and opens no dialog.
    for (const auto& f : store().tree()) {
        if (f.name) delete_elsewhere(*f.name);
    }
    // Removing the last root preset leaves the store empty.
    EXPECT_FALSE(store().remove(PresetPath::root("Alpha")));
    EXPECT_EQ(item(1), "Close");
    // No third file: the export was refused with NOTHING_TO_EXPORT instead.
    EXPECT_EQ(files.size(), 2u);
    EXPECT_EQ(message(b), std::string(m::NOTHING_TO_EXPORT));
}

TEST_F(BrowserFixture, FooterButtonsCarryTheirActions) {
    std::vector<std::string> files;
    int imports = 0;
    state.presets().attach_exchange(
        ondrel::presets::SharedPresetIo::make(std::make_unique<Recorder>(&files, &imports)));
    PresetBrowser b = open();
    using enum FooterAction;
    // With an exchange attached, the footer holds all six actions, and each label matches
    // footer_label for its action.
    ASSERT_EQ(b.footer_actions(), (std::vector<FooterAction>{Export, Import, Random, Init, Save, SaveAs}));
    for (std::size_t i = 0; i < b.footer_actions().size(); ++i)
        EXPECT_EQ(footer_label(b.footer_actions()[i]), b.footer_labels()[i]);

    struct Case {
        FooterAction action;
        const char* reply;
        std::optional<std::string> name;  // the current preset's afterwards
    };
    // footer_command runs an action without a press. Share is not among the footer's actions, and
    // it replies "Ignored".
    const Case cases[] = {
        {Random, "Handled", "Random"},                                    // the fixture has no randomiser
        {Init, "Handled", std::nullopt},   {Save, "Open", std::nullopt},  // no user place yet: Save As
        {SaveAs, "Open", std::nullopt},    {Export, "Open", std::nullopt},
        {Import, "Handled", std::nullopt}, {Share, "Ignored", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(footer_label(c.action));
        // Only the first characters of the reply's tag are compared, up to the length of the
        // expected word.
        EXPECT_EQ(tag(b.footer_command(c.action, context)).substr(0, std::string_view(c.reply).size()), c.reply);
        // Random leaves a preset called "Random". Init clears the name, and later actions keep it
        // cleared.
        EXPECT_EQ(state.presets().name(), c.name);
    }
    EXPECT_EQ(imports, 1);
    // Export only opened its menu, so nothing was written.
    EXPECT_TRUE(files.empty());
}

TEST_P(BrowserActions, FactorySaveProposesTheCategoryFolder) {
    PresetBrowser b = open();
    // The browser opens on the factory side, where row 0 is Deep Bass in the "Bass" category.
    pick_preset(b, 0);  // Bass: Deep Bass
    const Rect save = *b.footer_button(2);
    Reply r = b.input(press(save.x + 1, save.y + 1), 0, context);
    auto* dialog = opened<SaveAs>(r);
    ASSERT_NE(dialog, nullptr);
    // The category "Bass" matches the user folder "bass", and the folder keeps the spelling found
    // in the store.
    EXPECT_EQ(dialog->debug_text(), "SaveAs { name: \"Deep Bass\", folder: \"bass\" }");  // the user's spelling
    EXPECT_EQ(dialog->folder_list().items(), (std::vector<std::string>{"Uncategorised", "bass", "Pads"}));
    // Centred as before: 60 + 280/2 = 200 and 85 + 130/2 = 150.
    EXPECT_EQ(dialog->rect(), (Rect{60, 85, 280, 130}));

    // No folder of that name: the category is proposed as a new one, in sorted position.
    pick_place(b, R_KEYS);
    pick_preset(b, 0);
    Reply k = b.input(press(save.x + 1, save.y + 1), 0, context);
    auto* keys = opened<SaveAs>(k);
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->debug_text(), "SaveAs { name: \"Soft Keys\", folder: \"Keys\" }");
    // "Keys" has no user folder, so it is added to the folder list in sorted order before anything
    // exists on the store.
    EXPECT_EQ(keys->folder_list().items(), (std::vector<std::string>{"Uncategorised", "bass", "Keys", "Pads"}));
    EXPECT_EQ(tag(keys->input(key(Key::Enter), 0, context)), "Close");
    // Confirming creates the Keys folder along with the preset, and the saved preset becomes
    // current there.
    EXPECT_TRUE(store().exists(PresetPath::make("Keys", "Soft Keys")));
    EXPECT_EQ(state.presets().place(), Place{UserPlace{"Keys"}});
    EXPECT_EQ(state.presets().notice(), "Saved “Soft Keys”");
    b.update(context);
    EXPECT_EQ(b.status(), "Saved “Soft Keys”");
}

TEST_P(BrowserActions, SaveAsReplacesOnlyWhenConfirmed) {
    PresetBrowser b = open();
    pick_place(b, R_PADS);
    state.presets().set_preset_name(std::nullopt);
    // With no current name or place, Save As proposes "New Preset" in the folder the browser
    // shows.
    state.presets().set_preset_place(std::nullopt);
    const Rect save_as = *b.footer_button(3);
    Reply r = b.input(press(save_as.x + 1, save_as.y + 1), 0, context);
    auto* dialog = opened<SaveAs>(r);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->debug_text(), "SaveAs { name: \"New Preset\", folder: \"Pads\" }");  // the shown folder
    // The typed text replaces the proposed name. On submit, "  My Pad " is trimmed and clashes
    // with Pads/My Pad, so a Confirm asks first.
    for (const char32_t c : std::u32string(U"  My Pad ")) dialog->input(chr(c), 0, context);
    Reply ask = dialog->input(key(Key::Enter), 0, context);
    auto* confirm = opened<Confirm>(ask);
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->message(), "Replace “My Pad”?");
    const std::string before = *store().read(PresetPath::make("Pads", "My Pad"));
    // The press at (110, 50) inside the Confirm lands on Cancel, and the stored text is unchanged
    // afterwards.
    EXPECT_EQ(tag(confirm->input(press(confirm->rect().x + 110, confirm->rect().y + 50), 0, context)),
              "Close");  // Cancel
    EXPECT_EQ(*store().read(PresetPath::make("Pads", "My Pad")), before);
    // The same Confirm, answered with Enter, replaces the file.
    EXPECT_EQ(tag(confirm->input(key(Key::Enter), 0, context)), "Close");
    EXPECT_NE(*store().read(PresetPath::make("Pads", "My Pad")), before);
    EXPECT_EQ(state.presets().notice(), "Saved “My Pad”");
    EXPECT_EQ(state.presets().name(), "My Pad");

    // A bad name stays in the dialog.
    dialog->input(key(Key::Home), 0, context);
    dialog->input(key(Key::End, true), 0, context);
    for (const char32_t c : std::u32string(U".hidden")) dialog->input(chr(c), 0, context);
    dialog->input(key(Key::Enter), 0, context);
    // A name with a leading dot is refused, and the dialog stays open with the message.
    EXPECT_EQ(dialog->error(), m::fill(m::BAD_NAME, ".hidden"));

    // The root and factory places pass no hint.
    pick_place(b, R_ROOT);
    state.presets().set_preset_place(std::nullopt);
    Reply again = b.input(press(save_as.x + 1, save_as.y + 1), 0, context);
    // With the root shown and no current place, no folder is proposed.
    EXPECT_EQ(opened<SaveAs>(again)->folder(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Stores, BrowserActions, ::testing::Values("memory", "disk"));

TEST_F(BrowserFixture, NoUserStoreMeansNoSaveAs) {
    ondrel_test::FakeLink::Log log2;
    // A state made without a user store offers neither a Save As dialog nor a browser, whatever
    // folder is passed in.
    auto bare = ondrel_test::make_state(log2);
    const float w = ondrel_test::LAYOUT.width, h = ondrel_test::LAYOUT.height;
    EXPECT_EQ(save_as_dialog(bare.presets(), w, h, RECT, "Pads"), std::nullopt);
    EXPECT_EQ(browser_for(bare.presets(), w, h, RECT), nullptr);
    EXPECT_EQ(save_as_dialog(bare.presets(), w, h, RECT, std::nullopt), std::nullopt);
    EXPECT_NE(browser_for(state.presets(), w, h, RECT), nullptr);
}

// Another program changes the preset folder while the browser is open.
struct BrowserOnDisk : BrowserFixture {
    void SetUp() override { make_store(true); }
    // The store's folder inside the temporary directory.
    std::filesystem::path root() const { return dir->path() / "presets"; }
    std::set<std::string> listing() const {
        std::set<std::string> out;
        // The listing holds every file and folder below root(), relative to it, so comparing two
        // listings shows whether anything on disk changed.
        for (const auto& e : std::filesystem::recursive_directory_iterator(root())) {
            out.insert(std::filesystem::relative(e.path(), root()).string());
        }
        return out;
    }
};

TEST_F(BrowserOnDisk, ChangedBehindTheBrowsersBack) {
    PresetBrowser b = open();
    pick_place(b, R_PADS);  // Alpha, My Pad
    // Renamed elsewhere: loading the old row says it has gone, and the column refreshes.
    std::filesystem::rename(root() / "Pads" / "My Pad.preset", root() / "Pads" / "Your Pad.preset");
    pick_preset(b, 1);
    // Loading the stale row reports it has gone, and the next update relists the folder from disk.
    EXPECT_EQ(message(b), "“My Pad” has gone");
    b.update(context);
    EXPECT_EQ(names(b), (std::vector<std::string>{"Alpha", "Your Pad"}));
    EXPECT_EQ(b.status(), "“My Pad” has gone");

    // Replaced by a folder: it is neither loaded nor listed, and renaming or deleting what the
    // browser still shows touches nothing else.
    std::filesystem::remove(root() / "Pads" / "Alpha.preset");
    // A directory now holds the listed file name, with a file inside it.
    std::filesystem::create_directory(root() / "Pads" / "Alpha.preset");
    std::ofstream(root() / "Pads" / "Alpha.preset" / "keep.txt") << "mine";
    const auto before = listing();
    pick_preset(b, 0);
    EXPECT_EQ(message(b), "“Alpha” has gone");
    Reply menu = right(b, 300, row_y(0));
    auto* list = opened<List>(menu);
    ASSERT_NE(list, nullptr);
    // Item 2 of the preset menu is delete. Confirming it must not remove the directory or its
    // file, and the unchanged listing checks that.
    Reply del = pick(*list, 2);
    opened<Confirm>(del)->input(key(Key::Enter), 0, context);
    EXPECT_NE(message(b), "Deleted “Alpha”");
    EXPECT_EQ(listing(), before);
    b.update(context);
    // The directory is not listed as a preset.
    EXPECT_EQ(names(b), (std::vector<std::string>{"Your Pad"}));

    // A folder deleted elsewhere: a drop onto it fails with the store's message, the preset stays.
    pick_place(b, R_ROOT);
    // The target folder is removed on disk. The press at x 220 and the release at x 60 then drag
    // root row 0 onto the stale bass row.
    std::filesystem::remove_all(root() / "bass");
    b.input(press(220, row_y(0)), 0, context);
    b.input(move(60, row_y(R_UBASS)), 0, context);
    b.input(release(60, row_y(R_UBASS)), 0, context);
    // Either place is accepted. The test only requires that the preset still exists.
    EXPECT_TRUE(std::filesystem::exists(root() / "Alpha.preset") ||
                std::filesystem::exists(root() / "bass" / "Alpha.preset"));
    // The failed loads and the failed drop leave no current preset.
    EXPECT_EQ(state.presets().name(), std::nullopt);
}

// Another instance saves the name between the dialog's look and its write: the Save As says the
// name exists and keeps the other preset; a confirmed Replace then replaces it.
TEST_F(BrowserOnDisk, SaveAsNeverTakesThePlaceOfAPresetSavedMeanwhile) {
    // Wraps a store so that each time exists reports a path as free, a second DirStore on the same
    // folder writes "Theirs" to that path before the answer returns. The caller's look thus says
    // free while the file is already there.
    struct OtherSavesAfterTheLook : ondrel_test::Forwarding {
        using Forwarding::Forwarding;
        bool exists(const PresetPath& p) const override {
            const bool there = inner->exists(p);
            if (!there) {
                EXPECT_FALSE(ondrel::presets::DirStore(root).write(p, "name = Theirs\n"));
            }
            return there;
        }
        std::filesystem::path root;
    };
    auto hooked = std::make_unique<OtherSavesAfterTheLook>(std::make_unique<ondrel::presets::DirStore>(root()));
    hooked->root = root();
    // state now uses the hooked store, so the Save As dialog below does its existence check
    // through the hook.
    state = make_state(log, {.store = ondrel::editor::SharedPresetStore::make(std::move(hooked)), .factory = FACTORY});
    const auto before = state.presets().name();
    auto dialog = save_as_dialog(state.presets(), ondrel_test::LAYOUT.width, ondrel_test::LAYOUT.height, RECT, "Pads");
    ASSERT_TRUE(dialog);
    dialog->input(key(Key::Home), 0, context);
    dialog->input(key(Key::End, true), 0, context);
    for (const char32_t c : std::u32string(U"Fresh")) dialog->input(chr(c), 0, context);
    // The write finds the file the hook wrote. The dialog stays open with the error, the other
    // instance's text survives, and the current name is unchanged.
    EXPECT_EQ(tag(dialog->input(key(Key::Enter), 0, context)), "Handled");
    EXPECT_EQ(dialog->error(), "a preset called \"Pads/Fresh\" already exists");
    EXPECT_EQ(store().read(PresetPath::make("Pads", "Fresh")), "name = Theirs\n");
    EXPECT_EQ(state.presets().name(), before);

    // This time exists finds the file, the hook writes nothing, and the dialog asks before
    // replacing.
    Reply ask = dialog->input(key(Key::Enter), 0, context);  // now listed: asks first
    auto* confirm = opened<Confirm>(ask);
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(tag(confirm->input(key(Key::Enter), 0, context)), "Close");
    EXPECT_NE(store().read(PresetPath::make("Pads", "Fresh")), "name = Theirs\n");
    EXPECT_EQ(state.presets().name(), "Fresh");
}

// Another instance changes a folder while this one asks whether to delete it: the delete removes the
// files the question counted and nothing else, not what was saved or imported there meanwhile, not a
// preset that took a listed one's name, not a folder that took the folder's name. What stays keeps
// the folder and is named.
TEST_F(BrowserOnDisk, DeletingAFolderKeepsWhatAnotherInstanceDidMeanwhile) {
    using ondrel::presets::DirStore;
    using ondrel::presets::Status;
    // The first failure of the other instance's steps, else what it reports.
    const auto done = [](std::initializer_list<Status> steps, const char* reported) {
        // A Status holds a value only on failure. The first failure's message is returned,
        // otherwise the given word.
        for (const auto& s : steps)
            if (s) return *s;
        return std::string(reported);
    };
    const PresetPath pad = PresetPath::make("Pads", "My Pad"), zed_pad = PresetPath::make("Zed", "My Pad");
    const std::string ZED_ALPHA = preset_text("Zed Alpha"), ZED_PAD = preset_text("Zed Pad");
    const std::string THEIRS = preset_text("Theirs");
    const auto save = [&](DirStore& other) {
        return done({other.write_new(PresetPath::make("Pads", "Warm"), preset_text("Warm"))}, "Saved");
    };
    const auto import = [](DirStore& other) {
        std::string text = "# ondrel preset library\nlibrary = 1\n";
        for (const char* name : {"One", "Two"}) text += fmt::format("[Pads/{}]\n{}", name, preset_text(name));
        const auto lib = std::get<ondrel::library::Library>(ondrel::library::parse_library(text));
        // Imports two presets into Pads through the other instance, and returns the import's
        // summary text.
        return ondrel::library::import_library(other, lib, std::nullopt).summary();
    };
    const auto swap_folders = [&](DirStore& other) {
        // Zed is filled with presets carrying Pads' listed names, Pads is renamed "Old Pads", and
        // Zed takes the name "Pads".
        return done({other.write(PresetPath::make("Zed", "Alpha"), ZED_ALPHA), other.write(zed_pad, ZED_PAD),
                     other.rename_folder("Pads", "Old Pads"), other.rename_folder("Zed", "Pads")},
                    "Renamed");
    };
    const auto move_in = [&](DirStore& other) {
        // The listed Pads/My Pad moves to the root, and a different "My Pad" moves into Pads under
        // the listed name.
        return done({other.write(zed_pad, ZED_PAD), other.move_to(pad, std::nullopt), other.move_to(zed_pad, "Pads")},
                    "Moved");
    };
    const auto save_anew = [&](DirStore& other) {
        // The listed file is deleted, and a new one with other text is saved under the same name.
        return done({other.remove(pad), other.write_new(pad, THEIRS)}, "Saved");
    };
    struct Case {
        std::function<std::string(DirStore&)> meanwhile;
        const char* reported;
        std::string notice;
        std::vector<std::string> left;
        std::vector<std::pair<PresetPath, std::string>> kept;  // read back afterwards
    };
    const Case cases[] = {
        {save, "Saved", "Kept “Pads” for what it holds now: “Warm”", {"Warm"}, {}},
        {import, "Imported 2 presets", "Kept “Pads” for what it holds now: “One”, “Two”", {"One", "Two"}, {}},
        {swap_folders,
         "Renamed",
         "Kept “Pads”: another folder has taken its name and holds “Alpha”, “My Pad”",
         {"Alpha", "My Pad"},
         {{PresetPath::make("Pads", "Alpha"), ZED_ALPHA},
          {pad, ZED_PAD},
          {PresetPath::make("Old Pads", "Alpha"), preset_text("Alpha")},
          {PresetPath::make("Old Pads", "My Pad"), preset_text("My Pad")}}},
        {move_in,
         "Moved",
         "Kept “Pads” for what it holds now: “My Pad”",
         {"My Pad"},
         {{pad, ZED_PAD}, {PresetPath::root("My Pad"), preset_text("My Pad")}}},
        {save_anew, "Saved", "Kept “Pads” for what it holds now: “My Pad”", {"My Pad"}, {{pad, THEIRS}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notice);
        // Each case builds a fresh disk store, so no case sees another's changes.
        make_store(true);
        state.presets().set_preset_name("My Pad");
        state.presets().set_preset_place(UserPlace{"Pads"});
        PresetBrowser b = open();
        Reply menu = right(b, 60, row_y(R_PADS));
        auto* list = opened<List>(menu);
        ASSERT_NE(list, nullptr);
        Reply ask = pick(*list, 1);
        auto* confirm = opened<Confirm>(ask);
        ASSERT_NE(confirm, nullptr);
        // The question is asked, and its count fixed, before the other instance acts.
        EXPECT_EQ(confirm->message(), "Delete “Pads” and its 2 presets?");

        DirStore other(root());
        // The other instance changes the folder while the Confirm is still open.
        EXPECT_EQ(c.meanwhile(other), c.reported);
        EXPECT_EQ(tag(confirm->input(key(Key::Enter), 0, context)), "Close");

        EXPECT_EQ(message(b), c.notice);
        std::optional<std::vector<std::string>> pads;
        // A fresh DirStore reads what is really on disk. pads stays empty if the Pads folder was
        // removed.
        for (auto& f : DirStore(root()).tree())
            if (f.name == "Pads") pads = std::move(f.presets);
        EXPECT_EQ(pads, c.left) << "the folder is gone";
        for (const auto& [path, text] : c.kept) EXPECT_EQ(store().read(path), text) << path.display();
        // The current preset's place is cleared in every case, because My Pad was among the
        // presets the question counted.
        EXPECT_EQ(state.presets().place(), std::nullopt);  // My Pad was among the listed
        b.update(context);
        // The folder was kept, so the browser still shows it and lists what it holds now.
        EXPECT_EQ(b.place(), Place{UserPlace{"Pads"}});
        EXPECT_EQ(names(b), c.left);
    }
}

// Save As onto a name whose file name a folder holds says so, instead of naming a preset that is
// not listed.
TEST_F(BrowserOnDisk, SaveAsOntoAFolderSaysAFolderIsThere) {
    // A directory with a preset's file name, which the browser does not list as a preset.
    std::filesystem::create_directory(root() / "Pads" / "Dir.preset");
    auto dialog = save_as_dialog(state.presets(), ondrel_test::LAYOUT.width, ondrel_test::LAYOUT.height, RECT, "Pads");
    ASSERT_TRUE(dialog);
    dialog->input(key(Key::Home), 0, context);
    dialog->input(key(Key::End, true), 0, context);
    for (const char32_t c : std::u32string(U"Dir")) dialog->input(chr(c), 0, context);
    EXPECT_EQ(tag(dialog->input(key(Key::Enter), 0, context)), "Handled");
    // Because that folder takes the name, the write is refused, and the error names the folder
    // rather than a preset.
    EXPECT_EQ(dialog->error(), "\"Pads/Dir\" is taken by a folder called \"Dir.preset\"");
    EXPECT_TRUE(std::filesystem::is_directory(root() / "Pads" / "Dir.preset"));
}

// A file that is listed exists: it is never called gone, never replaced without asking, and an
// export of everything names it as left out.
TEST_F(BrowserOnDisk, ListedButUnreadablePresetsAreThere) {
    // Latin holds a byte that is not valid UTF-8, and Big is one byte over MAX_FILE_BYTES. Both
    // are still listed.
    std::ofstream(root() / "Pads" / "Latin.preset") << "name = Caf\xe9\n";
    std::ofstream(root() / "Pads" / "Big.preset") << std::string(ondrel::presets::MAX_FILE_BYTES + 1, '#');
    std::vector<std::string> files;
    int imports = 0;
    state.presets().attach_exchange(
        ondrel::presets::SharedPresetIo::make(std::make_unique<Recorder>(&files, &imports)));
    PresetBrowser b = open();
    pick_place(b, R_PADS);
    ASSERT_EQ(names(b), (std::vector<std::string>{"Alpha", "Big", "Latin", "My Pad"}));
    pick_preset(b, 2);
    EXPECT_EQ(message(b), "“Latin” isn't a preset: the text isn't valid UTF-8");
    pick_preset(b, 1);
    // Neither file loads, each with its own reason, and no preset becomes current.
    EXPECT_EQ(message(b), "“Big” isn't a preset: file is larger than 4 MB");
    EXPECT_EQ(state.presets().name(), std::nullopt);

    state.presets().set_preset_place(std::nullopt);
    // With the exchange attached, index 5 is Save As.
    const Rect save_as = *b.footer_button(5);
    Reply open_dialog = b.input(press(save_as.x + 1, save_as.y + 1), 0, context);
    auto* dialog = opened<SaveAs>(open_dialog);
    ASSERT_NE(dialog, nullptr);
    for (const char32_t c : std::u32string(U"Latin")) dialog->input(chr(c), 0, context);
    Reply ask = dialog->input(key(Key::Enter), 0, context);
    auto* confirm = opened<Confirm>(ask);
    ASSERT_NE(confirm, nullptr);
    // The unreadable but listed file still counts as existing, so Save As asks before replacing
    // it.
    EXPECT_EQ(confirm->message(), "Replace “Latin”?");
    EXPECT_EQ(tag(confirm->input(key(Key::Enter), 0, context)), "Close");
    // After the replace, Latin holds readable text.
    EXPECT_TRUE(store().read(PresetPath::make("Pads", "Latin")));

    const Rect exp = *b.footer_button(0);
    Reply open_menu = b.input(press(exp.x + 1, exp.y + 1), 0, context);
    auto* menu = opened<List>(open_menu);
    ASSERT_NE(menu, nullptr);
    // Only Big is still unreadable, so the bank is written without it, and the message names the
    // one preset left out.
    EXPECT_EQ(tag(pick(*menu, 1)), "Close");
    EXPECT_EQ(files, (std::vector<std::string>{"User presets.presetbank"}));
    EXPECT_EQ(message(b), "Left out 1 preset that can't be read: “Pads/Big”");
}

}  // namespace
