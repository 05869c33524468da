/*
 * Wraps a parsed font with its id and converts font-unit metrics and kerning to pixels by scaling
 * with px / units_per_em. Parsing runs in the constructor's initialiser list, so a Face never
 * exists without a font. A parse failure builds its message from the two fixed parts and stops
 * through base::stop.
 */
#include "ondrel-text/face.h"

#include <string>

#include "base/invariant.h"
#include "ondrel-text/messages.h"

namespace ondrel_text {

std::pair<float, float> line_metrics_at(const std::optional<font::LineMetrics>& metrics, std::uint16_t units_per_em,
                                        float px) noexcept {
    // Zero units per em would divide by zero, so it takes the fallback too; at px 12 the fallback
    // is (9.6, −2.4).
    if (!metrics || units_per_em == 0) return {0.8f * px, -0.2f * px};
    const float k = px / static_cast<float>(units_per_em);
    return {static_cast<float>(metrics->ascent) * k, static_cast<float>(metrics->descent) * k};
}

font::Font Face::parse(std::span<const std::uint8_t> bytes, std::uint32_t id) {
    auto parsed = font::Font::parse(bytes);
    if (!parsed.font) {
        std::string msg(messages::FONT_WONT_PARSE_0);
        msg += std::to_string(id);
        msg += messages::FONT_WONT_PARSE_1;
        msg += parsed.error;
        base::stop(msg);
    }
    return std::move(*parsed.font);
}

Face::Face(std::span<const std::uint8_t> bytes, std::uint32_t id) : font_(parse(bytes, id)), id_(id) {}

std::pair<float, float> Face::line_metrics(float px) const noexcept {
    return line_metrics_at(font_.horizontal_line_metrics(), font_.units_per_em(), px);
}

float Face::kerning(char32_t left, char32_t right, float px) const noexcept {
    // The kern table is read in font units: −80 units at 40 px with 1000 units per em gives −3.2
    // px.
    const std::int32_t units = font_.kern(font_.glyph_index(left), font_.glyph_index(right));
    // Returning early on zero skips the division, so a zero units_per_em never divides when there
    // is no kern entry.
    if (units == 0) return 0.0f;
    return static_cast<float>(units) * px / static_cast<float>(font_.units_per_em());
}

}  // namespace ondrel_text
