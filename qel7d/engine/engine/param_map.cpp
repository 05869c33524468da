/*
 * Decodes stored route and setup values into engine fields. apply_route_field sets one field of a
 * modulation slot: the enabled flag, source, destination, scale source, or a curve's polarity and
 * shape pair. split_key_of caps a key value at 127. A value outside its field's range falls back
 * to none, or to polarity 0 with shape 0.
 */
#include "qel7d/engine/engine/param_map.h"

#include <algorithm>

#include "base/numbers.h"

namespace qel7d_engine::bridge {

using matrix::DestId;
using matrix::SourceId;
using params::RouteField;

namespace {

constexpr std::uint8_t LAST_SOURCE = static_cast<std::uint8_t>(matrix::SOURCE_COUNT - 1);  // 12
constexpr std::uint8_t LAST_DEST = static_cast<std::uint8_t>(matrix::DEST_COUNT - 1);      // 15
constexpr std::uint8_t LAST_CURVE = static_cast<std::uint8_t>(matrix::CURVE_COUNT - 1);    // 11

// Zero and anything past the last source map to None, so an oversized stored index never names a
// source.
SourceId source_of(std::uint8_t v) noexcept {
    return v >= 1 && v <= LAST_SOURCE ? static_cast<SourceId>(v) : SourceId::None;
}

}  // namespace

void apply_route_field(matrix::MatrixSlot& slot, RouteField field, float value) noexcept {
    if (field == RouteField::On) {
        slot.enabled = value >= 0.5f;
        return;
    }
    // A curve index packs polarity and shape as 3 x polarity + shape; 7 gives polarity 2, shape 1,
    // and 12 or above gives 0 and 0. Both are computed up front but used only by the two curve
    // fields.
    const auto v = base::round_to<std::uint8_t>(value);
    const std::uint8_t polarity = v <= LAST_CURVE ? static_cast<std::uint8_t>(v / 3) : 0;
    const std::uint8_t shape = v <= LAST_CURVE ? static_cast<std::uint8_t>(v % 3) : 0;
    switch (field) {
        case RouteField::Source: slot.source = source_of(v); break;
        case RouteField::Dest: slot.dest = v >= 1 && v <= LAST_DEST ? static_cast<DestId>(v) : DestId::None; break;
        case RouteField::Curve:
            slot.curve_polarity = polarity;
            slot.curve_shape = shape;
            break;
        case RouteField::ScaleBy: slot.scale_source = source_of(v); break;
        case RouteField::ScaleCurve:
            slot.scale_polarity = polarity;
            slot.scale_shape = shape;
            break;
        // On returned above; the case keeps the switch covering every field.
        case RouteField::On: break;
    }
}

std::uint8_t split_key_of(float value) noexcept {
    return std::min<std::uint8_t>(base::round_to<std::uint8_t>(value), 127);
}

}  // namespace qel7d_engine::bridge
