// Layer 2 switched off while it sounds fades out, and comes back silent: no click, no ghost notes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "qel7d/engine/engine/tests/fixture.h"

namespace qel7d_engine::testing {
namespace {

using params::ParamId;

constexpr std::uint32_t LAYER2_ON = 377;

float peak_of(const std::vector<float>& v, std::size_t from, std::size_t to) {
    float p = 0.0f;
    for (std::size_t i = from; i < to; ++i) p = std::max(p, std::fabs(v[i]));
    return p;
}

using Layer2SwitchTest = AdapterTest;

TEST_F(Layer2SwitchTest, OffFadesOutAndOnComesBackWithoutTheReleasedNote) {
    adapter_.set_param(layer_id(0, ParamId::LAYER_MUTE), 1.0f);  // only layer 2 is heard
    adapter_.set_param(LAYER2_ON, 1.0f);
    note_on(57);
    const Stereo held = render({4800});
    const float level = peak_of(held.left, 2400, 4800);
    ASSERT_GT(level, 0.01f);

    adapter_.set_param(LAYER2_ON, 0.0f);
    const Stereo off = render({48, 14400});
    // Still sounding right after the switch (a fade, not a cut), silent once the ramp has ended.
    EXPECT_GT(peak_of(off.left, 0, 48), 0.3f * level);
    EXPECT_EQ(peak_of(off.left, 9600, off.left.size()), 0.0f);
    EXPECT_EQ(active_voices(1), 0u);

    note_off(57);
    adapter_.set_param(LAYER2_ON, 1.0f);
    const Stereo on = render({4800});
    EXPECT_EQ(peak_of(on.left, 0, on.left.size()), 0.0f);
    EXPECT_EQ(active_voices(1), 0u);
}

TEST_F(Layer2SwitchTest, OnAgainWhileFadingStartsSilent) {
    adapter_.set_param(layer_id(0, ParamId::LAYER_MUTE), 1.0f);
    adapter_.set_param(LAYER2_ON, 1.0f);
    note_on(57);
    render({4800});
    adapter_.set_param(LAYER2_ON, 0.0f);
    render({96});
    note_off(57);
    adapter_.set_param(LAYER2_ON, 1.0f);
    note_on(60);
    EXPECT_EQ(active_voices(1), 1u);
    render({4800});
    EXPECT_EQ(held_voices(1), 1u);
}

}  // namespace
}  // namespace qel7d_engine::testing
