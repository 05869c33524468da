#pragma once
#include <cstdint>

#include "platform/clap/abi/stream.h"

// Our declarations of the CLAP 1.2 C ABI. Extension: state.
namespace clap_abi {

extern "C" {

constexpr const char CLAP_EXT_STATE[] = "clap.state";

struct clap_plugin_state {
    bool (*save)(const clap_plugin* plugin, const clap_ostream* stream);
    bool (*load)(const clap_plugin* plugin, const clap_istream* stream);
};

}  // extern "C"

}  // namespace clap_abi
