// The module on a machine without X: run where the X11 client libraries are hidden. Links no X
// library itself.
#include <gtest/gtest.h>

#include "testkit-plugin/module_fixtures.h"

namespace {

using namespace clap_abi;

struct WithoutX11 : testkit::ClapModuleTest {
    WithoutX11() : ClapModuleTest("QEL7D_MODULE") {}
};

TEST_F(WithoutX11, TheModuleLoadsPlaysAndRefusesTheEditor) {
    const auto* gui = plugin->extension<clap_plugin_gui>(CLAP_EXT_GUI);
    ASSERT_NE(gui, nullptr);
    ASSERT_TRUE(gui->create(plugin->plugin(), CLAP_WINDOW_API_X11, false));
    clap_window w{};
    w.api = CLAP_WINDOW_API_X11;
    w.x11 = 0x400001;
    EXPECT_FALSE(gui->set_parent(plugin->plugin(), &w));
    EXPECT_TRUE(logged("could not open the editor window"));
    gui->destroy(plugin->plugin());

    ASSERT_TRUE(plugin->activate(48000.0));
    EXPECT_GT(play(), 0.01f);
}

}  // namespace
