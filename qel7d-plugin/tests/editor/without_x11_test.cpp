// The module on a machine without X: run where the X11 client libraries are hidden. Links no X
// library itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "testkit/module_path.h"
#include "tools/test-host/module.h"
#include "tools/test-host/plugin.h"

namespace {

using namespace clap_abi;

TEST(WithoutX11, TheModuleLoadsPlaysAndRefusesTheEditor) {
    if (testkit::module_path("QEL7D_MODULE").empty()) FAIL() << "QEL7D_MODULE is not set (run through ctest)";
    test_host::TestHost host;
    test_host::Module module(testkit::module_path("QEL7D_MODULE"));
    test_host::PluginInstance plugin(module, host);
    const auto* gui = plugin.extension<clap_plugin_gui>(CLAP_EXT_GUI);
    ASSERT_NE(gui, nullptr);
    ASSERT_TRUE(gui->create(plugin.plugin(), CLAP_WINDOW_API_X11, false));
    clap_window w{};
    w.api = CLAP_WINDOW_API_X11;
    w.x11 = 0x400001;
    EXPECT_FALSE(gui->set_parent(plugin.plugin(), &w));
    const auto logs = host.log_texts();
    EXPECT_TRUE(std::any_of(logs.begin(), logs.end(),
                            [](const std::string& t) { return t.find("could not open the editor window") != std::string::npos; }));
    gui->destroy(plugin.plugin());

    ASSERT_TRUE(plugin.activate(48000.0));
    test_host::EventList notes, none;
    notes.note_on(0, 60, 1.0);
    test_host::OutputList out;
    float peak = 0;
    for (int b = 0; b < 8; ++b)
        for (float x : plugin.process(256, b == 0 ? notes : none, out).left) peak = std::max(peak, std::fabs(x));
    EXPECT_GT(peak, 0.01f);
}

}  // namespace
