// Solo mode with the stack width changed while a key is held: nothing left hanging when the keys
// go up, and a widened legato stack as loud as before.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "qel7d/engine/engine/tests/fixture.h"

namespace qel7d_engine::testing {
namespace {

using params::ParamId;

class SoloWidthTest : public AdapterTest {
protected:
    void solo(bool legato, float width_index) {
        set(ParamId::VOICE_MODE, 1.0f);
        set(ParamId::LEGATO, legato ? 1.0f : 0.0f);
        set(ParamId::STACK_WIDTH, width_index);
    }
    void set(ParamId id, float v) { adapter_.set_param(layer_id(0, id), v); }
    std::string gates() {
        const auto& v = engine().synth(0).voices();
        std::string s;
        for (std::size_t i = 0; i < 4; ++i) s += v.active()[i] != 0 && v.gate()[i] != 0 ? '1' : '0';
        return s;
    }
    float rms(std::size_t frames) {
        const Stereo out = render({frames});
        double sum = 0.0;
        for (float x : out.left) sum += static_cast<double>(x) * x;
        return static_cast<float>(std::sqrt(sum / static_cast<double>(frames)));
    }
};

TEST_F(SoloWidthTest, NarrowingWhileHeldLeavesNothingGated) {
    for (bool legato : {false, true}) {
        SCOPED_TRACE(legato ? "legato" : "retrigger");
        adapter_.reset();
        solo(legato, 2.0f);  // 4 voices
        note_on(60);
        render({256});
        EXPECT_EQ(gates(), "1111");
        set(ParamId::STACK_WIDTH, 0.0f);  // 1 voice: the others are released at once
        EXPECT_EQ(gates(), "1000");
        note_off(60);
        EXPECT_EQ(gates(), "0000");

        set(ParamId::STACK_WIDTH, 2.0f);
        note_on(60);
        note_on(64);
        set(ParamId::STACK_WIDTH, 0.0f);
        note_off(64);
        note_off(60);
        EXPECT_EQ(gates(), "0000");
    }
}

TEST_F(SoloWidthTest, WideningInLegatoStartsTheAddedVoicesAtTheHeldKey) {
    solo(true, 0.0f);
    note_on(60);
    render({4800});
    const float single = rms(4800);
    set(ParamId::STACK_WIDTH, 2.0f);
    EXPECT_EQ(gates(), "1111");
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(engine().synth(0).voices().key()[i], 60);
    render({4800});
    const float widened = rms(4800);
    note_on(64);  // a legato note glides all four
    render({4800});
    const float after_legato = rms(4800);
    // Four voices at 1/sqrt(4) sum to about the level of one; a silent three would be -6 dB.
    EXPECT_GT(widened, 0.75f * single);
    EXPECT_GT(after_legato, 0.75f * single);
}

}  // namespace
}  // namespace qel7d_engine::testing
