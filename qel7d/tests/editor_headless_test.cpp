// The instrument's editor state and faceplate driven without a window: scripted gestures and host
// automation, frames written as pictures beside the test binary for looking at.
#include <gtest/gtest.h>

#include "ondrel/tests/headless.h"
#include "qel7d/faceplate/faceplate.h"
#include "qel7d/params.h"
#include "qel7d/state.h"

namespace {

const ondrel::plugin::PluginUi INSTRUMENT{.vendor = "Korvane Labs",
                                          .product = "qel-7d",
                                          .version = "0.1.4",
                                          .display_name = "qel-7d",
                                          .params = qel7d::PARAMS,
                                          .factory_presets = {},
                                          .faceplate = &qel7d::faceplate::FACEPLATE,
                                          .state = &qel7d::state,
                                          .frame = 0,
                                          .id = "labs.korvane.qel7d",
                                          .features = {}};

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
