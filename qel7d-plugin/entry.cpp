// The module's two faces: the CLAP entry, and the VST3 exports made from it.
#include "ondrel-clap/clap.h"
#include "platform/vst3/module.h"
#include "qel7d-plugin/qel7d_plugin.h"

CLAP_ABI_EXPORT_ENTRY(ondrel_clap::Clap<qel7d_plugin::Qel7dPlugin>)
VST3_FACE_EXPORT(clap_entry)
