/*
 * Turns stored values into the text shown for a control. display_text checks the index and hands
 * globals straight to the engine's sync-aware text. For a layer parameter it maps the index to the
 * engine id and tries the instrument's three cases, then falls back to that same engine text. The
 * glide and cutoff cases read a second parameter of the same layer, found by patch(layer, …), and
 * check its index too.
 */
#include "qel7d/value_text.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/numbers.h"
#include "qel7d/engine/params/sync.h"
#include "qel7d/messages.h"
#include "qel7d/params.h"

namespace qel7d::controls {
namespace {

namespace ep = qel7d_engine::params;

// Width "1": one voice; the engine speeds a stack's glide up by this factor.
constexpr float STACK_GLIDE_FACTOR = 0.15f;
// Split Point's labels are the 128 note names that note_names returns.
constexpr ParamIndex SPLIT_POINT = key(2);

std::string default_text(std::span<const float> values, ParamIndex id) {
    return qel7d_engine::sync::sync_aware_display(values, id, ep::qel_value(id, values[id]));
}

}  // namespace

std::span<const std::string_view> note_names() { return PARAMS[SPLIT_POINT].kind.labels; }

std::string stacked_glide_label(float time, float factor) {
    const float t = time * factor;
    // Below 0.1 s it prints shortest milliseconds (t = 0.075 gives 75); otherwise seconds with two
    // decimals.
    if (t < 0.1f) return fmt::format(fmt::runtime(messages::GLIDE_STACK_MS), base::format_shortest(t * 1000.0f));
    return fmt::format(fmt::runtime(messages::GLIDE_STACK_S), base::format_fixed(t, 2));
}

std::string pan_label(float pan) {
    const float m = std::round(std::fabs(pan) * 100.0f);
    // The isnan test is needed because a NaN never compares equal to 0.
    if (m == 0.0f || std::isnan(m)) return std::string(messages::PAN_CENTRE);
    return fmt::format("{}{}", pan < 0.0f ? messages::PAN_LEFT : messages::PAN_RIGHT, base::format_shortest(m));
}

std::string_view tuned_note(float hz) {
    // The floor keeps log2 finite for 0 and negative input; a NaN passes through max, and
    // clamp_or_lo maps it to 12 (C0), as the header states.
    const float note = 12.0f * std::log2(std::max(hz, 0.000001f) / 440.0f) + 69.0f;
    const float n = base::clamp_or_lo(std::round(note), 12.0f, 60.0f);
    return note_names()[static_cast<std::size_t>(n)];
}

std::string display_text(std::span<const float> values, ParamIndex id) {
    check_index(id, values.size());
    if (id >= GLOBAL_FIRST) return default_text(values, id);
    // Layer parameters come in blocks of LAYER_PARAM_COUNT, so integer division gives the layer.
    const std::uint32_t layer = id / LAYER_PARAM_COUNT;
    const ParamId engine = ep::param_id_of_clap(id);
    if (engine == ParamId::PORTAMENTO_TIME) {
        const ParamIndex width = patch(layer, ParamId::STACK_WIDTH);
        check_index(width, values.size());
        const int w = base::sat_cast<int>(ep::qel_value(width, values[width]));
        // The width's engine value is cast with saturation; only widths 1 to 5 use the stacked
        // label, and any other width falls through to the engine's text.
        if (w >= 1 && w <= 5) return stacked_glide_label(values[id], STACK_GLIDE_FACTOR);
    } else if (engine == ParamId::LAYER_PAN) {
        return pan_label(values[id]);
    } else if (engine == ParamId::CUTOFF) {
        const ParamIndex tuned = patch(layer, ParamId::CUTOFF_TUNED);
        check_index(tuned, values.size());
        // At 0.5 or above the switch is on: 0.49 still shows the engine's text.
        if (values[tuned] >= 0.5f) return std::string(tuned_note(values[id]));
    }
    return default_text(values, id);
}

}  // namespace qel7d::controls
