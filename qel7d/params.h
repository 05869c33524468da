#pragma once
#include <array>
#include <cstdint>

#include "ondrel-model/param.h"

// The instrument's 395 plug-in parameters in id order (id = position). Constant-initialised, so
// any code may read it at any time, static initialisers included.
namespace qel7d {

inline constexpr std::uint32_t PARAM_COUNT = 395;
inline constexpr std::uint32_t LAYER_PARAM_COUNT = 75;  // ids 0-74 layer 1, 75-149 layer 2
inline constexpr std::uint32_t GLOBAL_FIRST = 150;      // 150-184 globals and effects
inline constexpr std::uint32_t ROUTE_FIRST = 185;       // 185-376: 185 + 96 layer + 6 slot + field
inline constexpr std::uint32_t ROUTE_FIELDS = 6;
inline constexpr std::uint32_t ROUTE_SLOTS = 16;
inline constexpr std::uint32_t SETUP_FIRST = 377;  // "Layer 2", "Split", "Split Point", "LFO 2 Link"
inline constexpr std::uint32_t ARP_FIRST = 381;    // 381 + 7 layer + field
inline constexpr std::uint32_t ARP_FIELDS = 7;

constexpr std::uint32_t layer_param_id(std::uint32_t layer, std::uint32_t layer1_id) {
    return layer1_id + LAYER_PARAM_COUNT * layer;
}
constexpr std::uint32_t route_param_id(std::uint32_t layer, std::uint32_t slot, std::uint32_t field) {
    return ROUTE_FIRST + 96 * layer + ROUTE_FIELDS * slot + field;
}
constexpr std::uint32_t arp_param_id(std::uint32_t layer, std::uint32_t field) {
    return ARP_FIRST + ARP_FIELDS * layer + field;
}

extern const std::array<ondrel_model::param::ParamSpec, PARAM_COUNT> PARAMS;

}  // namespace qel7d
