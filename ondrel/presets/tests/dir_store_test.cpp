#include "ondrel/presets/dir_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "base/testing/scratch.h"
#include "base/testing/watchdog.h"
#include "ondrel/presets/file_io.h"
#include "ondrel/presets/folder_locks.h"
#include "ondrel/presets/library.h"
#include "ondrel/presets/tests/stores.h"

namespace ondrel::presets {

void PrintTo(const FolderLeft& left, std::ostream* os) {
    *os << "{names: " << ::testing::PrintToString(left.names) << ", hidden: " << left.hidden
        << ", other_folder: " << left.other_folder << ", renamed: " << ::testing::PrintToString(left.renamed) << "}";
}

}  // namespace ondrel::presets

namespace {

using namespace ondrel::presets;
namespace fs = std::filesystem;

void put(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

class DirStoreTest : public ::testing::Test {
protected:
    fs::path root() const { return tmp_.path() / "presets"; }
    fs::path outside() const { return tmp_.path() / "outside"; }
    void SetUp() override { fs::create_directories(outside()); }

    base::testing::TempDir tmp_;
    DirStore store_{tmp_.path() / "presets"};
};

using Env = base::testing::EnvVar;

TEST(DirStoreDefault, RootFromTheEnvironment) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* root;
    };
    const Case cases[] = {
        {"/data", "/home/u", "/data/qel-7d/presets"},
        {nullptr, "/home/u", "/home/u/.local/share/qel-7d/presets"},
        {"", "/home/u", "/home/u/.local/share/qel-7d/presets"},
        {"data", "/home/u", "/home/u/.local/share/qel-7d/presets"},  // relative: ignored
        {nullptr, nullptr, nullptr},
        {nullptr, "home/u", nullptr},
        {"rel", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " " + (c.home ? c.home : "(unset)"));
        Env xdg("XDG_DATA_HOME", c.xdg ? std::optional<std::string>(c.xdg) : std::nullopt);
        Env home("HOME", c.home ? std::optional<std::string>(c.home) : std::nullopt);
        const auto store = DirStore::default_for("vendor", "qel-7d");
        if (c.root == nullptr) {
            EXPECT_FALSE(store);
            EXPECT_NE(dynamic_cast<MemoryStore*>(user_store("vendor", "qel-7d").get()), nullptr);
        } else {
            ASSERT_TRUE(store);
            EXPECT_EQ(store->root_path(), c.root);
            EXPECT_NE(dynamic_cast<DirStore*>(user_store("vendor", "qel-7d").get()), nullptr);
        }
    }
}

TEST_F(DirStoreTest, FreshStoreCreatesNothingUntilTheFirstWrite) {
    EXPECT_EQ(store_.tree(), (std::vector<Folder>{Folder{}}));
    EXPECT_FALSE(store_.read({"Pad", std::nullopt}));
    EXPECT_FALSE(fs::exists(root()));
    ASSERT_FALSE(store_.write({"Pad", "Keys"}, "text\n"));
    EXPECT_EQ(entries(root()), (std::vector<std::string>{"Keys"}));
    EXPECT_EQ(entries(root() / "Keys"), (std::vector<std::string>{"Pad.preset"}));
    EXPECT_EQ(slurp(root() / "Keys/Pad.preset"), "text\n");
    EXPECT_EQ(store_.read({"Pad", "Keys"}), "text\n");
}

TEST_F(DirStoreTest, ListsOnlyRegularPresetFilesAndRealFolders) {
    fs::create_directories(root() / "Keys" / "Deeper");
    for (const char* name :
         {"Lead.preset", "Lead.PRESET", "notes.txt", ".Hidden.preset", ".Pad.preset.tmp", "a:b.preset", " Pad.preset",
          "\xFF"
          "x.preset",
          "Keys/Bell.preset", "Keys/Deeper/Deep.preset"})
        put(root() / name, "t");
    fs::create_directories(root() / "Keys" / "Dir.preset");
    fs::create_directories(root() / "Uncategorised");
    fs::create_directories(root() / ".git");
    fs::create_directories(root() / "a:b");
    fs::create_directories(root() /
                           "\xFE"
                           "bad");
    fs::create_directory_symlink(outside(), root() / "Linked");
    put(outside() / "Secret.preset", "secret");
    fs::create_symlink(outside() / "Secret.preset", root() / "Secret.preset");
    ASSERT_EQ(::mkfifo((root() / "Fifo.preset").c_str(), 0644), 0);

    const auto tree = store_.tree();
    ASSERT_EQ(tree.size(), 2u);
    EXPECT_EQ(tree[0], (Folder{{"Lead"}, std::nullopt}));
    EXPECT_EQ(tree[1], (Folder{{"Bell"}, "Keys"}));
    EXPECT_FALSE(store_.read({"Secret", std::nullopt}));
    EXPECT_FALSE(store_.read({"Fifo", std::nullopt}));  // and does not hang
    EXPECT_FALSE(store_.read({"Dir", "Keys"}));
    EXPECT_FALSE(store_.read({"Secret", "Linked"}));
    EXPECT_FALSE(store_.read({"a:b", std::nullopt}));
    EXPECT_EQ(store_.remove({"a:b", std::nullopt}), "\"a:b\" can't be a preset name (no / \\ : or leading dot)");
    EXPECT_EQ(store_.remove({"Secret", std::nullopt}), "no preset \"Secret\"");
    EXPECT_EQ(store_.remove({"Fifo", std::nullopt}), "no preset \"Fifo\"");
    EXPECT_EQ(slurp(outside() / "Secret.preset"), "secret");
}

TEST_F(DirStoreTest, ReadsAreCappedAndUtf8) {
    fs::create_directories(root());
    put(root() / "Big.preset", std::string(MAX_FILE_BYTES + 1, 'x'));
    put(root() / "Max.preset", std::string(MAX_FILE_BYTES, 'x'));
    put(root() / "Bytes.preset", "a\xFF");
    EXPECT_FALSE(store_.read({"Big", std::nullopt}));
    EXPECT_EQ(store_.read({"Max", std::nullopt})->size(), MAX_FILE_BYTES);
    EXPECT_FALSE(store_.read({"Bytes", std::nullopt}));
}

TEST_F(DirStoreTest, LinksNeverLeadOutOfTheFolder) {
    fs::create_directories(root());
    fs::create_directory_symlink(outside(), root() / "Out");
    EXPECT_EQ(store_.write({"Pad", "Out"}, "x"), "\"Out\" is not a folder");
    EXPECT_EQ(store_.remove_listed_folder(store_.list_folder("Out")),
              (Result<FolderLeft>{Failure{"\"Out\" is not a folder"}}));
    EXPECT_EQ(store_.rename_folder("Out", "In"), "\"Out\" is not a folder");
    ASSERT_FALSE(store_.write({"Pad", std::nullopt}, "p"));
    EXPECT_EQ(store_.move_to({"Pad", std::nullopt}, "Out"), "\"Out\" is not a folder");

    // A link planted where a preset goes is replaced, its target left alone.
    put(outside() / "Victim.preset", "victim");
    fs::create_symlink(outside() / "Victim.preset", root() / "Victim.preset");
    ASSERT_FALSE(store_.write({"Victim", std::nullopt}, "mine"));
    EXPECT_EQ(slurp(outside() / "Victim.preset"), "victim");
    EXPECT_FALSE(fs::is_symlink(root() / "Victim.preset"));
    EXPECT_EQ(store_.read({"Victim", std::nullopt}), "mine");
    EXPECT_EQ(entries(outside()), (std::vector<std::string>{"Victim.preset"}));
}

TEST_F(DirStoreTest, FolderNamesThatAddressTheRootAreRefused) {
    ASSERT_FALSE(store_.write({"Pad", "Keys"}, "p"));
    ASSERT_FALSE(store_.write({"Lead", std::nullopt}, "l"));
    for (const char* name : {"", ".", "..", "Keys/..", "Keys/", "/", " Keys"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(store_.remove_listed_folder(store_.list_folder(name)),
                  (Result<FolderLeft>{Failure{std::string("no folder \"") + name + "\""}}));
        EXPECT_EQ(store_.rename_folder(name, "Other"), std::string("no folder \"") + name + "\"");
    }
    EXPECT_EQ(store_.read({"Pad", "Keys"}), "p");
    EXPECT_EQ(store_.read({"Lead", std::nullopt}), "l");
    EXPECT_TRUE(fs::exists(outside()));
}

TEST_F(DirStoreTest, ReplacesAtomicallyWhileAReaderWatches) {
    const std::string a(100000, 'a'), b(100000, 'b');
    ASSERT_FALSE(store_.write({"Pad", std::nullopt}, a));
    std::atomic<bool> done{false};
    std::atomic<int> bad{0}, seen{0};
    std::thread reader([&] {
        const fs::path file = root() / "Pad.preset";
        while (!done.load()) {
            const std::string text = slurp(file);
            if (text != a && text != b) bad.fetch_add(1);
            seen.fetch_add(1);
        }
    });
    // The reader is watching before the writes start, however late a busy machine runs it.
    while (seen.load() == 0) std::this_thread::yield();
    for (int i = 0; i < 1000; ++i) ASSERT_FALSE(store_.write({"Pad", std::nullopt}, i % 2 == 0 ? b : a));
    done = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(seen.load(), 0);
    EXPECT_EQ(entries(root()), (std::vector<std::string>{"Pad.preset"}));
}

TEST_F(DirStoreTest, SystemErrorsAreReportedAndLeaveNoTemporaryFile) {
    fs::create_directories(root() / "Pad.preset");  // a directory where the file goes
    put(root() / "Keys", "a file where a folder goes");
    EXPECT_EQ(store_.write({"Pad", std::nullopt}, "x"), "Couldn't save “Pad”: Is a directory");
    EXPECT_EQ(store_.write({"Pad", "Keys"}, "x"), "\"Keys\" is not a folder");
    EXPECT_EQ(store_.add_folder("Keys"), "a file called \"Keys\" already exists");
    EXPECT_EQ(entries(root()), (std::vector<std::string>{"Keys", "Pad.preset"}));
}

// What stands where a folder is to go is called what it is: a file, a link, a special file; only a
// folder is a folder. New Folder, an import's folder and a folder's rename say so alike.
TEST_F(DirStoreTest, WhatIsInTheWayOfAFolderIsCalledWhatItIs) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* told;
    };
    const Case cases[] = {
        {"a file", [](const fs::path& p) { put(p, "mine"); }, "a file called \"Keys\" already exists"},
        {"a link", [](const fs::path& p) { fs::create_symlink("elsewhere", p); },
         "a link called \"Keys\" already exists"},
        {"a special file", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
         "a special file called \"Keys\" already exists"},
        {"a folder", [](const fs::path& p) { fs::create_directories(p); }, "a folder called \"Keys\" already exists"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root());
        ASSERT_FALSE(store_.add_folder("Pads"));
        c.make(root() / "Keys");
        EXPECT_EQ(store_.add_folder("Keys"), std::string(c.told));
        EXPECT_EQ(store_.rename_folder("Pads", "Keys"), std::string(c.told));
        const auto imported = ondrel::library::import_library(
            store_, ondrel::library::Library{{"Keys"}, {{PresetPath{"Pad", "Keys"}, "name = Pad\n"}}, {}, {}},
            std::nullopt);
        // An import goes into a folder that is there.
        EXPECT_EQ(imported.summary(), fs::is_directory(fs::symlink_status(root() / "Keys"))
                                          ? "Imported 1 preset"
                                          : fmt::format("Imported 0 presets (1 skipped: folder “Keys”: {})", c.told));
        EXPECT_TRUE(fs::is_directory(root() / "Pads"));
    }
}

TEST_F(DirStoreTest, AWriteThatFailsHalfWayKeepsTheOldPreset) {
    ASSERT_FALSE(store_.write({"Pad", std::nullopt}, "old\n"));
    store_.set_write_fault([](std::size_t written) { return written >= 4096 ? ENOSPC : 0; });
    EXPECT_EQ(store_.write({"Pad", std::nullopt}, std::string(10000, 'n')),
              "Couldn't save “Pad”: No space left on device");
    EXPECT_EQ(store_.read({"Pad", std::nullopt}), "old\n");
    EXPECT_EQ(entries(root()), (std::vector<std::string>{"Pad.preset"}));
}

TEST_F(DirStoreTest, RelocateMovesTheFileItself) {
    ASSERT_FALSE(store_.write({"Bass", std::nullopt}, "B"));
    ASSERT_FALSE(store_.write({"bass", std::nullopt}, "b"));
    EXPECT_EQ(store_.rename({"Bass", std::nullopt}, "bass"), "a preset called \"bass\" already exists");
    ASSERT_FALSE(store_.remove({"bass", std::nullopt}));
    EXPECT_FALSE(store_.rename({"Bass", std::nullopt}, "bass"));
    EXPECT_EQ(store_.read({"bass", std::nullopt}), "B");
    EXPECT_EQ(store_.move_to({"bass", std::nullopt}, "Nope"), "no folder \"Nope\"");
    struct stat before {
    }, after{};
    ASSERT_EQ(::stat((root() / "bass.preset").c_str(), &before), 0);
    ASSERT_FALSE(store_.add_folder("Low"));
    ASSERT_FALSE(store_.move_to({"bass", std::nullopt}, "Low"));
    ASSERT_EQ(::stat((root() / "Low/bass.preset").c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST_F(DirStoreTest, CreateFolderSkipsNamesTakenOnDisk) {
    fs::create_directories(root());
    put(root() / "New Folder", "a file");
    EXPECT_EQ(store_.create_folder(), (Result<std::string>{"New Folder 2"}));
}

// A name whose file name would not fit is refused before anything is written, saying so.
TEST_F(DirStoreTest, NamesTooLongForAFileNameAreRefusedFirst) {
    std::string fits, over;
    for (int i = 0; i < 62; ++i) fits += "\U0001D11E";  // 248 bytes, 255 with ".preset"
    over = fits + "\U0001D11E";
    const std::string folder(256, 'f');
    ASSERT_FALSE(store_.write({fits, std::nullopt}, "x"));
    const std::string refused = "“" + over + "” is too long for a file name (at most 248 bytes)";
    EXPECT_EQ(store_.write({over, std::nullopt}, "x"), refused);
    EXPECT_EQ(store_.rename({fits, std::nullopt}, over), refused);
    EXPECT_EQ(store_.add_folder(folder), "“" + folder + "” is too long for a file name (at most 255 bytes)");
    EXPECT_EQ(store_.write({"Pad", folder}, "x"), "“" + folder + "” is too long for a file name (at most 255 bytes)");
    EXPECT_EQ(entries(root()), (std::vector<std::string>{fits + ".preset"}));
}

// Renames never replace: not a preset, and not a folder that differs only in case.
TEST_F(DirStoreTest, RenamesNeverReplace) {
    ASSERT_FALSE(store_.add_folder("Keys"));
    ASSERT_FALSE(store_.add_folder("keys"));
    EXPECT_EQ(store_.rename_folder("Keys", "keys"), "a folder called \"keys\" already exists");
    ASSERT_FALSE(store_.write({"Pad", "keys"}, "x"));
    EXPECT_EQ(store_.rename_folder("Keys", "keys"), "a folder called \"keys\" already exists");
    EXPECT_EQ(store_.tree().size(), 3u);
    ASSERT_EQ(store_.remove_listed_folder(store_.list_folder("keys")), (Result<FolderLeft>{FolderLeft{}}));
    EXPECT_FALSE(store_.rename_folder("Keys", "keys"));  // only its case: fine when free
    EXPECT_EQ(entries(root()), (std::vector<std::string>{"keys"}));

    ASSERT_FALSE(store_.write({"A", std::nullopt}, "a"));
    ASSERT_FALSE(store_.write({"B", "keys"}, "b"));
    EXPECT_EQ(store_.move_to({"B", "keys"}, std::nullopt), std::nullopt);
    ASSERT_FALSE(store_.write({"B", "keys"}, "b2"));
    EXPECT_EQ(store_.move_to({"B", "keys"}, std::nullopt), "a preset called \"B\" already exists");
    EXPECT_EQ(store_.rename({"A", std::nullopt}, "B"), "a preset called \"B\" already exists");
    EXPECT_EQ(store_.read({"B", std::nullopt}), "b");
    EXPECT_EQ(store_.read({"A", std::nullopt}), "a");
}

// Another instance on the same folder acts between this one's look and its write: a write the
// user did not confirm never takes the place of what the other one made meanwhile.
TEST_F(DirStoreTest, UnconfirmedWritesNeverReplaceWhatAppearedMeanwhile) {
    DirStore other(root());
    ASSERT_FALSE(other.write({"X", std::nullopt}, "x"));
    ASSERT_FALSE(other.write({"N", "Keys"}, "k"));
    struct Case {
        PresetPath path;
        std::function<Status()> meanwhile;
        std::string_view kept;
    };
    const Case cases[] = {
        {{"Saved", std::nullopt},
         [&] {
             return other.write({"Saved", std::nullopt}, "theirs");
         },
         "theirs"},
        {{"Renamed", std::nullopt},
         [&] {
             return other.rename({"X", std::nullopt}, "Renamed");
         },
         "x"},
        {{"N", std::nullopt},
         [&] {
             return other.move_to({"N", "Keys"}, std::nullopt);
         },
         "k"},
        {{"Pad", "Keys"},
         [&] {
             return other.write({"Pad", "Keys"}, "theirs");
         },
         "theirs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.display());
        EXPECT_FALSE(store_.exists(c.path));
        ASSERT_FALSE(c.meanwhile());
        EXPECT_EQ(store_.write_new(c.path, "mine"),
                  fmt::format("a preset called \"{}\" already exists", c.path.display()));
        EXPECT_EQ(store_.read(c.path), c.kept);
    }
    EXPECT_FALSE(store_.write_new({"Fresh", std::nullopt}, "mine"));
    EXPECT_EQ(store_.read({"Fresh", std::nullopt}), "mine");
    EXPECT_FALSE(store_.write({"Saved", std::nullopt}, "mine"));  // confirmed: replaces
    EXPECT_EQ(store_.read({"Saved", std::nullopt}), "mine");
    EXPECT_EQ(entries(root()),
              (std::vector<std::string>{"Fresh.preset", "Keys", "N.preset", "Renamed.preset", "Saved.preset"}));

    // An import checks its clashes against one listing; a preset saved after it is skipped and
    // named, and the rest is imported.
    struct ListsThenOtherSaves : ondrel_test::Forwarding {
        using Forwarding::Forwarding;
        std::vector<Folder> tree() const override {
            auto listed = inner->tree();
            EXPECT_FALSE(other->write({"P", "Keys"}, "theirs"));
            return listed;
        }
        DirStore* other = nullptr;
    } importing(std::make_unique<DirStore>(root()));
    importing.other = &other;
    const auto lib = ondrel::library::parse_library(
        "# ondrel preset library\nlibrary = 1\n[Keys/P]\nname = P\n[Keys/Q]\nname = Q\n");
    const auto result =
        ondrel::library::import_library(importing, std::get<ondrel::library::Library>(lib), std::nullopt);
    EXPECT_EQ(result.summary(), "Imported 1 preset (1 skipped: a preset called \"Keys/P\" already exists)");
    EXPECT_EQ(store_.read({"P", "Keys"}), "theirs");
    EXPECT_EQ(store_.read({"Q", "Keys"}), "name = Q\n");
}

// What a folder delete was not shown stays: other files, folders, a hidden file of no form the
// store makes, and a folder that took a listed preset's place; the notice names them all.
TEST_F(DirStoreTest, DeletingAFolderLeavesWhatWasNotListed) {
    ASSERT_FALSE(store_.write({"Alpha", "Pads"}, "a"));
    ASSERT_FALSE(store_.write({"Beta", "Pads"}, "b"));
    const ListedFolder listed = store_.list_folder("Pads");
    put(root() / "Pads" / "notes.txt", "mine");
    put(root() / "Pads" / ".Warm.preset.0123.tmp", "saving");
    fs::create_directories(root() / "Pads" / "Sub");
    fs::remove(root() / "Pads" / "Beta.preset");
    fs::create_directories(root() / "Pads" / "Beta.preset");
    const auto left = store_.remove_listed_folder(listed);
    ASSERT_EQ(left, (Result<FolderLeft>{FolderLeft{
                        {".Warm.preset.0123.tmp", "Beta.preset", "notes.txt", "Sub"}, 0, false, {}, {}, false}}));
    EXPECT_EQ(std::get<FolderLeft>(left).notice("Pads"),
              "Kept “Pads” for what it holds now: “.Warm.preset.0123.tmp”, “Beta.preset”, “notes.txt”, “Sub”");
    EXPECT_EQ(entries(root() / "Pads"),
              (std::vector<std::string>{".Warm.preset.0123.tmp", "Beta.preset", "Sub", "notes.txt"}));
    EXPECT_EQ(store_.remove_listed_folder({"Out", {}, {}}), (Result<FolderLeft>{Failure{"no folder \"Out\""}}));
}

// A folder delete removes a listed preset only while the file under its name is the one listed, in
// the folder listed. What took a name meanwhile stays and is named: a preset saved anew (which may
// get the freed inode's number), another folder under the folder's name; one whose name was taken
// again while it was aside (by a program that takes no lock) keeps a free name. A listing that
// tells no files apart removes none.
TEST_F(DirStoreTest, DeletingAFolderRemovesOnlyTheFilesListed) {
    const PresetPath alpha{"Alpha", "Pads"}, pad{"My Pad", "Pads"};
    using Kept = std::vector<std::pair<PresetPath, std::string>>;
    struct Case {
        const char* what;
        std::function<void(DirStore& other, ListedFolder& listed)> meanwhile;
        std::function<void(DirStore& other, std::string_view preset)> aside;  // while a listed file is aside
        Result<FolderLeft> left;
        Kept kept;  // read back afterwards
    };
    const auto resave = [&](DirStore& other, ListedFolder&) {
        ASSERT_FALSE(other.remove(pad));
        ASSERT_FALSE(other.write_new(pad, "theirs"));
    };
    const auto save_again = [&](DirStore&, std::string_view preset) {
        if (preset == "My Pad") put(root() / "Pads" / "My Pad.preset", "third");
    };
    const auto other_folder = [&](DirStore& other, ListedFolder&) {
        ASSERT_FALSE(other.rename_folder("Pads", "Old Pads"));
        ASSERT_FALSE(other.write(alpha, "z"));
    };
    const auto no_ids = [](DirStore&, ListedFolder& listed) {
        listed.id.clear();
        for (auto& p : listed.presets) p.id.clear();
    };
    const Case cases[] = {
        {"nothing meanwhile", {}, {}, FolderLeft{}, {}},
        {"saved anew", resave, {}, FolderLeft{{"My Pad"}, 0, false, {}, {}, false}, {{pad, "theirs"}}},
        {"saved again while aside",
         resave,
         save_again,
         FolderLeft{{"My Pad", "My Pad 2"}, 0, false, {{"My Pad 2", "My Pad"}}, {}, false},
         {{pad, "third"}, {{"My Pad 2", "Pads"}, "theirs"}}},
        {"another folder",
         other_folder,
         {},
         FolderLeft{{"Alpha"}, 0, true, {}, {}, false},
         {{alpha, "z"}, {{"Alpha", "Old Pads"}, "a"}, {{"My Pad", "Old Pads"}, "p"}}},
        {"no files told apart",
         no_ids,
         {},
         FolderLeft{{"Alpha", "My Pad"}, 0, false, {}, {}, false},
         {{alpha, "a"}, {pad, "p"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root());
        ASSERT_FALSE(store_.write(alpha, "a"));
        ASSERT_FALSE(store_.write(pad, "p"));
        ListedFolder listed = store_.list_folder("Pads");
        ASSERT_EQ(listed.names(), (std::vector<std::string>{"Alpha", "My Pad"}));
        DirStore other(root());
        if (c.meanwhile) c.meanwhile(other, listed);
        store_.set_aside_hook([&](std::string_view preset) {
            if (c.aside) c.aside(other, preset);
        });
        EXPECT_EQ(store_.remove_listed_folder(listed), c.left);
        for (const auto& [path, text] : c.kept) EXPECT_EQ(store_.read(path), text) << path.display();
        EXPECT_EQ(fs::exists(root() / "Pads"), c.left != Result<FolderLeft>{FolderLeft{}});
        for (const auto& f : store_.tree()) {
            for (const auto& e : entries(root() / f.name.value_or(""))) EXPECT_NE(e.front(), '.') << e;  // none aside
        }
    }
    EXPECT_EQ(std::get<FolderLeft>(cases[2].left).notice("Pads"),
              "Kept “Pads” for what it holds now: “My Pad”, “My Pad 2” (was “My Pad”)");
    EXPECT_EQ(std::get<FolderLeft>(cases[3].left).notice("Pads"),
              "Kept “Pads”: another folder has taken its name and holds “Alpha”");
    EXPECT_EQ((FolderLeft{{}, 0, true, {}, {}, false}.notice("Pads")),
              "Kept “Pads”: another folder has taken its name");
}

// A folder that cannot be read (as a user without root's override) is an error, never taken for an
// empty one, and nothing in it is removed.
TEST_F(DirStoreTest, AFolderThatCannotBeReadIsAnError) {
    if (::geteuid() != 0) GTEST_SKIP() << "reading as another user needs root";
    ASSERT_FALSE(store_.write({"Alpha", "Pads"}, "a"));
    put(root() / "Pads" / "notes.txt", "mine");
    const ListedFolder listed = store_.list_folder("Pads");
    fs::permissions(tmp_.path(), fs::perms::all);
    fs::permissions(root(), fs::perms::all);
    // It opens, but nothing in it can be looked up, renamed or read through it.
    fs::permissions(root() / "Pads", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    constexpr uid_t NOBODY = 65534;
    ::setfsuid(NOBODY);  // this thread only; root's file permissions come back below
    const auto listed_delete = store_.remove_listed_folder(listed);
    const auto empty_delete = store_.remove_empty_folder("Pads");
    ::setfsuid(0);
    const Result<FolderLeft> denied = Failure{"Couldn't delete the folder “Pads”: Permission denied"};
    EXPECT_EQ(listed_delete, denied);
    EXPECT_EQ(empty_delete, denied);
    EXPECT_EQ(entries(root() / "Pads"), (std::vector<std::string>{"Alpha.preset", "notes.txt"}));
}

// The interface's own folder delete goes by name and never removes a folder that holds anything,
// also what its listing does not show.
TEST_F(DirStoreTest, TheDefaultFolderDeleteKeepsAFolderThatIsNotEmpty) {
    struct ByDefault : ondrel_test::Forwarding {
        using Forwarding::Forwarding;
        Result<FolderLeft> remove_listed_folder(const ListedFolder& listed) override {
            return PresetStore::remove_listed_folder(listed);
        }
    } store(std::make_unique<DirStore>(root()));
    ASSERT_FALSE(store.write({"Alpha", "Pads"}, "a"));
    put(root() / "Pads" / "notes.txt", "mine");
    EXPECT_EQ(store.remove_listed_folder(store.list_folder("Pads")),
              (Result<FolderLeft>{FolderLeft{{"notes.txt"}, 0, false, {}, {}, false}}));
    EXPECT_EQ(entries(root() / "Pads"), (std::vector<std::string>{"notes.txt"}));
    fs::remove(root() / "Pads" / "notes.txt");
    EXPECT_EQ(store.remove_listed_folder(store.list_folder("Pads")), (Result<FolderLeft>{FolderLeft{}}));
    EXPECT_FALSE(fs::exists(root() / "Pads"));
}

// An import's problem names the preset once, whether or not the store's message names it.
// Something else under a preset's file name is named for what it is, never called a preset.
TEST_F(DirStoreTest, WhatStandsUnderAPresetsNameIsNamed) {
    fs::create_directories(root() / "Pads" / "Dir.preset");
    fs::create_symlink(outside() / "Target.preset", root() / "Pads" / "Link.preset");
    ASSERT_EQ(::mkfifo((root() / "Pads" / "Pipe.preset").c_str(), 0600), 0);
    ASSERT_FALSE(store_.write({"Mine", "Pads"}, "m"));
    const std::pair<const char*, const char*> cases[] = {
        {"Dir", "\"Pads/Dir\" is taken by a folder called \"Dir.preset\""},
        {"Link", "\"Pads/Link\" is taken by a link called \"Link.preset\""},
        {"Pipe", "\"Pads/Pipe\" is taken by a special file called \"Pipe.preset\""},
    };
    for (const auto& [name, message] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(store_.write_new({name, "Pads"}, "new"), message);
        EXPECT_EQ(store_.rename({"Mine", "Pads"}, name), message);
    }
    EXPECT_EQ(store_.read({"Mine", "Pads"}), "m");
}

TEST_F(DirStoreTest, ImportProblemsNameThePresetOnce) {
    const auto lib = std::get<ondrel::library::Library>(
        ondrel::library::parse_library("# ondrel preset library\nlibrary = 1\n[Imp/P14]\nname = P\n"));
    store_.set_write_fault([](std::size_t) { return ENOSPC; });
    EXPECT_EQ(ondrel::library::import_library(store_, lib, std::nullopt).problems,
              (std::vector<std::string>{"Couldn't save \u201cImp/P14\u201d: No space left on device"}));

    struct Refuses : ondrel_test::OverMemory {
        Status write(const PresetPath&, std::string_view) override { return "the disk is on fire"; }
    } refuses;
    EXPECT_EQ(ondrel::library::import_library(refuses, lib, std::nullopt).problems,
              (std::vector<std::string>{"\u201cImp/P14\u201d: the disk is on fire"}));
}

// A listed preset file is there even when it holds no readable preset.
TEST_F(DirStoreTest, ListedFilesExistAndSayWhyTheyCannotBeRead) {
    ASSERT_FALSE(store_.write({"Fine", std::nullopt}, "name = Fine\n"));
    put(root() / "Latin.preset", "comment = caf\xe9\n");
    put(root() / "Big.preset", std::string(MAX_FILE_BYTES + 1, '#'));
    fs::create_directories(root() / "Dir.preset");
    struct Case {
        const char* name;
        bool exists;
        std::optional<std::string> why;
    };
    const Case cases[] = {
        {"Fine", true, std::nullopt},
        {"Latin", true, "the text isn't valid UTF-8"},
        {"Big", true, "file is larger than 4 MB"},
        {"Dir", false, std::nullopt},
        {"Gone", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store_.exists({c.name, std::nullopt}), c.exists);
        EXPECT_EQ(store_.unreadable({c.name, std::nullopt}), c.why);
    }
}


// Hidden entries of a folder (what a store keeps under private names).
std::vector<std::string> hidden_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : entries(dir))
        if (e.starts_with('.')) out.push_back(e);
    return out;
}

std::vector<std::string> presets_of(const std::vector<Folder>& tree, std::optional<std::string> folder) {
    for (const auto& f : tree)
        if (f.name == folder) return f.presets;
    return {};
}

// A preset root that is itself a link (presets kept on another disk) is followed for every change,
// as a real folder would be.
TEST_F(DirStoreTest, ARootThatIsALinkIsFollowed) {
    const fs::path elsewhere = outside() / "presets";
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, root());
    ASSERT_FALSE(store_.write({"Alpha", "Pads"}, "a"));
    ASSERT_FALSE(store_.write({"Beta", "Pads"}, "b"));
    EXPECT_EQ(presets_of(store_.tree(), "Pads"), (std::vector<std::string>{"Alpha", "Beta"}));
    const ListedFolder listed = store_.list_folder("Pads");
    EXPECT_EQ(listed.names(), (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_EQ(store_.remove_listed_folder(listed), (Result<FolderLeft>{FolderLeft{}}));
    EXPECT_FALSE(fs::exists(elsewhere / "Pads"));
    ASSERT_FALSE(store_.add_folder("Keys"));
    EXPECT_FALSE(store_.rename_folder("Keys", "Old Keys"));
    EXPECT_EQ(store_.remove_empty_folder("Old Keys"), (Result<FolderLeft>{FolderLeft{}}));
    EXPECT_EQ(entries(elsewhere), std::vector<std::string>{});
    EXPECT_TRUE(fs::is_symlink(root()));
}

// What an instance killed part-way leaves under its private names is taken over the next time a
// store reads that folder: a preset a folder delete had moved aside comes back under its name, or
// under a free one that fits when the name was taken meanwhile, and a save's temporary file goes.
// The folder can then be deleted as listed, with nothing hidden left in it.
TEST_F(DirStoreTest, WhatAKilledInstanceLeftIsTakenOver) {
    const std::string long_name(248, 'L');
    struct Case {
        const char* what;
        std::string preset;
        bool saving;                       // killed while saving the preset, else while deleting the folder
        std::optional<std::string> taken;  // put under the name by another program after the kill
        std::vector<std::string> listed;   // the folder's presets afterwards ("Alpha" went first)
    };
    const Case cases[] = {
        {"moved aside", "Pad", false, std::nullopt, {"Pad"}},
        {"moved aside, name taken", "Pad", false, "new", {"Pad", "Pad 2"}},
        {"a long name moved aside, name taken", long_name, false, "new", {std::string(201, 'L'), long_name}},
        {"saving", "Pad", true, std::nullopt, {"Alpha", "Pad"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root());
        const PresetPath pad{c.preset, "Pads"};
        ASSERT_FALSE(store_.write({"Alpha", "Pads"}, "a"));
        ASSERT_FALSE(store_.write(pad, "p"));
        const ListedFolder listed = store_.list_folder("Pads");
        const pid_t pid = ::fork();
        if (pid == 0) {
            DirStore dying(root());
            if (c.saving) {
                dying.set_write_fault([](std::size_t written) { return written > 0 ? ::raise(SIGKILL) : 0; });
                (void)dying.write(pad, std::string(10000, 'n'));
            } else {
                dying.set_aside_hook([&](std::string_view preset) {
                    if (preset == c.preset) ::raise(SIGKILL);
                });
                (void)dying.remove_listed_folder(listed);
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status));
        ASSERT_EQ(hidden_in(root() / "Pads").size(), 1u);
        if (c.taken) put(root() / "Pads" / (c.preset + ".preset"), *c.taken);
        DirStore next(root());
        EXPECT_EQ(presets_of(next.tree(), "Pads"), c.listed);
        EXPECT_EQ(hidden_in(root() / "Pads"), std::vector<std::string>{});
        EXPECT_EQ(next.read(pad), c.taken.value_or("p"));
        EXPECT_EQ(next.remove_listed_folder(next.list_folder("Pads")), (Result<FolderLeft>{FolderLeft{}}));
    }
}

// A preset with the longest name a file allows that a folder delete finds taken again while the
// file under it is aside (by a program that takes no lock) goes to a free name cut to fit, "<name> 2".
TEST_F(DirStoreTest, ALongNameTakenWhileAsideKeepsAFreeNameThatFits) {
    const std::string long_name(248, 'L');
    const PresetPath pad{long_name, "Pads"};
    ASSERT_FALSE(store_.write(pad, "p"));
    const ListedFolder listed = store_.list_folder("Pads");
    DirStore other(root());
    ASSERT_FALSE(other.remove(pad));
    ASSERT_FALSE(other.write_new(pad, "theirs"));
    store_.set_aside_hook([&](std::string_view) { put(root() / "Pads" / (long_name + ".preset"), "third"); });
    const std::string free_name = std::string(246, 'L') + " 2";
    EXPECT_EQ(store_.remove_listed_folder(listed),
              (Result<FolderLeft>{FolderLeft{{free_name, long_name}, 0, false, {{free_name, long_name}}, {}, false}}));
    EXPECT_EQ(store_.read({free_name, "Pads"}), "theirs");
    EXPECT_EQ(store_.read(pad), "third");
    EXPECT_EQ(hidden_in(root() / "Pads"), std::vector<std::string>{});
}

// A folder a delete had moved aside when its instance ended comes back under its name, or a free
// one, with what it holds; a private name no store makes is left alone.
TEST_F(DirStoreTest, AFolderMovedAsideComesBack) {
    ASSERT_FALSE(store_.write({"Alpha", "Pads"}, "a"));
    fs::create_directories(root() / ".Pads.0123456789ab.del");
    fs::rename(root() / "Pads" / "Alpha.preset", root() / ".Pads.0123456789ab.del" / "Alpha.preset");
    fs::create_directories(root() / ".Keys.0123456789ab.del");
    put(root() / ".notes.txt.0123456789ab.del", "mine");
    put(root() / ".notes.txt.0123.tmp", "mine");
    const auto tree = store_.tree();
    EXPECT_EQ(tree.size(), 4u);  // the root, "Keys", "Pads", "Pads 2"
    EXPECT_EQ(presets_of(tree, "Pads 2"), std::vector<std::string>{"Alpha"});
    EXPECT_EQ(presets_of(tree, "Keys"), std::vector<std::string>{});
    EXPECT_EQ(hidden_in(root()), (std::vector<std::string>{".notes.txt.0123.tmp", ".notes.txt.0123456789ab.del"}));
}

// While an instance uses a private name (a preset it moved aside and checks, a save it writes),
// another one reading the folder leaves it alone.
TEST_F(DirStoreTest, ARunningInstancesPrivateNamesAreLeftAlone) {
    const PresetPath pad{"Pad", "Pads"};
    ASSERT_FALSE(store_.write({"Alpha", "Pads"}, "a"));
    ASSERT_FALSE(store_.write(pad, "p"));
    DirStore other(root());
    std::vector<std::string> seen;
    const auto look = [&] {
        seen = presets_of(other.tree(), "Pads");
        EXPECT_EQ(other.list_folder("Pads").names(), seen);
        EXPECT_EQ(hidden_in(root() / "Pads").size(), 1u);
    };
    store_.set_write_fault([&](std::size_t written) {
        if (written == 4096) look();
        return 0;
    });
    ASSERT_FALSE(store_.write(pad, std::string(10000, 'n')));
    EXPECT_EQ(seen, (std::vector<std::string>{"Alpha", "Pad"}));
    EXPECT_EQ(store_.read(pad), std::string(10000, 'n'));
    store_.set_aside_hook([&](std::string_view preset) {
        if (preset == "Pad") look();
    });
    EXPECT_EQ(store_.remove_listed_folder(store_.list_folder("Pads")), (Result<FolderLeft>{FolderLeft{}}));
    EXPECT_EQ(seen, std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(root() / "Pads"));
}

// A folder delete removes the folder it listed, never one another program (which takes no lock)
// put under its name while it ran, and its notice says what is under the name afterwards.
TEST_F(DirStoreTest, AFolderDeleteRemovesTheFolderItListed) {
    ASSERT_FALSE(store_.write({"Alpha", "Pads"}, "a"));
    ASSERT_FALSE(store_.write({"Beta", "Pads"}, "b"));
    struct Case {
        const char* what;
        bool make_new;     // the other instance makes a new folder under the name
        bool save_in_old;  // and saves "New" into the renamed folder
        bool fill_new;     // and "Fresh" into the new one
        Result<FolderLeft> left;
        std::vector<std::string> old_holds;
    };
    const Case cases[] = {
        {"swapped for an empty one", true, false, false, FolderLeft{{}, 0, true, {}, {}, false}, {}},
        {"the old one gains a preset", true, true, false, FolderLeft{{}, 0, true, {}, {}, false}, {"New"}},
        {"the new one holds a preset", true, false, true, FolderLeft{{"Fresh"}, 0, true, {}, {}, false}, {}},
        {"renamed only", false, false, false, FolderLeft{{}, 0, false, {}, {}, true}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root());
        ASSERT_FALSE(store_.write({"Alpha", "Pads"}, "a"));
        ASSERT_FALSE(store_.write({"Beta", "Pads"}, "b"));
        const ListedFolder listed = store_.list_folder("Pads");
        DirStore other(root());
        store_.set_aside_hook([&](std::string_view preset) {
            if (preset != "Alpha") return;
            fs::rename(root() / "Pads", root() / "Old Pads");
            if (c.make_new) fs::create_directory(root() / "Pads");
            if (c.save_in_old) put(root() / "Old Pads" / "New.preset", "n");
            if (c.fill_new) put(root() / "Pads" / "Fresh.preset", "f");
        });
        EXPECT_EQ(store_.remove_listed_folder(listed), c.left);
        EXPECT_EQ(fs::is_directory(root() / "Pads"), c.make_new);
        EXPECT_EQ(presets_of(store_.tree(), "Old Pads"), c.old_holds);
        EXPECT_EQ(hidden_in(root()), std::vector<std::string>{});
    }
    EXPECT_EQ(std::get<FolderLeft>(cases[1].left).notice("Pads"), "Kept “Pads”: another folder has taken its name");
    EXPECT_EQ(std::get<FolderLeft>(cases[3].left).notice("Pads"),
              "Deleted the presets listed in “Pads”; the folder itself was renamed meanwhile and stays");
    EXPECT_EQ((FolderLeft{{"Warm"}, 0, false, {}, "Pads 2", false}.notice("Pads")),
              "Kept “Pads” as “Pads 2”, since its name was taken, for what it holds now: “Warm”");
}

// A delete that stops part-way (a preset in a shared sticky folder that belongs to someone else)
// says what it removed before it stopped, and why.
TEST_F(DirStoreTest, APartialDeleteSaysWhatItRemoved) {
    if (::geteuid() != 0) GTEST_SKIP() << "files of two users need root";
    constexpr uid_t NOBODY = 65534;
    ASSERT_FALSE(store_.write({"Alpha", "Pads"}, "a"));
    ASSERT_FALSE(store_.write({"Beta", "Pads"}, "b"));
    ASSERT_FALSE(store_.write({"Gamma", "Pads"}, "g"));
    fs::permissions(tmp_.path(), fs::perms::all);
    fs::permissions(root(), fs::perms::all);
    fs::permissions(root() / "Pads", fs::perms::all | fs::perms::sticky_bit);
    for (const char* mine : {"Alpha.preset", "Gamma.preset"})
        ASSERT_EQ(::chown((root() / "Pads" / mine).c_str(), NOBODY, NOBODY), 0);
    const ListedFolder listed = store_.list_folder("Pads");
    ::setfsuid(NOBODY);  // this thread only
    const auto left = store_.remove_listed_folder(listed);
    ::setfsuid(0);
    EXPECT_EQ(left, (Result<FolderLeft>{Failure{
                        "Deleted 1 preset from “Pads”, then couldn't delete “Beta”: Operation not permitted"}}));
    EXPECT_EQ(entries(root() / "Pads"), (std::vector<std::string>{"Beta.preset", "Gamma.preset"}));
}

// Where the file system has no renames that never replace (FUSE file systems, which have no links
// either), saves, preset renames, moves, deletes and renames of empty folders still work through a
// checked rename, and still never replace.
TEST_F(DirStoreTest, WorksWithoutNoReplaceRenamesOrLinks) {
    simulate_missing({.noreplace = true, .birth_and_handle = false});
    DirStore other(root());
    ondrel_test::works_without_noreplace(store_, other);
    EXPECT_EQ(hidden_in(root()), std::vector<std::string>{});
    simulate_missing({});
}

// Where the file system gives no birth time or handle, a preset deleted and saved again by another
// instance (which may get the same inode at once, and, where times keep whole seconds only, the same
// modification time) is told apart from the one listed.
TEST_F(DirStoreTest, IdentityWithoutBirthTimeOrHandle) {
    simulate_missing({.noreplace = false, .birth_and_handle = true});
    const PresetPath pad{"Pad", "Pads"};
    const fs::path file = root() / "Pads" / "Pad.preset";
    ASSERT_FALSE(store_.write({"Alpha", "Pads"}, "a"));
    ASSERT_FALSE(store_.write(pad, "p"));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    const ListedFolder listed = store_.list_folder("Pads");
    DirStore other(root());
    ASSERT_FALSE(other.remove(pad));
    ASSERT_FALSE(other.write_new(pad, "q"));  // the same size, and very likely the same inode
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_EQ(store_.remove_listed_folder(listed), (Result<FolderLeft>{FolderLeft{{"Pad"}, 0, false, {}, {}, false}}));
    EXPECT_EQ(store_.read(pad), "q");
    simulate_missing({});
}

// What a folder delete ends with, as the user is told: the failure, "Deleted", or what was kept.
std::string told(const Result<FolderLeft>& r) {
    if (const auto* e = std::get_if<Failure>(&r)) return e->message;
    const auto& left = std::get<FolderLeft>(r);
    return left.empty() ? "Deleted" : left.notice("Pads");
}

const std::string BUSY =
    "the folder “Pads” is busy (another program is changing it), so nothing was changed; try again";
const std::string ROOT_BUSY =
    "the preset folder is busy (another program is changing it), so nothing was changed; try again";

// A process that holds a folder's lock (as another instance in a long change would) until the test
// lets go of it, or until the watchdog's time has passed.
class LockHolder {
public:
    explicit LockHolder(const fs::path& folder) {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(done_) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(done_[1]);
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            const char ok = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            (void)!::write(ready[1], &ok, 1);
            pollfd wait{done_[0], POLLIN, 0};
            ::poll(&wait, 1, static_cast<int>(std::chrono::milliseconds(base::testing::WATCHDOG).count()));
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(done_[0]);
        char ok = 'n';
        held_ = ::read(ready[0], &ok, 1) == 1 && ok == 'y';
        ::close(ready[0]);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    ~LockHolder() {
        ::close(done_[1]);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    bool held() const { return held_; }

private:
    int done_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool held_ = false;
};

// Every change waits only a short, bounded time for its folder's lock (the root's for a folder's own
// create, rename or delete): held longer by someone else, the change is refused as busy and nothing
// is changed, also a save that replaces a preset.
TEST_F(DirStoreTest, AChangeWhoseFolderIsHeldTooLongIsRefusedAsBusy) {
    const PresetPath pad{"Pad", "Pads"};
    struct Case {
        const char* what;
        bool root;  // the root is held, else "Pads"
        std::function<std::string(DirStore&)> change;
        std::string told;
    };
    const auto status = [](const Status& s) { return s.value_or("done"); };
    const Case cases[] = {
        {"replacing save", false, [&](DirStore& s) { return status(s.write(pad, "new")); },
         "Couldn't save “Pads/Pad”: " + BUSY},
        {"new save", false,
         [&](DirStore& s) {
             return status(s.write_new({"New", "Pads"}, "n"));
         },
         "Couldn't save “Pads/New”: " + BUSY},
        {"delete", false, [&](DirStore& s) { return status(s.remove(pad)); }, "Couldn't delete “Pads/Pad”: " + BUSY},
        {"rename", false, [&](DirStore& s) { return status(s.rename(pad, "Other")); },
         "Couldn't rename “Pads/Pad”: " + BUSY},
        {"move out", false, [&](DirStore& s) { return status(s.move_to(pad, std::nullopt)); },
         "Couldn't move “Pads/Pad”: " + BUSY},
        {"move in", true,
         [&](DirStore& s) {
             return status(s.move_to({"Top", std::nullopt}, "Pads"));
         },
         "Couldn't move “Top”: " + ROOT_BUSY},
        {"folder delete", false, [&](DirStore& s) { return told(s.remove_listed_folder(s.list_folder("Pads"))); },
         "Couldn't delete the folder “Pads”: " + BUSY},
        {"folder rename", true, [&](DirStore& s) { return status(s.rename_folder("Pads", "Keys")); },
         "Couldn't rename the folder “Pads”: " + ROOT_BUSY},
        {"new folder", true, [&](DirStore& s) { return status(s.add_folder("Keys")); },
         "Couldn't make the folder “Keys”: " + ROOT_BUSY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root());
        ASSERT_FALSE(store_.write(pad, "old"));
        ASSERT_FALSE(store_.write({"Top", std::nullopt}, "t"));
        const auto before = store_.tree();
        {
            const LockHolder holder(c.root ? root() : root() / "Pads");
            ASSERT_TRUE(holder.held());
            EXPECT_EQ(c.change(store_), c.told);
        }
        EXPECT_EQ(store_.tree(), before);
        EXPECT_EQ(store_.read(pad), "old");
        EXPECT_EQ(hidden_in(root() / "Pads"), std::vector<std::string>{});
    }
}

// A reader (another instance's browser) that lists the root while a folder delete has the folder
// aside leaves it alone: the delete the user confirmed goes through, and no "Pads 2" appears.
TEST_F(DirStoreTest, AReaderLeavesAFolderBeingDeletedAlone) {
    ASSERT_FALSE(store_.add_folder("Pads"));
    DirStore reader(root());
    std::vector<Folder> seen;
    store_.set_folder_hook([&](bool aside) {
        if (aside) seen = reader.tree();
    });
    EXPECT_EQ(told(store_.remove_listed_folder(store_.list_folder("Pads"))), "Deleted");
    EXPECT_EQ(seen, (std::vector<Folder>{Folder{}}));
    EXPECT_EQ(entries(root()), std::vector<std::string>{});
}

// What a delete tells is true and names what it keeps: a second delete of the same folder while the
// first runs is refused as busy (not "Kept … 1 hidden file"); a preset that cannot go back under its
// name or any free one is said to be kept in its folder, never by its private name; a hidden file of
// no form the store makes (a killed export's part-copy) is named.
TEST_F(DirStoreTest, WhatADeleteTellsIsTrueAndNamesWhatItKeeps) {
    const PresetPath x{"X", "Pads"};
    DirStore other(root());
    struct Case {
        const char* what;
        std::function<void()> before;                 // after the listing, before the delete
        std::function<void(std::string_view)> aside;  // while a listed preset is aside
        std::string told;                             // its start, where it ends in a private name
        std::string second;                           // what the other delete was told, if one ran
    };
    std::string second;
    const Case cases[] = {
        {"two deletes at once",
         {},
         [&](std::string_view) { second = told(other.remove_listed_folder(other.list_folder("Pads"))); },
         "Deleted",
         "Couldn't delete the folder “Pads”: " + ROOT_BUSY},
        {"every free name taken",
         [&] {
             ASSERT_FALSE(other.remove(x));
             ASSERT_FALSE(other.write_new(x, "theirs"));
         },
         [&](std::string_view) {
             put(root() / "Pads" / "X.preset", "1");
             for (int n = 2; n <= 101; ++n) put(root() / "Pads" / fmt::format("X {}.preset", n), "n");
         },
         "Couldn't put “X” back in “Pads” (every name from “X” to “X 101” is taken); the preset is kept there, "
         "hidden, and comes back into the list the next time “Pads” is read",
         ""},
        {"an export's part-copy",
         [&] { put(root() / "Pads" / ".F.0123456789ab.before-export", "part"); },
         {},
         "Kept “Pads” for what it holds now: “.F.0123456789ab.before-export”",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root());
        second.clear();
        ASSERT_FALSE(store_.write(x, "x"));
        const ListedFolder listed = store_.list_folder("Pads");
        if (c.before) c.before();
        store_.set_aside_hook([&](std::string_view preset) {
            if (c.aside) c.aside(preset);
        });
        EXPECT_EQ(told(store_.remove_listed_folder(listed)).substr(0, c.told.size()), c.told);
        EXPECT_EQ(second, c.second);
        for (const auto& h : fs::exists(root() / "Pads") ? hidden_in(root() / "Pads") : std::vector<std::string>())
            if (h.starts_with(".X.preset.")) {
                EXPECT_EQ(slurp(root() / "Pads" / h), "theirs");
            }
    }
}

// Only names of the forms the store makes are taken over (".NAME.preset.<12 hex>.tmp" and ".del",
// ".FOLDER.<12 hex>.del" in the root), whatever their mode, also where the user cannot read them;
// a user's own hidden files and folders of other forms are left alone.
TEST_F(DirStoreTest, OnlyTheStoresOwnLeftoversAreTakenOverWhateverTheirMode) {
    constexpr uid_t NOBODY = 65534;
    const std::string long_tmp = "." + std::string(236, 'u') + ".0123456789ab.tmp";
    ASSERT_FALSE(store_.write({"Alpha", "Pads"}, "a"));
    struct Planted {
        fs::path at;
        bool folder;
        fs::perms mode;
    };
    const Planted planted[] = {
        {root() / "Pads" / ".Pad.preset.0123456789ab.del", false, fs::perms::owner_write},
        {root() / "Pads" / ".Warm.preset.0123456789ab.tmp", false, fs::perms::owner_write},
        {root() / ".Keys.0123456789ab.del", true, fs::perms::none},
        {root() / "Pads" / long_tmp, false, fs::perms::owner_read | fs::perms::owner_write},
        {root() / "Pads" / ".Sub.0123456789ab.del", true, fs::perms::owner_all},
        {root() / ".notes.txt.0123456789ab.del", false, fs::perms::owner_read | fs::perms::owner_write},
    };
    for (const auto& p : planted) {
        if (p.folder) fs::create_directory(p.at);
        else put(p.at, "p");
    }
    const bool as_nobody = ::geteuid() == 0;  // root reads any file: act as a user that owns them
    if (as_nobody) {
        fs::permissions(tmp_.path(), fs::perms::all);
        for (const auto& e : fs::recursive_directory_iterator(root()))
            ASSERT_EQ(::lchown(e.path().c_str(), NOBODY, NOBODY), 0);
        ASSERT_EQ(::chown(root().c_str(), NOBODY, NOBODY), 0);
    }
    for (const auto& p : planted) fs::permissions(p.at, p.mode);
    if (as_nobody) ::setfsuid(NOBODY);  // this thread only
    const auto tree = store_.tree();
    if (as_nobody) ::setfsuid(0);
    EXPECT_EQ(presets_of(tree, "Pads"), (std::vector<std::string>{"Alpha", "Pad"}));
    EXPECT_EQ(tree.size(), 3u);  // the root, "Keys", "Pads"
    EXPECT_EQ(hidden_in(root() / "Pads"), (std::vector<std::string>{".Sub.0123456789ab.del", long_tmp}));
    EXPECT_EQ(hidden_in(root()), std::vector<std::string>{".notes.txt.0123456789ab.del"});
}

// Where a folder's lock reaches only this machine (a network disk), a private name is taken over
// only once its maker is known to have ended: a process of this machine that is gone, or one from
// before the machine's last start. One of a running process or of another machine stays, and a
// folder delete names it; a name of the older form, which names no maker, is taken over as before.
TEST_F(DirStoreTest, OnANetworkDiskOnlyAnEndedMakersNamesAreTakenOver) {
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const std::string me = folders::maker_tag();
    const std::string machine = me.substr(me.find('h') + 1);
    const std::string other_machine = (machine[0] == '0' ? "1" : "0") + machine.substr(1);
    const std::string other_start = machine.substr(0, 8) + (machine[8] == '0' ? "1" : "0") + machine.substr(9);
    const auto aside = [](char preset, const std::string& tag) {
        return fmt::format(".{}.preset.0123456789ab.{}.del", preset, tag);
    };
    const std::string running = aside('A', fmt::format("p{}h{}", ::getppid(), machine));
    const std::string elsewhere = aside('C', fmt::format("p{}h{}", ended, other_machine));
    const std::vector<std::string> planted = {running, aside('B', fmt::format("p{}h{}", ended, machine)), elsewhere,
                                              ".D.preset.0123456789ab.del",
                                              aside('E', fmt::format("p{}h{}", ::getppid(), other_start))};
    struct Case {
        bool network;
        std::vector<std::string> listed;
        std::vector<std::string> kept;  // what a folder delete keeps and names
    };
    const Case cases[] = {{false, {"A", "B", "C", "D", "E", "X"}, {}},
                          {true, {"B", "D", "E", "X"}, {running, elsewhere}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.network ? "network disk" : "local disk");
        fs::remove_all(root());
        ASSERT_FALSE(store_.write({"X", "Pads"}, "x"));
        for (const auto& name : planted) put(root() / "Pads" / name, "p");
        simulate_missing({.other_machines_locks = c.network});
        EXPECT_EQ(presets_of(store_.tree(), "Pads"), c.listed);
        const auto left = store_.remove_listed_folder(store_.list_folder("Pads"));
        simulate_missing({});
        ASSERT_TRUE(std::holds_alternative<FolderLeft>(left));
        EXPECT_EQ(std::get<FolderLeft>(left).names, c.kept);
        EXPECT_EQ(c.kept.empty() ? std::vector<std::string>{} : hidden_in(root() / "Pads"), c.kept);
    }
}

// A change by path reads its folder for leftovers only where a maker that ended may have left
// something: where the folder's mark is (in the preset folder, made before a private name and gone
// after the last), or where this process has not yet read the folder whole (what an older version,
// which made no mark, left). Whatever it found is taken over, the mark goes with it, and the next
// save reads nothing, however many presets the folder holds.
TEST_F(DirStoreTest, ASaveReadsItsFolderOnlyWhereSomethingMayBeLeft) {
    const PresetPath a{"A", "Pads"};
    const std::string left = ".A.preset.0123456789ab.del";
    struct Case {
        const char* what;
        bool mark;             // the mark, as a maker killed after making it leaves it
        bool listed;           // the folder was listed in this process before
        const char* leftover;  // and what else the maker left
        Status told;
    };
    const Case cases[] = {
        {"the mark alone (killed before its first private name, or after its last)", true, true, nullptr, std::nullopt},
        {"a preset moved aside, with the mark", true, true, ".A.preset.0123456789ab.del",
         "a preset called \"Pads/A\" already exists"},
        {"a preset moved aside by an older version, never read here", false, false, ".A.preset.0123456789ab.del",
         "a preset called \"Pads/A\" already exists"},
        {"a save's temporary file by an older version, never read here", false, false, ".B.preset.0123456789ab.tmp",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root());
        fs::create_directories(root() / "Pads");
        for (int i = 0; i < 50; ++i) put(root() / "Pads" / fmt::format("P{}.preset", i), "p");
        if (c.listed) (void)store_.tree();
        if (c.leftover) put(root() / "Pads" / c.leftover, "a");
        if (c.mark) {
            const Fd root_fd = folders::open_dir(AT_FDCWD, root().c_str());
            put(root() / folders::mark_name(root_fd.get(), "Pads"), "");
        }
        EXPECT_EQ(store_.write_new(a, "new"), c.told);
        EXPECT_EQ(hidden_in(root()), std::vector<std::string>{});
        EXPECT_EQ(hidden_in(root() / "Pads"), std::vector<std::string>{});
        const auto before = folders::folder_reads();
        EXPECT_FALSE(store_.write(a, "newer"));
        EXPECT_FALSE(store_.write_new({"C", "Pads"}, "c"));
        EXPECT_EQ(folders::folder_reads().entries, before.entries);
        EXPECT_EQ(hidden_in(root()), std::vector<std::string>{});
    }
}

}  // namespace
