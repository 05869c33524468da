/*
 * Tests the telemetry pair, a tap and a reader. The tap's write_block takes an engine and the
 * output channels: it mixes the outputs to mono into a SCOPE_LEN scope window, merges per-channel
 * peaks, and gathers the engine's meters, values, scope runs and frame words. The reader takes
 * those results back out. The tests also cover peak_abs, how frames alternate between buffers, and
 * how TelemetryReader::over sizes a frame area from its words.
 */
#include "ondrel-bridge/telemetry.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/floats.h"
#include "base/invariant.h"
#include "ondrel-bridge/messages.h"
#include "ondrel-bridge/tests/fakes.h"

namespace {

using namespace ondrel_bridge::telemetry;
using ondrel_bridge::engine::Outputs;

using base::floats::NaN;
constexpr float INF = std::numeric_limits<float>::infinity();

struct TelemetryTest : ::testing::Test {
    Telemetry t = telemetry();
    fakes::Engine engine;
    std::array<float, SCOPE_LEN> scope{};

    // The vectors outlive the call because they are parameters, so the spans built over them stay
    // valid for the whole write.
    void write(std::vector<float> left, std::vector<float> right) {
        std::array<std::span<const float>, 2> ch{left, right};
        t.tap.write_block(engine, std::span<const std::span<const float>>(ch));
    }
};

// NaN entries are skipped rather than propagated; an empty input and an all-NaN input both give 0,
// and -INF gives INF.
TEST(PeakAbs, SkipsNaNAndFindsTheLargestMagnitude) {
    std::vector<float> x(21, 0.25f);
    x[3] = NaN;
    x[17] = -0.75f;  // in the tail, past the eight-wide part
    x[20] = NaN;
    EXPECT_EQ(peak_abs(x), 0.75f);
    EXPECT_EQ(peak_abs({}), 0.0f);
    EXPECT_EQ(peak_abs(std::vector<float>{NaN, NaN}), 0.0f);
    EXPECT_EQ(peak_abs(std::vector<float>{-0.0f, -INF}), INF);
}

// The mix is (l + r) / 2, so sample i becomes i + 0.5; 5000 samples minus the 4096-sample window
// leaves 904 as the first sample kept.
TEST_F(TelemetryTest, LongBlockKeepsTheNewest4096MixSamples) {
    std::vector<float> l(5000), r(5000);
    for (int i = 0; i < 5000; ++i) {
        l[i] = static_cast<float>(i);
        r[i] = static_cast<float>(i) + 1.0f;
    }
    write(l, r);
    EXPECT_EQ(t.reader.written(), 5000u);
    EXPECT_TRUE(t.reader.scope(scope));
    for (int j = 0; j < 4096; ++j) ASSERT_EQ(scope[j], static_cast<float>(904 + j) + 0.5f) << j;
    // scope returns false when nothing has been written since the last read.
    EXPECT_FALSE(t.reader.scope(scope));  // nothing new
    const auto p = t.reader.take_peaks();
    EXPECT_EQ(p.channels, 2u);
    // Per-channel peaks are 4999 on the left and 5000 on the right, the largest of each channel.
    EXPECT_EQ(p.first, 4999.0f);
    EXPECT_EQ(p.second, 5000.0f);
}

// Three mono blocks of 1500 samples give 4500 in all, so the window holds samples 404 through
// 4499, oldest first.
TEST_F(TelemetryTest, ScopeWrapsAcrossBlocksOldestFirst) {
    for (int block = 0; block < 3; ++block) {
        std::vector<float> mono(1500);
        for (int i = 0; i < 1500; ++i) mono[i] = static_cast<float>(block * 1500 + i);
        std::array<std::span<const float>, 1> ch{mono};
        t.tap.write_block(engine, std::span<const std::span<const float>>(ch));
    }
    EXPECT_TRUE(t.reader.scope(scope));
    EXPECT_EQ(t.reader.seen(), 4500u);
    for (int j = 0; j < 4096; ++j) ASSERT_EQ(scope[j], static_cast<float>(404 + j));
    EXPECT_EQ(t.reader.debug_text(), "TelemetryReader { base: 0, seen: 4500 }");
}

TEST_F(TelemetryTest, MonoOutputIsItsOwnMixWithOnePeak) {
    std::vector<float> mono{0.5f, -0.25f, NaN};
    float* chans[2] = {mono.data(), nullptr};
    // With one channel the samples are their own mix and land at the end of the window, positions
    // 4093 to 4095.
    t.tap.write_block(engine, Outputs{{chans[0], nullptr}, 1, 3});
    EXPECT_TRUE(t.reader.scope(scope));
    EXPECT_EQ(scope[4093], 0.5f);
    EXPECT_EQ(scope[4094], -0.25f);
    // The scope keeps the NaN, while the peak skips it.
    EXPECT_TRUE(std::isnan(scope[4095]));
    const auto p = t.reader.take_peaks();
    EXPECT_EQ(p.channels, 1u);
    EXPECT_EQ(p.first, 0.5f);
    EXPECT_EQ(p.second, 0.0f);
}

// Peaks hold the running maximum until they are taken. On the left, the maximum of 0.25, 0.5 and
// 0.375 is 0.5, with the NaN skipped; on the right it is 0.75.
TEST_F(TelemetryTest, PeaksMergeUntilTakenThenRestart) {
    write({0.25f, -0.5f}, {0.125f, 0.0f});
    write({0.375f, NaN}, {-0.75f, 0.0f});
    auto p = t.reader.take_peaks();
    EXPECT_EQ(p.first, 0.5f);
    EXPECT_EQ(p.second, 0.75f);
    p = t.reader.take_peaks();
    // After a take the peaks restart at zero, but the channel count stays 2.
    EXPECT_EQ(p.channels, 2u);
    EXPECT_EQ(p.first, 0.0f);
    EXPECT_EQ(p.second, 0.0f);
}

TEST_F(TelemetryTest, DifferingLengthsUseTheShortestAndNoChannelSkipsTheOutputs) {
    // The shortest channel has one frame, so one sample is written: the mix (1 + -1) / 2 = 0.
    write({1.0f, 1.0f, 1.0f}, {-1.0f});  // one frame counts: mix 0, peaks 1 and 1
    EXPECT_EQ(t.reader.written(), 1u);
    // With no channels nothing is written, and the peaks from the earlier block are kept.
    t.tap.write_block(engine, std::span<const std::span<const float>>());
    EXPECT_EQ(t.reader.written(), 1u);
    EXPECT_EQ(t.reader.take_peaks().channels, 2u);  // kept from the earlier block
}

TEST_F(TelemetryTest, EngineScopeReplacesTheMix) {
    const std::vector<float> samples{9.0f, 8.0f};
    engine.scope_runs = {samples, std::span<const float>()};
    write({1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f});
    // Two engine samples are written instead of the three mix frames.
    EXPECT_EQ(t.reader.written(), 2u);
    t.reader.scope(scope);
    EXPECT_EQ(scope[4094], 9.0f);
    EXPECT_EQ(scope[4095], 8.0f);
    EXPECT_EQ(t.reader.take_peaks().first, 1.0f);  // peaks still come from the outputs

    engine.scope_runs = {std::span<const float>()};  // an empty run still counts as engine scope
    write({5.0f}, {5.0f});
    EXPECT_EQ(t.reader.written(), 2u);
}

TEST_F(TelemetryTest, MetersAndValuesRoundTrip) {
    // Magnitudes come back per pair. Pair 0 gives 0.5 and 0.25, pair 1's NaN reads 0, and pair 3's
    // -INF reads INF. Pair 2 was never reported, and pair 4's 9.0 values do not come back, so both
    // read zero.
    engine.meter_calls = {{0, -0.5f, 0.25f}, {3, 1.5f, -INF}, {4, 9.0f, 9.0f}, {1, NaN, 0.125f}};
    engine.value_calls = {{0, -6.0f}, {15, NaN}, {16, 1.0f}};
    write({}, {});
    const std::array<MeterPair, 5> expect{{{0.5f, 0.25f}, {0.0f, 0.125f}, {0, 0}, {1.5f, INF}, {0, 0}}};
    for (std::uint32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const auto m = t.reader.take_engine_peaks(i);
        EXPECT_EQ(m.first, expect[i].first);
        EXPECT_EQ(m.second, expect[i].second);
    }
    // take_engine_peaks clears what it returns.
    EXPECT_EQ(t.reader.take_engine_peaks(0).first, 0.0f);  // taken
    const auto v = t.reader.engine_values();
    EXPECT_EQ(v[0], -6.0f);
    EXPECT_TRUE(std::isnan(v[15]));
    EXPECT_EQ(v[1], 0.0f);
}

TEST(TelemetryFrame, CapacityLimits) {
    // MAX_FRAME itself is accepted, while one word more throws the message below.
    EXPECT_NO_THROW((void)telemetry_with_frame(MAX_FRAME));
    try {
        (void)telemetry_with_frame(MAX_FRAME + 1);
        FAIL() << "no stop";
    } catch (const base::Invariant& e) {
        EXPECT_EQ(std::string(e.what()), "a frame of 65537 words is over MAX_FRAME");
    }
    // Without a frame area, poll_frame stays false even when the engine offers words.
    auto none = telemetry();
    fakes::FrameEngine e;
    e.frame_words = {1, 2, 3};
    for (int i = 0; i < 3; ++i) {
        none.tap.write_block(e, std::span<const std::span<const float>>());
        EXPECT_FALSE(none.reader.poll_frame());
    }
}

TEST(TelemetryFrame, FramesAlternateBuffersAndAreTakenOnce) {
    auto t = telemetry_with_frame(4);
    EXPECT_EQ(t.reader.frame_capacity(), 4u);
    EXPECT_FALSE(t.reader.poll_frame());
    fakes::FrameEngine e;
    for (std::uint32_t k = 1; k <= 5; ++k) {
        // Block k offers k + 1 words of value k, and any words past the capacity of 4 are dropped.
        e.frame_words = std::vector<std::uint32_t>(k + 1, k);  // the fifth is cut to 4 words
        t.tap.write_block(e, std::span<const std::span<const float>>());
        ASSERT_TRUE(t.reader.poll_frame()) << k;
        EXPECT_EQ(std::vector<std::uint32_t>(t.reader.frame().begin(), t.reader.frame().end()),
                  std::vector<std::uint32_t>(std::min<std::uint32_t>(k + 1, 4), k));
        // Each frame can be taken only once; a second poll_frame without a new block returns
        // false.
        EXPECT_FALSE(t.reader.poll_frame());
    }
}

TEST(TelemetryReaderOver, CapacityFromTheBlockAndItsRoom) {
    struct Case {
        const char* name;
        std::size_t len, base;
        std::uint32_t word;
        std::size_t expect;
    };
    // With 20 words past FIXED_WORDS after the base, both the fits and room limits cases give 10,
    // even when the stored word asks for 50; with no spare words, or a block shorter than
    // FIXED_WORDS, the capacity is 0.
    const Case cases[] = {
        {"fits", FIXED_WORDS + 20, 0, 10, 10},          {"room limits", FIXED_WORDS + 20, 0, 50, 10},
        {"shifted base", FIXED_WORDS + 30, 10, 50, 10}, {"no room", FIXED_WORDS, 0, 5, 0},
        {"too short", FIXED_WORDS - 3, 0, 5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto words = std::make_unique<ondrel_bridge::words::AtomicWords>(c.len);
        // The capacity word at base + FRAME_CAP is stored only when that index exists in the
        // block; the short cases leave it unset.
        if (c.len > c.base + FRAME_CAP) words->store(c.base + FRAME_CAP, c.word);
        const auto r = TelemetryReader::over(std::move(words), c.base);
        EXPECT_EQ(r.frame_capacity(), c.expect);
    }
}

}  // namespace
