#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "platform/font/font.h"

// One parsed TrueType font with the id that tells faces apart in a glyph cache. Immutable after
// creation; editor thread only.
namespace ondrel_text {

// (ascent, descent) in pixels at px pixels per em; descent negative. Without line metrics:
// (0.8·px, −0.2·px).
std::pair<float, float> line_metrics_at(const std::optional<font::LineMetrics>& metrics, std::uint16_t units_per_em,
                                        float px) noexcept;

class Face {
public:
    // Face 0 of the bytes. A font that does not parse stops the program
    // ("embedded font {id} won't parse: {message}").
    Face(std::span<const std::uint8_t> bytes, std::uint32_t id);

    std::uint32_t id() const noexcept { return id_; }
    const font::Font& font() const noexcept { return font_; }
    std::pair<float, float> line_metrics(float px) const noexcept;
    // Kerning between two characters at px, in pixels; 0 when the font has no entry.
    float kerning(char32_t left, char32_t right, float px) const noexcept;

private:
    static font::Font parse(std::span<const std::uint8_t> bytes, std::uint32_t id);
    font::Font font_;
    std::uint32_t id_;
};

}  // namespace ondrel_text
