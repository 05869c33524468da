#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ondrel-model/param.h"

// The host-facing lookup from a parameter's stable id to its position in the product's table,
// built once per instance. Building it is also the table's check: every spec needs an id and no
// two may share one, since hosts store automation and projects against those ids.
namespace ondrel_clap::params {

class ParamIds {
public:
    // The ids, or the text that describes why the table is refused.
    static std::variant<ParamIds, std::string> make(ondrel_model::param::ParamTable table);

    // Table index of a parameter id (binary search); none when absent.
    std::optional<std::uint32_t> index(std::uint32_t id) const noexcept;
    std::size_t size() const noexcept { return pairs_.size(); }

private:
    struct Pair {
        std::uint32_t id;
        std::uint32_t index;
    };
    std::vector<Pair> pairs_;  // sorted by id
};

}  // namespace ondrel_clap::params
