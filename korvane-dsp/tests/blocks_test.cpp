/*
 * Checks each routine in blocks against a plain scalar loop, bit for bit, over generated blocks of
 * every length from 0 to 19. peak and all_zero are compared directly on each block. scale and
 * scale_finite are run at three gains chosen to hit signed zeros, overflow and inf times zero.
 */
#include "korvane-dsp/blocks.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

namespace blocks = korvane_dsp::blocks;

// Compares representations, so +0 and -0 differ, and two NaNs match only when their payloads
// match.
bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// Blocks of every length up to 19 (whole vectors and every tail), drawn from ordinary values and
// the awkward ones: both zeros, a subnormal, infinities, NaN, values that overflow when scaled.
std::vector<std::vector<float>> cases() {
    const float special[] = {0.0f,
                             -0.0f,
                             1e-40f,
                             -0.75f,
                             3.0e38f,
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN()};
    // A fixed seed makes the same cases on every run.
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> uni(-2.0f, 2.0f);
    std::vector<std::vector<float>> out;
    for (std::size_t n = 0; n < 20; ++n) {
        for (int variant = 0; variant < 40; ++variant) {
            std::vector<float> x(n);
            // About one value in four comes from the special table, the rest from the range -2 to
            // 2.
            for (float& v : x) v = gen() % 4 == 0 ? special[gen() % 8] : uni(gen);
            // The first two variants of each length are all +0 or all -0, so all_zero and peak see
            // signed zeros.
            if (variant < 2) std::fill(x.begin(), x.end(), variant == 0 ? 0.0f : -0.0f);
            out.push_back(x);
        }
    }
    return out;
}

TEST(Blocks, EachGivesWhatItsPlainLoopGives) {
    for (const std::vector<float>& x : cases()) {
        // The reference starts from +0 and NaN never compares greater, so an all -0 block gives +0
        // and NaNs are skipped.
        float peak = 0.0f;
        bool zero = true;
        for (float v : x) {
            const float a = std::fabs(v);
            if (a > peak) peak = a;
            zero = zero && v == 0.0f;
        }
        ASSERT_TRUE(same_bits(blocks::peak(x), peak));
        ASSERT_EQ(blocks::all_zero(x), zero);

        // -0 times infinity gives NaN, and 1e30 times 3e38 overflows to infinity.
        for (float g : {0.5f, -0.0f, 1e30f}) {
            std::vector<float> plain = x, plain_finite = x, fast = x, fast_finite = x;
            for (float& v : plain) v *= g;
            for (float& v : plain_finite) {
                const float y = v * g;
                v = std::isfinite(y) ? y : 0.0f;
            }
            blocks::scale(fast, g);
            blocks::scale_finite(fast_finite, g);
            for (std::size_t i = 0; i < x.size(); ++i) {
                // Any NaN matches any NaN here, since NaN bits may differ between the two paths.
                ASSERT_TRUE(same_bits(fast[i], plain[i]) || (std::isnan(fast[i]) && std::isnan(plain[i])));
                // scale_finite must match exactly, because the reference replaces every non-finite
                // product with 0.
                ASSERT_TRUE(same_bits(fast_finite[i], plain_finite[i]));
            }
        }
    }
}

}  // namespace
