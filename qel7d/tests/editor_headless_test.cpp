// The instrument's editor state and faceplate driven without a window: scripted gestures and host
// automation, frames written as pictures beside the test binary for looking at.
#include <gtest/gtest.h>

#include "ondrel/editor/tests/headless.h"
#include "qel7d/plugin_ui.h"

namespace {

const ondrel::plugin::PluginUi& INSTRUMENT = qel7d::plugin_ui();

TEST(InstrumentEditorHeadless, ScriptedGesturesAndAutomation) {
    for (const float zoom : {1.0f, 2.0f}) {
        SCOPED_TRACE(zoom);
        ondrel_test::HeadlessRun run(INSTRUMENT, zoom);
        const auto pictures = run.run(300, 100, zoom == 1.0f ? "instrument_1x" : "instrument_2x");
        ASSERT_EQ(pictures.size(), 3u);
        for (const auto& p : pictures) EXPECT_FALSE(p.empty());
        EXPECT_FALSE(run.state().model().any_gesture_open());
        EXPECT_EQ(run.frame().width(), static_cast<std::uint32_t>(1060 * zoom));
    }
}

}  // namespace
