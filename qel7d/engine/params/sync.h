#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qel7d/engine/params/params.h"

// Tempo sync of the rate-like parameters (LFO 1 and LFO 2 rate per layer, the delay time). While a
// rate's sync switch is on, the rate keeps its plain value but its control position picks a note
// length from SUBDIVISIONS, and the effective rate follows the tempo.
namespace qel7d_engine::sync {

struct Subdivision {
    std::string_view name;
    float beats;  // length in quarter-note beats
};

inline constexpr std::size_t SUBDIVISION_COUNT = 18;

// Whole-note fractions from 1/1 down to 1/32, each plain, dotted (x 1.5) and triplet (x 2/3).
inline constexpr std::array<Subdivision, SUBDIVISION_COUNT> SUBDIVISIONS{{
    {"1/1", 4.0f},
    {"1/1.", 6.0f},
    {"1/1T", 8.0f / 3.0f},
    {"1/2", 2.0f},
    {"1/2.", 3.0f},
    {"1/2T", 4.0f / 3.0f},
    {"1/4", 1.0f},
    {"1/4.", 1.5f},
    {"1/4T", 2.0f / 3.0f},
    {"1/8", 0.5f},
    {"1/8.", 0.75f},
    {"1/8T", 1.0f / 3.0f},
    {"1/16", 0.25f},
    {"1/16.", 0.375f},
    {"1/16T", 1.0f / 6.0f},
    {"1/32", 0.125f},
    {"1/32.", 0.1875f},
    {"1/32T", 1.0f / 12.0f},
}};

// The subdivision a control position selects: round(position * 17), position clamped to 0..1
// (NaN counts as 0). Turning a rate up selects shorter notes.
std::size_t subdivision_index(float position) noexcept;

// The subdivision of a stored rate value on its descriptor's taper.
std::size_t subdivision_of(params::ParamId rate, float value) noexcept;

// Audio thread. The rate in Hz of a layer's LFO: the stored rate while sync is off, else the
// tempo (beats per minute) over the length of the selected subdivision.
float lfo_rate_hz(const params::Params& p, params::ParamId rate, params::ParamId sync, float tempo_bpm) noexcept;

// Editor thread. The value text of plug-in id `clap_id` for its engine value (qel_value applied):
// the subdivision name when the id is a rate whose sync switch is on in `stored` (the plug-in's
// stored values), else the engine descriptor's text. Empty for ids beyond the engine table.
// A sync switch beyond the end of `stored` counts as off.
std::string sync_aware_display(std::span<const float> stored, std::size_t clap_id, float value);

// The plug-in id of the rate that a sync switch governs, and the other way round; none for any
// other id.
std::optional<std::size_t> rate_partner_clap_id(std::size_t clap_id) noexcept;
std::optional<std::size_t> sync_partner_clap_id(std::size_t clap_id) noexcept;

}  // namespace qel7d_engine::sync
