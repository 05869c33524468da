/*
 * Maps engine and setup parameters to plug-in parameter ids, and finds a label's position in a
 * parameter's labels. Every failure is a stop with a formatted message.
 */
#include "qel7d/ids.h"

#include <limits>
#include <string>

#include <fmt/format.h>

#include "base/invariant.h"
#include "qel7d/messages.h"

namespace qel7d::controls {

// Narrows a size_t id to ParamIndex, stopping with PARAM_COUNT_32 when it exceeds the type's
// maximum.
ParamIndex index(std::size_t id) {
    if (id > std::numeric_limits<ParamIndex>::max()) base::stop(messages::PARAM_COUNT_32);
    return static_cast<ParamIndex>(id);
}

// Maps the layer's engine id through clap_id_of, then narrows it with index.
ParamIndex patch(std::uint32_t layer, ParamId id) { return index(qel7d_engine::params::clap_id_of(layer, id)); }

ParamIndex global(ParamId id) { return patch(0, id); }

void check_index(std::size_t id, std::size_t size) {
    if (id >= size) base::stop(fmt::format(fmt::runtime(messages::ID_BEYOND), id, size));
}

// A continuous parameter gets an empty label list, so it always reaches the stop. The message
// lists the labels as ["a", "b"].
float position(ParamIndex id, std::string_view label) {
    check_index(id, PARAMS.size());
    const auto& spec = PARAMS[id];
    const auto labels = spec.kind.is_continuous() ? ondrel_model::param::Labels{} : spec.label_texts();
    for (std::size_t i = 0; i < labels.size(); ++i)
        if (labels[i] == label) return static_cast<float>(i);
    std::string list = "[";
    for (std::size_t i = 0; i < labels.size(); ++i) list += fmt::format("{}\"{}\"", i == 0 ? "" : ", ", labels[i]);
    list += "]";
    base::stop(fmt::format(fmt::runtime(messages::NO_POSITION), spec.name, label, list));
}

}  // namespace qel7d::controls
