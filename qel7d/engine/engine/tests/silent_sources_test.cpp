// A voice whose four sources are all at level 0 (a patch the faceplate can make) feeds its filter
// exactly 0, and the filter's memories ring down. Without flush-to-zero they end in subnormal
// numbers and stay there, which makes every step slow; the plug-in renders every block under
// flush-to-zero and denormals-are-zero (the shell's process guard), where they reach 0 instead.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "base/fp_mode.h"
#include "qel7d/engine/engine/tests/fixture.h"

namespace {

using namespace qel7d_engine;
using params::ParamId;
using NoteEvent = ondrel_bridge::note::NoteEvent;

// Filter memories of layer 1 that hold a subnormal number after each block, summed over the
// render: a held note that sounds, then every source level at 0 for a second.
std::size_t subnormal_memories(bool guarded) {
    auto a = *bridge::Qel7dEngine::create(qel7d_engine::testing::RATE);
    a.reset();
    engine::Engine& e = a.engine();
    e.set_param(params::clap_id_of(0, ParamId::ENV2_SUSTAIN), 1.0f);
    a.note(NoteEvent::note_on(0, 48, 0.8f));
    std::size_t count = 0;
    for (int block = 0; block < 200; ++block) {
        if (block == 10) {
            for (ParamId p : {ParamId::OSC1_LEVEL, ParamId::OSC2_LEVEL, ParamId::SUB_LEVEL, ParamId::NOISE_LEVEL})
                e.set_param(params::clap_id_of(0, p), 0.0f);
        }
        {
            std::optional<base::DenormalGuard> fp;
            if (guarded) fp.emplace();
            qel7d_engine::testing::AdapterTest::render_into(a, {256});
        }
        for (std::size_t b = 0; b < synth::BANK_COUNT; ++b) {
            const auto& f = e.synth(0).bank(b).state().filter;
            for (const auto* m : {&f.filter_s1, &f.filter_s2, &f.filter_s3, &f.filter_s4})
                for (float x : *m) count += std::fpclassify(x) == FP_SUBNORMAL;
        }
    }
    return count;
}

TEST(SilentSourcesTest, FilterMemoriesReachZeroUnderTheProcessGuard) {
    EXPECT_GT(subnormal_memories(false), 0u);  // the ringing this guards against does happen
    EXPECT_EQ(subnormal_memories(true), 0u);
}

}  // namespace
