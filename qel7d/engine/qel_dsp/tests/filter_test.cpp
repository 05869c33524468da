/*
 * Tests VoiceFilter, which holds per-lane coefficients (filter_g, filter_k, filter_drive), four
 * stage states s1 to s4 and four ratios t1 to t4; step produces one sample, and ramp moves the
 * coefficients by their step values. The checks cover a hand-worked step in every mode and slope,
 * and bit equality with ref::filter_lane on random coefficients and non-finite input. They also
 * cover containment of non-finite values, silence, DC settling, saturation, ramping and clearing.
 * Later tests require the narrow, wide and half-lane paths to agree bit for bit, and kernels::step
 * and kernels::run to keep those bits when caller work runs in their gaps.
 */
#include "qel7d/engine/qel_dsp/voice_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "korvane-dsp/cpu_features.h"
#include "qel7d/engine/qel_dsp/tests/reference.h"
#include "qel7d/engine/qel_dsp/voice_filter_kernels.h"

namespace {

using namespace qel7d_engine::qel_dsp::filter;
using qel7d_engine::qel_dsp::HIGH_HALF;
using qel7d_engine::qel_dsp::LOW_HALF;

// One mode and slope pairing, with the lane output the worked example should give after one step.
struct ModeCase {
    const char* name;
    FilterMode mode;
    bool slope24;
    float want;
};

// Every lane gets the same coefficients, nonzero states and ratios below 1, so a single step
// starts from a non-trivial state.
VoiceFilter worked_example() {
    VoiceFilter f;
    f.filter_g.fill(0.3f);
    f.filter_k.fill(0.5f);
    f.filter_drive.fill(1.0f);
    f.filter_s1.fill(0.1f);
    f.filter_s2.fill(0.05f);
    f.filter_s3.fill(-0.02f);
    f.filter_s4.fill(0.03f);
    f.filter_t1.fill(0.9f);
    f.filter_t2.fill(0.95f);
    f.filter_t3.fill(0.97f);
    f.filter_t4.fill(0.99f);
    return f;
}

TEST(VoiceFilterTest, WorkedExample) {
    // Notch expects the same output at both slopes, while the other modes differ between 12 and
    // 24.
    const ModeCase cases[] = {
        {"LP 24", FilterMode::Lp, true, 0.023320f},       {"LP 12", FilterMode::Lp, false, 0.072575f},
        {"HP 24", FilterMode::Hp, true, 0.112763f},       {"HP 12", FilterMode::Hp, false, 0.009329f},
        {"BP 24", FilterMode::Bp, true, 0.321707f},       {"BP 12", FilterMode::Bp, false, 0.106674f},
        {"Notch 24", FilterMode::Notch, true, 0.081904f}, {"Notch 12", FilterMode::Notch, false, 0.081904f}};
    Lane8 in;
    in.fill(0.2f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VoiceFilter f = worked_example();
        f.filter_mode = c.mode;
        f.filter_slope24 = c.slope24;
        Lane8 out;
        f.step(in, out);
        // All lanes hold the same values, so checking lane 6 alone is enough.
        EXPECT_NEAR(out[6], c.want, 1.5e-6f);
        // States and ratios are the same whatever the mode.
        EXPECT_NEAR(f.filter_s1[6], 0.151824f, 1e-6f);
        EXPECT_NEAR(f.filter_s2[6], 0.095150f, 1e-6f);
        EXPECT_NEAR(f.filter_s3[6], 0.035469f, 1e-6f);
        EXPECT_NEAR(f.filter_s4[6], 0.016641f, 1e-6f);
        EXPECT_NEAR(f.filter_t1[6], 0.988312f, 1e-6f);
        EXPECT_NEAR(f.filter_t2[6], 0.994749f, 1e-6f);
        EXPECT_NEAR(f.filter_t3[6], 0.998248f, 1e-6f);
        EXPECT_NEAR(f.filter_t4[6], 0.999980f, 1e-6f);
    }
}

TEST(VoiceFilterTest, MatchesScalarReferenceBitForBit) {
    // A fixed seed, printed with any failure, lets a failing trial be replayed.
    constexpr std::uint32_t seed = 0xF117E401u;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    for (int trial = 0; trial < 400; ++trial) {
        VoiceFilter f;
        // The mode cycles every trial and the slope flips every four, so each block of eight
        // trials covers all eight pairings.
        f.filter_mode = static_cast<FilterMode>(trial % 4);
        f.filter_slope24 = (trial / 4) % 2 == 0;
        ref::FilterLane lanes[8];
        for (std::size_t i = 0; i < 8; ++i) {
            f.filter_g[i] = uni(0.00001f, 0.999f);
            f.filter_k[i] = uni(0.0f, 4.2f);
            f.filter_drive[i] = uni(0.0f, 8.0f);
            // Each reference lane copies that lane's coefficients and starts with zero states and
            // ratios of 1; the first sample's bit check needs a fresh VoiceFilter to start the
            // same way.
            lanes[i] = {f.filter_g[i], f.filter_k[i], f.filter_drive[i], {}, {}};
            for (int j = 0; j < 4; ++j) lanes[i].t[j] = 1.0f;
        }
        for (int n = 0; n < 64; ++n) {
            Lane8 in, out;
            for (std::size_t i = 0; i < 8; ++i) in[i] = uni(-3.0f, 3.0f);
            // Sample 5 feeds NaN and sample 9 infinity into one lane each, the lanes shifting with
            // the trial, so the reference must also match how non-finite input is absorbed over
            // the later samples.
            if (n == 5) in[trial % 8] = std::numeric_limits<float>::quiet_NaN();
            if (n == 9) in[(trial + 3) % 8] = std::numeric_limits<float>::infinity();
            f.step(in, out);
            for (std::size_t i = 0; i < 8; ++i) {
                const float want = ref::filter_lane(lanes[i], in[i], trial % 4, (trial / 4) % 2 == 0);
                // A NaN output matches when the reference is NaN too, whatever the payload bits.
                ASSERT_TRUE(ref::same_bits(out[i], want) || (std::isnan(out[i]) && std::isnan(want)))
                    << "trial " << trial << " sample " << n << " lane " << i;
                // One stage state and one ratio are checked each sample, so state drift shows up
                // even while the output still agrees.
                ASSERT_TRUE(ref::same_bits(f.filter_s4[i], lanes[i].s[3]));
                ASSERT_TRUE(ref::same_bits(f.filter_t2[i], lanes[i].t[1]));
            }
        }
    }
}

TEST(VoiceFilterTest, NonFiniteInputNeverPoisonsTheState) {
    VoiceFilter f;
    f.filter_g.fill(0.2f);
    f.filter_k.fill(3.9f);
    Lane8 in, out;
    in.fill(0.5f);
    // Ten samples at high resonance build up state before the non-finite input arrives.
    for (int n = 0; n < 10; ++n) f.step(in, out);
    in[1] = std::numeric_limits<float>::quiet_NaN();
    in[2] = std::numeric_limits<float>::infinity();
    f.step(in, out);
    for (const Lane8* s : {&f.filter_s1, &f.filter_s2, &f.filter_s3, &f.filter_s4, &f.filter_t1, &f.filter_t2,
                           &f.filter_t3, &f.filter_t4})
        for (float v : *s) EXPECT_TRUE(std::isfinite(v));
    // A non-finite coefficient is contained too, and the lane recovers once it is finite again.
    f.filter_g[3] = std::numeric_limits<float>::quiet_NaN();
    in.fill(0.5f);
    f.step(in, out);
    // The lane with the NaN coefficient is reset to the cleared values, zero state and unit ratio,
    // the same values clear_state gives.
    EXPECT_EQ(f.filter_s1[3], 0.0f);
    EXPECT_EQ(f.filter_t2[3], 1.0f);
    f.filter_g[3] = 0.2f;
    // After ten steps with a finite coefficient, every output, lane 3 included, is finite again.
    for (int n = 0; n < 10; ++n) f.step(in, out);
    for (float v : out) EXPECT_TRUE(std::isfinite(v));
}

TEST(VoiceFilterTest, SilenceDcAndRamp) {
    VoiceFilter f;
    Lane8 zero{}, out;
    f.step(zero, out);
    // A fresh filter fed zeros gives exact zeros.
    for (float v : out) EXPECT_EQ(v, 0.0f);
    // k = 0, small DC input: LP 24 settles at drive x input, HP at 0.
    f.filter_g.fill(0.05f);
    f.filter_drive.fill(2.0f);
    Lane8 in;
    in.fill(0.001f);
    // The copy shares the coefficients and the fresh state, so only the mode differs.
    VoiceFilter hp = f;
    hp.filter_mode = FilterMode::Hp;
    Lane8 hp_out;
    // 4000 steps at g = 0.05 give the stages time to settle on the DC level.
    for (int n = 0; n < 4000; ++n) {
        f.step(in, out);
        hp.step(in, hp_out);
    }
    EXPECT_NEAR(out[0], 0.002f, 1e-6f);
    EXPECT_NEAR(hp_out[0], 0.0f, 1e-6f);
    // A large stage input saturates at the clamp.
    VoiceFilter big;
    big.filter_g.fill(0.999f);
    in.fill(100.0f);
    big.step(in, out);
    // Beyond the clamp the ratio is the clamped output over the stage input; with 100 in, t1 is
    // 0.999281526 / 100.
    EXPECT_NEAR(big.filter_t1[0], 0.999281526f / 100.0f, 1e-8f);
    // Ramp: one step per base frame.
    f.filter_g_step.fill(0.01f);
    f.filter_k_step.fill(0.5f);
    f.filter_drive_step.fill(-0.25f);
    // One ramp adds each step once: g 0.05 + 0.01 = 0.06, k 0 + 0.5 = 0.5 and drive 2 - 0.25 =
    // 1.75.
    f.ramp();
    EXPECT_FLOAT_EQ(f.filter_g[4], 0.06f);
    EXPECT_EQ(f.filter_k[4], 0.5f);
    EXPECT_EQ(f.filter_drive[4], 1.75f);
    // Clearing zeroes the stage states and sets the ratios back to 1.
    f.clear_state();
    EXPECT_EQ(f.filter_s2[4], 0.0f);
    EXPECT_EQ(f.filter_t3[4], 1.0f);
}

}  // namespace

// The eight-lane path and each half run alone give the two-half four-lane path's bits in every
// mode, on ordinary values and on the edges (saturation, non-finite input, huge resonance), sample
// after sample. A half run alone leaves the other half's state untouched.
TEST(VoiceFilterTest, EveryPathGivesTheNarrowPathsBits) {
    // The wide path needs AVX2, so its checks run only where the CPU reports it.
    const bool avx2 = korvane_dsp::cpu::has_avx2();
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> uni(-1.0f, 1.0f);
    // Edge inputs: signed zeros, values far past saturation, both infinity and NaN, a subnormal
    // and a plain 5.
    const float special[] = {
        0.0f,   -0.0f, 1e30f, -1e30f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
        1e-40f, 5.0f};
    // Two filters agree on a lane when the last stage state, the first ratio and the ramped g all
    // match bit for bit.
    const auto same = [](const VoiceFilter& x, const VoiceFilter& y, std::size_t i) {
        return ref::same_bits(x.filter_s4[i], y.filter_s4[i]) && ref::same_bits(x.filter_t1[i], y.filter_t1[i]) &&
               ref::same_bits(x.filter_g[i], y.filter_g[i]);
    };
    for (FilterMode mode : {FilterMode::Lp, FilterMode::Hp, FilterMode::Bp, FilterMode::Notch}) {
        for (bool slope24 : {false, true}) {
            VoiceFilter narrow;
            for (std::size_t i = 0; i < 8; ++i) {
                // g stays in [0.001, 0.991), k reaches up to 4.2 for huge resonance, and a tiny
                // g_step makes each ramp nudge g.
                narrow.filter_g[i] = 0.001f + 0.99f * std::fabs(uni(gen));
                narrow.filter_k[i] = 4.2f * std::fabs(uni(gen));
                narrow.filter_drive[i] = 0.1f + 4.0f * std::fabs(uni(gen));
                narrow.filter_g_step[i] = 1e-7f * uni(gen);
            }
            narrow.filter_mode = mode;
            narrow.filter_slope24 = slope24;
            narrow.wide = false;
            // Same coefficients, but the wide flag selects the eight-lane path.
            VoiceFilter wide = narrow;
            wide.wide = true;
            // Low half then high half, each alone, in SSE2 and (where it runs) AVX2.
            VoiceFilter halves[2] = {narrow, wide};
            for (int n = 0; n < 2000; ++n) {
                Lane8 in, a, b, c[2];
                // Every 97th sample feeds special values, rotated per lane: at n = 97, lane i gets
                // special[(1 + i) % 8].
                for (std::size_t i = 0; i < 8; ++i) in[i] = n % 97 == 0 ? special[(n / 97 + i) % 8] : 3.0f * uni(gen);
                narrow.step(in, a);
                // Ramping every sample, not once per frame, keeps g moving, so any ramp mismatch
                // shows at once.
                narrow.ramp();
                if (avx2) {
                    wide.step(in, b);
                    wide.ramp();
                }
                for (std::size_t k = 0; k < (avx2 ? 2u : 1u); ++k) {
                    // A snapshot taken before the low-half step lets the check below prove that
                    // lanes 4 to 7 were not touched.
                    const VoiceFilter before_low = halves[k];
                    halves[k].step(in, c[k], LOW_HALF);
                    halves[k].ramp(LOW_HALF);
                    for (std::size_t i = 4; i < 8; ++i) ASSERT_TRUE(same(halves[k], before_low, i)) << "sample " << n;
                    // The high half then steps on the same input, completing the sample for all
                    // eight lanes.
                    halves[k].step(in, c[k], HIGH_HALF);
                    halves[k].ramp(HIGH_HALF);
                }
                for (std::size_t i = 0; i < 8; ++i) {
                    SCOPED_TRACE(::testing::Message() << "mode " << static_cast<int>(mode) << " slope24 " << slope24
                                                      << " sample " << n << " lane " << i);
                    // The narrow full step is the baseline; the half runs and the wide path must
                    // all match its output and state.
                    ASSERT_TRUE(ref::same_bits(a[i], c[0][i]) && same(narrow, halves[0], i));
                    if (avx2) {
                        ASSERT_TRUE(ref::same_bits(a[i], b[i]) && same(narrow, wide, i));
                        ASSERT_TRUE(ref::same_bits(a[i], c[1][i]) && same(narrow, halves[1], i));
                    }
                }
            }
        }
    }
}

namespace {

// Work for the gaps that records its calls and then spoils the input, as the next sample's sources do.
struct Recorder {
    // Gap indices, in the order the kernel passes them.
    std::vector<int>* calls;
    // The input buffer the kernel was given; after each gap it is filled with NaN, so any later
    // read would show in the output.
    Lane8* input;
    template <class V>
    void operator()(int k, V) const noexcept {
        calls->push_back(k);
        input->fill(std::numeric_limits<float>::quiet_NaN());
    }
};

}  // namespace

// With work in its gaps, every path gives the bits it gives without: the input is read before the
// first gap, and the work runs once per gap, in order, even where no lane is filtered.
TEST(VoiceFilterTest, WorkInTheGapsChangesNothing) {
    using qel7d_engine::qel_dsp::Halves;
    // Four gaps, indexed 0 to 3, each expected once and in order.
    const std::vector<int> in_order = {0, 1, 2, 3};
    for (bool wide : {false, true}) {
        if (wide && !korvane_dsp::cpu::has_avx2()) continue;
        // The full range, each half, and an empty range where no lane is filtered but the gaps
        // must still run.
        for (Halves hs : {Halves{0, 8}, LOW_HALF, HIGH_HALF, Halves{0, 0}}) {
            SCOPED_TRACE(::testing::Message() << "wide " << wide << " lanes " << hs.begin << ".." << hs.end);
            VoiceFilter plain = worked_example();
            plain.filter_k.fill(3.5f);
            plain.wide = wide;
            VoiceFilter gapped = plain;
            std::vector<int> calls;
            Lane8 spoiled;
            const Recorder rec{&calls, &spoiled};
            for (int n = 0; n < 50; ++n) {
                Lane8 in, a{}, b{};
                for (std::size_t i = 0; i < 8; ++i) in[i] = std::sin(0.3f * static_cast<float>(n + 7 * i));
                // Restore the input each sample, because the previous sample's gaps filled it with
                // NaN.
                spoiled = in;
                calls.clear();
                plain.step(in, a, hs);
                // The gapped step reads from spoiled, which the Recorder ruins in each gap;
                // matching plain's bits shows the input was read before the first gap.
                kernels::step(gapped, spoiled, b, hs, rec);
                ASSERT_EQ(calls, in_order);
                for (std::size_t i = 0; i < 8; ++i) {
                    ASSERT_TRUE(ref::same_bits(a[i], b[i])) << "sample " << n << " lane " << i;
                    ASSERT_TRUE(ref::same_bits(plain.filter_s3[i], gapped.filter_s3[i]));
                    ASSERT_TRUE(ref::same_bits(plain.filter_t4[i], gapped.filter_t4[i]));
                }
            }
        }
    }
}

namespace {

// A block's work around the filter that writes each sample's input in the gaps (as the bank's next
// sources do), keeps every output and logs the calls around the samples.
struct BlockLog {
    // Block size in base frames and samples per base frame.
    std::size_t frames, factor;
    // Buffer the kernel reads its input from; gap 2 writes the next sample's input here.
    Lane8* input;
    std::vector<Lane8>* outputs;
    // The kernel's output buffer, copied into outputs on each sample call.
    const Lane8* output;
    std::vector<std::string>* calls;
    // Count of inputs written so far, which is also the index of the sample that input feeds.
    int* written;

    void start_frame(std::size_t j) const { calls->push_back("start " + std::to_string(j)); }
    void next_frame(std::size_t j) const { calls->push_back("next " + std::to_string(j)); }
    void end_frame(std::size_t j) const { calls->push_back("end " + std::to_string(j)); }
    void sample(std::size_t, std::size_t) const { outputs->push_back(*output); }
    template <class V>
    void operator()(int k, V) const noexcept {
        // Only gap 2 supplies input; gaps 0, 1 and 3 do nothing.
        if (k != 2) return;
        ++*written;
        // Same formula as input_at, so the written-th write equals input_at(written).
        for (std::size_t i = 0; i < 8; ++i) (*input)[i] = std::sin(0.37f * static_cast<float>(*written + 5 * i));
    }
};

// Input of sample n, matching what BlockLog writes for that sample.
Lane8 input_at(int n) {
    Lane8 in;
    for (std::size_t i = 0; i < 8; ++i) in[i] = std::sin(0.37f * static_cast<float>(n + 5 * i));
    return in;
}

}  // namespace

// A block run gives the bits of one step per sample and one ramp per base frame, in every path,
// with the caller's work in the gaps of every sample but the block's last and its calls around
// the frames in order.
TEST(VoiceFilterTest, BlockRunIsOneStepPerSampleAndOneRampPerFrame) {
    using qel7d_engine::qel_dsp::Halves;
    // Five base frames of two samples each: ten samples.
    constexpr std::size_t FRAMES = 5, FACTOR = 2;
    for (bool wide : {false, true}) {
        if (wide && !korvane_dsp::cpu::has_avx2()) continue;
        for (Halves hs : {Halves{0, 8}, LOW_HALF, HIGH_HALF}) {
            SCOPED_TRACE(::testing::Message() << "wide " << wide << " lanes " << hs.begin << ".." << hs.end);
            VoiceFilter one = worked_example();
            one.filter_k.fill(3.5f);
            one.filter_g_step.fill(0.01f);
            one.filter_k_step.fill(-0.05f);
            one.filter_drive_step.fill(0.1f);
            one.filter_mode = FilterMode::Bp;
            one.wide = wide;
            VoiceFilter block = one;

            std::vector<Lane8> want;
            for (std::size_t n = 0; n < FRAMES * FACTOR; ++n) {
                Lane8 out{};
                one.step(input_at(static_cast<int>(n)), out, hs);
                want.push_back(out);
                // Ramp after each frame's last sample, that is after samples 1, 3, 5, 7 and 9.
                if (n % FACTOR == FACTOR - 1) one.ramp(hs);
            }

            // Sample 0's input is loaded here; the gaps supply only samples 1 to 9.
            Lane8 in = input_at(0), out{};
            std::vector<Lane8> got;
            std::vector<std::string> calls;
            int written = 0;
            const BlockLog log{FRAMES, FACTOR, &in, &got, &out, &calls, &written};
            kernels::run(block, in, out, hs, log);

            // Gaps run for every sample but the last, so ten samples give nine writes.
            EXPECT_EQ(written, static_cast<int>(FRAMES * FACTOR) - 1);
            const std::vector<std::string> order = {"start 0", "next 0",  "end 0",   "start 1", "next 1",
                                                    "end 1",   "start 2", "next 2",  "end 2",   "start 3",
                                                    "next 3",  "end 3",   "start 4", "end 4"};
            // Each frame has start and end calls, with next between them in every frame but the
            // last.
            EXPECT_EQ(calls, order);
            ASSERT_EQ(got.size(), want.size());
            // Outputs are compared only on the lanes the range filters.
            for (std::size_t n = 0; n < want.size(); ++n)
                for (std::size_t i = hs.begin; i < hs.end; ++i)
                    ASSERT_TRUE(ref::same_bits(got[n][i], want[n][i])) << "sample " << n << " lane " << i;
            // Coefficients and states must match on all eight lanes, those outside the range
            // included, which also confirms the number of ramps.
            for (const auto field : {&VoiceFilter::filter_g, &VoiceFilter::filter_k, &VoiceFilter::filter_drive,
                                     &VoiceFilter::filter_s1, &VoiceFilter::filter_s4, &VoiceFilter::filter_t3})
                for (std::size_t i = 0; i < 8; ++i) ASSERT_TRUE(ref::same_bits((block.*field)[i], (one.*field)[i]));
        }
    }
}
