/*
 * Checks ScopeTap, which counts frames rendered since the last drain and passes ScopeBus samples
 * to a callback in chunks of at most 256. drain records each chunk's size and joins the samples,
 * so tests can check both the split and the content.
 */
#include <gtest/gtest.h>

#include <vector>

#include "qel7d/engine/engine/scope_tap.h"

namespace {

using qel7d_engine::bridge::ScopeTap;
using qel7d_engine::output::ScopeBus;
using qel7d_engine::output::ScopeSource;

struct Drained {
    std::vector<std::size_t> chunks;
    std::vector<float> samples;
};

Drained drain(ScopeTap& tap, ScopeBus& bus) {
    Drained d;
    tap.drain(bus, [&](std::span<const float> s) {
        d.chunks.push_back(s.size());
        d.samples.insert(d.samples.end(), s.begin(), s.end());
    });
    return d;
}

TEST(ScopeTapTest, NoSourceDeliversNothingAndForgetsFrames) {
    ScopeBus bus;
    ScopeTap tap;
    tap.rendered(512);
    EXPECT_TRUE(drain(tap, bus).chunks.empty());
    // With no source, drain delivers nothing and also sets the pending frame count back to 0.
    EXPECT_EQ(tap.frames_since_scope(), 0u);
}

TEST(ScopeTapTest, SilentSourceScrollsWithZeros) {
    ScopeBus bus;
    ScopeTap tap;
    bus.set_source(ScopeSource::Layer2);
    tap.rendered(300);
    tap.rendered(212);
    const Drained d = drain(tap, bus);
    // 300 + 212 = 512 frames with nothing written come out as two 256-sample chunks of zeros, so a
    // silent source still scrolls.
    EXPECT_EQ(d.chunks, (std::vector<std::size_t>{256, 256}));
    for (float x : d.samples) ASSERT_EQ(x, 0.0f);
    EXPECT_TRUE(drain(tap, bus).chunks.empty());  // no frames since
}

TEST(ScopeTapTest, WrittenSamplesAreDeliveredOnceAndSourceChangeRestarts) {
    ScopeBus bus;
    ScopeTap tap;
    bus.set_source(ScopeSource::Layer1);
    for (int i = 0; i < 300; ++i) bus.write(static_cast<float>(i));
    tap.rendered(300);
    Drained d = drain(tap, bus);
    // 300 written samples come out in write order, split into 256 and 44.
    EXPECT_EQ(d.chunks, (std::vector<std::size_t>{256, 44}));
    EXPECT_EQ(d.samples[299], 299.0f);
    bus.write(7.0f);
    tap.rendered(1);
    d = drain(tap, bus);
    // Only the sample written since the last drain is delivered; earlier samples are not repeated.
    EXPECT_EQ(d.samples, (std::vector<float>{7.0f}));

    // Switching to layer 2 clears the ring; the next drain starts at its first sample.
    bus.set_source(ScopeSource::Layer2);
    bus.write(1.5f);
    bus.write(2.5f);
    tap.rendered(2);
    d = drain(tap, bus);
    EXPECT_EQ(d.samples, (std::vector<float>{1.5f, 2.5f}));
}

}  // namespace
