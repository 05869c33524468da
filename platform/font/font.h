#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// TrueType fonts over stb_truetype: character map, pair kerning (the GPOS pair adjustments and a
// legacy kern table, whichever the font has), metrics and unhinted anti-aliased glyph coverage.
// The parser trusts its input: give it only fonts built into the program.
namespace font {

// Horizontal line metrics in font units; descent is negative (below the baseline).
struct LineMetrics {
    int ascent = 0;
    int descent = 0;
    int line_gap = 0;
};

// Pixel metrics of a rasterised glyph. xmin and ymin are the offsets of the bitmap's left and
// bottom edges from the pen position on the baseline (y growing upwards), so the bitmap's top row
// lies height + ymin pixels above the baseline.
struct GlyphMetrics {
    std::int32_t xmin = 0;
    std::int32_t ymin = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float advance_width = 0.0f;  // pixels
};

// Coverage one byte per pixel (0 empty, 255 full), rows from the top, width × height bytes.
struct GlyphBitmap {
    GlyphMetrics metrics;
    std::vector<std::uint8_t> coverage;
};

// Glyph bitmaps larger than this on a side are not made (their metrics and advance still are).
inline constexpr std::uint32_t MAX_BITMAP_SIDE = 4096;

class Font;

struct ParsedFont;

class Font {
public:
    // Face 0 of the bytes (copied). On failure the result holds no font and a message.
    [[nodiscard]] static ParsedFont parse(std::span<const std::uint8_t> bytes);

    Font(Font&&) noexcept;
    Font& operator=(Font&&) noexcept;
    ~Font();

    // 0 (the missing-glyph shape) for a character the font lacks.
    std::uint16_t glyph_index(char32_t c) const noexcept;
    // Horizontal adjustment between two glyphs in font units, 0 when the font has none.
    std::int32_t kern(std::uint16_t left, std::uint16_t right) const noexcept;
    std::uint16_t units_per_em() const noexcept;
    // None when the font's horizontal header holds no ascent and no descent.
    std::optional<LineMetrics> horizontal_line_metrics() const noexcept;
    // The glyph at px pixels per em. A size that is not positive and finite gives empty metrics.
    GlyphBitmap rasterize(std::uint16_t glyph, float px) const;

private:
    struct Impl;
    explicit Font(std::unique_ptr<Impl> impl) noexcept;
    std::unique_ptr<Impl> impl_;
};

struct ParsedFont {
    std::optional<Font> font;
    std::string error;
};

}  // namespace font
