/*
 * Builds the id-to-index lookup in three steps: pair each spec's id with its table position, sort
 * the pairs by id, then reject the table at the first missing or repeated id. Lookups
 * binary-search the sorted pairs.
 */
#include "ondrel-clap/param_ids.h"

#include <algorithm>

#include "ondrel-clap/messages.h"

namespace ondrel_clap::params {

std::variant<ParamIds, std::string> ParamIds::make(ondrel_model::param::ParamTable table) {
    ParamIds ids;
    ids.pairs_.reserve(table.size());
    for (std::uint32_t i = 0; i < table.size(); ++i) {
        // This check runs before sorting, so the reported index is the spec's real table position.
        if (table[i].id == ondrel_model::param::NO_ID) return messages::param_without_id(i, table[i].name);
        ids.pairs_.push_back({table[i].id, i});
    }
    // Sorting puts equal ids next to each other, so one pass over neighbours finds any repeat: ids
    // {5, 2, 5} sort to {2, 5, 5} and the check fires at k = 2.
    std::sort(ids.pairs_.begin(), ids.pairs_.end(), [](const Pair& a, const Pair& b) { return a.id < b.id; });
    for (std::size_t k = 1; k < ids.pairs_.size(); ++k) {
        const Pair& a = ids.pairs_[k - 1];
        const Pair& b = ids.pairs_[k];
        if (a.id == b.id) return messages::params_share_id(table[a.index].name, table[b.index].name, a.id);
    }
    ids.pairs_.shrink_to_fit();
    return ids;
}

std::optional<std::uint32_t> ParamIds::index(std::uint32_t id) const noexcept {
    const auto it =
        std::lower_bound(pairs_.begin(), pairs_.end(), id, [](const Pair& p, std::uint32_t v) { return p.id < v; });
    if (it == pairs_.end() || it->id != id) return std::nullopt;
    return it->index;
}

}  // namespace ondrel_clap::params
