// The store thread: it comes with the first work and goes with the last lane, a slow disk holds no
// caller, a stop takes effect at the next step, one lane's long job holds another only a step, and
// a closed lane's store ends on the thread that used it. Tests wait for the thread; no verdict
// hangs on the clock.
#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "base/testing/threads.h"
#include "ondrel/presets/store_thread.h"
#include "ondrel/presets/tests/stores.h"

namespace {

using namespace ondrel::presets;
using ondrel_test::Gate;
using ondrel_test::OverMemory;

// Keeps another lane open for the length of a test, so that closing the one under test does not end
// the thread.
struct KeptOpen {
    std::shared_ptr<Lane> lane = Lane::open(std::make_unique<MemoryStore>());
    ~KeptOpen() { lane->close(); }
};

struct GatedStore final : OverMemory {
    explicit GatedStore(Gate& g) : gate(g) {}
    ~GatedStore() override { gate.end(); }
    Status write(const PresetPath& p, std::string_view t) override {
        gate.pass();
        return OverMemory::write(p, t);
    }
    Gate& gate;
};

// Writes presets into "Pads" one a step until it is stopped or has written `n`.
class Writes final : public Job<std::size_t> {
public:
    Writes(PresetStore& store, std::size_t n) : store_(store), n_(n) {}
    bool step(Budget) override {
        if (done()) return true;
        if (cancelled() || written_ == n_) return finish(written_);
        if (store_.write(PresetPath::make("Pads", std::to_string(written_)), "x")) return finish(written_);
        ++written_;
        return false;
    }
    Progress progress() const override { return {written_, n_}; }

private:
    PresetStore& store_;
    std::size_t n_;
    std::size_t written_ = 0;
};

constexpr std::size_t ENDLESS = std::numeric_limits<std::uint32_t>::max();

template <class T>
T ended(Job<T>& job) {
    while (!job.step(Budget::tick())) std::this_thread::yield();
    return std::move(job.result());
}

TEST(StoreThread, ComesWithTheFirstWorkAndGoesWithTheLastLane) {
    const std::size_t before = base::testing::thread_count();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto first = Lane::open(std::make_unique<MemoryStore>());
        auto second = Lane::open(std::make_unique<MemoryStore>());
        EXPECT_EQ(base::testing::thread_count(), before) << "no thread before there is work";
        EXPECT_FALSE(first->call([](PresetStore& s) { return s.add_folder("Pads"); }));
        EXPECT_EQ(base::testing::thread_count(), before + 1);
        EXPECT_EQ(second->call([](PresetStore& s) { return s.tree().size(); }), 1u) << "each lane has its own store";
        first->close();
        EXPECT_EQ(base::testing::thread_count(), before + 1) << "another lane is open";
        second->close();
        EXPECT_EQ(base::testing::thread_count(), before) << "gone with the last lane";
    }
}

TEST(StoreThread, ASlowDiskHoldsNoCallerAndAStopTakesEffectAtTheNextStep) {
    KeptOpen other;
    Gate gate;
    gate.hold();
    auto lane = Lane::open(std::make_unique<GatedStore>(gate));
    auto job = lane->job<std::size_t>([](PresetStore& s) { return std::make_unique<Writes>(s, ENDLESS); });
    EXPECT_TRUE(job->elsewhere());
    gate.wait_for([&] { return gate.waiting == 1; });
    // The caller's steps only look, while the disk holds the thread.
    for (int i = 0; i < 100; ++i) EXPECT_FALSE(job->step(Budget::tick()));
    job->cancel();
    gate.release();
    EXPECT_EQ(ended(*job), 1u) << "the write under way ends its step; the next step stops";
    EXPECT_EQ(gate.passed, 1u);
    lane->close();
    gate.wait_for([&] { return gate.ended; });
    EXPECT_NE(gate.ended_on, std::this_thread::get_id()) << "the store ends on the thread that used it";
}

TEST(StoreThread, OneLanesLongJobHoldsAnothersCallsOnlyAStep) {
    auto importing = Lane::open(std::make_unique<MemoryStore>());
    auto saving = Lane::open(std::make_unique<MemoryStore>());
    auto job = importing->job<std::size_t>([](PresetStore& s) { return std::make_unique<Writes>(s, ENDLESS); });
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(saving->call([&](PresetStore& s) { return s.write(PresetPath::root(std::to_string(i)), "x"); }));
        EXPECT_FALSE(job->step(Budget::tick())) << "the other lane's job goes on";
    }
    EXPECT_EQ(saving->call([](PresetStore& s) { return s.tree().front().presets; }),
              (std::vector<std::string>{"0", "1", "2"}));
    job->cancel();
    EXPECT_GT(ended(*job), 0u);
    importing->close();
    saving->close();
}

// A lane closed with work under way, its job dropped or not, stops it at its next step and ends
// its store on the thread; the owner does not wait for the disk unless it closes the last lane.
TEST(StoreThread, AClosedLaneStopsItsWorkThere) {
    for (const bool dropped : {false, true}) {
        SCOPED_TRACE(dropped ? "job dropped" : "job kept");
        KeptOpen other;
        Gate gate;
        gate.hold();
        auto lane = Lane::open(std::make_unique<GatedStore>(gate));
        auto job = lane->job<std::size_t>([](PresetStore& s) { return std::make_unique<Writes>(s, ENDLESS); });
        gate.wait_for([&] { return gate.waiting == 1; });
        if (dropped) job.reset();
        lane->close();  // returns while the disk still holds the thread
        gate.release();
        gate.wait_for([&] { return gate.ended; });
        EXPECT_EQ(gate.passed, 1u) << "stopped at the next step";
        if (job) {
            EXPECT_EQ(ended(*job), 1u);
        }
    }
}

}  // namespace
