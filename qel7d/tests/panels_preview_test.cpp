// The panel kit's dialogs open over the instrument's faceplate, written as pictures at zoom 1 and 2
// for looking at: the Copy Layer confirmation, and Save As with its folder list open.
#include <gtest/gtest.h>

#include "ondrel/editor/tests/headless.h"
#include "ondrel/panels/save_as.h"
#include "qel7d/layer_commands.h"
#include "qel7d/plugin_ui.h"

namespace {

const ondrel::plugin::PluginUi& INSTRUMENT = qel7d::plugin_ui();

TEST(PanelsOverTheFaceplate, ConfirmAndSaveAsAtBothZooms) {
    for (const float zoom : {1.0f, 2.0f}) {
        SCOPED_TRACE(zoom);
        const std::string suffix = zoom == 1.0f ? "_1x" : "_2x";
        ondrel_test::HeadlessRun run(INSTRUMENT, zoom);
        auto& state = run.state();
        run.tick(16);
        run.render();

        run.view().open_panel(state, (*state.panel_factory(qel7d::layer_commands::COPY_LAYER))(state.panel_setup()));
        run.tick(16);
        run.render();
        EXPECT_FALSE(ondrel_test::write_preview("panel_confirm" + suffix, run.frame().as_ref()).empty());
        // The dialog's middle shows the theme's background, not the faceplate.
        const auto px =
            run.frame().pixel(static_cast<std::uint32_t>(420 * zoom), static_cast<std::uint32_t>(300 * zoom));
        EXPECT_EQ((std::array<std::uint8_t, 3>{px[0], px[1], px[2]}), (std::array<std::uint8_t, 3>{24, 24, 27}));
        run.view().close_panel(state);

        auto save_as = std::make_unique<ondrel::dialog::SaveAs>(
            ondrel::panel::Rect{390, 228, 280, 130}, "Glass Pad", std::string("Pads"),
            std::vector<std::string>{"Bass", "Keys", "Pads"}, 1060.0f, 586.0f,
            [](std::string, ondrel::dialog::SaveAs::Folder,
               ondrel::panel::Context&) -> ondrel::dialog::SaveAs::Outcome {
                return std::string("A preset called \"Glass Pad\" already exists");
            });
        auto folders = std::make_unique<ondrel::list::List>(save_as->folder_list());
        run.view().open_panel(state, std::move(save_as));
        run.view().open_panel(state, std::move(folders));
        run.tick(16);
        run.render();
        EXPECT_EQ(run.view().panel_count(), 2u);
        EXPECT_FALSE(ondrel_test::write_preview("panel_save_as" + suffix, run.frame().as_ref()).empty());
    }
}

}  // namespace
