// The fake instrument as a module exporting both faces, as the product's module does.
#include "platform/clap/abi.h"
#include "platform/vst3/module.h"
#include "testkit-plugin/fake_plugin.h"

extern "C" __attribute__((visibility("default"))) const clap_abi::clap_plugin_entry clap_entry =
    testkit::fake::entry(testkit::fake::Gui::X11);

VST3_FACE_EXPORT(clap_entry)
