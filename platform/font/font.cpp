/*
 * Parses font file bytes with stb_truetype into a Font that owns a copy of them, then answers
 * glyph lookups, kerning, line metrics and rasterized coverage bitmaps. parse checks in order the
 * length, the first face's offset, table setup and a nonzero unitsPerEm; a failing check sets a
 * message and leaves the font empty. All queries go through the stbtt_fontinfo kept in Impl beside
 * the bytes it reads from.
 */
#include "platform/font/font.h"

#include <cmath>

#include "platform/font/messages.h"

// The one translation unit that holds stb_truetype's implementation; its symbols stay local.
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_truetype.h>
#pragma GCC diagnostic pop

namespace font {

// stbtt_fontinfo keeps a pointer into bytes, so both live together; moving the unique_ptr leaves
// the vector's buffer where it is.
struct Font::Impl {
    std::vector<std::uint8_t> bytes;
    stbtt_fontinfo info{};
    std::uint16_t units_per_em = 0;
};

Font::Font(std::unique_ptr<Impl> impl) noexcept : impl_(std::move(impl)) {}
Font::Font(Font&&) noexcept = default;
Font& Font::operator=(Font&&) noexcept = default;
Font::~Font() = default;

ParsedFont Font::parse(std::span<const std::uint8_t> bytes) {
    ParsedFont out;
    // The table directory alone takes 12 bytes.
    if (bytes.size() < 12) {
        out.error = messages::TOO_SHORT;
        return out;
    }
    auto impl = std::make_unique<Impl>();
    impl->bytes.assign(bytes.begin(), bytes.end());
    const unsigned char* data = impl->bytes.data();
    // Index 0: only the first face of a font collection is used.
    const int offset = stbtt_GetFontOffsetForIndex(data, 0);
    if (offset < 0) {
        out.error = messages::NO_FACE;
        return out;
    }
    if (stbtt_InitFont(&impl->info, data, offset) == 0) {
        out.error = messages::BAD_TABLES;
        return out;
    }
    // unitsPerEm sits at byte 18 of the head table, big-endian.
    const unsigned char* head = data + impl->info.head;
    // Checked for zero because rasterize divides pixel size by it.
    impl->units_per_em = static_cast<std::uint16_t>((head[18] << 8) | head[19]);
    if (impl->units_per_em == 0) {
        out.error = messages::NO_UNITS_PER_EM;
        return out;
    }
    out.font.emplace(Font(std::move(impl)));
    return out;
}

std::uint16_t Font::glyph_index(char32_t c) const noexcept {
    // Code points above 0x10FFFF map to glyph 0, the missing glyph, before the cast to int.
    if (c > 0x10FFFF) return 0;
    return static_cast<std::uint16_t>(stbtt_FindGlyphIndex(&impl_->info, static_cast<int>(c)));
}

std::int32_t Font::kern(std::uint16_t left, std::uint16_t right) const noexcept {
    return stbtt_GetGlyphKernAdvance(&impl_->info, left, right);
}

std::uint16_t Font::units_per_em() const noexcept { return impl_->units_per_em; }

std::optional<LineMetrics> Font::horizontal_line_metrics() const noexcept {
    LineMetrics m;
    stbtt_GetFontVMetrics(&impl_->info, &m.ascent, &m.descent, &m.line_gap);
    // Both ascent and descent at zero is treated as a font with no usable line metrics.
    if (m.ascent == 0 && m.descent == 0) return std::nullopt;
    return m;
}

GlyphBitmap Font::rasterize(std::uint16_t glyph, float px) const {
    GlyphBitmap out;
    // Zero, negative, NaN (every comparison false) and infinite sizes give an empty bitmap.
    if (!(px > 0.0f) || !std::isfinite(px)) return out;
    // For example, px 16 on a 2048-unit em gives a scale of 0.0078125, so an advance of 1229 units
    // is about 9.6 pixels.
    const float scale = px / static_cast<float>(impl_->units_per_em);
    int advance = 0;
    int lsb = 0;
    stbtt_GetGlyphHMetrics(&impl_->info, glyph, &advance, &lsb);
    out.metrics.advance_width = static_cast<float>(advance) * scale;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBoxSubpixel(&impl_->info, glyph, scale, scale, 0.0f, 0.0f, &x0, &y0, &x1, &y1);
    // Subtracted in long so that the side can't overflow int.
    const long w = static_cast<long>(x1) - x0;
    const long h = static_cast<long>(y1) - y0;
    // stb's box has y growing downwards: y0 is the top row, y1 one past the bottom one.
    out.metrics.xmin = x0;
    // Flipped to y-up: a box whose y1 is 3 gives ymin -3.
    out.metrics.ymin = -y1;
    // Blank glyphs such as a space, or boxes wider or taller than MAX_BITMAP_SIDE, get no bitmap
    // and a zero origin but keep their advance width.
    if (w <= 0 || h <= 0 || w > MAX_BITMAP_SIDE || h > MAX_BITMAP_SIDE) {
        out.metrics.ymin = 0;
        out.metrics.xmin = 0;
        return out;
    }
    out.metrics.width = static_cast<std::uint32_t>(w);
    out.metrics.height = static_cast<std::uint32_t>(h);
    out.coverage.assign(static_cast<std::size_t>(w * h), 0);
    // The stride equals the width, so rows are packed with no padding.
    stbtt_MakeGlyphBitmapSubpixel(&impl_->info, out.coverage.data(), static_cast<int>(w), static_cast<int>(h),
                                  static_cast<int>(w), scale, scale, 0.0f, 0.0f, glyph);
    return out;
}

}  // namespace font
