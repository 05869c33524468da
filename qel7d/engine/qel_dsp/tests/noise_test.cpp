/*
 * Tests the noise generator. For each factor, NoiseRate::at builds an output gain, a band-limit
 * flag with two Biquad sections, and three pink poles with gains; the table test pins these
 * values. RefLane models one PolyNoise lane: a xorshift step, a multiplied word split into four
 * signed 16-bit fields whose sum is scaled, then the optional biquads and the optional pink
 * filter. Other tests check seeding, repeatability, output range and level, and which state
 * set_rate and clear_filters reset.
 */
#include "qel7d/engine/qel_dsp/noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "qel7d/engine/qel_dsp/tests/reference.h"

namespace {

using namespace qel7d_engine::qel_dsp::noise;

struct DesignCase {
    std::uint64_t factor;
    float gain;
    bool band_limit;
    PinkPole pink[3];
};

TEST(NoiseRateTest, DesignTables) {
    // The gain is sqrt(factor / 2): sqrt 0.5, 1, sqrt 2 and 2; band limiting is on only at 4 and
    // 8.
    const DesignCase cases[] = {
        {1, std::sqrt(0.5f), false, {}},
        {2, 1.0f, false, {{0.99765f, 0.0990460f}, {0.963f, 0.2965164f}, {0.57f, 1.0526913f}}},
        {4, std::sqrt(2.0f), true, {{0.998801f, 0.050522f}, {0.980962f, 0.152566f}, {0.748755f, 0.615077f}}},
        {8, 2.0f, true, {{0.999398f, 0.025391f}, {0.990389f, 0.077020f}, {0.864374f, 0.332030f}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.factor);
        const NoiseRate r = NoiseRate::at(c.factor);
        EXPECT_EQ(r.factor, c.factor);
        EXPECT_EQ(r.gain, c.gain);
        EXPECT_EQ(r.band_limit != 0, c.band_limit);
        // At factor 1 the poles are the table rewarped by 0.5, which puts the first pole below the
        // table's.
        if (c.factor == 1) {
            const auto w = rewarp_pink(0.5);
            for (int j = 0; j < 3; ++j) EXPECT_EQ(r.pink[j].pole, w[j].pole);
            EXPECT_LT(r.pink[0].pole, PINK_POLES[0].pole);
            continue;
        }
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(r.pink[j].pole, c.pink[j].pole, 1e-6f);
            EXPECT_NEAR(r.pink[j].gain, c.pink[j].gain, 1e-6f);
        }
        // Factor 2 uses the table's poles unchanged and leaves the first section's b0 at zero.
        if (c.factor == 2) {
            for (int j = 0; j < 3; ++j) EXPECT_EQ(r.pink[j].pole, PINK_POLES[j].pole);
            EXPECT_EQ(r.sections[0].b0, 0.0f);
        }
    }
    // Ratio 1 gives the table back; the Butterworth sections have unit DC gain.
    const auto same = rewarp_pink(1.0);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(same[j].pole, PINK_POLES[j].pole, 1e-6f);
    // The DC gain of a biquad is (b0 + b1 + b2) / (1 + a1 + a2).
    for (const Biquad& b : NoiseRate::at(8).sections)
        EXPECT_NEAR((b.b0 + b.b1 + b.b2) / (1.0f + b.a1 + b.a2), 1.0f, 1e-4f);
    const Biquad lp = Biquad::lowpass(0.25, std::sqrt(0.5));
    EXPECT_NEAR(lp.b0, 0.2928932f, 1e-6f);  // K = 1: b0 = 1 / (2 + sqrt 2)
    // With K = 1 the a1 term cancels to zero.
    EXPECT_NEAR(lp.a1, 0.0f, 1e-7f);
}

// Scalar reference of one lane's step.
struct RefLane {
    // Generator state, seeded odd so the xorshift never reaches zero.
    std::uint64_t x;
    // Two delay states for each of the two sections.
    float band[4] = {};
    // One state per pink pole.
    float z[3] = {};
    float tick(const NoiseRate& r, bool pink) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // The output word is the state times a fixed multiplier; the state itself is left
        // unmultiplied.
        const std::uint64_t w = x * 0x2545F4914F6CDD1Dull;
        // The four signed 16-bit fields sum to a value from -131072 to 131068.
        const std::int32_t sum = static_cast<std::int16_t>(w) + static_cast<std::int16_t>(w >> 16) +
                                 static_cast<std::int16_t>(w >> 32) + static_cast<std::int16_t>(w >> 48);
        // 2^-16 maps the sum into [-2, 2) before the rate gain is applied.
        float v = (static_cast<float>(sum) * 0x1p-16f) * r.gain;
        if (r.band_limit != 0) {
            for (int s = 0; s < 2; ++s) {
                const Biquad& q = r.sections[s];
                // Transposed direct form II: the output comes from the first delay, then both
                // delays are updated from the input and the output.
                const float y = q.b0 * v + band[2 * s];
                band[2 * s] = (q.b1 * v - q.a1 * y) + band[2 * s + 1];
                band[2 * s + 1] = q.b2 * v - q.a2 * y;
                v = y;
            }
        }
        if (!pink) return v;
        for (int j = 0; j < 3; ++j) z[j] = r.pink[j].pole * z[j] + r.pink[j].gain * v;
        // The pink output mixes the three pole states with a share of the white input.
        return 0.11f * (((z[0] + z[1]) + z[2]) + 0.1848f * v);
    }
};

TEST(PolyNoiseTest, MatchesScalarReferenceBitForBit) {
    constexpr std::uint64_t seed = 0xB4A4C0DEull;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    for (std::uint64_t factor : {1u, 2u, 4u, 8u}) {
        PolyNoise n(seed);
        RefLane lanes[8];
        for (std::uint64_t k = 0; k < 8; ++k) {
            // Lanes differ by k + 1 times a fixed step, and OR-ing in 1 keeps each state odd and
            // nonzero.
            lanes[k].x = (seed * 0x2545F4914F6CDD1Dull + (k + 1) * 0x9E3779B1ull) | 1u;
            EXPECT_EQ(n.state[k], lanes[k].x);
            EXPECT_EQ(n.state[k] & 1u, 1u);
        }
        const NoiseRate r = NoiseRate::at(factor);
        n.set_rate(r);
        for (int s = 0; s < 3000; ++s) {
            // Pink turns on and off every 700 samples: 0 to 699 white, 700 to 1399 pink, and so
            // on.
            const bool pink = (s / 700) % 2 == 1;
            float out[8];
            n.tick(pink, out);
            for (int k = 0; k < 8; ++k)
                ASSERT_TRUE(ref::same_bits(out[k], lanes[k].tick(r, pink))) << "factor " << factor << " sample " << s;
        }
    }
}

TEST(PolyNoiseTest, SeedsRangeAndLevel) {
    PolyNoise a(42), b(42), c(43);
    float oa[8], ob[8], oc[8];
    double sum2 = 0.0;
    float lo = 0.0f, hi = 0.0f;
    for (int s = 0; s < 20000; ++s) {
        a.tick(false, oa);
        b.tick(false, ob);
        c.tick(false, oc);
        for (int k = 0; k < 8; ++k) {
            // Equal seeds give equal streams.
            ASSERT_EQ(oa[k], ob[k]);
            lo = std::min(lo, oa[k]);
            hi = std::max(hi, oa[k]);
            sum2 += oa[k] * oa[k];
        }
    }
    // Different seeds and different lanes diverge.
    EXPECT_NE(oa[0], oc[0]);
    EXPECT_NE(oa[0], oa[1]);
    EXPECT_GE(lo, -2.0f);
    // The largest field sum is 4 x 32767, so the output stays below about 1.99994.
    EXPECT_LE(hi, 4.0f * 32767.0f * 0x1p-16f);
    // Four uniform fields of variance 1/12 each (scaled by 2^-16 x 2^16 / 2): about 1/3.
    EXPECT_NEAR(sum2 / (20000.0 * 8), 1.0 / 3.0, 0.01);
    // The field sum reaches both ends only for extreme words; the formula's ends are exact.
    EXPECT_EQ(static_cast<float>(-131072) * 0x1p-16f, -2.0f);
}

TEST(PolyNoiseTest, RateChangeAndClear) {
    PolyNoise n(7);
    n.set_rate(NoiseRate::at(4));
    float out[8];
    for (int s = 0; s < 10; ++s) n.tick(true, out);
    const auto st = n.state;
    const float z = n.pink_z[1][3];
    // A new rate clears the band-limit states but keeps the pink states and the generator state.
    n.set_rate(NoiseRate::at(8));
    EXPECT_EQ(n.band[2][5], 0.0f);
    EXPECT_EQ(n.pink_z[1][3], z);
    EXPECT_EQ(n.state, st);
    // clear_filters resets the pink states as well, and still leaves the generator untouched.
    n.clear_filters();
    EXPECT_EQ(n.pink_z[1][3], 0.0f);
    EXPECT_EQ(n.state, st);
}

}  // namespace
