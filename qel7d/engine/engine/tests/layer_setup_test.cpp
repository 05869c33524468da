/*
 * Checks two parts of layer setup. LayerSetup::route decides which of the two layers a key
 * reaches. SustainedKeys stores (channel, key) pairs only within 16 channels and 128 keys, and
 * releases them all in a fixed order.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "qel7d/engine/engine/layer_setup.h"

namespace {

using qel7d_engine::engine::LayerSetup;
using qel7d_engine::engine::SustainedKeys;
using Targets = LayerSetup::Targets;

TEST(LayerSetupTest, RoutesKeysBySetup) {
    LayerSetup s;
    s.split_on = true;  // ignored while layer 2 is off
    EXPECT_EQ(s.route(10), (Targets{true, false}));
    s.layer2_on = true;
    s.split_key = 60;
    // With split on, the split key itself goes to layer 1 and only lower keys go to layer 2. With
    // split off, both layers get every key.
    EXPECT_EQ(s.route(60), (Targets{true, false}));
    EXPECT_EQ(s.route(59), (Targets{false, true}));
    s.split_on = false;
    EXPECT_EQ(s.route(59), (Targets{true, true}));
    s.split_on = true;
    s.split_key = 0;  // every key is at or above
    EXPECT_EQ(s.route(0), (Targets{true, false}));
    s.split_key = 127;
    EXPECT_EQ(s.route(127), (Targets{true, false}));
    EXPECT_EQ(s.route(126), (Targets{false, true}));
}

TEST(LayerSetupTest, SustainedKeysReleaseByChannelThenAscendingKey) {
    SustainedKeys k;
    k.set(3, 100);
    k.set(0, 64);
    k.set(3, 2);
    k.set(0, 63);
    k.set(15, 127);
    k.set(16, 1);  // out of range: never stored
    k.set(0, 128);
    EXPECT_TRUE(k.test(3, 100));
    EXPECT_FALSE(k.test(16, 1));
    k.reset(3, 100);
    EXPECT_FALSE(k.test(3, 100));
    k.set(3, 100);
    std::vector<std::pair<int, int>> released;
    k.release_all([&](std::uint8_t ch, std::uint8_t key) { released.emplace_back(ch, key); });
    // Release is sorted by channel, then key, whatever the insertion order. The pair (3, 100) was
    // reset and set again, yet it comes out once.
    EXPECT_EQ(released, (std::vector<std::pair<int, int>>{{0, 63}, {0, 64}, {3, 2}, {3, 100}, {15, 127}}));
    EXPECT_TRUE(k.empty());
}

}  // namespace
