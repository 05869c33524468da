/*
 * Feeds arbitrary bytes to the state decoder against the test parameter table, and traps if a
 * decoded state holds an index outside that table; decode errors simply return.
 */
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "ondrel-clap/state.h"
#include "testkit/params.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built once per process; std::get throws if the test table fails to yield ids.
    static const auto ids =
        std::get<ondrel_clap::params::ParamIds>(ondrel_clap::params::ParamIds::make(testkit::PARAMS));
    const auto result = ondrel_clap::state::decode(std::span<const std::uint8_t>(data, size), ids);
    if (const auto* s = std::get_if<ondrel_clap::state::DecodedState>(&result)) {
        for (const auto& [index, value] : s->values)
            if (index >= testkit::PARAMS.size()) __builtin_trap();
    }
    return 0;
}
