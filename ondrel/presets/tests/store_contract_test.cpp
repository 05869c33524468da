// The store operations every store shares, run against the memory store and the folder store on
// disk: defaults, relocation and folder creation with their exact messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "base/testing/scratch.h"
#include "ondrel/presets/dir_store.h"
#include "ondrel/presets/preset_store.h"

namespace {

using namespace ondrel::presets;

// Every TEST_P gets a fresh store: "memory" gives a MemoryStore, any other value a DirStore in
// "presets" under a temporary folder.
class StoreContract : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (std::string_view(GetParam()) == "memory") store_ = std::make_unique<MemoryStore>();
        else store_ = std::make_unique<DirStore>(dir_.path() / "presets");
    }
    PresetStore& s() { return *store_; }

    // Declared before store_, so the folder is made first and removed only after the store is
    // destroyed.
    base::testing::TempDir dir_;
    std::unique_ptr<PresetStore> store_;
};

TEST_P(StoreContract, RenameAndMove) {
    ASSERT_FALSE(s().write({"Bass", std::nullopt}, "b"));
    ASSERT_FALSE(s().write({"Lead", std::nullopt}, "l"));
    ASSERT_FALSE(s().write({"Lead", "Keys"}, "kl"));
    // A rename changes only the name within its folder, so the root's "Lead" clashes; the name is
    // trimmed, so " " is empty.
    EXPECT_EQ(s().rename({"Bass", std::nullopt}, "Lead"), "a preset called \"Lead\" already exists");
    EXPECT_EQ(s().rename({"Bass", std::nullopt}, " "), "a preset needs a name");
    EXPECT_EQ(s().rename({"Nope", std::nullopt}, "X"), "no preset \"Nope\"");
    EXPECT_FALSE(s().rename({"Bass", std::nullopt}, " Sub "));
    EXPECT_EQ(s().read({"Sub", std::nullopt}), "b");
    EXPECT_FALSE(s().exists({"Bass", std::nullopt}));
    // Renaming to the same name succeeds as a no-op.
    EXPECT_FALSE(s().rename({"Sub", std::nullopt}, "Sub"));

    // The clash is named by its display path, "Keys/Lead".
    EXPECT_EQ(s().move_to({"Lead", std::nullopt}, "Keys"), "a preset called \"Keys/Lead\" already exists");
    EXPECT_EQ(s().move_to({"Sub", std::nullopt}, "uncategorised"),
              "\"uncategorised\" is the root's name; choose another");
    // Moving into the folder a preset is already in succeeds; nullopt as the target moves it back
    // to the root.
    EXPECT_FALSE(s().move_to({"Lead", "Keys"}, "Keys"));
    EXPECT_FALSE(s().move_to({"Sub", std::nullopt}, " Keys "));
    EXPECT_EQ(s().read({"Sub", "Keys"}), "b");
    EXPECT_FALSE(s().move_to({"Sub", "Keys"}, std::nullopt));
    EXPECT_EQ(s().read({"Sub", std::nullopt}), "b");
}

// write_new refuses an existing path after trimming and leaves the old text; a new folder such as
// "Leads" is made as needed.
TEST_P(StoreContract, WriteNewNeverReplaces) {
    ASSERT_FALSE(s().write({"Pad", "Keys"}, "old"));
    EXPECT_EQ(s().write_new({" Pad ", " Keys "}, "new"), "a preset called \"Keys/Pad\" already exists");
    EXPECT_EQ(s().write_new({"Pad", "Keys/"}, "new"), "\"Keys/\" can't be a folder name (no / \\ : or leading dot)");
    EXPECT_EQ(s().read({"Pad", "Keys"}), "old");
    EXPECT_FALSE(s().write_new({" Pad ", std::nullopt}, "new"));
    EXPECT_FALSE(s().write_new({"Lead", "Leads"}, "lead"));
    EXPECT_EQ(s().read({"Pad", std::nullopt}), "new");
    EXPECT_EQ(s().read({"Lead", "Leads"}), "lead");
}

// "new folder 2" counts as taken although its case differs, so the first free name is "New Folder
// 3", then "New Folder 4".
TEST_P(StoreContract, CreateFolderTakesTheFirstFreeName) {
    ASSERT_FALSE(s().add_folder("New Folder"));
    ASSERT_FALSE(s().add_folder("new folder 2"));
    EXPECT_EQ(s().create_folder(), (Result<std::string>{"New Folder 3"}));
    EXPECT_EQ(s().create_folder(), (Result<std::string>{"New Folder 4"}));
    const auto tree = s().tree();
    // The root plus four folders; by lower case the order is New Folder, new folder 2, New Folder
    // 3, New Folder 4, so index 3 is New Folder 3.
    ASSERT_EQ(tree.size(), 5u);
    EXPECT_EQ(tree[3].name, "New Folder 3");
}

TEST_P(StoreContract, FolderMessages) {
    ASSERT_FALSE(s().add_folder("Keys"));
    EXPECT_EQ(s().add_folder(" Keys "), "a folder called \"Keys\" already exists");
    EXPECT_EQ(s().add_folder(".git"), "\".git\" can't be a folder name (no / \\ : or leading dot)");
    EXPECT_EQ(s().remove_listed_folder(s().list_folder("Pads")), (Result<FolderLeft>{Failure{"no folder \"Pads\""}}));
    EXPECT_EQ(s().rename_folder("Pads", "X"), "no folder \"Pads\"");
    EXPECT_EQ(s().rename_folder("Keys", "a:b"), "\"a:b\" can't be a folder name (no / \\ : or leading dot)");
    EXPECT_FALSE(s().rename_folder("Keys", "Keys"));
    ASSERT_FALSE(s().write({"Pad", "Keys"}, "p"));
    // A rename that changes only case is allowed, and the preset follows it.
    EXPECT_FALSE(s().rename_folder("Keys", "keys"));
    EXPECT_EQ(s().read({"Pad", "keys"}), "p");
    EXPECT_EQ(s().remove_listed_folder(s().list_folder("keys")), (Result<FolderLeft>{FolderLeft{}}));
    EXPECT_EQ(s().tree().size(), 1u);
}

// A folder delete removes the presets it was given; one that appeared since keeps the folder and
// is named, and the folder goes once nothing else is in it.
TEST_P(StoreContract, DeletingAFolderRemovesOnlyWhatWasListed) {
    // The listing taken here holds Alpha and Beta only; presets written afterwards were not
    // listed.
    ASSERT_FALSE(s().write({"Alpha", "Pads"}, "a"));
    ASSERT_FALSE(s().write({"Beta", "Pads"}, "b"));
    ASSERT_FALSE(s().write({"Alpha", std::nullopt}, "root"));
    const ListedFolder listed = s().list_folder("Pads");
    ASSERT_EQ(listed.names(), (std::vector<std::string>{"Alpha", "Beta"}));
    ASSERT_FALSE(s().write({"Warm", "Pads"}, "w"));
    ASSERT_FALSE(s().write({"cold", "Pads"}, "c"));
    const auto left = s().remove_listed_folder(listed);
    // Only listed presets are removed; the folder stays with the rest, sorted by lower case (cold
    // before Warm), and the root's Alpha is untouched.
    ASSERT_EQ(left, (Result<FolderLeft>{FolderLeft{{"cold", "Warm"}, 0, false, {}, {}, false}}));
    EXPECT_EQ(std::get<FolderLeft>(left).notice("Pads"), "Kept “Pads” for what it holds now: “cold”, “Warm”");
    EXPECT_EQ(s().tree(), (std::vector<Folder>{{{"Alpha"}, std::nullopt}, {{"cold", "Warm"}, "Pads"}}));
    EXPECT_EQ(s().read({"Warm", "Pads"}), "w");
    // On a folder that still holds presets, remove_empty_folder reports the same leftovers.
    EXPECT_EQ(s().remove_empty_folder("Pads"), left);

    // Listed presets that have gone meanwhile are passed over.
    const ListedFolder again = s().list_folder("Pads");
    ASSERT_FALSE(s().remove({"cold", "Pads"}));
    // cold was listed but is gone, so it is passed over; Warm goes and so does the folder.
    EXPECT_EQ(s().remove_listed_folder(again), (Result<FolderLeft>{FolderLeft{}}));
    EXPECT_EQ(s().tree(), (std::vector<Folder>{{{"Alpha"}, std::nullopt}}));
    // A listing built by hand for a folder that does not exist fails like a missing folder.
    EXPECT_EQ(s().remove_listed_folder({"Pads", {}, {}}), (Result<FolderLeft>{Failure{"no folder \"Pads\""}}));
    EXPECT_EQ(s().remove_empty_folder("Pads"), (Result<FolderLeft>{Failure{"no folder \"Pads\""}}));
    ASSERT_FALSE(s().add_folder("Empty"));
    EXPECT_EQ(s().remove_empty_folder("Empty"), (Result<FolderLeft>{FolderLeft{}}));
}

// Runs every contract test once per store, named "memory" and "disk".
INSTANTIATE_TEST_SUITE_P(Stores, StoreContract, ::testing::Values("memory", "disk"));

}  // namespace
