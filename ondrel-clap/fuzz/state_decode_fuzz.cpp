// fuzz-sources: ondrel-clap/state.cpp ondrel-clap/param_ids.cpp ondrel-host-native/zoom.cpp qel7d/params.cpp ondrel-model/param.cpp base/text.cpp base/numbers.cpp
// fuzz-flags: -lutf8proc
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "ondrel-clap/state.h"
#include "qel7d/params.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto ids =
        std::get<ondrel_clap::params::ParamIds>(ondrel_clap::params::ParamIds::make(qel7d::PARAMS));
    const auto result = ondrel_clap::state::decode(std::span<const std::uint8_t>(data, size), ids);
    if (const auto* s = std::get_if<ondrel_clap::state::DecodedState>(&result)) {
        for (const auto& [index, value] : s->values)
            if (index >= qel7d::PARAMS.size()) __builtin_trap();
    }
    return 0;
}
