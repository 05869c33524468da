#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

// Every fixed text of the CLAP shell, once.
namespace ondrel_clap::messages {

inline constexpr const char* INVALID_PARAM_TABLE = "invalid parameter table (details on stderr)";

inline std::string param_without_id(std::uint32_t index, std::string_view name) {
    return fmt::format("param {} (\"{}\") has no id. Give every ParamSpec a stable `.id(n)`; hosts save "
                       "automation and projects against it",
                       index, name);
}

inline std::string params_share_id(std::string_view a, std::string_view b, std::uint32_t id) {
    return fmt::format("params \"{}\" and \"{}\" share id {}. Param ids must be unique", a, b, id);
}

}  // namespace ondrel_clap::messages
