// The batch's flushes run several at once and return in any order: a file takes its name only
// once its own flush returned, one whose flush failed is removed and not named, the round reports
// only once its folder's flush returned, and a batch destroyed mid-round names nothing more and
// leaves no thread behind.
#include "ondrel/presets/flush_batch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/scratch.h"
#include "ondrel/presets/file_io.h"
#include "ondrel/presets/preset_store.h"

namespace {

using namespace ondrel::presets;
namespace fs = std::filesystem;

// A flush held until the test lets it go; let go at the latest when the gate goes, so that a
// failed check never leaves a batch waiting for it.
class Gate {
public:
    Gate() : opened_(promise_.get_future().share()) {}
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;
    ~Gate() { open(); }
    void open() {
        if (!open_.exchange(true)) promise_.set_value();
    }
    void wait() const { opened_.wait(); }

private:
    std::promise<void> promise_;
    std::shared_future<void> opened_;
    std::atomic<bool> open_ = false;
};

// Opens its gates when it goes: made after a batch, it goes first, also when a check fails.
struct OpensAtEnd {
    std::vector<Gate*> gates;
    ~OpensAtEnd() {
        for (Gate* gate : gates) gate->open();
    }
};

// What the folder holds: names, and private names apart.
struct Entries {
    std::vector<std::string> named, hidden;
};
Entries entries(const fs::path& dir) {
    Entries e;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        (name.starts_with(".") ? e.hidden : e.named).push_back(name);
    }
    std::sort(e.named.begin(), e.named.end());
    return e;
}

bool has(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// One step of a millisecond: the step never waits for a held flush.
bool step(FlushBatch& batch, int& err) {
    Stepper stepper(Budget{std::chrono::milliseconds(1), std::numeric_limits<std::size_t>::max()});
    return batch.flush_some(stepper, err);
}

std::size_t threads_now() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/task"), {}));
}

TEST(FlushBatch, NamesEachFileOnlyOnceItsOwnFlushReturned) {
    base::testing::TempDir tmp;
    const Fd dir(::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(dir);
    std::atomic<bool> folder_asked = false;
    Gate b, d, folder;
    FlushBatch batch([&](bool is_folder, std::string_view name) {
        if (is_folder) {
            folder_asked = true;
            folder.wait();
        }
        if (name == "B.preset") b.wait();
        if (name == "D.preset") d.wait();
        return name == "E.preset" ? EIO : 0;
    });
    const OpensAtEnd let_go{{&b, &d, &folder}};
    for (const char* n : {"A", "B", "C", "D", "E", "F"})
        ASSERT_EQ(write_file_at(dir.get(), std::string(n) + ".preset", n, Replace::No, &batch), 0);
    EXPECT_EQ(entries(tmp.path()).named, std::vector<std::string>{});

    // B's and D's flushes held at once, the others return and are named meanwhile; E's failed.
    int err = 0;
    const std::vector<std::string> others = {"A.preset", "C.preset", "F.preset"};
    for (Entries e = entries(tmp.path()); e.named != others || e.hidden.size() > 2; e = entries(tmp.path())) {
        ASSERT_FALSE(has(e.named, "B.preset") || has(e.named, "D.preset") || has(e.named, "E.preset"));
        ASSERT_FALSE(step(batch, err));
    }
    EXPECT_EQ(entries(tmp.path()).hidden.size(), 2u);  // B and D; E removed
    // D returns before B: named, B still not.
    d.open();
    while (!has(entries(tmp.path()).named, "D.preset")) ASSERT_FALSE(step(batch, err));
    EXPECT_FALSE(has(entries(tmp.path()).named, "B.preset"));
    // The folder is flushed only once B is named, and the round reports only once that returned.
    EXPECT_FALSE(folder_asked);
    b.open();
    while (!folder_asked) ASSERT_FALSE(step(batch, err));
    EXPECT_EQ(entries(tmp.path()).named,
              (std::vector<std::string>{"A.preset", "B.preset", "C.preset", "D.preset", "F.preset"}));
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(step(batch, err));
    EXPECT_EQ(err, 0);
    folder.open();
    while (!step(batch, err)) {
    }
    EXPECT_EQ(err, EIO);
    EXPECT_EQ(entries(tmp.path()).hidden, std::vector<std::string>{});
    EXPECT_TRUE(batch.empty());
}

TEST(FlushBatch, ADestroyedBatchNamesNothingMoreAndLeavesNoThread) {
    base::testing::TempDir tmp;
    const Fd dir(::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(dir);
    const std::size_t before = threads_now();
    // B's flush is let go of while the batch, going, waits for it.
    Gate held, going;
    std::thread opener([&] {
        going.wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        held.open();
    });
    {
        FlushBatch batch([&](bool, std::string_view name) {
            if (name == "B.preset") held.wait();
            return 0;
        });
        const OpensAtEnd goes{{&going}};
        for (const char* n : {"A", "B"})
            ASSERT_EQ(write_file_at(dir.get(), std::string(n) + ".preset", n, Replace::No, &batch), 0);
        int err = 0;
        while (!has(entries(tmp.path()).named, "A.preset")) ASSERT_FALSE(step(batch, err));
        EXPECT_GT(threads_now(), before + 1);  // the opener and a flush thread at least
    }
    opener.join();
    EXPECT_EQ(entries(tmp.path()).named, std::vector<std::string>{"A.preset"});
    EXPECT_EQ(entries(tmp.path()).hidden.size(), 1u);
    EXPECT_EQ(threads_now(), before);
}

}  // namespace
