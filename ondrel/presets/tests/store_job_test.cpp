// Long changes in steps, stopped at every step boundary: by a cancel or by the job's end (the
// editor or the instance going away). Whatever the boundary, every preset is visible in one place,
// nothing is left under a private name, and the folders' locks are let go of. Boundaries come from
// one item a step, never from the clock.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "base/testing/scratch.h"
#include "ondrel/presets/dir_store.h"
#include "ondrel/presets/folder_locks.h"
#include "ondrel/presets/library.h"
#include "ondrel/presets/tests/stores.h"

namespace {

using namespace ondrel::presets;
namespace fs = std::filesystem;

constexpr std::size_t PRESETS = 4;

enum class Stop { Cancel, Destroy };
enum class Work { Delete, Rename, Import, Export };

std::string text_of(std::string_view name) { return fmt::format("name = {}\np1 = 0.5\n", name); }

// Every preset the store lists, by name, with the folders it is listed in.
std::map<std::string, std::vector<std::string>> listed(const PresetStore& store) {
    std::map<std::string, std::vector<std::string>> where;
    for (const auto& folder : store.tree())
        for (const auto& name : folder.presets) where[name].push_back(folder.name.value_or(""));
    return where;
}

// A store on disk with PRESETS presets in "Pads".
struct PadsOnDisk {
    base::testing::TempDir tmp;
    fs::path root = tmp.path() / "presets";
    DirStore store{root};
    PadsOnDisk() {
        for (std::size_t i = 0; i < PRESETS; ++i) EXPECT_FALSE(store.write({fmt::format("Pad {}", i), "Pads"}, "x"));
    }
};

// Marks in the preset folder, as a maker that ended leaves them, for "Pads" and for the preset folder
// itself: whoever takes their locks reads them first, some entries a step.
void mark_left(const fs::path& root) {
    const Fd root_fd = folders::open_dir(AT_FDCWD, root.c_str());
    for (const auto& folder : {std::optional<std::string>("Pads"), std::optional<std::string>()})
        std::ofstream(root / folders::mark_name(root_fd.get(), folder)).close();
}

class StoppedJob : public ::testing::TestWithParam<std::tuple<Work, Stop, bool>> {
protected:
    struct Started {
        std::size_t done;  // items done when stopped
        std::function<void(Stop)> stop;
    };

    void SetUp() override {
        for (std::size_t i = 0; i < PRESETS; ++i) {
            const std::string name = fmt::format("Pad {}", i);
            ASSERT_FALSE(store_.write({name, "Pads"}, text_of(name)));
        }
    }
    void TearDown() override { simulate_missing({}); }

    // The job of `work` once `steps` of its steps have run, if it has not ended by then.
    std::optional<Started> started(Work work, std::size_t steps) {
        switch (work) {
            case Work::Delete: return run(store_.remove_listed_folder_job(store_.list_folder("Pads")), steps);
            case Work::Rename:
                // A disk that cannot rename without replacing: the folder moves preset by preset.
                simulate_missing({.noreplace = true, .birth_and_handle = false});
                return run(store_.rename_folder_job("Pads", "Warm"), steps);
            case Work::Import: return run(ondrel::library::import_job(store_, library(), std::nullopt), steps);
            case Work::Export: return run(ondrel::library::export_job(store_, std::nullopt), steps);
        }
        return {};
    }

    static ondrel::library::Library library() {
        ondrel::library::Library lib;
        for (std::size_t i = 0; i < PRESETS; ++i) {
            const std::string name = fmt::format("New {}", i);
            lib.presets.emplace_back(PresetPath{name, "Keys"}, text_of(name));
        }
        return lib;
    }

    // Steps the job, then hands back how far it got and how to stop it: a cancel and the step
    // that ends it, or its end.
    template <class T>
    static std::optional<Started> run(BoxedJob<T> job, std::size_t steps) {
        for (std::size_t i = 0; i < steps; ++i)
            if (job->step(Budget::one_item())) return std::nullopt;
        const std::size_t done = job->progress().done;
        auto shared = std::shared_ptr<Job<T>>(std::move(job));
        return Started{done, [shared](Stop stop) mutable {
                           if (stop == Stop::Destroy) return shared.reset();
                           shared->cancel();
                           EXPECT_TRUE(shared->step(Budget::one_item()));
                       }};
    }

    base::testing::TempDir tmp_;
    fs::path root_ = tmp_.path() / "presets";
    DirStore store_{root_};
};

TEST_P(StoppedJob, LeavesEveryPresetInOnePlaceAndNoPrivateName) {
    const auto [work, stop, marked] = GetParam();
    // Every boundary: while folders are read, and before each item.
    std::size_t boundaries = 0;
    for (std::size_t steps = 0;; ++steps) {
        SCOPED_TRACE(fmt::format("stopped after {} steps", steps));
        TearDown();
        fs::remove_all(root_);
        SetUp();
        if (marked) mark_left(root_);
        auto job = started(work, steps);
        if (!job) break;
        ++boundaries;
        job->stop(stop);
        job->stop = nullptr;  // the job goes, as the editor lets go of one that ended
        const auto where = listed(store_);
        std::size_t old = 0, fresh = 0;
        for (const auto& [name, folders] : where) {
            EXPECT_EQ(folders.size(), 1u) << name << " is listed more than once";
            (name.starts_with("Pad") ? old : fresh) += 1;
        }
        // A delete removes one preset an item, an import writes one.
        EXPECT_EQ(old, work == Work::Delete ? PRESETS - job->done : PRESETS);
        EXPECT_EQ(fresh, work == Work::Import ? job->done : 0u);
        EXPECT_EQ(ondrel_test::private_names(root_), std::vector<std::string>{});
        // The locks went with the job: another instance changes the folders at once.
        DirStore other(root_);
        const std::string folder = fs::exists(root_ / "Pads") ? "Pads" : "Warm";
        EXPECT_EQ(other.write({"After", folder}, text_of("After")), std::nullopt);
        if (fs::exists(root_ / "Keys")) {
            EXPECT_EQ(other.write({"After", "Keys"}, text_of("After")), std::nullopt);
        }
        EXPECT_EQ(other.add_folder("Other"), std::nullopt);
    }
    EXPECT_GE(boundaries, PRESETS);
}

INSTANTIATE_TEST_SUITE_P(EveryWork, StoppedJob,
                         ::testing::Combine(::testing::Values(Work::Delete, Work::Rename, Work::Import, Work::Export),
                                            ::testing::Values(Stop::Cancel, Stop::Destroy), ::testing::Bool()));

// Steps a job one item at a time until it has done `done` items.
template <class T>
void step_until(Job<T>& job, std::size_t done) {
    while (job.progress().done < done) ASSERT_FALSE(job.step(Budget::one_item()));
}

// A rename stopped part-way leaves both folders, every preset in one; renaming again finishes it.
TEST(StoppedRename, IsFinishedByRenamingAgain) {
    PadsOnDisk pads;
    DirStore& store = pads.store;
    simulate_missing({.noreplace = true, .birth_and_handle = false});
    auto job = store.rename_folder_job("Pads", "Warm");
    step_until(*job, 2);
    job->cancel();
    ASSERT_TRUE(job->step(Budget::one_item()));
    EXPECT_EQ(job->result(), "Stopped renaming “Pads” to “Warm”: moved 2 of 4; rename “Pads” again to finish");
    job.reset();
    EXPECT_EQ(store.tree().size(), 3u);
    EXPECT_EQ(store.rename_folder("Pads", "Warm"), "Finished renaming “Pads” to “Warm”, which had stopped part-way");
    simulate_missing({});
    ASSERT_EQ(store.tree().size(), 2u);
    EXPECT_EQ(store.tree()[1].presets.size(), PRESETS);
}

// The record of a rename stopped part-way names its two folders so that no other folder is taken
// for them. Once the old folder is deleted (by the store, which its marks do not hold up, or outside
// it), a new folder under the old name is renamed as any other: the new name exists, and nothing is
// merged; the next holder of the preset folder's lock has dropped the record. A record of the older
// form, which names the old folder by its inode number alone, is dropped too, not honoured, also where
// the folder under the old name has that number now.
TEST(StoppedRename, ItsRecordTakesNoOtherFolderForItsOwn) {
    enum class Then { DeletedByTheStore, DeletedOutside, OlderRecord };
    for (const Then then : {Then::DeletedByTheStore, Then::DeletedOutside, Then::OlderRecord}) {
        SCOPED_TRACE(static_cast<int>(then));
        PadsOnDisk pads;
        DirStore& store = pads.store;
        const auto records = [&] {
            const fs::path at = pads.root / ".folder-renames";
            return fs::exists(at) ? std::distance(fs::directory_iterator(at), fs::directory_iterator()) : 0;
        };
        simulate_missing({.noreplace = true, .birth_and_handle = false});
        if (then == Then::OlderRecord) {
            ASSERT_FALSE(store.write({"Warm 0", "Warm"}, "w"));
        } else {
            auto job = store.rename_folder_job("Pads", "Warm");
            step_until(*job, 2);
            job->cancel();
            ASSERT_TRUE(job->step(Budget::one_item()));
            EXPECT_EQ(records(), 1);
        }
        if (then == Then::DeletedByTheStore) {
            EXPECT_EQ(store.remove_listed_folder(store.list_folder("Pads")), Result<FolderLeft>{FolderLeft{}});
        } else if (then == Then::DeletedOutside) {
            fs::remove_all(pads.root / "Pads");
        }
        if (then != Then::OlderRecord) {
            ASSERT_FALSE(store.write({"New", "Pads"}, "n"));
        } else {
            struct stat st {};
            ASSERT_EQ(::stat((pads.root / "Pads").c_str(), &st), 0);
            std::ofstream(pads.root / ".Pads.0123456789ab.ren")
                << fmt::format("Pads\n{}:{}\nWarm\n", st.st_dev, st.st_ino);
        }
        const auto before = listed(store);
        EXPECT_EQ(store.rename_folder("Pads", "Warm"), "a folder called \"Warm\" already exists");
        EXPECT_EQ(listed(store), before);
        EXPECT_EQ(records(), 0);
        EXPECT_FALSE(fs::exists(pads.root / ".Pads.0123456789ab.ren"));
        simulate_missing({});
    }
}

// Cancelled deletes, imports and renames say what they did.
TEST(StoppedJobs, SayWhatWasDone) {
    PadsOnDisk pads;
    DirStore& store = pads.store;
    auto del = store.remove_listed_folder_job(store.list_folder("Pads"));
    step_until(*del, 2);
    del->cancel();
    ASSERT_TRUE(del->step(Budget::one_item()));
    EXPECT_EQ(del->result(),
              (Result<FolderLeft>{Failure{"Stopped deleting “Pads”: deleted 2 of 4 presets; the rest stay"}}));
    del.reset();

    ondrel::library::Library lib;
    for (int i = 0; i < 3; ++i) lib.presets.emplace_back(PresetPath{fmt::format("N{}", i), "Keys"}, text_of("N"));
    auto imp = ondrel::library::import_job(store, lib, std::nullopt);
    step_until(*imp, 1);
    imp->cancel();
    ASSERT_TRUE(imp->step(Budget::one_item()));
    EXPECT_EQ(imp->result().summary(), "Stopped importing: 1 of 3 presets imported")
        << ::testing::PrintToString(imp->result().problems);

    // A rename stopped while the folder is still read cannot count what there was to move.
    simulate_missing({.noreplace = true, .birth_and_handle = false});
    auto ren = store.rename_folder_job("Pads", "Warm");
    ASSERT_FALSE(ren->step(Budget::one_item()));
    ren->cancel();
    ASSERT_TRUE(ren->step(Budget::one_item()));
    simulate_missing({});
    EXPECT_EQ(ren->result(),
              "Stopped renaming “Pads” to “Warm” before any preset moved; rename “Pads” again to finish");
}

// An import holds the preset folder's lock from its first step to its last, and a folder's from
// before its first write there until what it wrote there is named and flushed, whatever the
// number of folders: at every boundary another instance can make or rename no folder and save
// nothing into the preset folder, nor into a folder that holds what the import wrote and has not
// yet named. Afterwards all are free.
TEST(JobInSteps, AnImportHoldsEachFolderItWritesToUntilItsPresetsAreNamed) {
    PadsOnDisk pads;
    DirStore& store = pads.store;
    ASSERT_FALSE(store.write({"Key", "Keys"}, "k"));
    ondrel::library::Library lib;
    lib.folders = {"Empty"};
    // Existing folders named in another case, new ones, and more folders than a batch once kept.
    for (const char* folder : {"pads", "Imp", "keys", "", "Imp2"})
        for (int i = 0; i < 3; ++i) {
            const std::string name = fmt::format("N{}", i);
            lib.presets.emplace_back(PresetPath{name, *folder ? std::optional<std::string>(folder) : std::nullopt},
                                     text_of(name));
        }
    for (int f = 0; f < 20; ++f) lib.presets.emplace_back(PresetPath{"M", fmt::format("F{:02}", f)}, text_of("M"));
    DirStore other(pads.root);
    const auto busy = [](const Status& refused) { return refused && refused->find("is busy") != std::string::npos; };
    auto job = ondrel::library::import_job(store, lib, std::nullopt);
    std::size_t boundaries = 0, unnamed = 0;
    while (!job->step(Budget::one_item())) {
        SCOPED_TRACE(fmt::format("boundary {}, {} presets done", ++boundaries, job->progress().done));
        EXPECT_TRUE(busy(other.add_folder("Other")));
        EXPECT_TRUE(busy(other.rename_folder("Pads", "Moved")));
        EXPECT_TRUE(busy(other.write({"Late", std::nullopt}, "x")));
        for (const auto& entry : fs::directory_iterator(pads.root)) {
            if (!entry.is_directory() || ondrel_test::private_names(entry.path()).empty()) continue;
            ++unnamed;
            EXPECT_TRUE(busy(other.write({"Late", entry.path().filename().string()}, "x")));
        }
    }
    EXPECT_GT(unnamed, lib.presets.size() / 2);
    EXPECT_EQ(job->result().summary(), "Imported 35 presets");
    job.reset();
    EXPECT_EQ(other.add_folder("Other"), std::nullopt);
    for (const auto& entry : fs::directory_iterator(pads.root)) {
        if (entry.is_directory()) {
            EXPECT_EQ(other.write({"Late", entry.path().filename().string()}, "x"), std::nullopt);
        }
    }
}

// While a delete runs in steps, another instance on the same root finds the folder busy and lists it.
TEST(JobInSteps, AnotherInstanceIsRefusedAsBusyAndLists) {
    PadsOnDisk pads;
    DirStore& store = pads.store;
    auto job = store.remove_listed_folder_job(store.list_folder("Pads"));
    step_until(*job, 2);
    DirStore other(pads.root);
    const auto refused = other.write({"Late", "Pads"}, "x");
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("is busy"), std::string::npos) << *refused;
    const auto tree = other.tree();
    ASSERT_EQ(tree.size(), 2u);
    EXPECT_EQ(tree[1].presets.size(), PRESETS - 2);
    while (!job->step(Budget::one_item())) {
    }
    EXPECT_EQ(job->result(), Result<FolderLeft>{FolderLeft{}});
    EXPECT_EQ(other.tree().size(), 1u);
}

// A lock this process holds (a job's between two steps, another instance's in the same host) is
// known as such, so a change that meets it is refused at once rather than after a wait its holder
// cannot end; a lock moved to another holder stays known until that one lets go.
TEST(FolderLocks, AreKnownHeldInThisProcessUntilLetGo) {
    base::testing::TempDir tmp;
    fs::create_directories(tmp.path() / "Pads");
    const Fd dir = folders::open_dir(AT_FDCWD, (tmp.path() / "Pads").c_str());
    ASSERT_TRUE(dir);
    std::optional<FolderLock> first(std::in_place);
    ASSERT_EQ(first->take(dir.get()), 0);
    ASSERT_TRUE(first->held());
    EXPECT_TRUE(held_in_this_process(dir.get()));
    FolderLock second;
    EXPECT_EQ(second.take(dir.get()), EWOULDBLOCK);
    EXPECT_FALSE(second.held());
    FolderLock moved(std::move(*first));
    first.reset();
    EXPECT_TRUE(held_in_this_process(dir.get()));
    moved = FolderLock();
    EXPECT_FALSE(held_in_this_process(dir.get()));
    EXPECT_EQ(second.take(dir.get()), 0);
    EXPECT_TRUE(held_in_this_process(dir.get()));
}

// Where makers that ended may have left something, a delete and a rename read their folders for it
// some entries a step, as they read what they work on: no step reads a whole folder.
TEST(JobInSteps, TakeOversAreReadSomeEntriesAStep) {
    PadsOnDisk pads;
    DirStore& store = pads.store;
    for (std::size_t i = PRESETS; i < 4 * PRESETS; ++i)
        ASSERT_FALSE(store.write({fmt::format("Pad {}", i), "Pads"}, "x"));
    // The most entries a step read, but the last: a rename's last step ends its record, which is
    // looked for among the preset folder's entries.
    const auto most_read = [](auto job) {
        std::size_t most = 0;
        for (bool done = false; !done;) {
            const std::size_t before = folders::folder_reads().entries;
            done = job->step(Budget::one_item());
            if (!done) most = std::max(most, folders::folder_reads().entries - before);
        }
        return most;
    };
    mark_left(pads.root);
    EXPECT_LE(most_read(store.rename_folder_job("Pads", "Warm")), 1u);
    simulate_missing({.noreplace = true, .birth_and_handle = false});
    mark_left(pads.root);
    EXPECT_LE(most_read(store.rename_folder_job("Warm", "Pads")), 1u);
    simulate_missing({});
    const ListedFolder listed = store.list_folder("Pads");
    ASSERT_EQ(listed.presets.size(), 4 * PRESETS);
    mark_left(pads.root);
    EXPECT_LE(most_read(store.remove_listed_folder_job(listed)), 1u);
    EXPECT_EQ(store.tree().size(), 1u);
}

// The steps' sizes: the one-item seam makes one entry of a folder read a step, then one preset a
// step, with a progress that has no total until the folder is read and then counts up to it.
TEST(JobInSteps, ProgressCountsItems) {
    PadsOnDisk pads;
    DirStore& store = pads.store;
    auto question = store.list_folder_job("Pads");
    std::size_t reading = 0;
    for (; question->progress() == Progress{}; ++reading) ASSERT_FALSE(question->step(Budget::one_item()));
    EXPECT_GT(reading, PRESETS) << "one entry a step, and the end of the folder";
    EXPECT_EQ(question->progress(), (Progress{0, PRESETS}));
    for (std::size_t done = 1; done < PRESETS; ++done) {
        ASSERT_FALSE(question->step(Budget::one_item()));
        EXPECT_EQ(question->progress(), (Progress{done, PRESETS}));
    }
    ASSERT_TRUE(question->step(Budget::one_item()));
    EXPECT_EQ(question->result().presets.size(), PRESETS);
    EXPECT_EQ(thousands(20000), "20,000");
    EXPECT_EQ(thousands(999), "999");
    EXPECT_EQ(thousands(1234567), "1,234,567");
}

}  // namespace
