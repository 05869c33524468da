/*
 * Exercises EventLog, an append-only list of ModelEvent records that each reader drains through
 * its own std::uint64_t cursor, which counts events from the start of the log. read(cursor)
 * returns the events from the cursor to the end as LogSlices, which can be two pieces, and moves
 * the cursor to the end. compact(cursors) drops the events that every given cursor has passed and
 * raises base(). The tests push, then read with each cursor, then compact with all cursors.
 */
#include "ondrel-model/log.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
using namespace ondrel_model;
using namespace ondrel_model::log;

// Flattens both pieces of a read result into one list of params, in for_each order, so a test can
// compare it with a plain vector.
std::vector<ParamIndex> params_of(const LogSlices& s) {
    std::vector<ParamIndex> out;
    s.for_each([&](const ModelEvent& e) { out.push_back(e.param); });
    return out;
}

// Pushes one Ui change per index in [from, to), using the index as both param and value, so
// reading params back shows which events were kept.
void push_range(EventLog& log, ParamIndex from, ParamIndex to) {
    for (ParamIndex i = from; i < to; ++i) log.push(ModelEvent::changed(i, float(i), Origin::Ui));
}

TEST(EventLogTest, ReadersKeepTheirOwnCursors) {
    EventLog log;
    push_range(log, 0, 3);
    std::uint64_t a = 0, b = 0;
    EXPECT_EQ(params_of(log.read(a)), (std::vector<ParamIndex>{0, 1, 2}));
    EXPECT_EQ(a, 3u);
    push_range(log, 3, 5);
    EXPECT_EQ(params_of(log.read(a)), (std::vector<ParamIndex>{3, 4}));
    // Cursor b is still at 0 and sees all five events, because reading with a consumes nothing for
    // other readers.
    EXPECT_EQ(params_of(log.read(b)), (std::vector<ParamIndex>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(log.read(a).empty());
    std::uint64_t beyond = 99;
    // A cursor past the end reads nothing and is pulled back to the end, here 5.
    EXPECT_TRUE(log.read(beyond).empty());
    EXPECT_EQ(beyond, 5u);
}

TEST(EventLogTest, CompactDropsWhatTheSlowestCursorPassed) {
    EventLog log;
    push_range(log, 0, 10);
    const std::uint64_t cursors[] = {5, 3};
    // The slowest cursor decides: events 0 to 2 go, base becomes 3, and 7 of the 10 events remain.
    log.compact(cursors);
    EXPECT_EQ(log.base(), 3u);
    EXPECT_EQ(log.size(), 7u);
    std::uint64_t c = 5;
    EXPECT_EQ(params_of(log.read(c)), (std::vector<ParamIndex>{5, 6, 7, 8, 9}));
    std::uint64_t old = 1;  // older than base: reads from the oldest kept
    EXPECT_EQ(params_of(log.read(old)), (std::vector<ParamIndex>{3, 4, 5, 6, 7, 8, 9}));
    log.compact({});  // no cursors: nothing
    EXPECT_EQ(log.base(), 3u);
    const std::uint64_t far[] = {1000};
    log.compact(far);  // limited to the events held
    // Cursor 1000 is capped at the 10 events pushed, so every held event goes and base becomes 10.
    EXPECT_EQ(log.base(), 10u);
    EXPECT_EQ(log.size(), 0u);
    const std::uint64_t behind[] = {2};
    log.compact(behind);  // a cursor behind base drops nothing
    EXPECT_EQ(log.base(), 10u);
}

TEST(EventLogTest, WrappedRingReadsInTwoPiecesInOrder) {
    EventLog log;
    push_range(log, 0, 60);
    const std::uint64_t c50[] = {50};
    log.compact(c50);
    push_range(log, 60, 100);  // wraps the 64-slot ring, then grows it
    std::uint64_t c = 0;
    // After growth, one read still returns 50 to 99 in push order, and the cursor at 0 is raised
    // to base.
    auto s = log.read(c);
    std::vector<ParamIndex> want;
    for (ParamIndex i = 50; i < 100; ++i) want.push_back(i);
    EXPECT_EQ(params_of(s), want);
    // A wrap without growth hands out two pieces.
    EventLog ring;
    push_range(ring, 0, 64);
    const std::uint64_t c60[] = {60};
    ring.compact(c60);
    push_range(ring, 64, 70);
    std::uint64_t r = 0;
    auto parts = ring.read(r);
    // Events 60 to 63 sit at the end of the ring and 64 to 69 wrapped to its start, so the first
    // piece holds 4 and the second 6. Index 4 crosses from the first piece into the second.
    EXPECT_EQ(parts.first.size(), 4u);
    EXPECT_EQ(parts.second.size(), 6u);
    EXPECT_EQ(parts[4].param, 64u);
    EXPECT_EQ(params_of(parts).back(), 69u);
}

// With a single engine cursor (no editor view) the log stays bounded however much host
// automation arrives.
TEST(EventLogTest, SingleCursorKeepsTheLogBounded) {
    EventLog log;
    std::uint64_t engine = 0;
    for (int block = 0; block < 1000; ++block) {
        push_range(log, 0, 50);
        // The engine reads all 50 events and sits at the end, so compacting with that cursor alone
        // empties the log in each block. After 1000 blocks base is 1000 × 50 = 50000.
        log.read(engine);
        const std::uint64_t cursors[] = {engine};
        log.compact(cursors);
        ASSERT_EQ(log.size(), 0u);
    }
    EXPECT_EQ(log.base(), 50000u);
}

}  // namespace
