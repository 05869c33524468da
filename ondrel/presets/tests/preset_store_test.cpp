/*
 * Tests the naming rules, name sorting, import-file recognition and the memory and shared stores.
 * Store operations return an empty status on success and the message on failure, so ASSERT_FALSE
 * means the change was done. The name checks return a Result holding either the accepted value or
 * a Failure, and the failure helper flattens that into a single string. SharedStore wraps an owned
 * store, and its copies all reach that same store. The last test drives an import job one item a
 * step through a SharedStore to see what it passes on to the inner store.
 */
#include "ondrel/presets/preset_store.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/invariant.h"
#include "ondrel/messages.h"
#include "ondrel/presets/library.h"
#include "ondrel/presets/store_job.h"
#include "ondrel/presets/tests/stores.h"

namespace {

using namespace ondrel::presets;

// Gives the failure's message, or "ok: " plus the accepted value, so one EXPECT_EQ checks both
// outcomes; for example a check that accepts "  Pad  " as "Pad" yields "ok: Pad".
std::string failure(const Result<std::string>& r) {
    const auto* f = std::get_if<Failure>(&r);
    return f != nullptr ? f->message : "ok: " + std::get<std::string>(r);
}

// Raw literals keep each table row short; out is the flattened result from failure.
struct NameCase {
    const char* in;
    const char* out;
};

TEST(NameRules, PresetNames) {
    // Literals like "a\x7F" "b" are split because a hex escape would otherwise swallow the
    // following hex digit b.
    const NameCase cases[] = {
        {"  Pad  ", "ok: Pad"},
        {"   ", "a preset needs a name"},
        {"", "a preset needs a name"},
        {".hidden", "\".hidden\" can't be a preset name (no / \\ : or leading dot)"},
        {"  .x", "\".x\" can't be a preset name (no / \\ : or leading dot)"},
        {"a.b", "ok: a.b"},
        {"a/b", "\"a/b\" can't be a preset name (no / \\ : or leading dot)"},
        {"a:b", "\"a:b\" can't be a preset name (no / \\ : or leading dot)"},
        {"a\\b", "\"a\\b\" can't be a preset name (no / \\ : or leading dot)"},
        {"a\tb", "a preset name can't hold control characters"},
        {"ab\t", "ok: ab"},
        {"a\x7F"
         "b",
         "a preset name can't hold control characters"},
        {"a\u0085b", "a preset name can't hold control characters"},
        {"a\xFF"
         "b",
         "\"a\xFF"
         "b\" can't be a preset name (no / \\ : or leading dot)"},
        {"Big *? Pad \u00E9", "ok: Big *? Pad \u00E9"},
        {"\u3000Keys\u00A0", "ok: Keys"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(failure(valid_name(c.in)), c.out);
    }
}

// The root's name is matched after trimming and ignoring case, but only in this spelling:
// "uncategorized" passes.
TEST(NameRules, FolderNames) {
    const NameCase cases[] = {
        {"UnCategorised", "\"UnCategorised\" is the root's name; choose another"},
        {" UNCATEGORISED ", "\"UNCATEGORISED\" is the root's name; choose another"},
        {" uncategorized ", "ok: uncategorized"},
        {"", "a folder needs a name"},
        {"presets:1", "\"presets:1\" can't be a folder name (no / \\ : or leading dot)"},
        {"..", "\"..\" can't be a folder name (no / \\ : or leading dot)"},
        {"Keys/..", "\"Keys/..\" can't be a folder name (no / \\ : or leading dot)"},
        {" Bass ", "ok: Bass"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(failure(valid_folder_name(c.in)), c.out);
    }
}

// Both parts are trimmed; with an empty name and the root's name as folder, the folder's message
// comes, not "a preset needs a name".
TEST(NameRules, PathsCheckTheFolderFirst) {
    auto r = valid_path(PresetPath{" Pad ", " Keys "});
    ASSERT_TRUE(std::holds_alternative<PresetPath>(r));
    EXPECT_EQ(std::get<PresetPath>(r), (PresetPath{"Pad", "Keys"}));
    EXPECT_EQ(std::get<PresetPath>(r).display(), "Keys/Pad");
    // A root path displays as its name alone, a foldered one as folder/name.
    EXPECT_EQ(PresetPath::root("Pad").display(), "Pad");
    r = valid_path(PresetPath{"", "uncategorised"});
    EXPECT_EQ(std::get<Failure>(r).message, "\"uncategorised\" is the root's name; choose another");
}

// Names compare by full lower case, then by bytes: "BASS" and "bass" lower alike, so the byte 'B'
// < 'b' puts BASS first; É and é lower to bytes above 'z', so both follow "Zed".
TEST(NameRules, SortByFullLowerCaseThenBytes) {
    struct Case {
        std::vector<std::string> in, out;
    };
    const Case cases[] = {
        {{"bass", "Bass 2", "BASS"}, {"BASS", "bass", "Bass 2"}},
        {{"b", "A", "a", "B"}, {"A", "a", "B", "b"}},
        {{"\u00C9t\u00E9", "Ete", "\u00E9t\u00E9", "Zed"}, {"Ete", "Zed", "\u00C9t\u00E9", "\u00E9t\u00E9"}},
        {{"\u0130x", "ix", "i\u0307y"}, {"ix", "\u0130x", "i\u0307y"}},  // U+0130 lowers to i + dot above
        {{}, {}},
    };
    for (const auto& c : cases) {
        auto names = c.in;
        sort_names(names);
        EXPECT_EQ(names, c.out);
    }
}

// Extensions .preset and .presetbank match in any case but only as the whole suffix, so
// "x.preset.txt" and a bare "preset" fail.
TEST(NameRules, ImportFilesAndExchangeNotices) {
    struct Case {
        const char* name;
        bool yes;
    };
    const Case cases[] = {{"Lead.PRESET", true}, {"All.PresetBank", true}, {"a.preset", true},
                          {"preset", false},     {"x.presets", false},     {"x.preset.txt", false}};
    for (const auto& c : cases) EXPECT_EQ(is_import_file(c.name), c.yes) << c.name;
    EXPECT_EQ(import_failed("disk full"), "Couldn't import: disk full");
    EXPECT_EQ(export_failed("Permission denied"), "Couldn't export: Permission denied");
}

// ---- MemoryStore ---------------------------------------------------------------------------

TEST(MemoryStore, StartsWithTheEmptyRootAndTreesInSortOrder) {
    // An empty store still lists the root (no name); the root comes first, then folders by the
    // sort order, here Arp, bass, Keys, giving four entries.
    MemoryStore s;
    EXPECT_EQ(s.tree(), (std::vector<Folder>{Folder{{}, std::nullopt}}));
    ASSERT_FALSE(s.write({"b", std::nullopt}, "1"));
    ASSERT_FALSE(s.write({"A", std::nullopt}, "2"));
    ASSERT_FALSE(s.write({"x", "bass"}, "3"));
    ASSERT_FALSE(s.add_folder("Keys"));
    ASSERT_FALSE(s.add_folder("Arp"));
    const auto tree = s.tree();
    ASSERT_EQ(tree.size(), 4u);
    EXPECT_EQ(tree[0], (Folder{{"A", "b"}, std::nullopt}));
    EXPECT_EQ(tree[1].name, "Arp");
    EXPECT_EQ(tree[2], (Folder{{"x"}, "bass"}));
    EXPECT_EQ(tree[3].name, "Keys");
    EXPECT_FALSE(s.problem());
}

// Writes trim the path but reads look it up exactly, and names keep their case, so "  Pad " and
// "pad" both miss.
TEST(MemoryStore, WriteTrimsReadIsExact) {
    MemoryStore s;
    ASSERT_FALSE(s.write({"  Pad ", " Keys"}, "one"));
    EXPECT_EQ(s.read({"Pad", "Keys"}), "one");
    EXPECT_FALSE(s.read({"  Pad ", " Keys"}));
    EXPECT_FALSE(s.exists({"pad", "Keys"}));
    ASSERT_FALSE(s.write({"Pad", "Keys"}, "two"));
    EXPECT_EQ(s.read({"Pad", "Keys"}), "two");
    EXPECT_EQ(s.write({"a/b", std::nullopt}, "x"), "\"a/b\" can't be a preset name (no / \\ : or leading dot)");
    // The message names the path as displayed, folder first.
    EXPECT_EQ(s.remove({"Nope", "Keys"}), "no preset \"Keys/Nope\"");
    EXPECT_FALSE(s.remove({"Pad", "Keys"}));
    EXPECT_FALSE(s.exists({"Pad", "Keys"}));
}

// Folder names are matched exactly after trimming: " bass " clashes, "Bass" is a new folder, and
// "BASS" is not found.
TEST(MemoryStore, FolderOperations) {
    MemoryStore s;
    ASSERT_FALSE(s.write({"Sub", "bass"}, "x"));
    EXPECT_EQ(s.add_folder(" bass "), "a folder called \"bass\" already exists");
    EXPECT_FALSE(s.add_folder("Bass"));  // exact names: another case is another folder
    EXPECT_EQ(s.remove_empty_folder("BASS"), (Result<FolderLeft>{Failure{"no folder \"BASS\""}}));
    EXPECT_EQ(s.rename_folder("none", "x"), "no folder \"none\"");
    EXPECT_EQ(s.rename_folder("bass", "Bass"), "a folder called \"Bass\" already exists");
    EXPECT_EQ(s.rename_folder("bass", "Uncategorised"), "\"Uncategorised\" is the root's name; choose another");
    // Renaming a folder to its own name succeeds without change; " Low " is trimmed and the preset
    // moves with the folder.
    EXPECT_FALSE(s.rename_folder("bass", "bass"));
    EXPECT_FALSE(s.rename_folder("bass", " Low "));
    EXPECT_EQ(s.read({"Sub", "Low"}), "x");
    // An empty FolderLeft means the listed presets went and the folder with them.
    EXPECT_EQ(s.remove_listed_folder(s.list_folder("Low")), (Result<FolderLeft>{FolderLeft{}}));
    EXPECT_FALSE(s.read({"Sub", "Low"}));
    EXPECT_EQ(s.remove_listed_folder(s.list_folder("")), (Result<FolderLeft>{Failure{"no folder \"\""}}));
}

// Copies of a SharedStore reach one inner store, so a write through a is read through b.
TEST(SharedStore, SharesOneStoreAndRefusesReentry) {
    SharedStore a(std::make_unique<MemoryStore>());
    SharedStore b = a;
    ASSERT_FALSE(a.write({"Pad", "Keys"}, "t"));
    EXPECT_EQ(b.read({"Pad", "Keys"}), "t");
    EXPECT_TRUE(a.same_as(b));
    EXPECT_EQ(b.create_folder(), (Result<std::string>{"New Folder"}));

    // A store whose read calls back into the handle that shares it.
    struct Reentrant final : ondrel_test::OverMemory {
        // Set only after c owns the store, through the raw pointer kept before the move.
        SharedStore* outer = nullptr;
        std::optional<std::string> read(const PresetPath& p) const override {
            (void)outer->tree();
            return inner.read(p);
        }
    };
    auto inner = std::make_unique<Reentrant>();
    Reentrant* raw = inner.get();
    SharedStore c(std::move(inner));
    raw->outer = &c;
    // A read that reenters the handle is allowed, but a rename through it throws base::Invariant.
    EXPECT_NO_THROW((void)c.read({"x", std::nullopt}));  // shared inside shared is fine
    EXPECT_THROW((void)c.rename({"x", std::nullopt}, "y"), base::Invariant);
}

// The shared store hands the editor's long work on to the store it shares: the listing in that
// store's own steps, and a batch's step boundaries, where a failed flush fails the import.
TEST(SharedStore, PassesLongWorkOn) {
    // Counts how often the listing job is asked for, and fails every batch step with "the disk is
    // full".
    struct Stepping final : ondrel_test::OverMemory {
        mutable int listings = 0;
        BoxedJob<std::vector<Folder>> tree_job() const override {
            ++listings;
            return ended(tree());
        }
        Result<bool> step_batch(Stepper&, bool) override { return Failure{"the disk is full"}; }
    };
    auto inner = std::make_unique<Stepping>();
    const Stepping* stepping = inner.get();
    SharedStore s(std::move(inner));
    ondrel::library::Library lib;
    for (int i = 0; i < 3; ++i) lib.presets.emplace_back(PresetPath{fmt::format("N{}", i), "Keys"}, "name = N\n");
    auto job = ondrel::library::import_job(s, lib, std::nullopt);
    // One item a step until step reports the job ended.
    while (!job->step(Budget::one_item())) {
    }
    // The inner store's own listing job ran once, so the shared store passed it on rather than
    // listing by other means.
    EXPECT_EQ(stepping->listings, 1);
    // Counted as the store lists them once the flush failed.
    EXPECT_EQ(job->result().summary(),
              "Imported 3 presets, but the disk reported an error as they were saved (the disk is full)");
}

}  // namespace
