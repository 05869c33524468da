/*
 * Checks the meter bus's acceptance rules, its per-slot take and clear, and concurrent offers.
 * Then checks the scope bus's chunked draining, the start at the oldest sample after an overrun,
 * the storing of non-finite samples as 0, and the restart of readers after clear or a source
 * change.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "base/floats.h"
#include "qel7d/engine/output/meter_bus.h"
#include "qel7d/engine/output/scope_bus.h"

namespace {

using namespace qel7d_engine::output;
using base::floats::NaN;
constexpr float INF = std::numeric_limits<float>::infinity();

// ---- MeterBus ------------------------------------------------------------------------------------

TEST(MeterBus, PeakKeepsTheLargestFiniteOffer) {
    MeterBus bus;
    // Zero and negative zero are rejected too, because only a value strictly above 0 counts.
    for (float ignored : {NaN, INF, -INF, -1.0f, 0.0f, -0.0f}) bus.peak(0, ignored);
    EXPECT_EQ(bus.take(0), 0.0f);
    bus.peak(0, 0.5f);
    bus.peak(0, 0.25f);
    // Rejected offers after a real peak leave it untouched, as does a smaller finite one.
    for (float ignored : {NaN, INF, -1.0f, 0.0f}) bus.peak(0, ignored);
    EXPECT_EQ(bus.take(0), 0.5f);
}

TEST(MeterBus, DeepestKeepsTheLowestFiniteOffer) {
    MeterBus bus;
    bus.deepest(meter_slot::GAIN_REDUCTION, -6.0f);
    bus.deepest(meter_slot::GAIN_REDUCTION, -3.0f);
    // -INF is below -6 but not finite, so it is dropped. 2 and 0 are not below 0.
    for (float ignored : {2.0f, 0.0f, NaN, -INF}) bus.deepest(meter_slot::GAIN_REDUCTION, ignored);
    EXPECT_EQ(bus.take(meter_slot::GAIN_REDUCTION), -6.0f);
}

TEST(MeterBus, TakeEmptiesOnlyItsSlot) {
    MeterBus bus;
    bus.peak(3, 0.75f);
    bus.peak(9, 0.1f);
    EXPECT_EQ(bus.take(3), 0.75f);
    EXPECT_EQ(bus.take(3), 0.0f);
    EXPECT_EQ(bus.take(9), 0.1f);
    // Filled just before clear, to show that clear empties a slot that still holds a value.
    bus.peak(10, 0.2f);
    bus.clear();
    for (std::size_t s = 0; s < MeterBus::SLOTS; ++s) EXPECT_EQ(bus.take(s), 0.0f) << s;
}

TEST(MeterBus, ConcurrentOffersLoseNothing) {
    MeterBus bus;
    constexpr int THREADS = 4, OFFERS = 200000;
    std::vector<std::thread> writers;
    for (int t = 0; t < THREADS; ++t) {
        writers.emplace_back([&bus, t] {
            for (int i = 1; i <= OFFERS; ++i) {
                // Each value i x 4 + t is distinct across threads. The largest, 800003, is below
                // 2^24, so as a float it is exact and the comparisons are exact.
                bus.peak(1, float(i * THREADS + t));
                bus.deepest(8, -float(i * THREADS + t));
            }
        });
    }
    for (auto& w : writers) w.join();
    // Only the one largest offer may survive, whichever thread made it and however the exchanges
    // interleaved.
    EXPECT_EQ(bus.take(1), float(OFFERS * THREADS + THREADS - 1));
    EXPECT_EQ(bus.take(8), -float(OFFERS * THREADS + THREADS - 1));
}

// ---- ScopeBus ------------------------------------------------------------------------------------

struct Drained {
    std::vector<float> samples;
    std::vector<std::size_t> chunks;
};

Drained drain(ScopeBus& bus, ScopeCursor& cursor) {
    Drained d;
    bus.drain_since(cursor, [&](std::span<const float> chunk) {
        d.chunks.push_back(chunk.size());
        d.samples.insert(d.samples.end(), chunk.begin(), chunk.end());
    });
    return d;
}

void write_counting(ScopeBus& bus, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) bus.write(float(i));
}

TEST(ScopeBus, OverrunDrainStartsAtOldestSample) {
    ScopeBus bus;
    write_counting(bus, 0, 10000);
    ScopeCursor cursor;
    const auto d = drain(bus, cursor);
    ASSERT_EQ(d.samples.size(), 8192u);
    // 10000 written, 8192 held, so the first sample handed out is 1808.
    EXPECT_EQ(d.samples.front(), 1808.0f);
    EXPECT_EQ(d.samples.back(), 9999.0f);
    // 8192 samples in chunks of 256 make 32 full chunks.
    EXPECT_EQ(d.chunks, std::vector<std::size_t>(32, 256));
    EXPECT_EQ(cursor.next, 10000u);
    // The cursor now equals the count, so nothing is left.
    EXPECT_TRUE(drain(bus, cursor).samples.empty());
}

TEST(ScopeBus, DrainHandsOutNewSamplesInChunks) {
    ScopeBus bus;
    ScopeCursor cursor;
    write_counting(bus, 0, 300);
    std::vector<std::uint64_t> starts;
    bus.drain_since(cursor, [&](std::span<const float> chunk) {
        // Read inside the sink, cursor.next is still the chunk's start, because drain_since
        // advances it only after the call.
        starts.push_back(cursor.next);
        EXPECT_EQ(chunk.front(), float(cursor.next));
    });
    // 300 samples split into 256 and 44.
    EXPECT_EQ(starts, (std::vector<std::uint64_t>{0, 256}));
    write_counting(bus, 300, 310);
    const auto d = drain(bus, cursor);
    // Only the 10 samples written after the last drain come out.
    EXPECT_EQ(d.chunks, std::vector<std::size_t>{10});
    EXPECT_EQ(d.samples.front(), 300.0f);
}

TEST(ScopeBus, NonFiniteSamplesAreStoredAsZero) {
    ScopeBus bus;
    bus.write(NaN);
    bus.write(-INF);
    bus.write(0.5f);
    ScopeCursor cursor;
    EXPECT_EQ(drain(bus, cursor).samples, (std::vector<float>{0.0f, 0.0f, 0.5f}));
}

TEST(ScopeBus, SameSourceKeepsTheRing) {
    ScopeBus bus;
    EXPECT_TRUE(bus.set_source(ScopeSource::Layer1));
    ScopeCursor cursor;
    write_counting(bus, 0, 40);
    drain(bus, cursor);
    write_counting(bus, 40, 100);
    // Setting the same source returns false and leaves count and samples, so the reader goes on
    // from 40.
    EXPECT_FALSE(bus.set_source(ScopeSource::Layer1));
    EXPECT_EQ(bus.write_count(), 100u);
    const auto d = drain(bus, cursor);
    ASSERT_EQ(d.samples.size(), 60u);
    EXPECT_EQ(d.samples.front(), 40.0f);
}

TEST(ScopeBus, NewSourceIsDeliveredFromItsFirstSample) {
    ScopeBus bus;
    bus.set_source(ScopeSource::Layer1);
    ScopeCursor cursor;
    write_counting(bus, 0, 5000);
    EXPECT_EQ(drain(bus, cursor).samples.size(), 5000u);

    EXPECT_TRUE(bus.set_source(ScopeSource::Layer2));
    EXPECT_EQ(bus.source(), ScopeSource::Layer2);
    EXPECT_EQ(bus.write_count(), 0u);
    // The changed generation resets the cursor to 0, and with a count of 0 there is nothing to
    // hand out.
    EXPECT_TRUE(drain(bus, cursor).samples.empty());  // nothing until new samples arrive
    EXPECT_EQ(cursor.next, 0u);

    // A reader that missed two changes and sits inside the new source's range still starts at its
    // first sample.
    ScopeCursor stale = cursor;
    // The two source changes below bump the generation twice past stale's. Its position 5000 lies
    // inside the new count of 7000, yet the generation check alone sends it back to 0.
    write_counting(bus, 0, 6000);
    bus.set_source(ScopeSource::None);
    bus.set_source(ScopeSource::Layer1);
    write_counting(bus, 0, 7000);
    stale.next = 5000;
    const auto d = drain(bus, stale);
    ASSERT_EQ(d.samples.size(), 7000u);
    EXPECT_EQ(d.samples.front(), 0.0f);
}

TEST(ScopeBus, ClearEmptiesTheRingAndRestartsReaders) {
    ScopeBus bus;
    ScopeCursor cursor;
    write_counting(bus, 0, 100);
    drain(bus, cursor);
    bus.clear();
    EXPECT_EQ(bus.write_count(), 0u);
    // write_count is 0 again, so sample 1000 sits at index 0, and the old cursor restarts there
    // through the generation check.
    write_counting(bus, 1000, 1050);
    const auto d = drain(bus, cursor);
    ASSERT_EQ(d.samples.size(), 50u);
    EXPECT_EQ(d.samples.front(), 1000.0f);
}

}  // namespace
