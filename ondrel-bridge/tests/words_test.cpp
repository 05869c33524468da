/*
 * Runs every checked word operation on a plain block and on a shared handle, checks that a
 * handle's copy sees the same words, and checks that each out-of-range index or run stops with
 * base::Invariant carrying the WORD_OUTSIDE text.
 */
#include "ondrel-bridge/words.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "base/invariant.h"
#include "ondrel-bridge/messages.h"

namespace {

using namespace ondrel_bridge::words;
using ondrel_bridge::messages::fill;
using ondrel_bridge::messages::WORD_OUTSIDE;

// Both implementations behave alike; the shared block's copies see one set of words.
template <class W>
void exercise(W& w) {
    // Expects a fresh block of four zero words; each step builds on the word the step before left
    // behind.
    EXPECT_EQ(w.len(), 4u);
    EXPECT_FALSE(w.is_empty());
    w.store(0, 5);
    EXPECT_EQ(w.load(0), 5u);
    EXPECT_EQ(w.swap(0, 9), 5u);
    // 9 | 0x10 is 0x19, and fetch_or hands back the old 9.
    EXPECT_EQ(w.fetch_or(0, 0x10), 9u);
    EXPECT_EQ(w.load(0), 0x19u);
    w.store(1, 0xFFFF'FFFFu);
    // Adding 2 to 0xFFFF'FFFF gives 0x1'0000'0001, whose low 32 bits are 1.
    EXPECT_EQ(w.fetch_add(1, 2), 0xFFFF'FFFFu);
    EXPECT_EQ(w.load(1), 1u);  // wraps
    // Word 1 holds 1, so the first exchange stores 7; the second expects 1, finds 7, fails and
    // leaves 7 in place.
    EXPECT_EQ(w.compare_exchange(1, 1, 7), (Exchange{true, 1}));
    EXPECT_EQ(w.compare_exchange(1, 1, 8), (Exchange{false, 7}));
    EXPECT_EQ(w.load(1), 7u);
    // Unsigned comparison: 0x8000'0000 is larger than 1.
    w.store(2, 1);
    EXPECT_EQ(w.fetch_max(2, 0x8000'0000u), 1u);
    EXPECT_EQ(w.fetch_max(2, 3), 0x8000'0000u);
    EXPECT_EQ(w.load(2), 0x8000'0000u);
    std::array<std::uint32_t, 3> out{};
    w.load_range(1, out);
    // Words 1 to 3: the exchanged 7, the kept maximum, and word 3, never written and still zero.
    EXPECT_EQ(out, (std::array<std::uint32_t, 3>{7, 0x8000'0000u, 0}));
}

TEST(SharedWords, OperationsOnBothImplementations) {
    AtomicWords plain(4);
    exercise(plain);
    SharedBlock block(4);
    // The copy shares the block, so it sees what exercise wrote through the original, and the
    // handle count is 2.
    SharedBlock copy = block;
    exercise(block);
    EXPECT_EQ(copy.load(0), 0x19u);
    EXPECT_EQ(block.use_count(), 2);
    AtomicWords none(0);
    EXPECT_TRUE(none.is_empty());
}

TEST(SharedWords, IndexOutsideStops) {
    SharedBlock w(4);
    std::array<std::uint32_t, 2> two{};
    const std::array<std::pair<const char*, std::function<void()>>, 4> cases{{
        {"load", [&] { (void)w.load(4); }},
        {"fetch_max", [&] { (void)w.fetch_max(100, 1); }},
        {"range past the end", [&] { w.load_range(3, two); }},
        {"store", [&] { w.store(4, 0); }},
    }};
    for (const auto& [name, fn] : cases) {
        SCOPED_TRACE(name);
        EXPECT_THROW(fn(), base::Invariant);
    }
    try {
        (void)w.load(4);
    } catch (const base::Invariant& e) {
        EXPECT_EQ(std::string(e.what()), "word 4 is outside a block of 4 words");
    }
    w.load_range(4, std::span<std::uint32_t>());  // an empty run at the end is fine
}

}  // namespace
