#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ondrel-clap/param_ids.h"
#include "ondrel-model/param.h"

// The state blob a host keeps in its project: "ONDR", a version (3 written; 1-3 read), the
// parameter values by stable id, the editor zoom (v2+) and the editor's UI key/value pairs (v3).
// Little-endian throughout. Main thread only.
namespace ondrel_clap::state {

inline constexpr std::uint32_t VERSION = 3;

using UiPairs = std::vector<std::pair<std::string, std::string>>;

struct DecodeError {
    enum class Kind : std::uint8_t { BadMagic = 0, NewerVersion = 1, Truncated = 2, InvalidVersion = 3 };
    Kind kind;
    std::uint32_t version = 0;  // NewerVersion, InvalidVersion

    std::string text() const;
    bool operator==(const DecodeError&) const = default;
};

struct DecodedState {
    std::vector<std::pair<std::uint32_t, float>> values;  // (table index, value), unclamped
    std::optional<float> zoom;                            // snapped to a zoom step
    std::optional<UiPairs> ui;                            // none before v3: no UI pairs stored
};

std::vector<std::uint8_t> encode(ondrel_model::param::ParamTable table, std::span<const float> values,
                                 const UiPairs& ui, float zoom);

[[nodiscard]] std::variant<DecodedState, DecodeError> decode(std::span<const std::uint8_t> bytes,
                                                             const params::ParamIds& ids);

[[nodiscard]] std::variant<UiPairs, DecodeError> decode_ui(std::span<const std::uint8_t> bytes, std::size_t offset);

}  // namespace ondrel_clap::state
