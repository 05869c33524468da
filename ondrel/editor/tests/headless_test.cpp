/*
 * Runs the headless script over the tiny product at two zooms and checks what a long session must
 * leave behind: pictures written, something painted, every gesture closed and paired in order,
 * every value within its spec, and no repaint once the editor is idle.
 */
#include "ondrel/editor/tests/headless.h"

#include <gtest/gtest.h>

namespace {

using namespace ondrel_test;
using ondrel_bridge::event::EventKind;

TEST(HeadlessTest, AScriptedSessionLeavesAConsistentEditor) {
    for (const float zoom : {1.0f, 1.5f}) {
        SCOPED_TRACE(zoom);
        HeadlessRun run(TINY, zoom);
        const auto pictures = run.run(300, 100, zoom == 1.0f ? "headless_tiny_1x" : "headless_tiny_1_5x");
        // 300 steps with a picture every 100 write at steps 100, 200 and 300; the last step is
        // step 300 itself, so there is no fourth picture.
        EXPECT_EQ(pictures.size(), 3u);
        for (const auto& p : pictures) EXPECT_FALSE(p.empty());
        EXPECT_GT(run.painted(), 0u);
        // Every gesture ended, every begin reached the audio side with its end.
        EXPECT_FALSE(run.state().model().any_gesture_open());
        int open = 0;
        for (const auto& e : run.log().sent) {
            if (e.kind == EventKind::GestureBegin) ++open;
            if (e.kind == EventKind::GestureEnd) --open;
            EXPECT_GE(open, 0);
        }
        EXPECT_EQ(open, 0);
        for (std::size_t p = 0; p < PARAM_COUNT; ++p)
            EXPECT_EQ(run.state().values()[p], SPECS[p].clamp(run.state().values()[p]));
        // Once everything is on screen, an idle editor paints nothing.
        run.tick(16);
        run.render();
        const std::size_t painted = run.painted();
        run.tick(16);
        run.render();
        EXPECT_EQ(run.painted(), painted);
    }
}

}  // namespace
