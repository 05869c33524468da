// A fingerprint of every sample of the random-patch renders: any change to the bank's arithmetic,
// however small, shows here. Changes made for speed must leave it as it is. With the idle half
// rendered as if it sounded, the normal path gives the fingerprint it had before halves could rest:
// the rest of an idle half is the only difference.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "korvane-dsp/cpu_features.h"
#include "qel7d/engine/bank/tests/random_patch.h"

namespace {

using namespace bank_test;

struct Fnv {
    std::uint64_t h = 0xcbf29ce484222325ull;
    void add(const std::vector<float>& samples) {
        for (float x : samples) {
            const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
            for (int k = 0; k < 4; ++k) {
                h ^= (bits >> (8 * k)) & 0xffu;
                h *= 0x100000001b3ull;
            }
        }
    }
};

enum class Isa { Sse2, Avx2 };

std::uint64_t render_hash(BankOptions options, Isa isa) {
    Fnv fnv;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        Rng r{std::mt19937_64(seed)};
        RandomPatch rp = random_patch(r, seed % 4 == 0);
        RenderBank bank(seed * 977, RATE, options);
        bank.set_envelopes(rp.e1, rp.e2, rp.patch.p.drift);
        bank.set_wide(isa == Isa::Avx2);
        Voices v;
        for (int block = 0; block < 300; ++block) {
            if (seed % 2 == 0) {
                play_chords(r, bank, v, block);
            } else {
                play(r, bank, v, false, 0.05f);
            }
            const Out out = render(bank, rp.patch.p, v, random_frames(r));
            fnv.add(out.l);
            fnv.add(out.r);
        }
    }
    return fnv.h;
}

// The four-lane filter runs on every machine; the eight-lane one where the processor has AVX2.
TEST(RenderHashTest, RandomPatchRendersAreUnchanged) {
    const BankOptions usual{}, reference{.reference = true}, no_half_skip{.skip_idle_half = false};
    EXPECT_EQ(render_hash(usual, Isa::Sse2), 0x94172c0d89826b65ull);
    EXPECT_EQ(render_hash(reference, Isa::Sse2), 0xae45c2eb15006fddull);
    EXPECT_EQ(render_hash(no_half_skip, Isa::Sse2), 0x8285012be5ce1ef6ull);
    if (korvane_dsp::cpu::has_avx2()) {
        EXPECT_EQ(render_hash(usual, Isa::Avx2), 0x94172c0d89826b65ull);
        EXPECT_EQ(render_hash(reference, Isa::Avx2), 0xae45c2eb15006fddull);
        EXPECT_EQ(render_hash(no_half_skip, Isa::Avx2), 0x8285012be5ce1ef6ull);
    }
}

}  // namespace
