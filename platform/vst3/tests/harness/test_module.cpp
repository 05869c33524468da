// The test instrument as a module exporting both faces, as the product's module does.
#include "platform/clap/abi.h"
#include "platform/vst3/module.h"
#include "platform/vst3/tests/harness/test_plugin.h"

extern "C" __attribute__((visibility("default"))) const clap_abi::clap_plugin_entry clap_entry =
    vst3_test_plugin::entry();

VST3_FACE_EXPORT(clap_entry)
