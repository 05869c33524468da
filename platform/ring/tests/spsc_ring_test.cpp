/*
 * Tests the single-producer single-consumer ring. spsc_ring<T>(cap) returns a producer and
 * consumer pair: try_push refuses a record when the ring is full, and try_pop answers false when
 * it is empty. A zero capacity throws base::Invariant carrying ring::ZERO_CAPACITY. The threaded
 * test moves the producer onto its own thread and checks order and integrity on the main thread.
 */
#include "platform/ring/spsc_ring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "base/invariant.h"

namespace {

// The threaded test derives check from seq, so a record read while half written shows up as a
// mismatch.
struct Rec {
    std::uint64_t seq = 0;
    std::uint32_t check = 0;
};

TEST(SpscRing, HoldsExactlyItsCapacityAndKeepsOrder) {
    // Capacity 1 gives a single slot, 3 is not a power of two and 1024 is a larger ring; each must
    // hold exactly cap records.
    for (std::size_t cap : {1u, 3u, 1024u}) {
        SCOPED_TRACE(cap);
        auto [tx, rx] = ring::spsc_ring<Rec>(cap);
        EXPECT_EQ(tx.capacity(), cap);
        Rec r;
        EXPECT_FALSE(rx.try_pop(r));
        // Several laps so the counters wrap the slot index.
        std::uint64_t next_in = 0, next_out = 0;
        for (int lap = 0; lap < 5; ++lap) {
            for (std::size_t i = 0; i < cap; ++i) ASSERT_TRUE(tx.try_push({next_in++, 7}));
            EXPECT_FALSE(tx.try_push({999, 0}));  // full: refused, not stored
            EXPECT_EQ(rx.size(), cap);
            for (std::size_t i = 0; i < cap; ++i) {
                ASSERT_TRUE(rx.try_pop(r));
                EXPECT_EQ(r.seq, next_out++);
            }
            EXPECT_FALSE(rx.try_pop(r));
        }
    }
}

TEST(SpscRing, ZeroCapacityStops) {
    try {
        (void)ring::spsc_ring<Rec>(0);
        FAIL() << "no stop";
    } catch (const base::Invariant& e) {
        EXPECT_EQ(std::string(e.what()), ring::ZERO_CAPACITY);
    }
}

// Producer and consumer on two threads: every record arrives once, in order, intact. The
// producer retries a refused push (the ring itself never waits).
TEST(SpscRing, TwoThreadsMillionsInOrder) {
    constexpr std::uint64_t COUNT = 4'000'000;
    auto [tx, rx] = ring::spsc_ring<Rec>(1024);
    std::uint64_t refused = 0;
    // The producer moves into the lambda, so only that thread touches it; refused is written only
    // there and read after join.
    std::thread producer([&, tx = std::move(tx)]() mutable {
        for (std::uint64_t i = 0; i < COUNT; ++i) {
            const Rec r{i, static_cast<std::uint32_t>(i * 2654435761u)};
            while (!tx.try_push(r)) ++refused;
        }
    });
    std::uint64_t expect = 0;
    bool ok = true;
    Rec r;
    while (expect < COUNT) {
        // The consumer spins without sleeping until the next record arrives.
        if (!rx.try_pop(r)) continue;
        if (r.seq != expect || r.check != static_cast<std::uint32_t>(expect * 2654435761u)) {
            ok = false;
            break;
        }
        ++expect;
    }
    producer.join();
    EXPECT_TRUE(ok) << "out of order or torn at " << expect;
    EXPECT_EQ(expect, COUNT);
    EXPECT_FALSE(rx.try_pop(r));
    // This records how often the ring was full, as a measure of contention, not as a pass or fail
    // condition.
    RecordProperty("refused_pushes", std::to_string(refused));
}

}  // namespace
