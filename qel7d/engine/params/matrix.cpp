/*
 * Turns a layer's slots into the compact route list that the render banks evaluate, and draws each
 * response curve as a string of points for the editor. Route building filters, rescales and
 * renumbers the slots in order. Glyph building applies the polarity and then the shape across the
 * curve's input range.
 */
#include "qel7d/engine/params/matrix.h"

#include "base/numbers.h"

namespace qel7d_engine::matrix {

RouteList RouteList::from_slots(std::span<const MatrixSlot> slots) noexcept {
    RouteList list;
    for (const MatrixSlot& s : slots) {
        // Filtering comes before the capacity check, so skipped slots use up no route capacity.
        if (!s.enabled || s.source == SourceId::None || s.dest == DestId::None || s.depth == 0.0f) continue;
        if (list.count == ROUTE_CAPACITY) break;
        const auto dest = static_cast<std::uint8_t>(s.dest);
        float depth = s.depth;
        // The cube keeps the sign: a depth of 0.5 gives 0.125, and times Pitch's scale of 12 that
        // is 1.5 semitones.
        if (s.dest == DestId::Pitch) depth = depth * depth * depth;  // fine control near zero
        // None has no scale entry, hence dest - 1; Cutoff (4) takes entry 3, which is 48.
        depth *= DEST_SCALE[dest - 1];
        const bool has_scale = s.scale_source != SourceId::None;
        list.routes[list.count++] = Route{
            .depth = depth,
            .source = static_cast<std::uint8_t>(static_cast<std::uint8_t>(s.source) - 1),
            .dest = static_cast<std::uint8_t>(dest - 1),
            .curve_polarity = s.curve_polarity,
            .scale_mode = scale_mode_of(s.scale_polarity, s.scale_source),
            .curve_shape = s.curve_shape,
            .scale_shape = s.scale_shape,
            .has_scale = has_scale,
            .scale_source =
                has_scale ? static_cast<std::uint8_t>(static_cast<std::uint8_t>(s.scale_source) - 1) : NO_SCALE_SOURCE,
        };
    }
    return list;
}

CurveGlyph curve_glyph(std::uint8_t curve) {
    const bool known = curve < CURVE_COUNT;
    const std::uint8_t polarity = known ? curve / 3 : POLARITY_AS_IS;
    const std::uint8_t shape = known ? curve % 3 : SHAPE_LINEAR;
    // A bipolar curve maps 0..1 onto -1..1, so only that half of the input is drawn.
    const float t0 = polarity == POLARITY_BIPOLAR ? 0.0f : -1.0f;

    CurveGlyph g;
    g.points.reserve(GLYPH_POINTS * 11);
    for (std::size_t i = 0; i < GLYPH_POINTS; ++i) {
        // Dividing by 96 puts point 96 exactly at t = 1; starting from t0 = -1, each step is 2/96.
        const float t = t0 + (static_cast<float>(i) / 96.0f) * (1.0f - t0);
        const float f = apply_shape(shape, apply_polarity(polarity, t));
        const float x = (t + 1.0f) * 50.0f;
        // An output of f = 1 lands at the top, y = 0, since y grows downwards in the box.
        const float y = (1.0f - f) * 50.0f;
        if (i != 0) g.points += ' ';
        g.points += base::format_fixed(x, 1);
        g.points += ',';
        g.points += base::format_fixed(y, 1);
    }
    g.x_start = (t0 + 1.0f) * 50.0f;
    g.width = 100.0f - g.x_start;
    g.curve = curve;
    return g;
}

std::array<CurveGlyph, CURVE_COUNT> curve_glyphs() {
    std::array<CurveGlyph, CURVE_COUNT> all;
    for (std::size_t n = 0; n < CURVE_COUNT; ++n) all[n] = curve_glyph(static_cast<std::uint8_t>(n));
    return all;
}

}  // namespace qel7d_engine::matrix
